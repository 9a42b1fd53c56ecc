// The two polydomain crawling fits.
#include "fitting/FitPolydomains.h"

#include <cmath>
#include <string>

#include "fitting/FitCosts.h"
#include "fitting/FitCrawling.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "model/Profiles.h"
#include "platform/Random.h"

using namespace modelconst;

namespace {

// What a trial of one parameter moves and how its dependents follow.
enum class TPolyParam { Thickness, DensityN, B, Bi, DensityX, F, Fi, Sigma, M, Phi };

using TLayerVector = std::vector<double> TLayerVectors::*;

// How a scattering parameter moves the potentials of its layer: PotentialRe =
// K N re and PotentialIm = -K N im, with N the density; `link` is the name
// that linked layers follow in the plain fit.
struct TPotentials {
  double K = 0.0;              // 0: the potentials stay
  TLayerVector re = nullptr;   // null: PotentialRe stays
  TLayerVector im = nullptr;   // null: PotentialIm stays
  const char* link = nullptr;  // null: no link
};

struct TPolyKind {
  TPolyParam param;
  int kind;
  TLayerVector vec;
  TPotentials moves = {};
};

// Thickness and sigma carry no potentials and no link, so a trial of either only writes its own
// vector.
constexpr TPolyKind kThickness{TPolyParam::Thickness, kKindThickness, &TLayerVectors::Thickness};
constexpr TPolyKind kSigma{TPolyParam::Sigma, kKindSigma, &TLayerVectors::Sigma};
// Density and the scattering lengths share one lock kind and one vector per particle type. The
// density entry rewrites both potentials because both scale with N, while b or f rewrites only
// PotentialRe and bi or fi only PotentialIm.
constexpr TPolyKind kDensityN{TPolyParam::DensityN,
                              kKindDensity,
                              &TLayerVectors::Density,
                              {kKn, &TLayerVectors::B, &TLayerVectors::Bi, "rho_n"}};
constexpr TPolyKind kB{
    TPolyParam::B, kKindB, &TLayerVectors::B, {kKn, &TLayerVectors::B, nullptr, "b"}};
constexpr TPolyKind kBi{
    TPolyParam::Bi, kKindBi, &TLayerVectors::Bi, {kKn, nullptr, &TLayerVectors::Bi, "bi"}};
// M and phi keep the zero defaults, so they move no potential here; SetSpinFlip recalculates the
// spin potentials for M itself.
constexpr TPolyKind kM{TPolyParam::M, kKindM, &TLayerVectors::Magnetisation};
constexpr TPolyKind kPhi{TPolyParam::Phi, kKindPhi, &TLayerVectors::Phi};
constexpr TPolyKind kDensityX{TPolyParam::DensityX,
                              kKindDensity,
                              &TLayerVectors::Density,
                              {kKx, &TLayerVectors::F, &TLayerVectors::Fi, "rho_x"}};
constexpr TPolyKind kF{
    TPolyParam::F, kKindF, &TLayerVectors::F, {kKx, &TLayerVectors::F, nullptr, "f"}};
constexpr TPolyKind kFi{
    TPolyParam::Fi, kKindFi, &TLayerVectors::Fi, {kKx, nullptr, &TLayerVectors::Fi, "fi"}};

// Sets the value and the potentials it moves.
void SetValue(TMultiLayer& m, const TPolyKind& k, int i, double v) {
  (m.*k.vec).at(i) = v;
  const TPotentials& p = k.moves;
  if (p.K == 0.0) return;
  // Read after the write above, so a density trial uses its new N and a b or f trial its new
  // value: with N = 2 and b = 3, PotentialRe becomes 6K.
  const double N = m.Density.at(i);
  if (p.re != nullptr) m.PotentialRe.at(i) = p.K * N * (m.*p.re).at(i);
  if (p.im != nullptr) m.PotentialIm.at(i) = -p.K * N * (m.*p.im).at(i);
}

// The non-polarised fit: x-ray or neutron potentials, links propagated.
void SetPlain(TMultiLayer& m, const TPolyKind& k, int i, double v) {
  SetValue(m, k, i, v);
  // Only the scattering entries carry a link name; the layer's fit letter of this kind is passed
  // as a one-character string, together with the new value.
  if (k.moves.link != nullptr)
    PropagateLinkedParameter(m, std::string(1, m.FitLetter[k.kind].at(i)), k.moves.link, v);
}

// The spin-flip fit: neutron potentials with the spin splitting, no links.
void SetSpinFlip(TMultiLayer& m, const TPolyKind& k, int i, double v) {
  SetValue(m, k, i, v);
  // Only these trials change PotentialRe or the magnetisation, which the spin potentials add and
  // subtract; a bi trial moves only PotentialIm, which they do not read.
  if (k.param == TPolyParam::DensityN || k.param == TPolyParam::B || k.param == TPolyParam::M) {
    m.PotentialUp.at(i) = m.PotentialRe.at(i) + kMuN * m.Magnetisation.at(i);
    m.PotentialDown.at(i) = m.PotentialRe[i] - kMuN * m.Magnetisation[i];
  }
}

template <typename F>
void ForPlainOrder(const std::string& particles, F&& f) {
  // Thickness comes first, then the three scattering parameters of the particle type, then sigma.
  // A Particles value other than "neutrons" or "xrays" leaves only thickness and sigma to fit.
  f(kThickness);
  if (particles == "neutrons") {
    f(kDensityN);
    f(kB);
    f(kBi);
  } else if (particles == "xrays") {
    f(kDensityX);
    f(kF);
    f(kFi);
  }
  f(kSigma);
}

template <typename F>
void ForSpinFlipOrder(F&& f) {
  // The list is fixed and holds neutron entries only, with M and phi added after bi and sigma
  // placed before b.
  for (const TPolyKind* k : {&kThickness, &kDensityN, &kSigma, &kB, &kBi, &kM, &kPhi}) f(*k);
}

bool AnyFree(const TMultiLayer& m, const std::string& particles, bool spinFlip) {
  bool any = false;
  auto test = [&](const TPolyKind& k) {
    for (uint32_t i = 0; i < m.LayerCount; ++i)
      if (m.FitLock[k.kind].at(i) == 0) any = true;
  };
  if (spinFlip) {
    ForSpinFlipOrder(test);
  } else {
    ForPlainOrder(particles, test);
  }
  return any;
}

}  // namespace

