// The calculate commands of the simulation window without the window: the
// steps of "Calculate Reflectivity", "Calculate Reflectivity + Phase",
// "Calculate Difference", "Open Data File" and "Save Reflectivity Curve" over
// the shared model objects, and the two routines that publish calculated
// curves: StoreCurveAsSpectrum (a curve becomes a 1D spectrum, every graph
// window redraws) and ShowCalculatedCurves (store and plot every channel of a
// calculation; the fits call it on Replot).
//
// The window reads its controls (UpdateVarExperimentalParameters first), calls
// one of the Run... functions and shows what it returns: the cost boxes and the
// clipboard text. Plotting goes through ICalcDisplay, which the reflectivity
// display implements; TRecordingCalcDisplay records the plots for tests.
//
// Errors are raised to the command that asked: EModelError for an unknown
// polarisation word, a failed calculation or results outside the range of
// numbers (see simulation/FiniteResults.h; the curves, plots and stored
// spectra then stay as they were), ERangeError ("Indx > Length-1")
// for a channel that holds fewer values than its curve has abscissae, and the
// table's ECellConversion for a cell that cannot be read.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class CellTable;
class TDataReflectivity;
class TExperimentalParameters;
class TMultiLayer;
class TProfiles;

// ---------------------------------------------------------------- publishing

// Stores the curve as the 1D spectrum `name` of Nx = length of x points
// (Ny = Nz = 1): X = x(i), Value = y(i), every other field as allocated. A
// spectrum of that name is replaced; the new one takes the lowest free slot.
// Then the redraw hook runs once, so every graph window has reread the store
// when this returns. y shorter than x raises ERangeError and stores nothing.
// A full store stores nothing, runs no hook and returns false.
bool StoreCurveAsSpectrum(const std::vector<double>& x, const std::vector<double>& y,
                          const std::string& name);

// The hook StoreCurveAsSpectrum runs after each stored curve: the frame sets it
// to send WM_REDRAWALLGRAPHS to itself. An empty hook does nothing.
void SetRedrawAllGraphsHook(std::function<void()> hook);
// Asks every graph window to redraw (through the hook; nothing without one).
void RedrawAllGraphs();

// Gives back the memory the vectors of `curves` hold beyond their length (a
// scan of millions of points followed by a short one), and returns the freed
// heap to the system after a large release.
void ReleaseSpareCurveMemory(TDataReflectivity& curves);

// The plotting operations of the reflectivity display that the commands use.
// Series numbers as in the display: upper 1 to 4 measured, 5 to 8 calculated;
// lower 1 to 4.
class ICalcDisplay {
 public:
  virtual ~ICalcDisplay() = default;
  // Upper / lower series k shows (x(i), y(i)) for every i < length(x) whose y
  // is neither 0 nor NaN, and becomes active. y shorter than x raises
  // ERangeError.
  virtual void PlotVectorsUpper(const std::vector<double>& x, const std::vector<double>& y,
                                int k) = 0;
  virtual void PlotVectorsLower(const std::vector<double>& x, const std::vector<double>& y,
                                int k) = 0;
  // Clears lower series 1 to 4, sets the lower chart's title and their names.
  virtual void SetLowerGraphTitles(const std::string& title, const std::string& name1,
                                   const std::string& name2, const std::string& name3,
                                   const std::string& name4) = 0;
  // Plots the measured curves into upper series 1 to 4 and stores them.
  virtual void PlotExperimentalData(const TDataReflectivity& curves) = 0;
  // Plots the calculated channels into upper series 5 to 8 and the weighted
  // differences into the lower chart ("linear", "log" or "log²").
  virtual void PlotDifferenceCurves(const TDataReflectivity& measured,
                                    const TDataReflectivity& calculated,
                                    const std::string& weighting) = 0;
};

// Stores and plots every channel of the polarisation mode of `parameters`
// (the fits' Replot and step 6 of "Calculate Reflectivity"):
// - "non polarised": upper 5 = R; stores "R", "T".
// - "polarised": stores "Rup", "Rdo", "Tup", "Tdo"; upper 5, 6 = Rup, Rdo;
//   lower chart "SPIN ASYMMETRY", lower 1 = the spin asymmetry of `curves`,
//   lower 3 ("SA exp") = that of `measured` over its own abscissa when the
//   measured curves hold Rup and Rdo (HoldsMeasuredChannels); over other data
//   or none the lower chart shows the calculated asymmetry alone.
// - "with spin-flip": stores "Ruu", "Rdd", "Rsf", "Tuu", "Tdd", "Tsf";
//   upper 5, 6, 7 = Ruu, Rdd, Rud; lower 1 = the spin asymmetry of `curves`.
// - "with SF high field": as "with spin-flip", and upper 8 = Rdu.
// With `second` (polydomains: CalculatedCurves2) the stored and plotted curves
// are the sums curves + second, except that the spin asymmetry is that of
// `curves` alone, no measured asymmetry is shown, and in "with SF high field"
// upper 7 and 8 show curves' Rud and Rdu alone. Another mode word does nothing.
// A channel read that holds fewer values than the abscissa of its curves raises
// ERangeError at the step that reads it (what was published before stays).
void ShowCalculatedCurves(ICalcDisplay& display, const TExperimentalParameters& parameters,
                          const TDataReflectivity& curves, const TDataReflectivity& measured,
                          const TDataReflectivity* second);

