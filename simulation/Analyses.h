// The simulation window's spin-asymmetry and cos PHI analyses without the
// window: the measured and calculated spin asymmetry, the cos PHI and sin² PHI
// curves of a model against its two reference models (in-plane magnetisation
// turned to the azimuth 0 or 90 degrees), their experimental counterparts, the
// difference plots with their costs, the "Test" button and "R x Q4".
//
// This header also holds what the three command files of the window share
// (analyses, fit commands, data-set commands): the shared model objects and
// ISimulationWindow, the window as these commands see it (its tables, boxes,
// reflectivity display, clipboard and sound), with a recording implementation
// for tests.
//
// Every command follows its own order of steps; errors are raised to the
// window: ERangeError ("Indx > Length-1") when the curves lack a channel the
// command reads (nothing is drawn and nothing goes to the clipboard then),
// EModelError when the calculation refuses.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fitting/FitHost.h"
#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"
#include "simulation/CalculateCommands.h"

class CellTable;

// The shared model objects (made by the frame) the commands work on.
struct TSimulationObjects {
  TExperimentalParameters& Parameters;  // CurrentParameters
  TMultiLayer& MultiLayer;              // CurrentMultiLayer
  TMultiLayer& SecondMultiLayer;        // SecondMultiLayer (reference models, second domain)
  TProfiles& Profiles;                  // CurrentProfiles
  TDataReflectivity& MeasuredCurves;
  TDataReflectivity& FitRangeCurves;
  TDataReflectivity& CalculatedCurves;
  TDataReflectivity& CalculatedCurves2;  // second domain; cos PHI reference
  TDataReflectivity& WorkCurves;         // sin² PHI reference
};

// The lists of the multiple-data-set fit, one element per data set.
struct TMultiDataSetLists {
  std::vector<TDataReflectivity>& DataSets;          // MDSDataSets
  std::vector<TExperimentalParameters>& Parameters;  // MDSParameters
  std::vector<TMultiLayer>& MultiLayers;             // MDSMultiLayers
  std::vector<TDataReflectivity>& FitRangeCurves;    // MDSFitRangeCurves
  std::vector<TDataReflectivity>& CalculatedCurves;  // MDSCalculatedCurves
};
// The program's lists (those the multiple-data-set fits declare).
TMultiDataSetLists ProgramMultiDataSetLists();

// The simulation window as the analyses, fit and data-set commands use it.
// The fit-host part serves the fit engines (events, STOP, Replot, layer
// tables, status texts); the display part is the reflectivity display's
// plotting (ICalcDisplay) plus the few lower-chart operations below.
class ISimulationWindow : public TFitHost, public ICalcDisplay {
 public:
  // Controls into the experiment settings (SI units; Polarisation is the text
  // of TypePolarisation as shown, Weighting that of PonderationTypeBox) and
  // back.
  virtual void UpdateVarExperimentalParameters(TExperimentalParameters& p) = 0;
  virtual void UpdateControlsFromParameters(const TExperimentalParameters& p) = 0;
  // The model reads MultiLayerGrid / MultiLayerGrid2 (TMultiLayer::ReadFromGrid);
  // the profiles read ProfilesGrid (TProfiles::ReadFromGrid).
  virtual void ReadMultiLayerGrid(TMultiLayer& m, const TExperimentalParameters& p) = 0;
  virtual void ReadMultiLayerGrid2(TMultiLayer& m, const TExperimentalParameters& p) = 0;
  virtual void ReadProfilesGrid(TProfiles& profiles) = 0;
  // The tables the data-set commands write: MultiLayerGrid and MDSParamsGrid.
  virtual CellTable& MultiLayerTable() = 0;
  virtual CellTable& MDSParamsTable() = 0;
  // The headings of MDSParamsGrid for models 0 to highest.
  virtual void SetupMultiFitGridHeaders(const std::vector<TMultiLayer>& models, std::size_t highest,
                                        const TExperimentalParameters& parameters) = 0;

  // The tab "Fitting" made visible, the page control repainted.
  virtual void ShowFittingTab() = 0;
  // True while a fit engine runs: the window disables the commands that would
  // change the model or start another calculation (everything but STOP and
  // Replot), and enables them again on false. The fit commands always send
  // false after true, also when the fit raises an error.
  virtual void SetFitRunning(bool running) = 0;
  // EcartBox (the cost), EcartBoxSmooth (the smoothness penalty) and
  // ElapsedTimeBox (seconds).
  virtual void ShowCost(double cost) = 0;
  virtual void ShowSmoothnessPenalty(double penalty) = 0;
  virtual void ShowElapsedTime(double seconds) = 0;
  // The text goes to the clipboard.
  virtual void CopyToClipboard(const std::string& text) = 0;
  // The sound notice of that name ("The_Fit_Is_Finished"); true when a sound
  // was started.
  virtual bool PlaySoundNotice(const std::string& name) = 0;
  // A curve stored as a 1D spectrum with every graph window redrawn
  // (StoreCurveAsSpectrum).
  virtual void StoreCurve(const std::vector<double>& x, const std::vector<double>& y,
                          const std::string& name) = 0;

