#include "simulation/FitCommands.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "fitting/FitCosts.h"
#include "fitting/FitCrawling.h"
#include "fitting/FitDifferentialEvolution.h"
#include "fitting/FitMultiDataSets.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "platform/Services.h"
#include "reflectivity/CalculReflec.h"
#include "simulation/DataSetCommands.h"
#include "simulation/FiniteResults.h"

namespace simcmd {

namespace {

constexpr double kSecondsPerDay = 86400.0;

bool IsModeWord(const std::string& mode) {
  return mode == "non polarised" || mode == "polarised" || IsSpinFlipMode(mode);
}

bool IsUnitWord(const std::string& unit) { return unit == "deg" || unit == "nm-1"; }

// An abscissa limit of the window's unit in the unit `unit`, at the window's
// wavelength: an angle in degrees as Qz in nm-1 (4 pi sin(theta) / lambda) or
// the reverse. Angles beyond 90 degrees and Qz beyond 4 pi / lambda become the
// largest the wavelength reaches.
double LimitInUnit(const TExperimentalParameters& p, double x, const std::string& unit) {
  if (unit == p.AbscissaUnits || !IsUnitWord(unit) || !IsUnitWord(p.AbscissaUnits)) return x;
  const double k = 4.0 * modelconst::kPi / p.CentralLambda * 1e-9;  // nm-1
  if (unit == "nm-1") return k * std::sin(std::clamp(x, -90.0, 90.0) * modelconst::kPi / 180.0);
  return std::asin(std::clamp(x / k, -1.0, 1.0)) * 180.0 / modelconst::kPi;
}

// Steps 1 to 4 of the two single-data-set fits: the settings, the profiles
// and the model read, the measured curves cut to the fitting range and
// prepared, the calculated curves prepared on the same abscissae, the tab
// "Fitting" shown. The evolution fit reads the model once more first.
void PrepareSingleFit(ISimulationWindow& w, TSimulationObjects& o, bool readModelFirst) {
  TExperimentalParameters& p = o.Parameters;
  w.UpdateVarExperimentalParameters(p);
  if (readModelFirst) w.ReadMultiLayerGrid(o.MultiLayer, p);
  w.ReadProfilesGrid(o.Profiles);
  // (The cut fills every channel to the abscissae's length: the measured
  // curves are looked at before it.)
  RequireMeasuredChannels(o.MeasuredCurves, p.Polarisation);
  o.FitRangeCurves.CopyFrom(o.MeasuredCurves);
  o.FitRangeCurves.RestrictToRange(p.AbscissaMin, p.AbscissaMax);
  w.ReadMultiLayerGrid(o.MultiLayer, p);
  o.FitRangeCurves.PrepareOnDataAbscissae(p);
  o.CalculatedCurves.Abscissa = o.FitRangeCurves.Abscissa;
  o.CalculatedCurves.PrepareOnDataAbscissae(p);
  w.ShowFittingTab();
}

// Steps 7 to 15 of the two single-data-set fits, on the model the fit
// reached.
void FinishSingleFit(ISimulationWindow& w, TSimulationObjects& o,
                     const TFitCommandControls& controls, double start, bool fitted) {
  TExperimentalParameters& p = o.Parameters;
  TDataReflectivity& calc = o.CalculatedCurves;
  CalculateReflectivity(p, o.MultiLayer, calc);
  calc.ScaleCurves(p.Normalisation);
  // Only the polarised cost uses this option; in the other modes Rup may be
  // empty or left from an earlier calculation.
  if (controls.Fit.DataFittingOptionsBox == kFitUpPlusDown && p.Polarisation == "polarised")
    AverageUpAndDown(calc);
  w.PlotDifferenceCurves(o.FitRangeCurves, calc, p.Weighting);
  w.ShowFittingStatus("Idle");
  w.ShowIteration("...");
  const double cost = DataSetCost(o.FitRangeCurves, calc, p);
  w.ShowCost(cost);
  if (o.MultiLayer.HasProfiles) {
    const double penalty = o.MultiLayer.CalculateSmoothnessPenalty(o.Profiles);
    w.ShowSmoothnessPenalty(penalty);
    w.ShowCost(cost + penalty);
  }
  if (IsSpinFlipMode(p.Polarisation)) {
    if (controls.Fit.DataFittingOptionsBox == kFitCosPhi) {
      CosPHIdifference(w, o);
    } else if (controls.Fit.DataFittingOptionsBox == kFitSin2Phi) {
      SinPHIDifference(w, o);
    }
  }
  w.ShowElapsedTime(ElapsedSeconds(start, SecondsOfDayNow()));
  w.CopyToClipboard(calc.CopyCurvesToClipboard());
  if (fitted) w.PlaySoundNotice(kFitFinishedNotice);
}

}  // namespace

std::string NoFitText(const std::string& command, const std::string& mode) {
  return "No fit was run: \"" + command + "\" has no fit for the polarisation \"" + mode + "\"";
}

double ElapsedSeconds(double startSecondsOfDay, double endSecondsOfDay) {
  double d = endSecondsOfDay - startSecondsOfDay;
  if (d < 0.0) d += kSecondsPerDay;
  return d;
}

double SecondsOfDayNow() { return SecondsOfDay(Now()); }

void AverageUpAndDown(TDataReflectivity& c) {
  const std::size_t n = c.Rup.size();
  if (c.Rdo.size() < n) throw ERangeError(kIndexError);
  c.R.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    c.R[i] = (c.Rup[i] + c.Rdo[i]) / 2.0;
    c.Rup[i] = c.R[i];
    c.Rdo[i] = c.R[i];
  }
}

