// The crawling fit and its one-parameter trial.
#include "fitting/FitCrawling.h"

#include <cmath>
#include <string>

#include "fitting/FitCosts.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/Profiles.h"
#include "platform/Random.h"
#include "reflectivity/CalculReflec.h"

using namespace modelconst;

namespace {

// A crawled parameter: the name that CrawlParameter takes and the kind index that selects its row
// in FitLock, FitLetter and FitStep.
struct TCrawlKind {
  const char* name;
  int kind;
};

// The order in which a neutron layer's parameters are tried. The order matters because every kept
// move changes the cost that the next trial has to beat.
constexpr TCrawlKind kNeutronOrder[] = {
    {"z", kKindThickness}, {"rhoN", kKindDensity}, {"b", kKindB},         {"bi", kKindBi},
    {"M", kKindM},         {"phi", kKindPhi},      {"theta", kKindTheta}, {"sigma", kKindSigma}};
constexpr TCrawlKind kXrayOrder[] = {{"z", kKindThickness},
                                     {"rhoX", kKindDensity},
                                     {"f", kKindF},
                                     {"fi", kKindFi},
                                     {"sigma", kKindSigma}};
// Any particles word other than "neutrons" or "xrays" crawls only thickness and roughness.
constexpr TCrawlKind kOtherOrder[] = {{"z", kKindThickness}, {"sigma", kKindSigma}};

template <typename F>
void ForCrawlOrder(const std::string& particles, F&& f) {
  if (particles == "neutrons") {
    for (const auto& k : kNeutronOrder) f(k);
  } else if (particles == "xrays") {
    for (const auto& k : kXrayOrder) f(k);
  } else {
    for (const auto& k : kOtherOrder) f(k);
  }
}

// Passes this kind's one-character fit letter for the layer, as a string, together with the name
// the linking code uses. For density these names differ from the crawl's own ("rho_n" and
// "rho_x").
void Propagate(TMultiLayer& m, int kind, int i, const char* name, double value) {
  PropagateLinkedParameter(m, std::string(1, m.FitLetter[kind].at(i)), name, value);
}

// Sets the parameter and everything that depends on it. Returns false for a
// name the crawl does not know.
bool SetCrawlValue(TCrawlingFit& fit, const std::string& name, int i, double v) {
  TMultiLayer& m = fit.Model;
  const TProfiles& prof = fit.Profiles;
  // The real neutron potential is kKn x density x b, and the up and down potentials add and
  // subtract kMuN x M. A change of density or b must therefore redo all three.
  auto neutronRe = [&] {
    m.PotentialRe.at(i) = kKn * m.Density.at(i) * m.B.at(i);
    m.PotentialUp.at(i) = m.PotentialRe[i] + kMuN * m.Magnetisation.at(i);
    m.PotentialDown.at(i) = m.PotentialRe[i] - kMuN * m.Magnetisation[i];
  };
  // norm touches only the normalisation and i is ignored, so CrawlParameter passes 0.
  if (name == "norm") {
    fit.Parameters.Normalisation = v;
  } else if (name == "z") {
    m.Thickness.at(i) = v;
    Propagate(m, kKindThickness, i, "z", v);
  } else if (name == "rhoN") {
    m.Density.at(i) = v;
    m.PotentialIm.at(i) = -kKn * v * m.Bi.at(i);
    neutronRe();
    ReapplyProfiles(m, prof, "rhoN", i);
    Propagate(m, kKindDensity, i, "rho_n", v);
  } else if (name == "b") {
    m.B.at(i) = v;
    neutronRe();
    ReapplyProfiles(m, prof, "b", i);
    Propagate(m, kKindB, i, "b", v);
  } else if (name == "bi") {
    m.Bi.at(i) = v;
    m.PotentialIm.at(i) = -kKn * m.Density.at(i) * v;
    ReapplyProfiles(m, prof, "bi", i);
    Propagate(m, kKindBi, i, "bi", v);
  } else if (name == "rhoX") {
    m.Density.at(i) = v;
    m.PotentialRe.at(i) = kKx * v * m.F.at(i);
    m.PotentialIm.at(i) = -kKx * v * m.Fi.at(i);
    ReapplyProfiles(m, prof, "rhoX", i);
    Propagate(m, kKindDensity, i, "rho_x", v);
  } else if (name == "f") {
    m.F.at(i) = v;
    m.PotentialRe.at(i) = kKx * m.Density.at(i) * v;
    ReapplyProfiles(m, prof, "f", i);
    Propagate(m, kKindF, i, "f", v);
  } else if (name == "fi") {
    m.Fi.at(i) = v;
    m.PotentialIm.at(i) = -kKx * m.Density.at(i) * v;
    ReapplyProfiles(m, prof, "fi", i);
    Propagate(m, kKindFi, i, "fi", v);
  } else if (name == "sigma") {
    m.Sigma.at(i) = v;
    Propagate(m, kKindSigma, i, "sigma", v);
  } else if (name == "M") {
    m.Magnetisation.at(i) = v;
    m.PotentialUp.at(i) = m.PotentialRe.at(i) + kMuN * v;
    m.PotentialDown.at(i) = m.PotentialRe.at(i) - kMuN * v;
    ReapplyProfiles(m, prof, "M", i);
    Propagate(m, kKindM, i, "M", v);
  } else if (name == "phi") {
    m.Phi.at(i) = v;
    ReapplyProfiles(m, prof, "phi", i);
    Propagate(m, kKindPhi, i, "phi", v);
  } else if (name == "theta") {
    m.Theta.at(i) = v;
    ReapplyProfiles(m, prof, "theta", i);
    Propagate(m, kKindTheta, i, "theta", v);
    RecomputeTotalInduction(m, fit.Parameters, i);
  } else {
    // Unknown names leave the model untouched. CrawlParameter never reaches this line, because
    // CrawlValue rejects such names first.
    return false;
  }
  return true;
}

// The value and the step of a parameter; false for an unknown name.
bool CrawlValue(const TCrawlingFit& fit, const std::string& name, int i, double& v, double& s) {
  // Reads the value through a pointer to the layer vector, and the step from FitStep of the same
  // kind. rhoN and rhoX both read Density.
  const TMultiLayer& m = fit.Model;
  struct Entry {
    const char* name;
    const std::vector<double> TLayerVectors::*vec;
    int kind;
  };
  static const Entry entries[] = {{"z", &TLayerVectors::Thickness, kKindThickness},
                                  {"rhoN", &TLayerVectors::Density, kKindDensity},
                                  {"b", &TLayerVectors::B, kKindB},
                                  {"bi", &TLayerVectors::Bi, kKindBi},
                                  {"rhoX", &TLayerVectors::Density, kKindDensity},
                                  {"f", &TLayerVectors::F, kKindF},
                                  {"fi", &TLayerVectors::Fi, kKindFi},
                                  {"sigma", &TLayerVectors::Sigma, kKindSigma},
                                  {"M", &TLayerVectors::Magnetisation, kKindM},
                                  {"phi", &TLayerVectors::Phi, kKindPhi},
                                  {"theta", &TLayerVectors::Theta, kKindTheta}};
  // norm is answered from the parameters, not the model, so it needs no layer.
  if (name == "norm") {
    v = fit.Parameters.Normalisation;
    s = fit.Parameters.NormalisationStep;
    return true;
  }
  for (const Entry& e : entries) {
    if (name == e.name) {
      v = (m.*e.vec).at(i);
      s = m.FitStep[e.kind].at(i);
      return true;
    }
  }
  return false;
}

// True when some layer has an unlocked parameter among those the particles' crawl order visits. An
// unlocked kind outside that order, such as f for neutrons, does not count.
bool HasCrawlParameter(const TMultiLayer& m, const TExperimentalParameters& p) {
  bool any = false;
  for (uint32_t i = 0; i < m.LayerCount; ++i) {
    ForCrawlOrder(p.Particles, [&](const TCrawlKind& k) {
      if (m.FitLock[k.kind].at(i) == 0) any = true;
    });
  }
  return any;
}

}  // namespace