  // The lower chart's title alone.
  virtual void SetLowerGraphTitle(const std::string& title) = 0;
  // Adds every point (x(i), y(i)) to lower series k, none left out (a NaN
  // point is added and not drawn); x and y are equally long. The series stays
  // in batch mode until ResetPhaseSeries.
  virtual void AddLowerPoints(int k, const std::vector<double>& x,
                              const std::vector<double>& y) = 0;
  // Lower series k ends its batch and becomes active.
  virtual void ResetPhaseSeries(int k) = 0;
  // Data set k (from 1) of the multiple-data-set fit plotted and stored.
  virtual void PlotMultiDataSet(const TDataReflectivity& curves, int k) = 0;
};

namespace simcmd {

// The text of the cos PHI commands in the modes without spin analysis (it has
// no closing quote).
inline constexpr const char* kNeedSpinFlipText =
    "You need to use the options 'with spin-flip' or 'with SF high field";
// "Test" repeats its calculation this many times.
inline constexpr int kTestRepetitions = 1000;

// ---- shared helpers

// v(i), or ERangeError "Indx > Length-1" when v holds fewer values.
double At(const std::vector<double>& v, std::size_t i);
// (A(i) - B(i)) / (A(i) + B(i)), checked.
double SpinAsymmetryAt(const std::vector<double>& A, const std::vector<double>& B, std::size_t i);
// (c.Ruu(i) - c.Rdd(i)) / (w.Ruu(i) - w.Rdd(i)) and c.Rud(i) / w.Rud(i), checked.
double CosPhiAt(const TDataReflectivity& c, const TDataReflectivity& w, std::size_t i);
double Sin2PhiAt(const TDataReflectivity& c, const TDataReflectivity& w, std::size_t i);
// A ratio below -10 or above 10 becomes NaN.
double ClampRatio(double v);
// True for "with spin-flip" and "with SF high field".
bool IsSpinFlipMode(const std::string& polarisation);

// The reference models: `reference` becomes a copy of `model` whose
// in-plane magnetisation points along azimuth 0 (cos PHI) or 90 degrees
// (sin² PHI). "with spin-flip": Phi := 0 in every layer, or Phi := pi/2 in
// every layer but the incident medium. "with SF high field": the total
// induction of those layers recomputed from the applied field of p with the
// magnetisation along x, or along y (Theta, Phi and the potentials kept).
// Another mode word leaves the copy unchanged.
void BuildCosPhiReference(const TExperimentalParameters& p, const TMultiLayer& model,
                          TMultiLayer& reference);
void BuildSin2PhiReference(const TExperimentalParameters& p, const TMultiLayer& model,
                           TMultiLayer& reference);

// The lower-chart title and series names of each analysis.
enum class TLowerGraph {
  CosPhiCalculated,    // "Cos PHI and  Sin² PHI"
  CosPhiExperimental,  // "Experimental Cos PHI and Sin² Phi"
  SpinAsymmetryExp,    // "Experimental Spin Asymmetry"
  SpinAsymmetryDiff,   // "Spin Asymm. Difference"
  CosPhiDifference,    // "Cos PHI difference"
  Sin2PhiDifference,   // "Sin² PHI Difference"
  Test,                // the "Test" button
};
struct TLowerTitles {
  const char* Title;
  const char* Names[4];
};
const TLowerTitles& LowerTitles(TLowerGraph graph);
// SetLowerGraphTitles with the row of that analysis.
void SetLowerTitles(ICalcDisplay& display, TLowerGraph graph);

// ---- the commands (named after the window's handlers)

// Calculation > "Experimental Spin Asymmetry". In "polarised" the measured
// curves must hold Rup and Rdo, in the spin-flip modes Ruu and Rdd
// (RequireCurveChannels' refusal before anything changes).
void ExperientalSpinAsymmetry1Click(ISimulationWindow& w, TSimulationObjects& o);
// Calculation > "Spin Asymm. Difference": the asymmetry of Ruu and Rdd in
// every mode. The measured curves must hold both, and the mode must calculate
// both: in "non polarised" and "polarised" the command is refused, naming the
// calculated channel and the mode, before anything changes (the channels
// left by an earlier calculation are never read).
void SpinAsymmDifferenceSA1Click(ISimulationWindow& w, TSimulationObjects& o);
// Calculation > "Cos PHI and  Sin² PHI"; `polydomains`: the menu's
// "Polydomains" tick.
void CosPHI1Click(ISimulationWindow& w, TSimulationObjects& o, bool polydomains);
// Calculation > "Experimental Cos PHI and Sin² Phi".
void PlotExperimentalCosPHIandSinPhi1Click(ISimulationWindow& w, TSimulationObjects& o,
                                           bool polydomains);
// Calculation > "Cos PHI difference" / "Sin² PHI Difference"; also run after a
// fit with the option "cos PHI only" / "sin² PHI only".
void CosPHIdifference(ISimulationWindow& w, TSimulationObjects& o);
void SinPHIDifference(ISimulationWindow& w, TSimulationObjects& o);
// The "Test" button of the tab "Exp. param.": in "polarised" without
// polydomains, the curves calculated, stored and drawn with their spin
// asymmetry in lower series 1, and the measured asymmetry in series 3 when
// the measured curves hold Rup and Rdo (HoldsMeasuredChannels); otherwise
// series 3 stays empty and unnamed.
void TestButtonClick(ISimulationWindow& w, TSimulationObjects& o, bool polydomains);
// Plot > "R x Q4": exactly "Calculate Reflectivity"; nothing is multiplied by
// Qz^4.
TCalcResult RxQ41Click(TCalcObjects& objects, const TCalcTables& tables,
                       const TCalcControls& controls, ICalcDisplay& display);

}  // namespace simcmd