void PolydomainFractions(double F1, double F2, double& f1, double& f2) {
  const double sum = F1 + F2;
  // Any infinite or NaN input makes the sum non-finite, so one check covers both inputs. With F1 =
  // 3 and F2 = 1 the fractions are f1 = 0.75 and f2 = 0.25.
  if (sum == 0.0 || !std::isfinite(sum)) {
    throw EModelError("The fractions of the two domains must be numbers whose sum is not 0");
  }
  f1 = F1 / sum;
  f2 = F2 / sum;
}

void TPolydomainFit::CalculateScaled(int t) {
  // Each model's curve already carries its fraction, so PolydomainCost only adds them. A t other
  // than 1 or 2 leaves both curves as they are, which PolydomainCost(0) relies on to compare
  // without recalculating.
  if (t == 1) {
    CalculateForFit(Parameters, Model1, Curves1);
    Curves1.ScaleCurves(Parameters.Normalisation * f1);
  } else if (t == 2) {
    CalculateForFit(Parameters, Model2, Curves2);
    Curves2.ScaleCurves(Parameters.Normalisation * f2);
  }
}

double TPolydomainFit::PolydomainCost(int t) {
  CalculateScaled(t);
  // The length of Curves1 sets the comparison: a shorter Curves2 raises ERangeError, and values of
  // a longer one past n are ignored.
  const std::size_t n = Curves1.R.size();
  if (Curves2.R.size() < n) {
    throw ERangeError(std::string(kIndexError) +
                      ": the curves of the two domains differ in length");
  }
  // Sum lives in the fit between calls, so resizing it reuses its storage across the many trials.
  Sum.resize(n);
  for (std::size_t i = 0; i < n; ++i) Sum[i] = Curves1.R[i] + Curves2.R[i];
  return WeightedCurveCost(FitRangeCurves.R, Sum, Parameters.Weighting);
}