// The fit-range curves are the measured side and CalculatedCurves is the target, so after every
// call CalculatedCurves holds the latest trial's calculation.
double TCrawlingFit::Cost() {
  return CrawlingCost(Parameters, Model, WorkingModel, CalculatedCurves, WorkingCurves,
                      FitRangeCurves, FitOption);
}

void CrawlParameter(TCrawlingFit& fit, const std::string& name, int i) {
  double v = 0.0, s = 0.0;
  if (!CrawlValue(fit, name, i, v, s)) return;
  SetCrawlValue(fit, name, i, v - s);
  const double c1 = fit.Cost();
  if (c1 < fit.BestCost) {
    fit.BestCost = c1;
    return;
  }
  SetCrawlValue(fit, name, i, v + s);
  const double c2 = fit.Cost();
  if (c2 < fit.BestCost) {
    fit.BestCost = c2;
    return;
  }
  // The restore also goes through SetCrawlValue, so the potentials, profiles, linked layers and
  // induction that the trials changed are rebuilt for the old value.
  SetCrawlValue(fit, name, i, v);
}

void ReapplyProfiles(TMultiLayer& model, const TProfiles& profiles, const std::string& name,
                     int i) {
  // Only profiles 1 to 3 are looked at. A Count of 0 or less looks at none, and a Count above 3 is
  // capped.
  const int count = profiles.Count < 3 ? profiles.Count : 3;
  for (int p = 1; p <= count; ++p) {
    if (profiles.Parameter[p] != name) continue;
    if (i == profiles.FirstSublayer[p] || i == profiles.LastSublayer[p])
      ApplyCosProfile(model, p, profiles);
  }
}

