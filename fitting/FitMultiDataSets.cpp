// The multiple-data-set crawling fits with shared and local parameters.
#include "fitting/FitMultiDataSets.h"

#include <cmath>
#include <string>

#include "fitting/FitCosts.h"
#include "fitting/FitCrawling.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "model/Profiles.h"
#include "platform/Random.h"

using namespace modelconst;

// Lists for the multiple-data-set fit. The functions in this file work on the vectors they are
// given and do not read these lists.
std::vector<TDataReflectivity> MDSDataSets;
std::vector<TExperimentalParameters> MDSParameters;
std::vector<TMultiLayer> MDSMultiLayers;
std::vector<TDataReflectivity> MDSFitRangeCurves;
std::vector<TDataReflectivity> MDSCalculatedCurves;

namespace {

// How a change reaches the potentials: the plain table (non-polarised fit),
// the polarised table of a shared change (the plain one plus the spin
// splitting), or a local change of the polarised fit (neutron formulas).
enum class TMDSUpdate { Plain, PolarisedShared, PolarisedLocal };

// The name that ApplyValue understands, the kind index into FitLock, FitLetter and FitStep, and
// the layer vector from which a trial reads its current value.
struct TMDSKind {
  const char* name;
  int kind;
  std::vector<double> TLayerVectors::*vec;
};

constexpr TMDSKind kZ{"z", kKindThickness, &TLayerVectors::Thickness};
// One name for density serves both neutrons and x-rays. ApplyValue picks the formulas from the
// particles word and the update kind.
constexpr TMDSKind kRho{"rho", kKindDensity, &TLayerVectors::Density};
constexpr TMDSKind kB{"b", kKindB, &TLayerVectors::B};
constexpr TMDSKind kBi{"bi", kKindBi, &TLayerVectors::Bi};
constexpr TMDSKind kF{"f", kKindF, &TLayerVectors::F};
constexpr TMDSKind kFi{"fi", kKindFi, &TLayerVectors::Fi};
constexpr TMDSKind kM{"M", kKindM, &TLayerVectors::Magnetisation};
constexpr TMDSKind kSigma{"sigma", kKindSigma, &TLayerVectors::Sigma};

// A local change of the polarised fit always takes the neutron formulas, whatever the particles
// word. Example: PolarisedLocal with "xrays" gives neutrons = true and xrays = false, so rho sets
// kKn x rho x b.
void ApplyValue(TMultiLayer& m, const std::string& name, int i, double v,
                const std::string& particles, TMDSUpdate update) {
  const bool neutrons = update == TMDSUpdate::PolarisedLocal || particles == "neutrons";
  const bool xrays = update != TMDSUpdate::PolarisedLocal && particles == "xrays";
  const bool polarised = update != TMDSUpdate::Plain;
  // The up and down potentials are rebuilt as the current real potential plus and minus kMuN x M.
  auto split = [&] {
    m.PotentialUp.at(i) = m.PotentialRe.at(i) + kMuN * m.Magnetisation.at(i);
    m.PotentialDown.at(i) = m.PotentialRe[i] - kMuN * m.Magnetisation[i];
  };
  if (name == "z") {
    m.Thickness.at(i) = v;
  } else if (name == "rho") {
    m.Density.at(i) = v;
    if (neutrons) {
      m.PotentialRe.at(i) = kKn * v * m.B.at(i);
      m.PotentialIm.at(i) = -kKn * v * m.Bi.at(i);
      if (polarised) split();
    } else if (xrays) {
      m.PotentialRe.at(i) = kKx * v * m.F.at(i);
      m.PotentialIm.at(i) = -kKx * v * m.Fi.at(i);
    }
  } else if (name == "b") {
    m.B.at(i) = v;
    m.PotentialRe.at(i) = kKn * m.Density.at(i) * v;
    if (polarised) split();
  } else if (name == "bi") {
    m.Bi.at(i) = v;
    m.PotentialIm.at(i) = -kKn * m.Density.at(i) * v;
    if (update == TMDSUpdate::PolarisedShared) split();
  } else if (name == "f") {
    m.F.at(i) = v;
    m.PotentialRe.at(i) = kKx * m.Density.at(i) * v;
  } else if (name == "fi") {
    m.Fi.at(i) = v;
    m.PotentialIm.at(i) = -kKx * m.Density.at(i) * v;
  } else if (name == "sigma") {
    m.Sigma.at(i) = v;
  } else if (name == "M" && polarised) {
    m.Magnetisation.at(i) = v;
    split();
  }
}

// Thickness comes first and roughness last. With a particles word other than "neutrons" or
// "xrays", only those two are tried.
template <typename F>
void ForPlainOrder(const std::string& particles, F&& f) {
  f(kZ);
  if (particles == "neutrons") {
    f(kRho);
    f(kB);
    f(kBi);
  } else if (particles == "xrays") {
    f(kRho);
    f(kF);
    f(kFi);
  }
  f(kSigma);
}

// The polarised fit tries the neutron set with M whatever the particles word. phi, theta, f and fi
// are never moved.
template <typename F>
void ForPolarisedOrder(F&& f) {
  for (const TMDSKind* k : {&kZ, &kRho, &kB, &kBi, &kM, &kSigma}) f(*k);
}

// Curves beyond the model count are ignored. Each model is calculated into its own curves as a
// counted fit calculation. It is compared without normalisation scaling and without DataSetCost:
// Rup plus Rdo when polarised, R otherwise. Models with profiles add their smoothness penalty, all
// measured against the same profiles.
double SumCost(const TExperimentalParameters& p, std::vector<TMultiLayer>& models,
               const TProfiles& profiles, const std::vector<TDataReflectivity>& meas,
               std::vector<TDataReflectivity>& calc, bool polarised) {
  const std::size_t n = models.size();
  if (meas.size() < n || calc.size() < n) {
    throw ERangeError(std::string(kIndexError) + ": there are fewer curves than data-set models");
  }
  double sum = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    CalculateForFit(p, models[k], calc[k]);
    if (polarised) {
      sum += WeightedCurveCost(meas[k].Rup, calc[k].Rup, p.Weighting) +
             WeightedCurveCost(meas[k].Rdo, calc[k].Rdo, p.Weighting);
    } else {
      sum += WeightedCurveCost(meas[k].R, calc[k].R, p.Weighting);
    }
    if (models[k].HasProfiles) sum += models[k].CalculateSmoothnessPenalty(profiles);
  }
  return sum;
}