void FitCrawlingMenuClick(ISimulationWindow& w, TSimulationObjects& o,
                          const TFitCommandControls& controls) {
  PrepareSingleFit(w, o, false);
  if (IsModeWord(o.Parameters.Polarisation))
    RequireFiniteStart(o.Parameters, o.MultiLayer, o.CalculatedCurves);
  const double start = SecondsOfDayNow();
  TExperimentalParameters& p = o.Parameters;
  const bool fitted = IsModeWord(p.Polarisation);
  if (fitted) {
    const TFitRunningScope running(w);
    FitCrawling(w, controls.Fit, controls.Fit.randomnessBox, p, o.MultiLayer, o.Profiles,
                o.FitRangeCurves, o.CalculatedCurves);
  } else {
    Messages().Show(MsgKind::Information, NoFitText("Fit Crawling", p.Polarisation));
  }
  FinishSingleFit(w, o, controls, start, fitted);
}

void Differentialevolution1Click(ISimulationWindow& w, TSimulationObjects& o,
                                 const TFitCommandControls& controls) {
  PrepareSingleFit(w, o, true);
  if (IsModeWord(o.Parameters.Polarisation))
    RequireFiniteStart(o.Parameters, o.MultiLayer, o.CalculatedCurves);
  const double start = SecondsOfDayNow();
  TExperimentalParameters& p = o.Parameters;
  const bool fitted = IsModeWord(p.Polarisation);
  if (fitted) {
    const TFitRunningScope running(w);
    DifferentialEvolutionFit(w, controls.Fit, p, o.MultiLayer, o.FitRangeCurves,
                             o.CalculatedCurves);
  } else {
    Messages().Show(MsgKind::Information, NoFitText("Differential evolution", p.Polarisation));
  }
  FinishSingleFit(w, o, controls, start, fitted);
}

