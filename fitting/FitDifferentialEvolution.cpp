// The differential-evolution fit and its cost.
#include "fitting/FitDifferentialEvolution.h"

#include <string>
#include <vector>

#include "fitting/FitCosts.h"
#include "fitting/FitCrawling.h"
#include "model/ExperimentalParameters.h"
#include "platform/Random.h"
#include "reflectivity/CalculReflec.h"
#include "spectra/Spectrum.h"

namespace {

constexpr double kWeight = 0.7;
constexpr double kCrossover = 0.5;
constexpr double kInitialBestCost = 1e10;

struct TVaried {
  int kind;
  std::vector<double> TLayerVectors::*vec;
};

// The varied parameters in their fixed order within a layer; theta and phi
// are never varied.
constexpr TVaried kVaried[] = {{kKindThickness, &TLayerVectors::Thickness},
                               {kKindDensity, &TLayerVectors::Density},
                               {kKindF, &TLayerVectors::F},
                               {kKindFi, &TLayerVectors::Fi},
                               {kKindB, &TLayerVectors::B},
                               {kKindBi, &TLayerVectors::Bi},
                               {kKindM, &TLayerVectors::Magnetisation},
                               {kKindSigma, &TLayerVectors::Sigma}};

// Every free varied parameter of layers 0 to LayerCount - 2 (the ambient
// medium never varies), in order.
template <typename F>
void ForVaried(const TMultiLayer& m, F&& f) {
  const long last = static_cast<long>(m.LayerCount) - 2;
  for (long i = 0; i <= last; ++i) {
    for (const TVaried& k : kVaried) {
      if (m.FitLock[k.kind].at(i) == 0) f(static_cast<std::size_t>(i), k);
    }
  }
}

// Members differ from each other only in their layer values: copying those is
// a full copy for the fit (the expanded stack is rebuilt by every
// calculation).
void CopyLayers(TMultiLayer& to, const TMultiLayer& from) {
  static_cast<TLayerVectors&>(to) = static_cast<const TLayerVectors&>(from);
}

}  // namespace

double DifferentialEvolutionCost(const TExperimentalParameters& parameters, TMultiLayer& member,
                                 const TDataReflectivity& fitRangeCurves,
                                 TDataReflectivity& calculated) {
  CalculateForFit(parameters, member, calculated);
  calculated.ScaleCurves(parameters.Normalisation);
  return DataSetCost(fitRangeCurves, calculated, parameters);
}

void DifferentialEvolutionFit(TFitHost& host, const TFitSettings& settings,
                              const TExperimentalParameters& p, TMultiLayer& model,
                              const TDataReflectivity& fitRangeCurves,
                              TDataReflectivity& calculatedCurves) {
  host.FitStopRequested = false;
  host.ReplotRequested = false;
  const int NF = model.FreeParameterCount;
  const int P = 3 * NF;
  if (NF <= 0) {
    host.ShowFittingStatus(kNothingToFitText);
    return;
  }
  host.ShowFittingStatus("Fitting...");
  const int G = settings.SpinEditNbrIter;
  AllocateSpectrum(Spectres1D, "EF", G > 0 ? G : 0, 1, 1);

  const TMultiLayer& start = model;
  std::vector<TMultiLayer> population(P, model);
  // Until the first generation has chosen one, the best model is the starting
  // model: a Replot then shows it and a STOP keeps it.
  TMultiLayer best(model);
  TMultiLayer mutant(model);
  TMultiLayer trial(model);
  bool haveBest = false;

  for (int m = 1; m < P; ++m) {
    TMultiLayer& member = population[m];
    ForVaried(start, [&](std::size_t i, const TVaried& k) {
      (member.*k.vec).at(i) += (RandomReal() - 0.5) * start.FitStep[k.kind].at(i);
    });
    member.UpdatePotentials(p);
  }

  auto cost = [&](TMultiLayer& member) {
    return DifferentialEvolutionCost(p, member, fitRangeCurves, calculatedCurves);
  };
  // True when the fit must end.
  auto checkFlags = [&] {
    if (host.FitStopRequested) {
      if (haveBest) {
        model.CopyFrom(best);
        model.UpdatePotentials(p);
      }
      return true;
    }
    if (host.ReplotRequested) {
      CalculateReflectivity(p, best, calculatedCurves);
      host.ShowCalculatedCurves(p, calculatedCurves);
      host.ReplotRequested = false;
    }
    return false;
  };

  for (int j = 1; j <= G; ++j) {
    double bestCost = kInitialBestCost;
    int bestIndex = 0;
    for (int m = 0; m < P; ++m) {
      const double c = cost(population[m]);
      host.ProcessPendingEvents();
      if (checkFlags()) return;
      if (c < bestCost) {
        bestCost = c;
        bestIndex = m;
      }
    }
    best.CopyFrom(population[bestIndex]);
    haveBest = true;

    for (int m = 0; m < P; ++m) {
      const int r1 = static_cast<int>(RandomInt(P));
      int r2 = static_cast<int>(RandomInt(P));
      while (r2 == r1) r2 = static_cast<int>(RandomInt(P));
      const TMultiLayer& a = population[r1];
      const TMultiLayer& b = population[r2];

      CopyLayers(mutant, best);
      ForVaried(start, [&](std::size_t i, const TVaried& k) {
        (mutant.*k.vec).at(i) =
            (best.*k.vec).at(i) + kWeight * ((a.*k.vec).at(i) - (b.*k.vec).at(i));
      });

      CopyLayers(trial, population[m]);
      const long long jr = RandomInt(NF);
      long long counter = 0;
      ForVaried(start, [&](std::size_t i, const TVaried& k) {
        if (counter == jr || RandomReal() < kCrossover)
          (trial.*k.vec).at(i) = (mutant.*k.vec).at(i);
        ++counter;
      });

      ForVaried(start, [&](std::size_t i, const TVaried& k) {
        const double vStart = (start.*k.vec).at(i);
        const double s = start.FitStep[k.kind].at(i);
        double& v = (trial.*k.vec).at(i);
        if (v > vStart + s || v < vStart - s) v = vStart + (RandomReal() - 0.5) * s;
      });

      trial.UpdatePotentials(p);
      if (cost(trial) < bestCost) CopyLayers(population[m], trial);
      host.ProcessPendingEvents();
      if (checkFlags()) return;
    }

    host.WriteFitResultsToGrid(TLayerTable::First, best, p, bestCost);
    host.ShowIteration(std::to_string(j));
    // Looked up again: a command run while events were handled may have
    // deleted or replaced the spectrum.
    spectre* ef = GetSpectrum(Spectres1D, "EF");
    if (ef != nullptr && ef->Points.contains(j - 1, 0, 0)) {
      ef->Points(j - 1, 0, 0).X = j;
      ef->Points(j - 1, 0, 0).Value = bestCost;
    }
  }
  if (haveBest) {
    model.CopyFrom(best);
    model.UpdatePotentials(p);
  }
}
