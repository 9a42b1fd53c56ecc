// TVeltraneWindow: the simulation window "VeltraneForm", the program's working
// window for the layer model, the experiment, the calculations and the fits.
// Its seven tables hold the model as the user sees it; its tabs hold the
// experiment, resolution, fitting and further settings, which
// UpdateVarExperimentalParameters copies into a TExperimentalParameters and
// UpdateControlsFromParameters shows again. The file dialogs' places are kept
// in "Veltrane.par" beside the program. It also holds two services its long
// commands share: a busy wait that keeps the program responsive, and the
// sound notice at the end of a fit or a plot. It is the window the fit,
// analysis and data-set commands work through (ISimulationWindow): the fits'
// event pump, the STOP and Replot requests, the fitted model written into the
// layer tables, the status texts, the cost and time boxes, the clipboard and
// the reflectivity display. While a fit runs, every command that would change
// the model or start another calculation is disabled.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/SimSettingsFile.h"
#include "fitting/FitHost.h"
#include "model/ExperimentalParameters.h"
#include "simulation/Analyses.h"

class CellGridView;
class CellTable;
class TWaitCursor;
class QAction;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class SoundPlayer;
class TEditReal;
class TMultiLayer;
class TSimRadioGroup;
class TSimZelmPage;
struct TCalcControls;
struct TCalcObjects;
struct TCalcResult;
struct TCalcTables;
struct TFitTables;

namespace simcmd {
struct TFitCommandControls;
struct TDataSetControls;
struct TPolydomainSwitches;
}  // namespace simcmd

// The filter of the data-file dialog ("Open Data File", "Get Data Set").
inline constexpr const char* kDataFileFilter = "texte file (*.txt)|*.txt|data files (*.dat)|*.dat";

// The window is the one fit host of the program (ISimulationWindow extends
// TFitHost), so the STOP and Replot flags exist once.
class TVeltraneWindow : public QWidget, public ISimulationWindow {
  Q_OBJECT
 public:
  // The owner is the frame, which adopts the window as one of its children.
  explicit TVeltraneWindow(QWidget* owner = nullptr);

  // The creation handler: minimised, at (0, 420), 1160 x 340; the first tabs
  // shown; StartupFolder; the dialogs from "Veltrane.par"; the last saved fit
  // workbook (or the default one) into the tables; the experiment, the
  // profiles and the layer model read from them; the last data file loaded
  // and plotted.
  void FormCreate();
  // The close handler (close box, File > "Exit", the frame's quit): writes
  // "Veltrane.par". A file that cannot be written raises std::runtime_error.
  void FormClose();

  // Waits more than n seconds of the time of day while pending window
  // messages are processed (other commands, timers and STOP buttons run
  // meanwhile). Midnight adds a day. It cannot be cancelled.
  static void WaitSeconds(int n);

  // Plays StartupFolder + name + ".wav" without waiting when the box
  // "voice messages " is ticked; otherwise nothing. True when a sound was
  // started (never without an audio device or when the file is missing).
  bool PlaySoundNotice(const std::string& name) override;
  // The file PlaySoundNotice plays for a notice.
  static std::string SoundNoticeFile(const std::string& name);

  // The state of the "voice messages " box.
  bool VoiceMessages() const;
  void SetVoiceMessages(bool on);

  // --- Controls and experiment settings ---

  // Reads every control into `p` (SI units, mode words), building the
  // distributions of `p` from the two spectrum tables right after the
  // convolution setting.
  void UpdateVarExperimentalParameters(TExperimentalParameters& p) override;
  // Shows `p` in the controls; the choices and ticks that change run their
  // click handlers. Then the widths of the layer table's magnetic columns,
  // the particle choice, and the headers of both layer tables.
  void UpdateControlsFromParameters(const TExperimentalParameters& p) override;
  // Headers, widths and colours of a layer table for the particles and the
  // polarisation of `p`.
  void SetupMultiLayerGridHeaders(const TExperimentalParameters& p, CellGridView* grid);
  // The ZELM boxes as the parameter sheet reads and writes them.
  TZelmSheetValues ZelmValues() const;
  void SetZelmValues(const TZelmSheetValues& z);