// ---------------------------------------------------------------- helpers

// The named reflectivity channels of `curves` ("R", "Rup", "Rdo", "Ruu",
// "Rdd", "Rud", "Rdu") must be held (TDataReflectivity::HeldChannels: filled
// by the curves' file, paste or last calculation) with a value for each
// abscissa; otherwise ERangeError "Indx > Length-1: the <whose> channel Ruu
// (mode "<mode>") holds 0 values for 5 abscissae", the refusal of "Calculate
// Difference". A channel that is not held counts 0 values.
void RequireCurveChannels(const TDataReflectivity& curves, const std::vector<std::string>& names,
                          const std::string& mode, const std::string& whose);
// True when the measured curves have points and hold (HeldChannels) every
// channel of `flags` (TDataReflectivity::kChannelRup, ...). A calculation
// draws a measured quantity beside its curves only from such channels, never
// from values an earlier file left in the vectors; a held channel with fewer
// values than abscissae stays the checked access error where it is read.
bool HoldsMeasuredChannels(const TDataReflectivity& measured, uint32_t flags);
// The text of that refusal for a channel holding `held` values for n abscissae.
std::string MissingChannelText(const std::string& whose, const std::string& name,
                               const std::string& mode, std::size_t held, std::size_t n);

// (A(i) - B(i)) / (A(i) + B(i)) for i < n; a 0/0 point gives NaN. A or B
// shorter than n raises ERangeError.
std::vector<double> SpinAsymmetry(const std::vector<double>& A, const std::vector<double>& B,
                                  std::size_t n);

// The domain weights F1 / (F1 + F2) and F2 / (F1 + F2). F1 + F2 = 0 gives
// infinite or undefined weights, as floating point has it.
struct TDomainWeights {
  double w1;
  double w2;
};
TDomainWeights PolydomainWeights(double F1, double F2);

// The argument of every amplitude in degrees (arg(r) x 180 / pi).
std::vector<double> PhaseDegrees(const std::vector<std::complex<double>>& amplitudes);

// One difference point of a measured value m and a calculated value c:
// "linear" ((c - m) / (c + m))^2, "log" |log10 c - log10 m|, "log²"
// (log10 c - log10 m)^2; another word gives no point (nullopt).
std::optional<double> DifferenceValue(const std::string& weighting, double c, double m);

// The points of the difference plot of one channel.
struct TDifferenceSeries {
  int Series = 0;  // lower series, 1 to 4
  std::vector<double> X, Y;
};
// The difference plot of the measured curves' mode: per channel ("non
// polarised" R; "polarised" Rup, Rdo; spin-flip modes Ruu, Rdd, Rud and, in
// high field, Rdu) a point at the measured abscissa wherever the measured
// value is neither 0 nor NaN and the weighting gives one. A measured channel
// shorter than its abscissa, or a calculated one shorter than the measured
// abscissa, raises ERangeError. Another mode gives no series.
std::vector<TDifferenceSeries> DifferenceCurves(const TDataReflectivity& measured,
                                                const TDataReflectivity& calculated,
                                                const std::string& weighting);
// The lower-series names of the difference plot of a mode ("diff. calc.-exp.",
// "-", "-", "-" for "non polarised", ...); four "-" for another word.
std::vector<std::string> DifferenceSeriesNames(const std::string& mode);

// ---------------------------------------------------------------- commands

// The shared model objects the commands work on (made by the frame).
struct TCalcObjects {
  TExperimentalParameters& Parameters;  // CurrentParameters
  TMultiLayer& MultiLayer;              // CurrentMultiLayer
  TMultiLayer& SecondMultiLayer;        // SecondMultiLayer
  TDataReflectivity& MeasuredCurves;
  TDataReflectivity& FitRangeCurves;
  TDataReflectivity& CalculatedCurves;
  TDataReflectivity& CalculatedCurves2;
  TProfiles& Profiles;  // CurrentProfiles
};

// The tables the commands read.
struct TCalcTables {
  CellTable& MultiLayerGrid;
  CellTable& MultiLayerGrid2;
  CellTable& ProfilesGrid;
};

// The control values the commands read besides the experiment settings (which
// the window copies into the parameters first).
struct TCalcControls {
  bool PolydomainsMenu = false;  // Calculation > "Polydomains" ticked
  double Fraction1Box = 1.0;     // "Fraction of #1"
  double Fraction2box = 1.0;     // "Fraction of #2"
};