double TPolydomainFit::PolydomainSpinFlipCost(int t) {
  // Only one model is recalculated per call; the other model's curves stay as last calculated, so
  // both must hold a calculation before the first comparison.
  if (t == 1) {
    CalculateForFit(Parameters, Model1, Curves1);
    Curves1.ScaleCurves(Parameters.Normalisation);
  } else {
    CalculateForFit(Parameters, Model2, Curves2);
    Curves2.ScaleCurves(Parameters.Normalisation);
  }
  const std::string& w = Parameters.Weighting;
  const TDataReflectivity& m = FitRangeCurves;
  auto wc = [&](const TDataReflectivity& c, std::vector<double> TDataReflectivity::*ch) {
    return WeightedCurveCost(m.*ch, c.*ch, w);
  };
  double cost = 0.0;
  switch (FitOption) {
    case kFitAllCurves:
      // The fraction weights the cost, not the curve: with f1 = 0.75, f2 = 0.25 and channel sums
      // of 4 and 8, the cost is 3 + 2 = 5.
      cost = f1 * (wc(Curves1, &TDataReflectivity::Ruu) + wc(Curves1, &TDataReflectivity::Rdd) +
                   wc(Curves1, &TDataReflectivity::Rud)) +
             f2 * (wc(Curves2, &TDataReflectivity::Ruu) + wc(Curves2, &TDataReflectivity::Rdd) +
                   wc(Curves2, &TDataReflectivity::Rud));
      break;
    case kFitNonSpinFlip:
      cost = f1 * (wc(Curves1, &TDataReflectivity::Ruu) + wc(Curves1, &TDataReflectivity::Rdd)) +
             f2 * (wc(Curves2, &TDataReflectivity::Ruu) + wc(Curves2, &TDataReflectivity::Rdd));
      break;
    case kFitSpinFlip:
      cost = f1 * wc(Curves1, &TDataReflectivity::Rud) + f2 * wc(Curves2, &TDataReflectivity::Rud);
      break;
    // An unknown fit option compares no channel, which leaves only the smoothness penalties.
    default:
      break;
  }
  if (Model1.HasProfiles) cost += Model1.CalculateSmoothnessPenalty(Profiles);
  if (Model2.HasProfiles) cost += Model2.CalculateSmoothnessPenalty(Profiles);
  return cost;
}

void CrawlParameterPolydomains(TPolydomainFit& fit, TMultiLayer& model, int t) {
  for (uint32_t i = 0; i < model.LayerCount; ++i) {
    const int layer = static_cast<int>(i);
    ForPlainOrder(fit.Parameters.Particles, [&](const TPolyKind& k) {
      // A locked parameter is never tried; a free one is skipped when RandomInt(100) falls below
      // R, so a larger R skips more.
      if (model.FitLock[k.kind].at(i) != 0 || RandomInt(100) < fit.R) return;
      TryBothSteps(
          fit.BestCost, (model.*k.vec).at(i), model.FitStep[k.kind].at(i),
          [&] { return fit.PolydomainCost(t); }, [&](double v) { SetPlain(model, k, layer, v); });
    });
    // Sigma is tried last in this order, so its sign is restored once all of the layer's trials
    // are done.
    if (model.Sigma.at(i) < 0) model.Sigma[i] = std::fabs(model.Sigma[i]);
  }
}

void CrawlParameterPolydomainsSpinFlip(TPolydomainFit& fit, TMultiLayer& model, int t) {
  for (uint32_t i = 0; i < model.LayerCount; ++i) {
    const int layer = static_cast<int>(i);
    ForSpinFlipOrder([&](const TPolyKind& k) {
      if (model.FitLock[k.kind].at(i) == 0 && RandomInt(100) >= fit.R) {
        TryBothSteps(
            fit.BestCost, (model.*k.vec).at(i), model.FitStep[k.kind].at(i),
            [&] { return fit.PolydomainSpinFlipCost(t); },
            [&](double v) { SetSpinFlip(model, k, layer, v); });
      }
      // Here sigma comes before b, bi, M and phi, so its sign is restored right after its own
      // turn, whether it was tried or not.
      if (k.param == TPolyParam::Sigma && model.Sigma.at(i) < 0)
        model.Sigma[i] = std::fabs(model.Sigma[i]);
    });
  }
}