  // Writes a layer model into the table rows marked "Y" / rewrites the whole
  // table from it.
  void FillGridFromMultiLayer(const TMultiLayer& multilayer, CellGridView* grid);
  void WriteMultiLayerToGrid(const TMultiLayer& multilayer, CellGridView* grid);

  // Tabs of the upper page control by caption.
  bool TabShown(const QString& caption) const;
  void ShowTab(const QString& caption, bool shown);
  // The captions of every settings tab, shown or not, in their order.
  QStringList TabCaptions() const;

  // The dialogs' start folders and names ("Veltrane.par").
  TSimDialogStates Dialogs;
  // The reader that opened the data file the data-file dialog remembers; the
  // next start reloads the file with it.
  TDataFileReader DataFileReader = TDataFileReader::DataFile;
  // The settings file: StartupFolder + "Veltrane.par".
  static std::filesystem::path SettingsFile();

  // --- Handlers ---
  void TypePolarisationChange();
  void TypePolarisationExit();
  void particlesChoiceClick();
  void RadioGroupAbscisseTypeClick();
  void ToFCheckBoxClick();
  void RadioGroupCorrClick();
  void StopFittingButtonClick();
  void ReplotButtonClick();
  // Calculation > "Calculate Reflectivity" (Ctrl+R, defined by the frame),
  // "Calculate Reflectivity + Phase", "Calculate Difference" (Ctrl+D, defined
  // by the frame); File > "Open Data File", "Save Reflectivity Curve". Each
  // reads the controls first; an error ends the command and is shown once in
  // the error box.
  void CalculateReflectivity1Click();
  void CalculateReflectivityPhase2Click();
  void CalculateDifference2Click();
  void OpenDataFile1Click();
  // The data-file dialog ("Open Data File"); once a file is chosen, the
  // controls are read into the settings, the file's folder becomes the
  // current one and the curve-save dialog's, `read` reads the file, and the
  // settings go back into the controls with the file named in DataFileName,
  // and the file is remembered as one that `reader` reads.
  // A file that cannot be read (the error shown once) leaves the remembered
  // data file, the dialogs and the current folder as they were.
  void OpenDataFileWith(TDataFileReader reader,
                        const std::function<void(const std::filesystem::path& file)>& read);
  void SaveReflectivityCurve1Click();
  void Exit1Click();
  void NonPolarisedSpecularReflectivity1Click();
  void PolarisedSpecularReflectivity1Click();
  void OffSpecularScattering1Click();
  void Everything1Click();
  void CopyML1intoML21Click();
  void OpenFitFile1Click();
  void SaveFitFile1Click();
  void SaveMLasHTML1Click();
  void SaveParametersasHTML1Click();
  // Fit > "Fit Crawling" (Ctrl+F), "Differential evolution" (Ctrl+E), "Fit
  // Crawling Multi Data Sets", "Fit Crawling Polydomaines". While the fit runs
  // only STOP and Replot act; an error ends the command, is shown once, and
  // the commands are enabled again.
  void FitCrawlingMenuClick();
  void Differentialevolution1Click();
  void FitCrawlingMDSmenuClick();
  void FitCrawlingPolydomaines1Click();
  // Calculation > the spin-asymmetry and cos PHI analyses; Plot > "R x Q4";
  // the button "Test" of the tab "Exp. param.".
  void ExperientalSpinAsymmetry1Click();
  void SpinAsymmDifferenceSA1Click();
  void CosPHI1Click();
  void PlotExperimentalCosPHIandSinPhi1Click();
  void CosPHIdifference1Click();
  void SinPHIDifference1Click();
  void RxQ41Click();
  void TestButtonClick();
  // The second domain: Calculation > "Polydomains" and the box "Enabled".
  void PolydomainsMenuClick();
  void PolyDomainsEnabledCheckBoxClick();
  // "Get Data Set" (tab "MultiFits"), the data-set index and the group box
  // "Multi data sets" (tab "Fitting").
  void GetDataButtonClick();
  void MDSIndexBoxChange();
  void GroupBox28Click();
  // Plot > "SLD Profiles" and Distributions > "Lambda", "Theta In", "Qz In":
  // the table read, the spectra stored, every graph window redrawn.
  void SLDProfiles1Click();
  void lambda1Click();
  void theta1Click();
  void QzIn1Click();
  // The profile spectra of a model (the window's published method).
  void PlotProfile(const TMultiLayer& multilayer, const TExperimentalParameters& parameters);
  // "Generate Profile", "Save     current ML", "Reload      saved ML",
  // "Reload unprofiled ML".
  void JvMultilineButton1Click();
  void JvMultilineButton2Click();
  void JvMultilineButton3Click();
  void JvMultilineButton4Click();
  // The layer-table editing commands (Ctrl+I, Ctrl+X, Ctrl+C, Ctrl+V, in this
  // window only), the curves through the clipboard, the spectrum files.
  void Insertnewlayer1Click();
  void Deleteselectedlayer1Click();
  void Copyselectedlayer1Click();
  void Pasteselectedlayer1Click();
  void CopyDatatoClipboard1Click();
  void PasteDatafromClipboard1Click();
  void OpenLambdaSpectrum2Click();
  void OpenThetaSpectrum2Click();
  // The button "StabilityPlot" of the tab "Stability".
  void StabilityPlotButtonClick();
  // The potentials of every layer of CurrentMultiLayer from CurrentParameters.
  void UpdateSpinSLDs();
  // True while a fit or a map runs.
  bool FitRunning() const { return fitRunning_ > 0; }
  // The controls disabled while a fit or a map runs (besides every menu
  // entry): those whose handlers change the model, the settings or the
  // measured curves, read the layer table or start a calculation. Their
  // handlers refuse while one runs.
  std::vector<QWidget*> ControlsHeldWhileRunning() const;
  // The grids' automatic column insertion: renumbers column 0 of the layer
  // table and puts its cursor into column 1.
  void MultiLayerGridAutoInsertCol();
  // Tab "Surface diffraction" (SimDiffraction.cpp): "CalcGID", the
  // recombination run by a key in "Angle (B,Q)", "Form factor" and
  // "Polarisation" (before the box acts on the key), "Stop CalcGID",
  // "Calcul", "CalcGIDPol" and a click on "Thetac". Tab "WaveFunction":
  // "Calculate WF" (and Plot > "WaveFunction"), its STOP, Plot > "R and T vs
  // depth", "Calculate Angles". Tab "Diffuse": "Calculate" of "R and T
  // amplitudes". Plot > "Distributions": the five resolution plots. The two
  // distribution choices and leaving the profiles table.
  void CalculTresselButtonClick();
  void UpdateGIDSetup();
  void angleBQKeyDown();
  void FormFactorBoxKeyDown();
  void polarisationBoxKeyDown();
  void StopGIDCalcClick();
  void CalculGIDClick();
  void CalcGIDPolClick();
  void ThetaCLabelClick();
  void WaveFunction1Click();
  void STOPWaveFunctionButtonClick();
  void RTvsdepth1Click();
  void CalculAlphaButtonClick();
  void CalculateIntermediateRTClick();
  void dQzInQzIn1Click();
  void dQzvstheta1Click();
  void QzFast1Click();
  void dQzvsQz1Click();
  void dQzvsQzFast1Click();
  void LambdaDistChoiceClick();
  void ThetaDistChoiceClick();
  void ProfilesGridExit();