// What a command gives the window to show.
struct TCalcResult {
  std::optional<double> EcartBox;        // the cost box
  std::optional<double> EcartBoxSmooth;  // the smoothness-penalty box
  std::optional<std::string> Clipboard;  // text for the clipboard
};

// The refusal "Calculate Reflectivity" gives for `model` in the mode of `p`:
// the model calculated on the scan range into a copy of `calculated`,
// prepared as that command prepares it, and checked as it checks it
// (simulation/FiniteResults.h). The commands that work inside the stack call
// it first, so they refuse what it refuses with its message. A mode or a scan
// range that command refuses for itself is left to it here. Nothing changes.
void RequireCalculableModel(const TExperimentalParameters& p, const TMultiLayer& model,
                            const TDataReflectivity& calculated);

// "Calculate Reflectivity" (Ctrl+R) after UpdateVarExperimentalParameters:
// the first model from MultiLayerGrid into CalculatedCurves on the scan range,
// scaled by Normalisation (times w1 with polydomains, when the second model
// from MultiLayerGrid2 is calculated into CalculatedCurves2 and scaled by
// Normalisation times w2); ShowCalculatedCurves; the clipboard gets
// CalculatedCurves (the first model's channels only). A polarisation word
// other than the four raises EModelError before anything changes.
TCalcResult RunCalculateReflectivity(TCalcObjects& objects, const TCalcTables& tables,
                                     const TCalcControls& controls, ICalcDisplay& display);

// "Calculate Reflectivity + Phase": the first model only. "non polarised":
// upper 5 = R, lower 1 = the phase of r with PotentialRe, stores "R", "T",
// "Phi". "polarised": upper 5, 6 = Rup, Rdo, lower 1 and 2 = the phases with
// PotentialUp and PotentialDown, stores "Rup", "Tup", "PhiUp", "Rdo", "Tdo",
// "PhiDo". The spin-flip modes read the model and prepare the curves but
// calculate, store and plot nothing. Nothing goes to the clipboard.
TCalcResult RunCalculateReflectivityPhase(TCalcObjects& objects, const TCalcTables& tables,
                                          ICalcDisplay& display);

// "Calculate Difference" (Ctrl+D) after UpdateVarExperimentalParameters: the
// profiles from ProfilesGrid; FitRangeCurves = MeasuredCurves cut to
// AbscissaMin..AbscissaMax and prepared; CalculatedCurves (and with
// polydomains CalculatedCurves2, then weighted and added) on its abscissae,
// scaled by Normalisation; the difference plot; EcartBox = DataSetCost (plus
// the smoothness penalty, shown in EcartBoxSmooth, when the model has profiled
// layers); the clipboard gets CalculatedCurves. Measured curves lacking a
// channel of the mode raise ERangeError before anything changes.
TCalcResult RunCalculateDifference(TCalcObjects& objects, const TCalcTables& tables,
                                   const TCalcControls& controls, ICalcDisplay& display);

// File > "Open Data File" once the dialog is confirmed (and
// UpdateVarExperimentalParameters has run): MeasuredCurves loads the file
// with the parameters (its header may change them) and the display plots it.
// A file that cannot be read raises and leaves the curves and the parameters
// as they were. The window then runs UpdateControlsFromParameters and shows
// the file name in DataFileName.
void RunOpenDataFile(TCalcObjects& objects, const std::filesystem::path& file,
                     ICalcDisplay& display);

// File > "Save Reflectivity Curve" once the dialog is confirmed: writes
// CalculatedCurves to the file.
void RunSaveReflectivityCurve(const TCalcObjects& objects, const std::filesystem::path& file);

// ---------------------------------------------------------------- for tests

// A display without a window: it keeps what each series would show (the
// points whose y is neither 0 nor NaN) and the order of the calls.
class TRecordingCalcDisplay : public ICalcDisplay {
 public:
  struct TSeries {
    std::vector<double> X, Y;
    int Plots = 0;  // how often the series was (re)plotted
  };

  std::map<int, TSeries> Upper;
  std::map<int, TSeries> Lower;
  std::string LowerTitle;
  std::vector<std::string> LowerNames;
  std::vector<std::string> Calls;  // "upper 5", "lower 1", "titles <title>", ...
  int ExperimentalPlots = 0;
  int DifferencePlots = 0;

  void PlotVectorsUpper(const std::vector<double>& x, const std::vector<double>& y, int k) override;
  void PlotVectorsLower(const std::vector<double>& x, const std::vector<double>& y, int k) override;
  void SetLowerGraphTitles(const std::string& title, const std::string& name1,
                           const std::string& name2, const std::string& name3,
                           const std::string& name4) override;
  void PlotExperimentalData(const TDataReflectivity& curves) override;
  void PlotDifferenceCurves(const TDataReflectivity& measured, const TDataReflectivity& calculated,
                            const std::string& weighting) override;
};