namespace {

template <typename Step>
void RunPolydomainFit(TFitHost& host, const TFitSettings& settings, int R,
                      TExperimentalParameters& parameters, TMultiLayer& model1, TMultiLayer& model2,
                      const TProfiles& profiles, TDataReflectivity& fitRangeCurves,
                      TDataReflectivity& curves1, TDataReflectivity& curves2, bool spinFlip,
                      Step&& step) {
  const long long iterations = CrawlingIterationCount(settings.SpinEditNbrIter, R);
  TPolydomainFit fit(host, parameters, model1, model2, profiles, fitRangeCurves, curves1, curves2);
  fit.R = R;
  // The fractions are checked first, so an EModelError leaves the host's stop flag and status
  // untouched.
  PolydomainFractions(settings.Fraction1Box, settings.Fraction2box, fit.f1, fit.f2);
  host.FitStopRequested = false;
  // Only the spin-flip cost reads the fit option.
  if (spinFlip) fit.FitOption = settings.DataFittingOptionsBox;
  // When both models have nothing free and the normalisation is fixed, the status says so and no
  // cost is computed.
  if (!parameters.FitNormalisation && !AnyFree(model1, parameters.Particles, spinFlip) &&
      !AnyFree(model2, parameters.Particles, spinFlip)) {
    host.ShowFittingStatus(kNothingToFitText);
    return;
  }
  host.ShowFittingStatus("Fitting...");
  if (spinFlip) {
    // Model 2's curves take part in model 1's cost: calculate them first, so a
    // fit started before any calculation of model 2 does not read empty curves.
    CalculateForFit(parameters, model2, curves2);
    curves2.ScaleCurves(parameters.Normalisation);
    // Each call recalculates one model, so after the second call both curves are fresh and
    // BestCost holds their combined cost.
    fit.BestCost = fit.PolydomainSpinFlipCost(1);
    fit.BestCost = fit.PolydomainSpinFlipCost(2);
  } else {
    // Both scaled curves are calculated first, and then t = 0 compares them without recalculating.
    fit.CalculateScaled(2);
    fit.CalculateScaled(1);
    fit.BestCost = fit.PolydomainCost(0);
  }
  for (long long j = 1; j <= iterations; ++j) {
    host.ShowIteration(std::to_string(j));
    // This trial draws against the Randomness parameter rather than R.
    if (parameters.FitNormalisation && RandomInt(100) >= parameters.Randomness) {
      // The normalisation scales both models' curves, so each trial recalculates both before
      // comparing.
      auto cost = [&] {
        if (spinFlip) {
          fit.PolydomainSpinFlipCost(1);
          return fit.PolydomainSpinFlipCost(2);
        }
        fit.CalculateScaled(1);
        fit.CalculateScaled(2);
        return fit.PolydomainCost(0);
      };
      TryBothSteps(fit.BestCost, parameters.Normalisation, parameters.NormalisationStep, cost,
                   [&](double v) { parameters.Normalisation = v; });
    }
    step(fit);
    // Both layer tables are refreshed once per iteration with the kept values and BestCost.
    host.WriteFitResultsToGrid(TLayerTable::First, model1, parameters, fit.BestCost);
    host.WriteFitResultsToGrid(TLayerTable::Second, model2, parameters, fit.BestCost);
    host.ProcessPendingEvents();
    // The stop flag is read only after pending events are processed, so a stop takes effect at the
    // end of the current iteration.
    if (host.FitStopRequested) break;
  }
}

}  // namespace

void FitCrawlingPolydomains(TFitHost& host, const TFitSettings& settings, int R,
                            TExperimentalParameters& parameters, TMultiLayer& model1,
                            TMultiLayer& model2, const TProfiles& profiles,
                            TDataReflectivity& fitRangeCurves, TDataReflectivity& curves1,
                            TDataReflectivity& curves2) {
  RunPolydomainFit(host, settings, R, parameters, model1, model2, profiles, fitRangeCurves, curves1,
                   curves2, false, [&](TPolydomainFit& fit) {
                     // PolydomainCost(1) recalculates only model 1 and reads model 2's curves as
                     // they are. Recalculating them first makes them match model 2's kept values
                     // rather than the last trial's, and the same holds for model 1 before model
                     // 2's pass.
                     fit.CalculateScaled(2);
                     CrawlParameterPolydomains(fit, model1, 1);
                     fit.CalculateScaled(1);
                     CrawlParameterPolydomains(fit, model2, 2);
                   });
}

void FitCrawlingPolydomainsSpinFlip(TFitHost& host, const TFitSettings& settings, int R,
                                    TExperimentalParameters& parameters, TMultiLayer& model1,
                                    TMultiLayer& model2, const TProfiles& profiles,
                                    TDataReflectivity& fitRangeCurves, TDataReflectivity& curves1,
                                    TDataReflectivity& curves2) {
  RunPolydomainFit(host, settings, R, parameters, model1, model2, profiles, fitRangeCurves, curves1,
                   curves2, true, [&](TPolydomainFit& fit) {
                     // Each model is crawled with its own t, so each trial recalculates only the
                     // model being changed.
                     CrawlParameterPolydomainsSpinFlip(fit, model1, 1);
                     CrawlParameterPolydomainsSpinFlip(fit, model2, 2);
                   });
}