  // Reads a fit workbook into the seven tables / writes them into one.
  void ImportFitWorkbook(const std::filesystem::path& file);
  void ExportFitWorkbook(const std::filesystem::path& file);

  // --- The fits' host (FitStopRequested and ReplotRequested are its flags) ---
  void ProcessPendingEvents() override;
  void ShowFittingStatus(const std::string& text) override;
  void ShowIteration(const std::string& text) override;
  void WriteFitResultsToGrid(TLayerTable table, const TMultiLayer& model,
                             const TExperimentalParameters& parameters, double cost) override;
  void FillMultiFitGrid(const std::vector<TMultiLayer>& models, std::size_t highest,
                        const TExperimentalParameters& parameters) override;
  // Stores and plots the curves of the polarisation mode (with the second
  // domain's curves added while Calculation > "Polydomains" is ticked). Its
  // errors go to the fit that called it.
  void ShowCalculatedCurves(const TExperimentalParameters& parameters,
                            const TDataReflectivity& curves) override;

  // --- The reflectivity display, as the commands see it ---
  void PlotVectorsUpper(const std::vector<double>& x, const std::vector<double>& y, int k) override;
  void PlotVectorsLower(const std::vector<double>& x, const std::vector<double>& y, int k) override;
  void SetLowerGraphTitles(const std::string& title, const std::string& name1,
                           const std::string& name2, const std::string& name3,
                           const std::string& name4) override;
  void PlotExperimentalData(const TDataReflectivity& curves) override;
  void PlotDifferenceCurves(const TDataReflectivity& measured, const TDataReflectivity& calculated,
                            const std::string& weighting) override;
  void SetLowerGraphTitle(const std::string& title) override;
  void AddLowerPoints(int k, const std::vector<double>& x, const std::vector<double>& y) override;
  void ResetPhaseSeries(int k) override;
  void PlotMultiDataSet(const TDataReflectivity& curves, int k) override;