void FitCrawlingMDSmenuClick(ISimulationWindow& w, TSimulationObjects& o, TMultiDataSetLists& l,
                             const TFitCommandControls& controls) {
  TExperimentalParameters& p = o.Parameters;
  const std::size_t n = l.DataSets.size();
  if (l.MultiLayers.size() != n) {
    throw ERangeError(std::string(kIndexError) + ": the data sets and their models differ");
  }
  w.UpdateVarExperimentalParameters(p);
  // Every set must hold the curves the mode compares, in every mode, before
  // anything is read or calculated: a set of another mode is named with its
  // file, and the lists, models and cost stay as they were.
  for (std::size_t i = 0; i < n; ++i) {
    const TDataReflectivity& set = l.DataSets[i];
    std::string name = "data set " + std::to_string(i + 1);
    if (!set.FileName.empty()) name += " (\"" + set.FileName + "\")";
    RequireMeasuredChannels(set, p.Polarisation, name);
  }
  w.ReadMultiLayerGrid(o.MultiLayer, p);

  // Built aside first: a data set outside the fitting range leaves the lists
  // as they were. Each set is cut and calculated in the unit of its own
  // abscissae (a ".00" set in nm-1 beside a set in degrees): the fitting range
  // of the window's unit is converted, and the set's calculated curves take
  // their Qz from its abscissae in their unit; everything else is the window's.
  std::vector<TDataReflectivity> fitRange(n), calculated(n);
  std::vector<TExperimentalParameters> setParameters(n, p);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& unit = l.DataSets[i].AbscissaUnits;
    if (IsUnitWord(unit)) setParameters[i].AbscissaUnits = unit;
    fitRange[i].CopyFrom(l.DataSets[i]);
    fitRange[i].RestrictToRange(LimitInUnit(p, p.AbscissaMin, unit),
                                LimitInUnit(p, p.AbscissaMax, unit));
    calculated[i].Abscissa = fitRange[i].Abscissa;
    calculated[i].PrepareOnDataAbscissae(setParameters[i]);
  }
  l.FitRangeCurves = std::move(fitRange);
  l.CalculatedCurves = std::move(calculated);

  w.ReadProfilesGrid(o.Profiles);
  for (TMultiLayer& m : l.MultiLayers) m.CopyFrom(o.MultiLayer);
  if (n > 0) w.SetupMultiFitGridHeaders(l.MultiLayers, n - 1, p);
  // An uninitialised table is refused first, with or without data sets.
  if (LoadMultiFitParameters(w.MDSParamsTable(), l.MultiLayers, p) != 0) return;
  if (n == 0) {
    throw ERangeError(std::string(kIndexError) + ": no data set is loaded for the multi-fit");
  }

  // In every mode: the spin-flip modes run no fit, but the costs they show
  // are calculated from the data sets as well.
  for (std::size_t d = 0; d < n; ++d) {
    RequireFiniteStart(setParameters[d], l.MultiLayers[d], l.CalculatedCurves[d],
                       "data set " + std::to_string(d + 1) + ": table");
  }
  w.ShowFittingTab();
  const double start = SecondsOfDayNow();
  // The data set shown: the one of MDSIndexBox, the last one when the box
  // names a set that is not loaded.
  TFitSettings settings = controls.Fit;
  if (settings.MDSIndexBox < 1) settings.MDSIndexBox = 1;
  if (static_cast<std::size_t>(settings.MDSIndexBox) > n)
    settings.MDSIndexBox = static_cast<int>(n);
  bool fitted = true;
  if (p.Polarisation == "non polarised") {
    const TFitRunningScope running(w);
    FitCrawlingMDS(w, settings, 0, p, l.MultiLayers, o.Profiles, l.FitRangeCurves,
                   l.CalculatedCurves);
  } else if (p.Polarisation == "polarised") {
    const TFitRunningScope running(w);
    FitCrawlingMDSPolarised(w, settings, 0, p, l.MultiLayers, o.Profiles, l.FitRangeCurves,
                            l.CalculatedCurves);
  } else {
    fitted = false;
    Messages().Show(MsgKind::Information,
                    NoFitText("Fit Crawling Multi Data Sets", p.Polarisation));
  }
  w.ShowElapsedTime(ElapsedSeconds(start, SecondsOfDayNow()));

  // A command run during the fit's event handling may have changed the lists.
  if (l.MultiLayers.size() != n || l.FitRangeCurves.size() != n || l.CalculatedCurves.size() != n) {
    throw ERangeError(std::string(kIndexError) + ": the data sets changed during the fit");
  }
  double total = 0.0;
  for (std::size_t d = 0; d < n; ++d) {
    // Unscaled: the multi-fit works without the normalisation.
    CalculateReflectivity(p, l.MultiLayers[d], l.CalculatedCurves[d]);
    total += DataSetCost(l.FitRangeCurves[d], l.CalculatedCurves[d], p);
  }
  w.ShowCost(total);
  w.FillMultiFitGrid(l.MultiLayers, n - 1, p);
  const std::size_t k = static_cast<std::size_t>(settings.MDSIndexBox) - 1;
  w.PlotDifferenceCurves(l.FitRangeCurves[k], l.CalculatedCurves[k], p.Weighting);
  w.ShowFittingStatus("Idle");
  w.ShowIteration("...");
  w.ShowElapsedTime(ElapsedSeconds(start, SecondsOfDayNow()));
  if (fitted) w.PlaySoundNotice(kFitFinishedNotice);
}

}  // namespace simcmd
