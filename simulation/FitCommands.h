// The Fit menu of the simulation window without the window: "Fit Crawling"
// (Ctrl+F), "Differential evolution" (Ctrl+E) and "Fit Crawling Multi Data
// Sets". Each prepares the measured and working curves, runs its fit engine
// through the window's fit host (events, STOP, Replot, layer tables), then
// recalculates the final curves, plots the differences, shows the cost, the
// smoothness penalty and the elapsed time, copies the curves to the clipboard
// and plays the end-of-fit notice.
//
// A command whose polarisation mode has no fit says so in an information box,
// runs its remaining steps and plays no end-of-fit notice.
//
// A fit does not start from a model whose calculation on the fitting range
// gives results outside the range of numbers, nor on points whose Qz no angle
// reaches at the wavelength: the command raises EModelError naming the layer
// and value, or the first such Qz (simulation/FiniteResults.h), before the
// fit.
#pragma once

#include <string>

#include "fitting/FitHost.h"
#include "simulation/Analyses.h"

namespace simcmd {

// The end-of-fit notice.
inline constexpr const char* kFitFinishedNotice = "The_Fit_Is_Finished";

// The window's controls a fit command reads when it starts.
struct TFitCommandControls {
  TFitSettings Fit;          // iterations, fit option, randomness, fractions, data set
  bool Polydomains = false;  // Calculation > "Polydomains" ticked
};

// The information text of a command that runs no fit in `mode`.
std::string NoFitText(const std::string& command, const std::string& mode);

// Seconds of the time of day between two readings; a reading before the start
// means the day changed (midnight adds a day).
double ElapsedSeconds(double startSecondsOfDay, double endSecondsOfDay);
// The time of day now, in seconds (the program's clock).
double SecondsOfDayNow();

// "(up + do) only" on polarised curves: R becomes as long as Rup, R(i) :=
// (Rup(i) + Rdo(i)) / 2, then Rup(i) := R(i) and Rdo(i) := R(i). Rdo shorter
// than Rup raises ERangeError and changes nothing.
void AverageUpAndDown(TDataReflectivity& curves);

// Fit > "Fit Crawling" (Ctrl+F).
void FitCrawlingMenuClick(ISimulationWindow& w, TSimulationObjects& o,
                          const TFitCommandControls& controls);
// Fit > "Differential evolution" (Ctrl+E).
void Differentialevolution1Click(ISimulationWindow& w, TSimulationObjects& o,
                                 const TFitCommandControls& controls);
// Fit > "Fit Crawling Multi Data Sets", over the loaded data sets. First, in
// every mode, each set must hold the measured curves the mode compares: a set
// that lacks one raises EModelError naming the set, its file, the channel and
// the mode, before anything is read or calculated (lists, models and cost box
// unchanged). Then each set's model must calculate within range (in every
// mode: the spin-flip modes run no fit but show the sets' costs). Refuses
// (after rebuilding the fitting-range and calculated lists) when the
// free-parameter table is not initialised, also when no data set is loaded.
// No data set loaded with an initialised table raises ERangeError before the
// fit. Each set is cut to the fitting range and calculated in the unit of its
// own abscissae (TDataReflectivity::AbscissaUnits, as "Get Data Set" read
// them; nm-1 for a ".00" set): the window's range is converted at its
// wavelength, everything else is the window's settings.
void FitCrawlingMDSmenuClick(ISimulationWindow& w, TSimulationObjects& o, TMultiDataSetLists& l,
                             const TFitCommandControls& controls);

// Tells the window that a fit runs for the lifetime of the object.
class TFitRunningScope {
 public:
  explicit TFitRunningScope(ISimulationWindow& w) : w_(w) { w_.SetFitRunning(true); }
  ~TFitRunningScope() { w_.SetFitRunning(false); }
  TFitRunningScope(const TFitRunningScope&) = delete;
  TFitRunningScope& operator=(const TFitRunningScope&) = delete;

 private:
  ISimulationWindow& w_;
};

// The STOP and Replot buttons.
inline void StopFittingButtonClick(TFitHost& host) { host.FitStopRequested = true; }
inline void ReplotButtonClick(TFitHost& host) { host.ReplotRequested = true; }

}  // namespace simcmd