  // --- The tables, boxes and services the commands use ---
  void ReadMultiLayerGrid(TMultiLayer& m, const TExperimentalParameters& p) override;
  void ReadMultiLayerGrid2(TMultiLayer& m, const TExperimentalParameters& p) override;
  void ReadProfilesGrid(TProfiles& profiles) override;
  CellTable& MultiLayerTable() override;
  CellTable& MDSParamsTable() override;
  void SetupMultiFitGridHeaders(const std::vector<TMultiLayer>& models, std::size_t highest,
                                const TExperimentalParameters& parameters) override;
  void ShowFittingTab() override;
  void SetFitRunning(bool running) override;
  void ShowCost(double cost) override;
  void ShowSmoothnessPenalty(double penalty) override;
  void ShowElapsedTime(double seconds) override;
  void CopyToClipboard(const std::string& text) override;
  void StoreCurve(const std::vector<double>& x, const std::vector<double>& y,
                  const std::string& name) override;

  // --- The window's controls ---
  QMenuBar* MainMenu = nullptr;
  QAction* OpenDataFile1 = nullptr;
  QAction* SaveReflectivityCurve1 = nullptr;
  QAction* OpenFitFile1 = nullptr;
  QAction* SaveFitFile1 = nullptr;
  QAction* SaveMLasHTML1 = nullptr;
  QAction* SaveParametersasHTML1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* CopyML1intoML21 = nullptr;
  QAction* CalculateReflectivity1 = nullptr;
  QAction* CalculateReflectivityPhase2 = nullptr;
  QAction* CalculateDifference2 = nullptr;
  QAction* PolydomainsMenu = nullptr;  // check entry "Polydomains"
  QAction* ExperientalSpinAsymmetry1 = nullptr;
  QAction* SpinAsymmDifferenceSA1 = nullptr;
  QAction* CosPHI1 = nullptr;
  QAction* PlotExperimentalCosPHIandSinPhi1 = nullptr;
  QAction* CosPHIdifference1 = nullptr;
  QAction* SinPHIDifference1 = nullptr;
  QMenu* Fit1 = nullptr;  // "Fit"
  QAction* FitCrawlingMenu = nullptr;
  QAction* Differentialevolution1 = nullptr;
  QAction* FitCrawlingMDSmenu = nullptr;
  QAction* FitCrawlingPolydomaines1 = nullptr;
  QMenu* Plotte1 = nullptr;  // "Plot"
  QAction* RxQ41 = nullptr;
  QAction* NonPolarisedSpecularReflectivity1 = nullptr;
  QAction* PolarisedSpecularReflectivity1 = nullptr;
  QAction* OffSpecularScattering1 = nullptr;
  QAction* Everything1 = nullptr;
  QAction* SLDProfiles1 = nullptr;
  QMenu* Probability1 = nullptr;  // "Distributions"
  QAction* lambda1 = nullptr;
  QAction* theta1 = nullptr;
  QAction* QzIn1 = nullptr;
  QAction* Insertnewlayer1 = nullptr;
  QAction* Deleteselectedlayer1 = nullptr;
  QAction* Copyselectedlayer1 = nullptr;
  QAction* Pasteselectedlayer1 = nullptr;
  QAction* CopyDatatoClipboard1 = nullptr;
  QAction* PasteDatafromClipboard1 = nullptr;
  QAction* OpenLambdaSpectrum2 = nullptr;
  QAction* OpenThetaSpectrum2 = nullptr;