// Every check raises before the host or the models change. The checks are: equal non-zero counts,
// equal layer counts (a shared change writes layer i of every model) and a shown data set within
// 1..n. Example: 3 models with MDSIndexBox = 4 raise "data set 4 does not exist (1 to 3)".
void RunMDSFit(TFitHost& host, const TFitSettings& settings, int R,
               const TExperimentalParameters& p, std::vector<TMultiLayer>& models,
               const TProfiles& profiles, std::vector<TDataReflectivity>& meas,
               std::vector<TDataReflectivity>& calc, bool polarised) {
  const std::size_t n = models.size();
  if (n == 0 || meas.size() != n || calc.size() != n) {
    throw ERangeError(std::string(kIndexError) + ": " + std::to_string(n) +
                      " data-set models for " + std::to_string(meas.size()) +
                      " fitting-range curves and " + std::to_string(calc.size()) +
                      " calculated curves");
  }
  for (const TMultiLayer& m : models) {
    if (m.LayerCount != models[0].LayerCount) {
      throw ERangeError(std::string(kIndexError) +
                        ": the data sets' models differ in their number of layers");
    }
  }
  if (settings.MDSIndexBox < 1 || static_cast<std::size_t>(settings.MDSIndexBox) > n) {
    throw ERangeError(std::string(kRangeCheckError) + ": data set " +
                      std::to_string(settings.MDSIndexBox) + " does not exist (1 to " +
                      std::to_string(n) + ")");
  }
  // May raise EModelError for R outside 0..99, still before anything changes.
  const long long iterations = CrawlingIterationCount(settings.SpinEditNbrIter, R);
  const std::size_t shown = static_cast<std::size_t>(settings.MDSIndexBox) - 1;

  auto forOrder = [&](auto&& f) {
    if (polarised) {
      ForPolarisedOrder(f);
    } else {
      ForPlainOrder(p.Particles, f);
    }
  };
  host.FitStopRequested = false;
  bool anyFree = false;
  // A parameter is free when it is unlocked in any model, in any layer, among the kinds of the
  // fit's order.
  for (const TMultiLayer& m : models) {
    for (uint32_t i = 0; i < m.LayerCount; ++i)
      forOrder([&](const TMDSKind& k) { anyFree = anyFree || m.FitLock[k.kind].at(i) == 0; });
  }
  if (!anyFree) {
    host.ShowFittingStatus(kNothingToFitText);
    return;
  }
  host.ShowFittingStatus("Fitting...");
  auto cost = [&] { return SumCost(p, models, profiles, meas, calc, polarised); };
  // The summed cost of the starting models. Each trial must beat it strictly.
  double best = cost();
  for (long long j = 1; j <= iterations; ++j) {
    host.ShowIteration(std::to_string(j));
    for (std::size_t k = 0; k < n; ++k) {
      TMultiLayer& model = models[k];
      for (uint32_t i = 0; i < model.LayerCount; ++i) {
        const int layer = static_cast<int>(i);
        forOrder([&](const TMDSKind& kd) {
          // The lock is read from the model being walked, yet a shared set writes into every
          // model, whether it is locked there or not.
          if (model.FitLock[kd.kind].at(i) != 0 || RandomInt(100) < R) return;
          // Letter 'L' marks a local parameter, changed in this model only. Any other letter
          // changes layer i of every model.
          const bool local = model.FitLetter[kd.kind].at(i) == 'L';
          auto set = [&](double v) {
            if (local) {
              ApplyValue(model, kd.name, layer, v, p.Particles,
                         polarised ? TMDSUpdate::PolarisedLocal : TMDSUpdate::Plain);
            } else if (polarised) {
              SetMDSParameterPolarised(models, p, kd.name, layer, v);
            } else {
              SetMDSParameter(models, p, kd.name, layer, v);
            }
          };
          // Both steps are always costed, and each cost recalculates every model, so with 3 data
          // sets one trial makes 6 calculations. The old value is read from this model, so a
          // shared trial that fails sets every model to this model's value.
          TryBothSteps(best, (model.*kd.vec).at(i), model.FitStep[kd.kind].at(i), cost, set);
        });
        // Only this model's roughness is flipped, after its layer's trials and without a new cost.
        if (model.Sigma.at(i) < 0) model.Sigma[i] = std::fabs(model.Sigma[i]);
      }
    }
    // The table shows the chosen data set's model beside the cost summed over all data sets.
    host.WriteFitResultsToGrid(TLayerTable::First, models[shown], p, best);
    host.FillMultiFitGrid(models, n - 1, p);
    // Events are handled once per pass. A STOP ends the fit with the models as they stand.
    host.ProcessPendingEvents();
    if (host.FitStopRequested) break;
    // A command run while events were handled may have changed the lists.
    if (models.size() != n || meas.size() != n || calc.size() != n) {
      throw ERangeError(std::string(kIndexError) +
                        ": the data sets changed while the fit was running");
    }
  }
}

}  // namespace