// A window without a display, for tests: the controls, tables and profiles it
// hands out are preset fields; everything shown is recorded.
class TRecordingWindow : public ISimulationWindow {
 public:
  struct TSeries {
    std::vector<double> X, Y;
    bool Active = false;
  };

  // What the window's controls and tables hold.
  TExperimentalParameters Controls;
  TMultiLayer Grid1, Grid2;
  TProfiles ProfilesTable;
  CellTable* LayerTable = nullptr;   // MultiLayerTable(); must be set before use
  CellTable* ParamsTable = nullptr;  // MDSParamsTable(); must be set before use
  // Runs at every event pump (a test presses STOP or Replot there).
  std::function<void(TRecordingWindow&)> OnProcessEvents;

  // What was shown.
  int EventPumps = 0;
  int ReplotsShown = 0;
  int MultiFitGridFills = 0;
  int HeaderSetups = 0;
  int FittingTabShown = 0;
  bool FitRunning = false;
  std::vector<std::string> StatusTexts, IterationTexts;
  std::vector<TRecordingFitHost::TGridWrite> GridWrites;
  std::vector<double> Costs, Penalties, ElapsedTimes;
  std::vector<std::string> Clipboard;  // every copy, in order
  std::vector<std::string> Sounds;
  std::vector<std::string> Stored;  // names of the stored curves, in order
  std::map<std::string, std::vector<double>> StoredValues;
  std::map<int, TSeries> Upper, Lower;
  std::string LowerTitle;
  std::vector<std::string> LowerNames;
  std::vector<int> MultiDataSetPlots;
  int ExperimentalPlots = 0;
  int DifferencePlots = 0;
  std::vector<std::string> Calls;  // every display and box call in order
  int ControlsShown = 0;

  void ProcessPendingEvents() override;
  void ShowFittingStatus(const std::string& text) override;
  void ShowIteration(const std::string& text) override;
  void WriteFitResultsToGrid(TLayerTable table, const TMultiLayer& model,
                             const TExperimentalParameters& parameters, double cost) override;
  void FillMultiFitGrid(const std::vector<TMultiLayer>& models, std::size_t highest,
                        const TExperimentalParameters& parameters) override;
  void ShowCalculatedCurves(const TExperimentalParameters& parameters,
                            const TDataReflectivity& curves) override;

  void PlotVectorsUpper(const std::vector<double>& x, const std::vector<double>& y, int k) override;
  void PlotVectorsLower(const std::vector<double>& x, const std::vector<double>& y, int k) override;
  void SetLowerGraphTitles(const std::string& title, const std::string& name1,
                           const std::string& name2, const std::string& name3,
                           const std::string& name4) override;
  void PlotExperimentalData(const TDataReflectivity& curves) override;
  void PlotDifferenceCurves(const TDataReflectivity& measured, const TDataReflectivity& calculated,
                            const std::string& weighting) override;

  void UpdateVarExperimentalParameters(TExperimentalParameters& p) override;
  void UpdateControlsFromParameters(const TExperimentalParameters& p) override;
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
  bool PlaySoundNotice(const std::string& name) override;
  void StoreCurve(const std::vector<double>& x, const std::vector<double>& y,
                  const std::string& name) override;
  void SetLowerGraphTitle(const std::string& title) override;
  void AddLowerPoints(int k, const std::vector<double>& x, const std::vector<double>& y) override;
  void ResetPhaseSeries(int k) override;
  void PlotMultiDataSet(const TDataReflectivity& curves, int k) override;

  // True when nothing was drawn, stored or copied (graphs and clipboard
  // untouched).
  bool NothingShown() const;
};