  QTabWidget* PageControl = nullptr;   // the settings tabs
  QTabWidget* PageControl1 = nullptr;  // the tables
  CellGridView* MultiLayerGrid = nullptr;
  CellGridView* MultiLayerGrid2 = nullptr;
  CellGridView* ParametersGrid = nullptr;
  CellGridView* LambdaSpectrumGrid = nullptr;
  CellGridView* ThetaSpectrumGrid = nullptr;
  CellGridView* ProfilesGrid = nullptr;
  CellGridView* MDSParamsGrid = nullptr;
  QLabel* SavingLabel = nullptr;  // "Saving in progress..."

  // "Input/Output"
  QLineEdit* calculatedDataComment = nullptr;
  QLineEdit* DataFileComment = nullptr;
  QLineEdit* DataFileName = nullptr;
  QLineEdit* FitFIleName = nullptr;
  QCheckBox* CheckBoxSound = nullptr;
  // "Exp. param."
  TSimRadioGroup* RadioGroupAbscisseType = nullptr;
  QComboBox* TypePolarisation = nullptr;
  TSimRadioGroup* particlesChoice = nullptr;
  TEditReal* VertSizeBox = nullptr;
  TEditReal* ScanRangeMin = nullptr;
  TEditReal* ScanRangeStep = nullptr;
  TEditReal* ScanRangeMax = nullptr;
  QPushButton* TestButton = nullptr;  // "Test"
  // "Resolution"
  QCheckBox* ToFCheckBox = nullptr;
  TEditReal* LambdaBox = nullptr;
  TEditReal* dlambdaBox = nullptr;
  TEditReal* ThetaBox = nullptr;
  TEditReal* dThetaBox = nullptr;
  QSpinBox* dlNbrBox = nullptr;
  QSpinBox* dTnbrBox = nullptr;
  TEditReal* LambdaMultiplier = nullptr;
  TEditReal* ThetaMultiplier = nullptr;
  TEditReal* QzMultiplier = nullptr;
  QSpinBox* dQzNbrBox = nullptr;
  TSimRadioGroup* LambdaDistChoice = nullptr;
  TSimRadioGroup* ThetaDistChoice = nullptr;
  TSimRadioGroup* ConvolutionCalculationBox = nullptr;
  QSpinBox* LambdaHeaderLength = nullptr;  // header lines of a spectrum file
  QSpinBox* ThetaHeaderLength = nullptr;
  // "Stability"
  QCheckBox* Para1CheckBox = nullptr;
  QComboBox* para1combo = nullptr;
  QSpinBox* para1LayerNumber = nullptr;
  TEditReal* Para1min = nullptr;
  TEditReal* Para1Max = nullptr;
  QSpinBox* para1mesh = nullptr;
  QCheckBox* Para2CheckBox = nullptr;
  QComboBox* para2combo = nullptr;
  QSpinBox* Para2LayerNumber = nullptr;
  TEditReal* Para2min = nullptr;
  TEditReal* Para2max = nullptr;
  QSpinBox* Para2mesh = nullptr;
  QCheckBox* DeuxDCheckBox = nullptr;
  QLabel* StabilityPlotStatus = nullptr;  // "Idle", "Calculating..."
  QPushButton* StabilityPlotButton = nullptr;
  // "Profiles" and "Input/Output": the buttons on the whole layer model.
  QPushButton* JvMultilineButton1 = nullptr;  // "Generate Profile"
  QPushButton* JvMultilineButton2 = nullptr;  // "Save     current ML"
  QPushButton* JvMultilineButton3 = nullptr;  // "Reload      saved ML"
  QPushButton* JvMultilineButton4 = nullptr;  // "Reload unprofiled ML"
  QLabel* FlagProfiling = nullptr;            // "Profiled ML" / "Non profiled ML"
  // "Fitting"
  TEditReal* NormBox = nullptr;
  TEditReal* NormFactorStepBox = nullptr;
  QCheckBox* CheckBoxFitNorm = nullptr;
  QSpinBox* SpinEditNbrIter = nullptr;
  QSpinBox* randomnessBox = nullptr;
  QComboBox* PonderationTypeBox = nullptr;
  TEditReal* StepBox = nullptr;
  TEditReal* FitAbsMin = nullptr;
  TEditReal* FitAbsMax = nullptr;
  QPushButton* StopFittingButton = nullptr;
  QPushButton* ReplotButton = nullptr;
  TSimRadioGroup* DataFittingOptionsBox = nullptr;  // "Data fitting options"
  TEditReal* ElapsedTimeBox = nullptr;              // seconds of the last fit
  QLabel* FittingStatus = nullptr;                  // "Idle", "Fitting..."
  QLabel* IterCrt = nullptr;                        // the iteration, "..." between fits
  TEditReal* EcartBox = nullptr;                    // the cost
  TEditReal* EcartBoxSmooth = nullptr;              // the smoothness penalty
  TEditReal* Fraction1Box = nullptr;                // "Polydomains": "Fraction of #1"
  TEditReal* Fraction2box = nullptr;                // "Fraction of #2"
  QCheckBox* PolyDomainsEnabledCheckBox = nullptr;  // "Enabled"
  QGroupBox* GroupBox28 = nullptr;                  // "Multi data sets"
  QSpinBox* MDSIndexBox = nullptr;                  // the data set shown, from 1
  // "MultiFits"
  QPushButton* GetDataButton = nullptr;  // "Get Data Set"
  QListWidget* MDSListBox = nullptr;     // one line per data set
  QLineEdit* MDSpathBox = nullptr;       // the folder of the last data set
  QSpinBox* MDSSetBox = nullptr;         // the set the next "Get Data Set" loads, 1 to 9
  // "MultiLayers"
  QSpinBox* NbrMLbox = nullptr;
  QLineEdit* ThicknessFunction = nullptr;
  QLineEdit* RoughnessFunction = nullptr;
  QLineEdit* MagnetizationFunction = nullptr;
  QLineEdit* PhiFunction = nullptr;
  QCheckBox* UseThicknessFunction = nullptr;
  QCheckBox* UseRoughnessFunction = nullptr;
  QCheckBox* UseMagnetizationFunction = nullptr;
  QCheckBox* UsePhiFunction = nullptr;
  // "Field"
  TEditReal* AppliedFieldMag = nullptr;
  TEditReal* AppliedFieldTheta = nullptr;
  TEditReal* AppliedFieldPhi = nullptr;
  // "Diffuse"
  TSimRadioGroup* ScanType = nullptr;
  TEditReal* ThetadiffMin = nullptr;
  TEditReal* thetadiffmax = nullptr;
  TEditReal* thetadiffstep = nullptr;
  TEditReal* DeuxthetadiffMin = nullptr;
  TEditReal* DeuxThetaDiffMax = nullptr;
  TEditReal* DeuxThetaDiffStep = nullptr;
  QCheckBox* RangeDiff = nullptr;
  // "Correlations"
  TSimRadioGroup* RadioGroupCorr = nullptr;
  QCheckBox* CheckBoxSmallAngles = nullptr;
  // "WaveFunction"
  QLabel* WFcalcStatus = nullptr;
  TSimRadioGroup* WFdimension = nullptr;
  TEditReal* WFthetaMin = nullptr;
  TEditReal* WFthetaStep = nullptr;
  TEditReal* WFthetaMax = nullptr;
  TEditReal* WFlambdaMin = nullptr;
  TEditReal* WFlambdaStep = nullptr;
  TEditReal* WFlambdaMax = nullptr;
  QWidget* WFthetaGroup = nullptr;
  QWidget* WFlambdaGroup = nullptr;
  TEditReal* DepthStep = nullptr;
  QSpinBox* InterfaceIdxBox = nullptr;
  QPushButton* CalculateWaveFunctionButton = nullptr;
  QPushButton* STOPWaveFunctionButton = nullptr;
  TEditReal* WFthetaIn = nullptr;            // "Theta in (deg)" of "Calculate Angles"
  QPushButton* CalculAlphaButton = nullptr;  // "Calculate Angles"
  QPlainTextEdit* WFmemo = nullptr;          // the propagation angles
  QAction* WaveFunction1 = nullptr;          // Plot > "WaveFunction"
  QAction* RTvsdepth1 = nullptr;             // Plot > "R and T vs depth"
  QAction* dQzInQzIn1 = nullptr;
  QAction* dQzvstheta1 = nullptr;
  QAction* QzFast1 = nullptr;
  QAction* dQzvsQz1 = nullptr;
  QAction* dQzvsQzFast1 = nullptr;
  // "Diffuse": "R and T amplitudes"
  QSpinBox* LayerNr = nullptr;
  QPushButton* CalculateIntermediateRT = nullptr;  // "Calculate"
  // "Surface diffraction"
  TEditReal* ThetainGIDmin = nullptr;
  TEditReal* thetaInGIDStep = nullptr;
  TEditReal* ThetaInGIDMax = nullptr;
  TEditReal* ThetafMin = nullptr;
  TEditReal* ThetafStep = nullptr;
  TEditReal* ThetafMax = nullptr;
  TEditReal* LatticeParameterBox = nullptr;
  QSpinBox* LayerIdxBox = nullptr;
  QCheckBox* ResolutionGID = nullptr;
  TSimRadioGroup* GIDTermsGroup = nullptr;
  TEditReal* angleBQ = nullptr;
  TEditReal* FormFactorBox = nullptr;
  TEditReal* polarisationBox = nullptr;
  QProgressBar* ProgressGID = nullptr;
  QPushButton* CalculTresselButton = nullptr;  // "CalcGID"
  QPushButton* StopGIDCalc = nullptr;          // "Stop CalcGID"
  QPushButton* CalculGID = nullptr;            // "Calcul"
  QPushButton* CalcGIDPol = nullptr;           // "CalcGIDPol"
  TEditReal* exceptlayers = nullptr;           // "Except Layers"
  TEditReal* ThetacGIDbox = nullptr;
  QLabel* ThetaCLabel = nullptr;  // "Thetac", clickable
  QSpinBox* ThetaC_LayerIndex = nullptr;
  QListWidget* GIDthetaCbox = nullptr;
  // "ZELM"
  QCheckBox* TOF_ZELM_CheckBox = nullptr;
  QLabel* ZELMstatus = nullptr;
  QLineEdit* BaseNameBox = nullptr;
  QSpinBox* NptsBox = nullptr;
  TEditReal* Slit1box = nullptr;
  TEditReal* Slit2box = nullptr;
  TEditReal* D1box = nullptr;
  TEditReal* D2box = nullptr;
  TEditReal* SampleLengthBox = nullptr;
  TEditReal* ScalingFactorBox = nullptr;
  TEditReal* CalDiff = nullptr;
  TEditReal* CalDiffMag = nullptr;
  TEditReal* BackgroundBox = nullptr;
  TEditReal* PolarizerEffBox = nullptr;
  TEditReal* AnalyzerEffBox = nullptr;
  TEditReal* Flipper1EffBox = nullptr;
  TEditReal* Flipper2EffBox = nullptr;
  TEditReal* ainminbox = nullptr;
  TEditReal* ainmaxbox = nullptr;
  TEditReal* aoutminbox = nullptr;
  TEditReal* aoutmaxbox = nullptr;
  QSpinBox* ANrPtsBox = nullptr;
  TEditReal* AresoBox = nullptr;
  TEditReal* lambdaMinBox = nullptr;
  TEditReal* lambdamaxBox = nullptr;
  TEditReal* Roughness = nullptr;
  TEditReal* LateralCorrelation = nullptr;
  TEditReal* ReplicationFactor = nullptr;
  TEditReal* ReplicationFactorMag = nullptr;
  TEditReal* DomainsSize = nullptr;
  TEditReal* PhiBox = nullptr;
  TEditReal* delta_Phi = nullptr;
  TSimRadioGroup* SimulFitRadio = nullptr;
  // The diffuse-scattering and detector-map commands with their controls.
  TSimZelmPage* ZelmPage = nullptr;