// The field direction comes from FieldTheta and FieldPhi. The magnetisation adds only its in-plane
// part, so bz is the field's alone. Example: no field, M = 2, theta = pi/2 and phi = 0 give bx =
// 2, by = bz = 0, a total of 2, a polar angle of pi/2 and an azimuth of 0.
void RecomputeTotalInduction(TMultiLayer& m, const TExperimentalParameters& p, int i) {
  const double h = p.FieldMagnitude;
  const double M = m.Magnetisation.at(i);
  const double bx = h * std::sin(p.FieldTheta) * std::cos(p.FieldPhi) +
                    M * std::sin(m.Theta.at(i)) * std::cos(m.Phi.at(i));
  const double by = h * std::sin(p.FieldTheta) * std::sin(p.FieldPhi) +
                    M * std::sin(m.Theta[i]) * std::sin(m.Phi[i]);
  const double bz = h * std::cos(p.FieldTheta);
  const double total = std::sqrt(bx * bx + by * by + bz * bz);
  m.TotalInduction.at(i) = total;
  // A zero total stores a polar angle of 0 instead of dividing by zero.
  m.TotalInductionTheta.at(i) = total != 0.0 ? std::acos(bz / total) : 0.0;
  // The azimuth is stored as 0 whenever either in-plane component is exactly 0.
  m.TotalInductionPhi.at(i) = (bx != 0.0 && by != 0.0) ? std::atan2(by, bx) : 0.0;
}

void FitCrawling(TFitHost& host, const TFitSettings& settings, int R,
                 TExperimentalParameters& parameters, TMultiLayer& model, const TProfiles& profiles,
                 TDataReflectivity& fitRangeCurves, TDataReflectivity& calculatedCurves) {
  // Computed first, so a randomness outside 0..99 raises before the host or the model is touched.
  // Example: N = 1000 and R = 50 give 2000 passes.
  const long long iterations = CrawlingIterationCount(settings.SpinEditNbrIter, R);
  TCrawlingFit fit(host, parameters, model, profiles, fitRangeCurves, calculatedCurves);
  // The working curves take the fit range's abscissae so that the cos PHI and sin² PHI options can
  // calculate their reference on the same points.
  fit.WorkingCurves.Abscissa = fitRangeCurves.Abscissa;
  fit.WorkingCurves.PrepareOnDataAbscissae(parameters);
  fit.WorkingModel.CopyFrom(model);

  host.FitStopRequested = false;
  fit.FitOption = settings.DataFittingOptionsBox;
  // With the normalisation locked and no free layer parameter in the crawl order, the fit ends
  // before any calculation.
  if (!parameters.FitNormalisation && !HasCrawlParameter(model, parameters)) {
    host.ShowFittingStatus(kNothingToFitText);
    return;
  }
  host.ShowFittingStatus("Fitting...");
  // The starting model's cost is the first best, and every trial must beat it strictly. N = 0
  // gives no passes, so only this one cost is made.
  fit.BestCost = fit.Cost();
  if (iterations <= 0) return;

  for (long long j = 1; j <= iterations; ++j) {
    host.ShowIteration(std::to_string(j));
    // The normalisation draws against the parameters' own Randomness, while the layer parameters
    // draw against R.
    if (parameters.FitNormalisation && RandomInt(100) >= parameters.Randomness)
      CrawlParameter(fit, "norm", 0);
    for (uint32_t i = 0; i < model.LayerCount; ++i) {
      const int layer = static_cast<int>(i);
      ForCrawlOrder(parameters.Particles, [&](const TCrawlKind& k) {
        if (model.FitLock[k.kind].at(i) == 0 && RandomInt(100) >= R)
          CrawlParameter(fit, k.name, layer);
      });
      // Applied directly after the layer's trials, without SetCrawlValue or a new cost, so
      // BestCost is not recomputed for it.
      if (model.Sigma.at(i) < 0) model.Sigma[i] = std::fabs(model.Sigma[i]);
    }
    host.WriteFitResultsToGrid(TLayerTable::First, model, parameters, fit.BestCost);
    // Events are handled once per pass, so STOP and Replot act only between passes. A STOP leaves
    // the model holding every kept move.
    host.ProcessPendingEvents();
    if (host.FitStopRequested) break;
    if (host.ReplotRequested) {
      // Replot goes through CalculateReflectivity, not CalculateForFit, so it is not counted as a
      // fit calculation. The flag is cleared so that the next pass does not repeat the replot.
      CalculateReflectivity(parameters, model, calculatedCurves);
      calculatedCurves.ScaleCurves(parameters.Normalisation);
      host.ShowCalculatedCurves(parameters, calculatedCurves);
      host.ReplotRequested = false;
    }
  }
}