// The plain R cost over all data sets, the same sum that the non-polarised fit minimises.
double MDSCost(const TExperimentalParameters& parameters, std::vector<TMultiLayer>& models,
               const TProfiles& profiles, const std::vector<TDataReflectivity>& fitRangeCurves,
               std::vector<TDataReflectivity>& calculatedCurves) {
  return SumCost(parameters, models, profiles, fitRangeCurves, calculatedCurves, false);
}

double MDSPolarisedCost(const TExperimentalParameters& parameters, std::vector<TMultiLayer>& models,
                        const TProfiles& profiles,
                        const std::vector<TDataReflectivity>& fitRangeCurves,
                        std::vector<TDataReflectivity>& calculatedCurves) {
  return SumCost(parameters, models, profiles, fitRangeCurves, calculatedCurves, true);
}

// Writes the value into layer i of every model with the plain update. A model with fewer layers
// throws std::out_of_range from at().
void SetMDSParameter(std::vector<TMultiLayer>& models, const TExperimentalParameters& parameters,
                     const std::string& name, int i, double value) {
  for (TMultiLayer& m : models)
    ApplyValue(m, name, i, value, parameters.Particles, TMDSUpdate::Plain);
}

// The polarised shared update: rho, b and bi changes also rebuild the up and down potentials in
// every model.
void SetMDSParameterPolarised(std::vector<TMultiLayer>& models,
                              const TExperimentalParameters& parameters, const std::string& name,
                              int i, double value) {
  for (TMultiLayer& m : models)
    ApplyValue(m, name, i, value, parameters.Particles, TMDSUpdate::PolarisedShared);
}

// Compares R and walks the plain order.
void FitCrawlingMDS(TFitHost& host, const TFitSettings& settings, int R,
                    const TExperimentalParameters& parameters, std::vector<TMultiLayer>& models,
                    const TProfiles& profiles, std::vector<TDataReflectivity>& fitRangeCurves,
                    std::vector<TDataReflectivity>& calculatedCurves) {
  RunMDSFit(host, settings, R, parameters, models, profiles, fitRangeCurves, calculatedCurves,
            false);
}

// Compares Rup and Rdo and walks the polarised order.
void FitCrawlingMDSPolarised(TFitHost& host, const TFitSettings& settings, int R,
                             const TExperimentalParameters& parameters,
                             std::vector<TMultiLayer>& models, const TProfiles& profiles,
                             std::vector<TDataReflectivity>& fitRangeCurves,
                             std::vector<TDataReflectivity>& calculatedCurves) {
  RunMDSFit(host, settings, R, parameters, models, profiles, fitRangeCurves, calculatedCurves,
            true);
}