 signals:
  // The last running fit has ended (the commands are enabled again).
  void FitEnded();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TSimZelmPage;
  void BuildMenus();
  void BuildTabs();
  void BuildTables();
  void ShowTabs(const QStringList& shown, const QStringList& hidden);
  // The pages of PageControl in their order, with their captions; a hidden
  // one is out of the tab widget.
  std::vector<std::pair<QString, QWidget*>> settingsPages_;
  // The upper chart's series 5 to 7 of the reflectivity display cleared.
  void ClearCalculatedSeries();
  // The display's series that the mode now chosen does not compute.
  void ClearSeriesOfFormerMode();
  // The file dialogs, started from and updated in Dialogs.
  bool RunOpenDialog(TFileDialogState& state, const std::string& caption, const std::string& filter,
                     std::string& file);
  bool RunSaveDialog(TFileDialogState& state, const std::string& caption, const std::string& filter,
                     std::string& file);
  void ReadModelFromTables();
  // The seven tables a fit workbook is read into and written from.
  TFitTables FitTables();
  // The shared objects, tables and controls the calculate commands use.
  TCalcObjects CalcObjects() const;
  TCalcTables CalcTables();
  TCalcControls CalcControls() const;
  // Runs a calculate command: the layer tables are refreshed after it (the
  // reads colour their rows); its cost boxes and clipboard text are shown when
  // it ends normally, its error is shown in the error box otherwise. While a
  // fit or a map runs (the frame's Ctrl+R and Ctrl+D reach the window then)
  // it is not run, and the frame's status line says so, naming `caption`,
  // until the fit or map ends.
  void RunCalculateCommand(const char* caption, const std::function<TCalcResult()>& command);
  // Shows `text` on the frame's status line; nothing when the window is not
  // inside the frame.
  void ShowOnStatusLine(const std::string& text);
  // Takes the note of a command refused during the fit or map off the status
  // line when the fit or map has ended (unless another text has replaced it).
  void TakeOffFitRefusalNote();
  // The shared objects and the control values the fit, analysis and data-set
  // commands use.
  TSimulationObjects SimObjects() const;
  simcmd::TFitCommandControls FitControls() const;
  simcmd::TDataSetControls DataSetControls() const;
  void ShowDataSetControls(const simcmd::TDataSetControls& c);
  simcmd::TPolydomainSwitches PolydomainSwitches() const;
  void ShowPolydomainSwitches(const simcmd::TPolydomainSwitches& s);
  // Runs a fit or analysis command on the shared objects (gathered when it
  // starts): nothing while a fit runs; the tables are refreshed after it; an
  // error is shown once, and after a failed fit the status texts are reset and
  // the commands enabled again.
  void RunSimCommand(const std::function<void(TSimulationObjects&)>& command, bool fit);
  void BuildFitMenus();
  void BuildFitControls();
  // The controls and menu entries of SimDiffraction.cpp, and their handlers
  // connected.
  void BuildInsideMenus();
  void BuildDiffractionTab(QFormLayout* form);
  void BuildWaveFunctionExtras(QFormLayout* form);
  void BuildIntermediateRTGroup(QFormLayout* form);
  void ConnectInsideCommands();
  // Runs a command of SimDiffraction.cpp: nothing while a fit or a map runs;
  // its error is shown once.
  void RunInsideCommand(const std::function<void(TSimulationObjects&)>& command);
  // The profile, distribution, layer-editing and spectrum-file menu entries;
  // the spectrum files' header boxes, the tables' own clipboard keys and
  // their automatic column insertion; the tab "Stability"; the buttons on the
  // whole layer model.
  void BuildProfileMenus(QMenu* file, QMenu* model);
  void BuildTableEditingControls(QFormLayout* resolution);
  void BuildStabilityTab(QFormLayout* stability);
  void BuildProfileButtons(QBoxLayout* profiles, QFormLayout* inputOutput);
  // Reads a wavelength or angle spectrum file into the settings and its table.
  void OpenSpectrumFile(bool lambda);
  // The frame's graph windows redrawn (WM_REDRAWALLGRAPHS).
  void RedrawAllGraphs();

  SoundPlayer* MediaPlayer = nullptr;  // the hidden media player
  bool settingPolarisation_ = false;
  TFileDialogState HtmlDialog;  // the table export dialog
  int fitRunning_ = 0;
  // The wait cursor of the command running, if any.
  TWaitCursor* waitCursor_ = nullptr;
  // What SetFitRunning(true) disabled, enabled again at the fit's end.
  std::vector<QPointer<QAction>> fitDisabledActions_;
  std::vector<QPointer<QWidget>> fitDisabledWidgets_;
  // The status-line note of a command refused while a fit or map runs; taken
  // off at the fit's end unless another text has replaced it.
  QString fitRefusalNote_;
};

extern TVeltraneWindow* VeltraneWindow;

// The folder of the program, with a trailing "/": the simulation window's
// copy, set at its creation; every file it names beside the program is found
// there.
extern std::string StartupFolder;
