// The fits on small synthetic data: seeded runs that recover a known model,
// the iteration and evaluation counts, STOP and Replot, links, profiles,
// shared and local parameters and the "EF" spectrum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fitting/FitCosts.h"
#include "fitting/FitCrawling.h"
#include "fitting/FitDifferentialEvolution.h"
#include "fitting/FitHost.h"
#include "fitting/FitMultiDataSets.h"
#include "fitting/FitPolydomains.h"
#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"
#include "parser/ParserFunctions.h"
#include "platform/Random.h"
#include "reflectivity/CalculReflec.h"
#include "spectra/Spectrum.h"

namespace {

// Checks the crawling, polydomain, multi-data-set and differential-evolution fits on small
// synthetic curves. The helpers build a stack with every parameter locked, free the ones a test
// needs, and compute "measured" curves from a known model. Each fit reports through a
// TRecordingFitHost, which logs grid writes, status and iteration texts and event pumps; its
// OnProcessEvents callback can press STOP or Replot partway through. Several pieces of global
// state carry between tests: the random generator (seeded, or replaced by ScriptedRandom), the
// FitCalculationCount counter and the Spectres1D list. Tests that compare counts therefore take
// differences from a value read beforehand.
constexpr double kPi = 3.14159265358979323846;
// kKn, kKx and kMuN are used only to rebuild expected potentials: neutron PotentialRe is
// kKn·rho·b, x-ray PotentialRe is kKx·rho·f, and the up and down potentials are shifted by plus or
// minus kMuN·M.
constexpr double kKn = 4.171964372199373e-41;
constexpr double kKx = 1.17563452829955e-55;
constexpr double kMuN = 9.6470662e-27;
// Multiplies lengths written in nanometres, so "30 * nm" is 3e-8.
constexpr double nm = 1e-9;

struct Layer {
  // All fields default to zero except theta, which defaults to pi/2, so Layer{} serves as the
  // ambient. Designated initialisers must follow this field order.
  double z = 0, rho = 0, b = 0, bi = 0, f = 0, fi = 0, M = 0, theta = kPi / 2, phi = 0, sigma = 0;
};

TExperimentalParameters Settings(const char* particles = "neutrons",
                                 const char* mode = "non polarised") {
  // The defaults every test starts from: no randomness, normalisation 1 and a single point per
  // resolution step. FitNormalisation keeps its own default unless a test sets it.
  TExperimentalParameters p;
  p.AbscissaUnits = "deg";
  p.Polarisation = mode;
  p.Particles = particles;
  p.ConvolutionCalculation = "QzGaussian";
  p.DistributionMode = "gaussian";
  p.CentralLambda = 0.5e-9;
  p.NrPointsInDQz = 1;
  p.Weighting = "log";
  p.Normalisation = 1.0;
  p.NormalisationStep = 0.1;
  p.Randomness = 0;
  return p;
}

// A stack with every parameter fixed; Free() releases one.
TMultiLayer Model(const std::vector<Layer>& layers, const TExperimentalParameters& p) {
  // Copies each Layer into the parallel vectors of a TMultiLayer. It then locks every parameter
  // and brings the derived potentials and inductions into line with the inputs, so a fit starts
  // from a consistent model.
  TMultiLayer m;
  // LayerCount is set before Resize, and both come from the same size.
  m.LayerCount = static_cast<uint32_t>(layers.size());
  m.Resize(layers.size());
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const Layer& l = layers[i];
    m.Thickness[i] = l.z;
    m.Density[i] = l.rho;
    m.B[i] = l.b;
    m.Bi[i] = l.bi;
    m.F[i] = l.f;
    m.Fi[i] = l.fi;
    m.Magnetisation[i] = l.M;
    m.Theta[i] = l.theta;
    m.Phi[i] = l.phi;
    m.Sigma[i] = l.sigma;
  }
  // -1 marks a parameter as locked for all kMaxLayers entries of every kind; Free writes 0 to
  // release one.
  for (auto& v : m.FitLock) v.assign(TMultiLayer::kMaxLayers, -1);
  // The potentials are updated first, and the total induction is then recomputed layer by layer.
  m.UpdatePotentials(p);
  for (std::size_t i = 0; i < layers.size(); ++i)
    RecomputeTotalInduction(m, p, static_cast<int>(i));
  return m;
}

void Free(TMultiLayer& m, int kind, int layer, double step, char letter = 'Y') {
  // Releases one parameter by setting its lock, step and link letter. The tests use 'Y' for an
  // ordinary or shared free parameter, 'A' to link layers and 'L' for a parameter local to each
  // data set.
  m.FitLock[kind][layer] = 0;
  m.FitStep[kind][layer] = step;
  m.FitLetter[kind][layer] = letter;
  // The count is raised on every call, so freeing the same parameter twice counts it twice.
  ++m.FreeParameterCount;
}

// Substrate, a magnetic film and the ambient.
std::vector<Layer> Film(double z, double sigma, double M = 0.0) {
  // Gives index 0 to the substrate, 1 to the film and 2 to the ambient. The tests free parameters
  // of index 1.
  Layer sub{.rho = 5e28, .b = 4.15e-15, .sigma = 0.5 * nm};
  Layer film{.z = z, .rho = 9.1e28, .b = 10.3e-15, .bi = 1e-18, .M = M, .sigma = sigma};
  return {sub, film, Layer{}};
}

TDataReflectivity Prepared(const TExperimentalParameters& p, int points = 24) {
  // Spaces the abscissae evenly from 0.2 to 2.0 degrees; with 24 points the step is 1.8/23, about
  // 0.078. At least two points are needed, because the step divides by points - 1.
  TDataReflectivity c;
  for (int i = 0; i < points; ++i) c.Abscissa.push_back(0.2 + 1.8 * i / (points - 1));
  c.PrepareOnDataAbscissae(p);
  return c;
}

TDataReflectivity Measured(const TExperimentalParameters& p, TMultiLayer truth, double norm = 1.0) {
  // Computes the truth's curves on the same abscissae a fit uses, then scales them by norm.
  TDataReflectivity c = Prepared(p);
  CalculateReflectivity(p, truth, c);
  c.ScaleCurves(norm);
  return c;
}

bool NonIncreasing(const std::vector<double>& v) {
  // Equal neighbours pass, and an empty or single-value list returns true.
  for (std::size_t i = 1; i < v.size(); ++i)
    if (v[i] > v[i - 1]) return false;
  return true;
}

std::vector<double> Costs(const TRecordingFitHost& h, TLayerTable table = TLayerTable::First) {
  // Keeps only the costs written to the given table, in write order.
  std::vector<double> out;
  for (const auto& w : h.GridWrites)
    if (w.Table == table) out.push_back(w.Cost);
  return out;
}

TFitSettings Iterations(int n) {
  // Only the iteration count is set; every other fit setting keeps its default.
  TFitSettings s;
  s.SpinEditNbrIter = n;
  return s;
}

// ---- crawling fit ------------------------------------------------------------

TEST(CrawlingFit, RecoversAKnownModelWithoutEverRaisingTheCost) {
  // Measured from 30 nm and 0.6 nm, the fit starts from 32 nm and 0.9 nm; four thickness steps and
  // three sigma steps reach the truth.
  SeedRandom(1);
  TExperimentalParameters p = Settings();
  const TDataReflectivity measured = Measured(p, Model(Film(30 * nm, 0.6 * nm), p));
  TMultiLayer model = Model(Film(32 * nm, 0.9 * nm), p);
  Free(model, kKindThickness, 1, 0.5 * nm);
  Free(model, kKindSigma, 1, 0.1 * nm);
  TDataReflectivity meas = measured, calc = Prepared(p);
  TProfiles profiles;
  TRecordingFitHost host;
  host.FitStopRequested = true;  // a STOP pressed before the fit is forgotten
  FitCrawling(host, Iterations(20), 30, p, model, profiles, meas, calc);
  // A single status text shows that the early STOP did not end the fit with a stopped message.
  EXPECT_EQ(host.StatusTexts, std::vector<std::string>{"Fitting..."});
  EXPECT_EQ(host.GridWrites.size(), 29u);  // 20 / 70 x 100 = 28.57
  // There is one iteration text and one event pump per iteration, ending at the total of 29.
  EXPECT_EQ(host.IterationTexts.back(), "29");
  EXPECT_EQ(host.EventPumps, 29);
  EXPECT_TRUE(NonIncreasing(Costs(host)));
  // The truth lies a whole number of steps away, so the fit lands on it to within 1e-15 m.
  EXPECT_NEAR(model.Thickness[1], 30 * nm, 1e-15);
  EXPECT_NEAR(model.Sigma[1], 0.6 * nm, 1e-15);
  EXPECT_LT(Costs(host).back(), 1e-6);
  // LastModel[0] holds the model the host was last given, which here is the fitted one.
  EXPECT_EQ(host.LastModel[0].Thickness, model.Thickness);
}

TEST(CrawlingFit, StartedAtTheOptimumChangesNothing) {
  // Polarised mode with a magnetised film, so that every neutron parameter, the normalisation
  // included, has a trial.
  SeedRandom(2);
  TExperimentalParameters p = Settings("neutrons", "polarised");
  p.FitNormalisation = true;
  TMultiLayer model = Model(Film(30 * nm, 0.6 * nm, 0.5), p);
  // Steps that change the cost, and theta and phi, which do not matter here:
  // an equal cost is not kept either.
  Free(model, kKindThickness, 1, 1 * nm);
  Free(model, kKindDensity, 1, 1e27);
  Free(model, kKindB, 1, 1e-16);
  Free(model, kKindBi, 1, 1e-19);
  Free(model, kKindM, 1, 0.05);
  Free(model, kKindTheta, 1, 0.1);
  Free(model, kKindPhi, 1, 0.1);
  Free(model, kKindSigma, 1, 0.1 * nm);
  const TMultiLayer start = model;
  // The data come from the starting model itself, so the cost is 0 from the first iteration.
  TDataReflectivity meas = Measured(p, model), calc = Prepared(p);
  TProfiles profiles;
  TRecordingFitHost host;
  FitCrawling(host, Iterations(5), 0, p, model, profiles, meas, calc);
  // With randomness 0 the count stays at the 5 requested.
  EXPECT_EQ(host.GridWrites.size(), 5u);
  for (int q = 0; q < TLayerVectors::kCount; ++q) {
    const std::vector<double>& a = *start.All()[q];
    const std::vector<double>& b = *model.All()[q];
    ASSERT_EQ(a.size(), b.size());
    // Recomputed vectors such as the potentials are compared with a relative tolerance of 1e-13;
    // the fitted parameters below must match exactly.
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(b[i], a[i], 1e-13 * std::fabs(a[i]));
  }
  EXPECT_EQ(model.Thickness, start.Thickness);
  EXPECT_EQ(model.Density, start.Density);
  EXPECT_EQ(model.B, start.B);
  EXPECT_EQ(model.Magnetisation, start.Magnetisation);
  EXPECT_EQ(model.Theta, start.Theta);
  EXPECT_EQ(model.Phi, start.Phi);
  EXPECT_EQ(model.Sigma, start.Sigma);
  // The normalisation was free as well, and no trial of it was kept.
  EXPECT_EQ(p.Normalisation, 1.0);
  for (const auto& w : host.GridWrites) EXPECT_EQ(w.Cost, 0.0);
}

TEST(CrawlingFit, IterationCountFollowsTheRandomness) {
  // Randomness 50 doubles the iterations, from 1000 to 2000.
  SeedRandom(3);
  TExperimentalParameters p = Settings();
  TMultiLayer model = Model(Film(30 * nm, 0.6 * nm), p);
  Free(model, kKindThickness, 1, 0.1 * nm);
  // The truth is 1 nm above the start, or ten steps of 0.1 nm.
  TDataReflectivity meas = Measured(p, Model(Film(31 * nm, 0.6 * nm), p)), calc = Prepared(p, 24);
  TProfiles profiles;
  TRecordingFitHost host;
  FitCrawling(host, Iterations(1000), 50, p, model, profiles, meas, calc);
  EXPECT_EQ(host.GridWrites.size(), 2000u);
  EXPECT_EQ(host.IterationTexts.back(), "2000");
  EXPECT_NEAR(model.Thickness[1], 31 * nm, 1e-14);
  // A randomness of 100 would never end.
  EXPECT_THROW(FitCrawling(host, Iterations(10), 100, p, model, profiles, meas, calc), EModelError);
}

TEST(CrawlingFit, StopAndReplotActAtTheEndOfAnIteration) {
  SeedRandom(4);
  TExperimentalParameters p = Settings();
  // The normalisation is not fitted here (FitNormalisation stays off), so it is 2.0 throughout.
  p.Normalisation = 2.0;
  TMultiLayer model = Model(Film(32 * nm, 0.6 * nm), p);
  Free(model, kKindThickness, 1, 0.1 * nm);
  TDataReflectivity meas = Measured(p, Model(Film(30 * nm, 0.6 * nm), p)), calc = Prepared(p);
  TProfiles profiles;
  TRecordingFitHost host;
  // The callback runs at each event pump. The counter values 2 and 3 press Replot after the second
  // iteration and STOP after the third.
  host.OnProcessEvents = [](TRecordingFitHost& h) {
    if (h.EventPumps == 2) h.ReplotRequested = true;
    if (h.EventPumps == 3) h.FitStopRequested = true;
  };
  FitCrawling(host, Iterations(100), 0, p, model, profiles, meas, calc);
  EXPECT_EQ(host.GridWrites.size(), 3u);  // the stopped iteration's table is written
  // Replot is shown once and its flag cleared, while the fit goes on.
  EXPECT_EQ(host.ReplotsShown, 1);
  EXPECT_FALSE(host.ReplotRequested);
  // Three iterations of one step each.
  EXPECT_NEAR(model.Thickness[1], 31.7 * nm, 1e-15);
}

TEST(CrawlingFit, NothingToMoveEndsAtOnceButTheNormalisationAloneFits) {
  // No parameter is free and FitNormalisation is off.
  TExperimentalParameters p = Settings();
  TMultiLayer model = Model(Film(30 * nm, 0.6 * nm), p);
  TDataReflectivity meas = Measured(p, model, 1.0), calc = Prepared(p);
  TProfiles profiles;
  TRecordingFitHost host;
  // Read before the call, so the check shows the fit computed nothing at all.
  const uint64_t before = FitCalculationCount();
  FitCrawling(host, Iterations(10), 0, p, model, profiles, meas, calc);
  EXPECT_EQ(host.StatusTexts, std::vector<std::string>{kNothingToFitText});
  EXPECT_TRUE(host.GridWrites.empty());
  EXPECT_EQ(FitCalculationCount(), before);

  SeedRandom(5);
  p.FitNormalisation = true;
  // Starts 0.3 from the value the data were made with, to be found by normalisation trials alone.
  p.Normalisation = 1.3;
  TRecordingFitHost host2;
  FitCrawling(host2, Iterations(10), 0, p, model, profiles, meas, calc);
  EXPECT_NEAR(p.Normalisation, 1.0, 1e-12);
  // Each grid write records the normalisation current at that iteration.
  EXPECT_EQ(host2.GridWrites.back().Normalisation, p.Normalisation);
}

TEST(CrawlingFit, LinkedLayersMoveTogether) {
  SeedRandom(6);
  TExperimentalParameters p = Settings();
  // Builds a stack from Film by inserting the spacer at index 1 and then a copy of the film, now
  // at l[2], at index 1 again.
  auto stack = [](double z) {
    std::vector<Layer> l = Film(z, 0.5 * nm);
    Layer spacer{.z = 5 * nm, .rho = 6e28, .b = 5e-15, .sigma = 0.5 * nm};
    l.insert(l.begin() + 1, spacer);
    l.insert(l.begin() + 1, l[2]);
    return l;  // substrate, film, spacer, film, ambient
  };
  // The truth has both films at 12 nm, while the model starts both at 10 nm: four steps of 0.5 nm.
  TDataReflectivity meas = Measured(p, Model(stack(12 * nm), p)), calc = Prepared(p);
  TMultiLayer model = Model(stack(10 * nm), p);
  // Layers 1 and 3 share the link letter 'A', so a trial of one moves the other.
  Free(model, kKindThickness, 1, 0.5 * nm, 'A');
  Free(model, kKindThickness, 3, 0.5 * nm, 'A');
  TProfiles profiles;
  TRecordingFitHost host;
  FitCrawling(host, Iterations(10), 0, p, model, profiles, meas, calc);
  EXPECT_EQ(model.Thickness[1], model.Thickness[3]);
  EXPECT_NEAR(model.Thickness[1], 12 * nm, 1e-15);
  // The spacer between the linked films is never touched.
  EXPECT_EQ(model.Thickness[2], 5 * nm);
}

TEST(CrawlingFit, XraysTryOnlyTheirOwnParameters) {
  SeedRandom(7);
  // The x-ray settings use a shorter central wavelength than the neutron default.
  TExperimentalParameters p = Settings("xrays");
  p.CentralLambda = 0.154e-9;
  auto stack = [](double f) {
    Layer sub{.rho = 5e28, .f = 14, .fi = 0.3, .sigma = 0.4 * nm};
    // The film's M of 1.0 is set only to show that the x-ray fit leaves it alone.
    Layer film{.z = 20 * nm, .rho = 8.5e28, .f = f, .fi = 1.0, .M = 1.0, .sigma = 0.5 * nm};
    return std::vector<Layer>{sub, film, Layer{}};
  };
  TDataReflectivity meas = Measured(p, Model(stack(26), p)), calc = Prepared(p);
  TMultiLayer model = Model(stack(24), p);
  // F is an x-ray parameter, while M and B are neutron ones; all three are freed, but only F is
  // expected to move.
  Free(model, kKindF, 1, 0.5);
  Free(model, kKindM, 1, 0.1);
  Free(model, kKindB, 1, 1e-15);
  TProfiles profiles;
  TRecordingFitHost host;
  FitCrawling(host, Iterations(8), 0, p, model, profiles, meas, calc);
  EXPECT_NEAR(model.F[1], 26, 1e-12);
  // The x-ray potential must follow the fitted F through kKx·rho·F.
  EXPECT_DOUBLE_EQ(model.PotentialRe[1], kKx * model.Density[1] * model.F[1]);
  EXPECT_EQ(model.Magnetisation[1], 1.0);
  EXPECT_EQ(model.B[1], 0.0);
}

// A trial that cannot beat the best cost returns to its value and recomputes
// what depends on it: the profile hanging on the layer, the total induction.
TEST(CrawlTrial, FailedTrialsReapplyProfilesAndTheInduction) {
  // The spin-flip mode with an applied field gives a total induction to recompute.
  TExperimentalParameters p = Settings("neutrons", "with spin-flip");
  p.FieldMagnitude = 0.02;
  p.FieldTheta = kPi / 3;
  // Six equal layers with M = 0.4 and the default theta of pi/2.
  std::vector<Layer> layers(6, Layer{.z = 2 * nm, .rho = 8e28, .b = 5e-15, .M = 0.4});
  TMultiLayer model = Model(layers, p);
  // The 99e-15 values in layers 2 and 3 are overwritten only when the profile is reapplied, which
  // shows when that happens.
  model.B = {1e-15, 2e-15, 99e-15, 99e-15, 6e-15, 0};
  TProfiles profiles;
  // One cosine profile over "b", spread across 4 sublayers from layer 1 to layer 4, so layers 2
  // and 3 inside it are filled from the profile.
  profiles.Count = 1;
  profiles.Active[1] = true;
  profiles.Parameter[1] = "b";
  profiles.Shape[1] = "cos";
  profiles.SublayerCount[1] = 4;
  profiles.FirstSublayer[1] = 1;
  profiles.LastSublayer[1] = 4;
  Free(model, kKindB, 4, 1e-15);
  Free(model, kKindBi, 4, 1e-18);
  TDataReflectivity meas = Measured(p, model), calc = Prepared(p);
  TRecordingFitHost host;
  TCrawlingFit fit(host, p, model, profiles, meas, calc);
  fit.WorkingCurves = Prepared(p);
  // With a best cost of minus infinity, no trial can be kept, so every CrawlParameter call ends by
  // restoring the tried value.
  fit.BestCost = -std::numeric_limits<double>::infinity();

  CrawlParameter(fit, "bi", 4);  // a profile over "b" does not follow "bi"
  EXPECT_EQ(model.B[2], 99e-15);
  CrawlParameter(fit, "b", 4);
  EXPECT_EQ(model.B[4], 6e-15);
  // After the "b" trial is restored, layer 4 is back to 6e-15 and the profile refills layers 2 and
  // 3.
  EXPECT_NEAR(model.B[2], 3e-15, 1e-28);
  EXPECT_NEAR(model.B[3], 5e-15, 1e-28);
  EXPECT_DOUBLE_EQ(model.PotentialRe[3], kKn * model.Density[3] * model.B[3]);
  // The recomputed layer-3 potentials agree with the refilled b: Re is kKn·rho·b, and Up adds
  // kMuN·0.4.
  EXPECT_DOUBLE_EQ(model.PotentialUp[3], model.PotentialRe[3] + kMuN * 0.4);

  // A sentinel that survives any call which does not recompute the induction.
  model.TotalInduction[2] = -1;
  CrawlParameter(fit, "phi", 2);  // phi leaves the induction alone
  EXPECT_EQ(model.TotalInduction[2], -1);
  CrawlParameter(fit, "theta", 2);
  // Layer theta is pi/2, so M = 0.4 adds along x. Here bx = 0.02·sin(pi/3) + 0.4 ≈ 0.41732 and bz
  // = 0.01, giving a total near 0.41744.
  const double bx = 0.02 * std::sin(kPi / 3) + 0.4;
  const double bz = 0.02 * std::cos(kPi / 3);
  EXPECT_DOUBLE_EQ(model.TotalInduction[2], std::hypot(bx, bz));
  EXPECT_DOUBLE_EQ(model.TotalInductionTheta[2], std::acos(bz / std::hypot(bx, bz)));
  EXPECT_EQ(model.TotalInductionPhi[2], 0.0);  // By = 0
  // Passing an unrecognised parameter name must only return; any throw would fail the test.
  CrawlParameter(fit, "unknown", 2);
}

// ---- polydomain fits ---------------------------------------------------------

TEST(PolydomainFractions, NormalisedWeights) {
  // The fractions are the two weights divided by their sum: (3, 1) gives 0.75 and 0.25. A negative
  // weight or a zero sum throws EModelError.
  double f1 = 0, f2 = 0;
  PolydomainFractions(1, 1, f1, f2);
  EXPECT_EQ(f1, 0.5);
  EXPECT_EQ(f2, 0.5);
  PolydomainFractions(3, 1, f1, f2);
  EXPECT_EQ(f1, 0.75);
  EXPECT_EQ(f2, 0.25);
  EXPECT_THROW(PolydomainFractions(1, -1, f1, f2), EModelError);
  EXPECT_THROW(PolydomainFractions(0, 0, f1, f2), EModelError);
}

TEST(PolydomainFit, RecoversBothDomainsFromTheirWeightedSum) {
  SeedRandom(8);
  TExperimentalParameters p = Settings();
  TMultiLayer truth1 = Model(Film(30 * nm, 0.6 * nm), p);
  TMultiLayer truth2 = Model(Film(18 * nm, 0.4 * nm), p);
  TDataReflectivity r1 = Measured(p, truth1), r2 = Measured(p, truth2);
  TDataReflectivity meas = r1;
  // The data are the 0.75/0.25 mix of both truths, matching the weights 3 and 1 set below.
  for (std::size_t i = 0; i < meas.R.size(); ++i) meas.R[i] = 0.75 * r1.R[i] + 0.25 * r2.R[i];
  TMultiLayer model1 = Model(Film(31 * nm, 0.6 * nm), p);
  TMultiLayer model2 = Model(Film(19.5 * nm, 0.4 * nm), p);
  Free(model1, kKindThickness, 1, 0.5 * nm);
  Free(model2, kKindThickness, 1, 0.5 * nm);
  TDataReflectivity c1 = Prepared(p), c2 = Prepared(p);
  TProfiles profiles;
  TFitSettings s = Iterations(15);
  s.Fraction1Box = 3;
  s.Fraction2box = 1;
  TRecordingFitHost host;
  FitCrawlingPolydomains(host, s, 0, p, model1, model2, profiles, meas, c1, c2);
  // 15 iterations write two tables each, 30 in all, First before Second.
  ASSERT_EQ(host.GridWrites.size(), 30u);
  EXPECT_EQ(host.GridWrites[0].Table, TLayerTable::First);
  EXPECT_EQ(host.GridWrites[1].Table, TLayerTable::Second);
  EXPECT_TRUE(NonIncreasing(Costs(host)));
  EXPECT_NEAR(model1.Thickness[1], 30 * nm, 1e-15);
  EXPECT_NEAR(model2.Thickness[1], 18 * nm, 1e-15);
  EXPECT_LT(Costs(host).back(), 1e-6);

  // The weights are checked before any trial, so model1 is left exactly as it was.
  s.Fraction2box = -3;  // no weights: refused before anything changes
  const TMultiLayer kept = model1;
  EXPECT_THROW(FitCrawlingPolydomains(host, s, 0, p, model1, model2, profiles, meas, c1, c2),
               EModelError);
  EXPECT_EQ(model1.Thickness, kept.Thickness);
}

TEST(PolydomainSpinFlipFit, FitsBothDomainsAndIgnoresOtherOptions) {
  SeedRandom(9);
  TExperimentalParameters p = Settings("neutrons", "with spin-flip");
  std::vector<Layer> film = Film(30 * nm, 0.6 * nm, 0.6);
  // A nonzero phi makes the magnetisation non-collinear, so the spin-flip curves carry signal.
  film[1].phi = 1.0;
  TMultiLayer truth = Model(film, p);
  TDataReflectivity meas = Measured(p, truth);
  film[1].z = 31 * nm;
  TMultiLayer model1 = Model(film, p), model2 = Model(film, p);
  Free(model1, kKindThickness, 1, 0.5 * nm);
  Free(model2, kKindThickness, 1, 0.5 * nm);
  TDataReflectivity c1 = Prepared(p), c2 = Prepared(p);
  TProfiles profiles;
  TFitSettings s = Iterations(6);
  TRecordingFitHost host;
  // "(up + do) only" gives a cost of 0 that nothing beats.
  s.DataFittingOptionsBox = kFitUpPlusDown;
  FitCrawlingPolydomainsSpinFlip(host, s, 0, p, model1, model2, profiles, meas, c1, c2);
  // With a cost of 0 that nothing beats, no trial is kept.
  EXPECT_EQ(model1.Thickness[1], 31 * nm);
  for (const auto& w : host.GridWrites) EXPECT_EQ(w.Cost, 0.0);

  s.DataFittingOptionsBox = kFitAllCurves;
  TRecordingFitHost host2;
  FitCrawlingPolydomainsSpinFlip(host2, s, 0, p, model1, model2, profiles, meas, c1, c2);
  EXPECT_NEAR(model1.Thickness[1], 30 * nm, 1e-15);
  EXPECT_NEAR(model2.Thickness[1], 30 * nm, 1e-15);
  // Model 2's table is written on each iteration, and its costs never rise either.
  EXPECT_TRUE(NonIncreasing(Costs(host2, TLayerTable::Second)));
}

// A spin-flip polydomain fit started before model 2 was ever calculated: the
// first cost reads model 2's curves, which must be calculated, not read empty.
TEST(PolydomainSpinFlipFit, StartsWithoutAPreviousCalculationOfModel2) {
  // Seed 4 is reused here, and ScriptedRandom is not involved.
  SeedRandom(4);
  TExperimentalParameters p = Settings("neutrons", "with spin-flip");
  std::vector<Layer> film = Film(30 * nm, 0.6 * nm, 0.6);
  film[1].phi = 1.0;
  TMultiLayer truth = Model(film, p);
  TDataReflectivity meas = Measured(p, truth);
  film[1].z = 31 * nm;
  TMultiLayer model1 = Model(film, p), model2 = Model(film, p);
  Free(model1, kKindThickness, 1, 0.5 * nm);
  TDataReflectivity c1 = Prepared(p), c2 = Prepared(p);
  // The assertion documents that c2 starts with no usable spin-flip curves; they are then cleared
  // outright.
  ASSERT_TRUE(c2.Ruu.empty() || c2.Ruu.size() < meas.Ruu.size() ||
              std::all_of(c2.Ruu.begin(), c2.Ruu.end(), [](double v) { return v == 0.0; }));
  c2.Ruu.clear();
  c2.Rdd.clear();
  c2.Rud.clear();
  c2.Rdu.clear();
  TProfiles profiles;
  TFitSettings s = Iterations(4);
  s.DataFittingOptionsBox = kFitAllCurves;
  TRecordingFitHost host;
  EXPECT_NO_THROW(
      FitCrawlingPolydomainsSpinFlip(host, s, 0, p, model1, model2, profiles, meas, c1, c2));
  // After the fit, c2 holds curves of the measured length, which means model 2 was calculated.
  EXPECT_EQ(c2.Ruu.size(), meas.Ruu.size());
  EXPECT_TRUE(NonIncreasing(Costs(host, TLayerTable::Second)));
}

// ---- multiple data sets ------------------------------------------------------

struct MDSCase {
  // meas, calc and models are parallel lists with one entry per thickness. Each model starts at 28
  // nm and 0.9 nm, with a local thickness ('L') and a shared roughness ('Y').
  TExperimentalParameters p;
  std::vector<TMultiLayer> models;
  std::vector<TDataReflectivity> meas, calc;
  TProfiles profiles;
  MDSCase(const char* mode, const std::vector<double>& thickness) : p(Settings("neutrons", mode)) {
    for (double z : thickness) {
      meas.push_back(Measured(p, Model(Film(z, 0.6 * nm, 0.5), p)));
      calc.push_back(Prepared(p));
      TMultiLayer m = Model(Film(28 * nm, 0.9 * nm, 0.5), p);
      Free(m, kKindThickness, 1, 0.5 * nm, 'L');
      Free(m, kKindSigma, 1, 0.1 * nm, 'Y');
      models.push_back(m);
    }
  }
};

TEST(MultiDataSetFit, LocalThicknessesAndASharedRoughness) {
  SeedRandom(10);
  MDSCase c("non polarised", {30 * nm, 26 * nm});
  TFitSettings s = Iterations(12);
  // MDSIndexBox counts data sets from 1, so 2 selects models[1]; 0 and 3 are rejected in the test
  // below.
  s.MDSIndexBox = 2;
  TRecordingFitHost host;
  FitCrawlingMDS(host, s, 0, c.p, c.models, c.profiles, c.meas, c.calc);
  EXPECT_NEAR(c.models[0].Thickness[1], 30 * nm, 1e-15);
  EXPECT_NEAR(c.models[1].Thickness[1], 26 * nm, 1e-15);
  EXPECT_NEAR(c.models[0].Sigma[1], 0.6 * nm, 1e-15);
  EXPECT_EQ(c.models[0].Sigma[1], c.models[1].Sigma[1]);
  // The multi-fit grid is filled once per iteration.
  EXPECT_EQ(host.MultiFitGridFills, 12);
  EXPECT_EQ(host.GridWrites.size(), 12u);
  // The host shows the model of the selected data set.
  EXPECT_EQ(host.LastModel[0].Thickness, c.models[1].Thickness);  // the selected set
  EXPECT_TRUE(NonIncreasing(Costs(host)));
  EXPECT_LT(Costs(host).back(), 1e-6);
}

TEST(MultiDataSetFit, PolarisedFitMovesTheSharedMagnetisation) {
  SeedRandom(11);
  MDSCase c("polarised", {30 * nm, 30 * nm});
  for (TMultiLayer& m : c.models) {
    // Raising M from 0.5 to 0.8 gives the shared magnetisation something to find. The roughness is
    // locked at its true value so that only M and the local thickness move.
    m.Magnetisation[1] = 0.8;
    // Called before Free and the sigma change, since only the magnetisation changes the potentials
    // here.
    m.UpdatePotentials(c.p);
    Free(m, kKindM, 1, 0.1);
    m.FitLock[kKindSigma][1] = -1;
    m.Sigma[1] = 0.6 * nm;
  }
  TRecordingFitHost host;
  FitCrawlingMDSPolarised(host, Iterations(6), 0, c.p, c.models, c.profiles, c.meas, c.calc);
  for (const TMultiLayer& m : c.models) {
    EXPECT_NEAR(m.Magnetisation[1], 0.5, 1e-12);
    EXPECT_NEAR(m.Thickness[1], 30 * nm, 1e-15);
    // The up potential must follow the fitted M.
    EXPECT_DOUBLE_EQ(m.PotentialUp[1], m.PotentialRe[1] + kMuN * m.Magnetisation[1]);
  }
}

TEST(MultiDataSetFit, ListsAndTheShownDataSetAreChecked) {
  MDSCase c("non polarised", {30 * nm, 26 * nm});
  const std::vector<TMultiLayer> kept = c.models;
  TRecordingFitHost host;
  // Both an index below 1 and an index beyond the two data sets throw ERangeError.
  for (int index : {0, 3}) {
    TFitSettings s = Iterations(3);
    s.MDSIndexBox = index;
    EXPECT_THROW(FitCrawlingMDS(host, s, 0, c.p, c.models, c.profiles, c.meas, c.calc),
                 ERangeError);
  }
  // A calc list shorter than models is a length mismatch and also throws.
  c.calc.pop_back();
  EXPECT_THROW(FitCrawlingMDS(host, Iterations(3), 0, c.p, c.models, c.profiles, c.meas, c.calc),
               ERangeError);
  std::vector<TMultiLayer> none;
  std::vector<TDataReflectivity> noCurves;
  EXPECT_THROW(FitCrawlingMDS(host, Iterations(3), 0, c.p, none, c.profiles, noCurves, noCurves),
               ERangeError);
  // No call wrote to the grid or changed a model, so every check happens before fitting.
  EXPECT_TRUE(host.GridWrites.empty());
  EXPECT_EQ(c.models[0].Thickness, kept[0].Thickness);
}

TEST(SharedParameter, WritesEveryModelAndItsPotentials) {
  TExperimentalParameters x = Settings("xrays");
  Layer film{.z = 10 * nm, .rho = 5e28, .f = 20, .fi = 2};
  // Two identical x-ray models, after which the second gets F = 30, so the shared write must use
  // each model's own F.
  std::vector<TMultiLayer> models(2, Model({film, film, Layer{}}, x));
  models[1].F[1] = 30;
  SetMDSParameter(models, x, "rho", 1, 7e28);
  for (const TMultiLayer& m : models) {
    EXPECT_EQ(m.Density[1], 7e28);
    // The density is written to both models, and each recomputes Re as kKx·7e28·F with its own F
    // (20 or 30) and Im as -kKx·7e28·Fi.
    EXPECT_DOUBLE_EQ(m.PotentialRe[1], kKx * 7e28 * m.F[1]);
    EXPECT_DOUBLE_EQ(m.PotentialIm[1], -kKx * 7e28 * 2);
  }
  SetMDSParameter(models, x, "M", 1, 3.0);  // unknown to the non-polarised form
  // The non-polarised setter ignores "M", leaving it 0.
  EXPECT_EQ(models[0].Magnetisation[1], 0.0);

  TExperimentalParameters n = Settings("neutrons", "polarised");
  SetMDSParameterPolarised(models, n, "M", 1, 0.7);
  for (const TMultiLayer& m : models) {
    EXPECT_EQ(m.Magnetisation[1], 0.7);
    // The polarised setter writes M to both models, and Down becomes Re - kMuN·0.7.
    EXPECT_DOUBLE_EQ(m.PotentialDown[1], m.PotentialRe[1] - kMuN * 0.7);
  }
}

// ---- differential evolution --------------------------------------------------

struct DECase {
  // The truth is 30 nm and 0.6 nm; the start, 30.8 nm and 0.75 nm, lies within one step (2 nm, 0.3
  // nm) of it.
  TExperimentalParameters p = Settings();
  TMultiLayer model;
  TDataReflectivity meas, calc;
  DECase() {
    meas = Measured(p, Model(Film(30 * nm, 0.6 * nm), p));
    calc = Prepared(p);
    model = Model(Film(30.8 * nm, 0.75 * nm), p);
    Free(model, kKindThickness, 1, 2 * nm);
    Free(model, kKindSigma, 1, 0.3 * nm);
  }
};

TEST(EvolutionFit, CountsGenerationsEvaluationsAndTheEFSpectrum) {
  SeedRandom(12);
  // Spectres1D is global, and clearing it keeps an "EF" spectrum from an earlier test out of this
  // check.
  Spectres1D.Clear();
  DECase c;
  const TMultiLayer start = c.model;
  TRecordingFitHost host;
  host.ReplotRequested = true;  // a Replot pressed before the fit is discarded
  const uint64_t before = FitCalculationCount();
  DifferentialEvolutionFit(host, Iterations(10), c.p, c.model, c.meas, c.calc);
  // NF = 2: six members, two evaluations each per generation.
  EXPECT_EQ(FitCalculationCount() - before, 120u);
  // Every evaluation pumps events once, so pumps equal calculations: 10 generations × 6 members ×
  // 2.
  EXPECT_EQ(host.EventPumps, 120);
  // The Replot pressed before the fit is never shown.
  EXPECT_EQ(host.ReplotsShown, 0);
  ASSERT_EQ(host.GridWrites.size(), 10u);
  EXPECT_EQ(host.IterationTexts.back(), "10");
  const spectre* ef = GetSpectrum(Spectres1D, "EF");
  ASSERT_NE(ef, nullptr);
  ASSERT_EQ(ef->Nx, 10);
  std::vector<double> values;
  for (int j = 0; j < 10; ++j) {
    // EF holds one point per generation, with X counted from 1 and the value equal to that
    // generation's grid cost.
    EXPECT_EQ(ef->Points(j, 0).X, j + 1);
    EXPECT_EQ(ef->Points(j, 0).Value, host.GridWrites[j].Cost);
    values.push_back(ef->Points(j, 0).Value);
  }
  EXPECT_TRUE(NonIncreasing(values));
  // Every value within one step of the start; the ambient never varies.
  EXPECT_LE(std::fabs(c.model.Thickness[1] - start.Thickness[1]), 2 * nm);
  EXPECT_LE(std::fabs(c.model.Sigma[1] - start.Sigma[1]), 0.3 * nm);
  EXPECT_EQ(c.model.Density, start.Density);
  // The final model is the one shown last.
  EXPECT_EQ(host.LastModel[0].Thickness, c.model.Thickness);
}

TEST(EvolutionFit, ApproachesAKnownModel) {
  SeedRandom(13);
  DECase c;
  TRecordingFitHost host;
  DifferentialEvolutionFit(host, Iterations(40), c.p, c.model, c.meas, c.calc);
  EXPECT_NEAR(c.model.Thickness[1], 30 * nm, 0.05 * nm);
  EXPECT_NEAR(c.model.Sigma[1], 0.6 * nm, 0.05 * nm);
  // 40 generations bring both parameters within 0.05 nm of the truth and lower the cost from the
  // first generation.
  EXPECT_LT(Costs(host).back(), Costs(host).front());
}

TEST(EvolutionFit, StopInTheFirstGenerationKeepsTheStartingModel) {
  SeedRandom(14);
  DECase c;
  // A sentinel: if the fit wrote any member back into the model, the update would overwrite this
  // value.
  c.model.PotentialUp[1] = 1.0;  // would be recomputed by any update
  const TMultiLayer start = c.model;
  TRecordingFitHost host;
  host.OnProcessEvents = [](TRecordingFitHost& h) {
    // Replot after the first pump and STOP at the third, both inside the first generation.
    if (h.EventPumps == 1) h.ReplotRequested = true;
    if (h.EventPumps == 3) h.FitStopRequested = true;
  };
  DifferentialEvolutionFit(host, Iterations(5), c.p, c.model, c.meas, c.calc);
  EXPECT_EQ(host.ReplotsShown, 1);  // shows the starting model
  EXPECT_FALSE(host.ReplotRequested);
  EXPECT_TRUE(host.GridWrites.empty());
  // Every vector is unchanged, the sentinel potential included.
  for (int q = 0; q < TLayerVectors::kCount; ++q) EXPECT_EQ(*c.model.All()[q], *start.All()[q]);
  const spectre* ef = GetSpectrum(Spectres1D, "EF");
  ASSERT_NE(ef, nullptr);
  EXPECT_EQ(ef->Nx, 5);
  EXPECT_EQ(ef->Points(0, 0).X, 0.0);  // generations that did not run stay as allocated
}

TEST(EvolutionFit, StopInALaterGenerationTakesTheBestModel) {
  SeedRandom(15);
  DECase c;
  TRecordingFitHost host;
  host.OnProcessEvents = [](TRecordingFitHost& h) {
    // The first generation has 6 × 2 = 12 pumps, so pump 14 falls in the second.
    if (h.EventPumps == 14) h.FitStopRequested = true;  // second generation, member 1
  };
  DifferentialEvolutionFit(host, Iterations(5), c.p, c.model, c.meas, c.calc);
  // Only the completed first generation wrote its table.
  ASSERT_EQ(host.GridWrites.size(), 1u);
  EXPECT_EQ(c.model.Thickness, host.LastModel[0].Thickness);
  // M is 0, so a real update sets Up equal to Re, which shows the best member was written back.
  EXPECT_DOUBLE_EQ(c.model.PotentialUp[1], c.model.PotentialRe[1]);
}

TEST(EvolutionFit, FreeThetaKeepsItsValueAndNoFreeParameterEndsAtOnce) {
  SeedRandom(16);
  DECase c;
  // A free theta raises NF to 3, so nine members take part.
  Free(c.model, kKindTheta, 1, 0.2);
  c.model.Theta[1] = 1.0;
  TRecordingFitHost host;
  DifferentialEvolutionFit(host, Iterations(2), c.p, c.model, c.meas, c.calc);
  EXPECT_EQ(host.EventPumps, 2 * 2 * 9);  // NF = 3: nine members
  // Theta is counted but keeps its value.
  EXPECT_EQ(c.model.Theta[1], 1.0);

  Spectres1D.Clear();
  TExperimentalParameters p = Settings();
  TMultiLayer fixed = Model(Film(30 * nm, 0.6 * nm), p);
  TRecordingFitHost host2;
  // The second model has nothing free, so the fit stops at once: no pumps and no EF spectrum.
  DifferentialEvolutionFit(host2, Iterations(5), p, fixed, c.meas, c.calc);
  EXPECT_EQ(host2.StatusTexts, std::vector<std::string>{kNothingToFitText});
  EXPECT_EQ(host2.EventPumps, 0);
  EXPECT_EQ(GetSpectrum(Spectres1D, "EF"), nullptr);
}

// ---- the order of the random draws -------------------------------------------

// A generator that plays a script and records every draw with the number of
// reflectivity calculations the fit costs had made before it.
class ScriptedRandom : public IRandomGenerator {
 public:
  // One integer draw: the bound passed and the calculation count read when the draw was made.
  struct Draw {
    long long n;
    uint64_t calculations;
  };
  // Script entries are consumed in order; k counts every draw made so far, scripted or not.
  std::vector<long long> Ints;  // the first integer draws
  std::vector<double> Reals;    // the first real draws
  // The integer of draw k beyond the script (0 by default).
  long long (*IntAfterScript)(long long n, std::size_t k) = nullptr;
  std::vector<Draw> IntDraws;
  std::vector<uint64_t> RealDraws;

  // Logs the draw before answering, so draws past the script are logged as well.
  long long RandomInt(long long n) override {
    const std::size_t k = IntDraws.size();
    IntDraws.push_back({n, FitCalculationCount()});
    if (k < Ints.size()) return Ints[k];
    // A draw beyond the script comes from IntAfterScript when it is set, and is 0 otherwise.
    return IntAfterScript != nullptr ? IntAfterScript(n, k) : 0;
  }
  double RandomReal() override {
    const std::size_t k = RealDraws.size();
    RealDraws.push_back(FitCalculationCount());
    // A real draw beyond the script returns 0.25.
    return k < Reals.size() ? Reals[k] : 0.25;
  }
  // Seeding does nothing, so SeedRandom calls made during a test leave the script intact.
  void Seed(uint64_t) override {}
};

// Installs a ScriptedRandom for one test and puts a clock-seeded generator
// back afterwards.
struct ScriptedGenerator {
  // R does not own the generator; ownership passes to SetRandomGenerator, and R must not be used
  // after this object is destroyed.
  ScriptedRandom* R;
  ScriptedGenerator() {
    auto g = std::make_unique<ScriptedRandom>();
    R = g.get();
    SetRandomGenerator(std::move(g));
  }
  // Passing nullptr installs the replacement generator in place of the scripted one.
  ~ScriptedGenerator() { SetRandomGenerator(nullptr); }
  // Copying is deleted so that the generator is restored exactly once.
  ScriptedGenerator(const ScriptedGenerator&) = delete;
  ScriptedGenerator& operator=(const ScriptedGenerator&) = delete;
};

double& LayerValue(TMultiLayer& m, int kind, int i) {
  // The order of these entries must match the kind constants, from thickness (0) to sigma (9);
  // LinkedTwins' step table uses the same order.
  static constexpr std::vector<double> TLayerVectors::*kVectors[] = {&TLayerVectors::Thickness,
                                                                     &TLayerVectors::Density,
                                                                     &TLayerVectors::B,
                                                                     &TLayerVectors::Bi,
                                                                     &TLayerVectors::F,
                                                                     &TLayerVectors::Fi,
                                                                     &TLayerVectors::Magnetisation,
                                                                     &TLayerVectors::Theta,
                                                                     &TLayerVectors::Phi,
                                                                     &TLayerVectors::Sigma};
  // at() throws std::out_of_range for a layer index past the vector.
  return (m.*kVectors[kind]).at(i);
}

// Substrate, a film whose every parameter is free and linked under 'A', a
// fixed twin film of other values linked under 'A' too, and the ambient: a
// trial of one of the film's parameters, kept or not, gives the twin the
// film's value of that parameter.
TMultiLayer LinkedTwins(const TExperimentalParameters& p) {
  // The film and twin differ in every parameter, so a copy from one to the other shows up for any
  // kind.
  const Layer sub{.rho = 5e28, .b = 4.15e-15, .f = 14, .fi = 0.2, .sigma = 0.4 * nm};
  const Layer film{.z = 10 * nm,
                   .rho = 8e28,
                   .b = 9e-15,
                   .bi = 1e-18,
                   .f = 20,
                   .fi = 1,
                   .M = 0.5,
                   .theta = 1.2,
                   .phi = 0.4,
                   .sigma = 0.5 * nm};
  const Layer twin{.z = 7 * nm,
                   .rho = 6e28,
                   .b = 5e-15,
                   .bi = 3e-18,
                   .f = 12,
                   .fi = 2,
                   .M = 0.2,
                   .theta = 0.9,
                   .phi = 0.1,
                   .sigma = 0.3 * nm};
  TMultiLayer m = Model({sub, film, twin, Layer{}}, p);
  // One step per kind, indexed like LayerValue's table.
  const double steps[10] = {0.5 * nm, 1e27, 1e-16, 1e-19, 0.5, 0.05, 0.05, 0.1, 0.1, 0.1 * nm};
  for (int kind = 0; kind < 10; ++kind) {
    // All ten kinds of layer 1 are freed under 'A', giving FreeParameterCount 10; layer 2 shares
    // the letter but stays locked.
    Free(m, kind, 1, steps[kind], 'A');
    m.FitLetter[kind][2] = 'A';
  }
  return m;
}

TEST(CrawlingFit, OneDrawPerFreeParameterInTheOrderOfTheParticles) {
  struct Order {
    const char* particles;
    std::vector<int> kinds;
  };
  // The trial order per particle type: neutrons try phi before theta and skip f and fi, while
  // x-rays try only thickness, density, f, fi and sigma.
  const Order orders[] = {
      {"neutrons",
       {kKindThickness, kKindDensity, kKindB, kKindBi, kKindM, kKindPhi, kKindTheta, kKindSigma}},
      {"xrays", {kKindThickness, kKindDensity, kKindF, kKindFi, kKindSigma}}};
  for (const Order& o : orders) {
    const int n = static_cast<int>(o.kinds.size());
    for (int k = 0; k < n; ++k) {
      SCOPED_TRACE(std::string(o.particles) + " draw " + std::to_string(k));
      ScriptedGenerator g;
      TExperimentalParameters p = Settings(o.particles);
      p.FitNormalisation = true;
      // Normalisation trials draw against this value of 70, while layer trials draw against the 50
      // passed to FitCrawling.
      p.Randomness = 70;
      TMultiLayer model = LinkedTwins(p);
      TMultiLayer start = model;
      TDataReflectivity meas = Measured(p, model), calc = Prepared(p);
      // The normalisation draws against Randomness (60 < 70: not tried), the
      // layers against R = 50; only the film's k-th parameter passes.
      g.R->Ints.assign(1 + n, 0);
      g.R->Ints[0] = 60;
      g.R->Ints[1 + k] = 99;
      TProfiles profiles;
      TRecordingFitHost host;
      const uint64_t before = FitCalculationCount();
      FitCrawling(host, Iterations(1), 50, p, model, profiles, meas, calc);
      // With randomness 50, one iteration becomes two; the second draws only unscripted zeros, so
      // nothing is tried in it.
      ASSERT_EQ(host.GridWrites.size(), 2u);  // 1 / 50 x 100
      // Two iterations of one draw for the normalisation and one per
      // parameter of the order; fixed parameters and those of other particles
      // draw nothing.
      ASSERT_EQ(g.R->IntDraws.size(), static_cast<std::size_t>(2 * (1 + n)));
      for (const auto& d : g.R->IntDraws) EXPECT_EQ(d.n, 100);
      // The first draw follows exactly one calculation, the starting cost.
      EXPECT_EQ(g.R->IntDraws[0].calculations, before + 1);  // after the first cost
      EXPECT_EQ(g.R->IntDraws[1].calculations, g.R->IntDraws[0].calculations);
      EXPECT_EQ(p.Normalisation, 1.0);
      for (int q = 0; q < n; ++q) {
        const uint64_t made = g.R->IntDraws[2 + q].calculations - g.R->IntDraws[1 + q].calculations;
        if (q == k) {
          // The tried parameter costs one or two calculations: a plus step, and a minus step when
          // needed.
          EXPECT_GE(made, 1u);
          EXPECT_LE(made, 2u);
        } else {
          EXPECT_EQ(made, 0u) << q;
        }
      }
      for (int kind = 0; kind < 10; ++kind) {
        const double twin = LayerValue(model, kind, 2);
        if (kind == o.kinds[k]) {
          // A trial gives the linked twin the film's value for that kind, whether or not it is
          // kept, while other kinds keep the twin's starting value.
          EXPECT_EQ(twin, LayerValue(model, kind, 1)) << kind;
        } else {
          EXPECT_EQ(twin, LayerValue(start, kind, 2)) << kind;
        }
      }
    }
  }
}

TEST(MultiDataSetFit, OneDrawPerFreeParameterInTheOrderOfTheFit) {
  struct Order {
    const char* particles;
    const char* mode;
    std::vector<int> kinds;
  };
  // The multi-data-set fits have no phi or theta trials, and the polarised form adds M before
  // sigma.
  const Order orders[] = {
      {"neutrons", "non polarised", {kKindThickness, kKindDensity, kKindB, kKindBi, kKindSigma}},
      {"xrays", "non polarised", {kKindThickness, kKindDensity, kKindF, kKindFi, kKindSigma}},
      {"neutrons",
       "polarised",
       {kKindThickness, kKindDensity, kKindB, kKindBi, kKindM, kKindSigma}}};
  for (const Order& o : orders) {
    const int n = static_cast<int>(o.kinds.size());
    for (int k = 0; k < n; ++k) {
      SCOPED_TRACE(std::string(o.particles) + " " + o.mode + " draw " + std::to_string(k));
      ScriptedGenerator g;
      TExperimentalParameters p = Settings(o.particles, o.mode);
      // Data set 0 moves every parameter of its film as a shared one; data
      // set 1 holds the twin's values there, all fixed: a shared trial, kept
      // or not, writes the film's value into both models.
      TMultiLayer first = LinkedTwins(p);
      TMultiLayer second = first;
      for (int kind = 0; kind < 10; ++kind) {
        // Layer 1 of the first model is marked 'Y', making all its free parameters shared.
        first.FitLetter[kind][1] = 'Y';
        // Layer 1 of the second model takes the twin's values and is locked.
        LayerValue(second, kind, 1) = LayerValue(second, kind, 2);
        second.FitLock[kind][1] = -1;
      }
      // Needed because the layer-1 values were changed after Model built the potentials.
      second.UpdatePotentials(p);
      std::vector<TMultiLayer> models = {first, second};
      std::vector<TDataReflectivity> meas = {Measured(p, first), Measured(p, second)};
      std::vector<TDataReflectivity> calc = {Prepared(p), Prepared(p)};
      // No normalisation draw here: one scripted draw per parameter, and only the k-th gets 50.
      g.R->Ints.assign(n, 0);
      g.R->Ints[k] = 50;
      TProfiles profiles;
      TRecordingFitHost host;
      if (std::string(o.mode) == "polarised") {
        FitCrawlingMDSPolarised(host, Iterations(1), 50, p, models, profiles, meas, calc);
      } else {
        FitCrawlingMDS(host, Iterations(1), 50, p, models, profiles, meas, calc);
      }
      ASSERT_EQ(g.R->IntDraws.size(), static_cast<std::size_t>(2 * n));
      for (int q = 0; q + 1 < n; ++q) {
        // A trial computes both costs, each over both data sets.
        const uint64_t made = g.R->IntDraws[q + 1].calculations - g.R->IntDraws[q].calculations;
        // A tried parameter makes 4 calculations: the plus and minus costs, each over the two data
        // sets.
        EXPECT_EQ(made, q == k ? 4u : 0u) << q;
      }
      for (int kind = 0; kind < 10; ++kind) {
        const double value = LayerValue(models[1], kind, 1);
        if (kind == o.kinds[k]) {
          // The shared trial writes model 0's layer-1 value into model 1 for the tried kind only.
          EXPECT_EQ(value, LayerValue(models[0], kind, 1)) << kind;
        } else {
          EXPECT_EQ(value, LayerValue(second, kind, 1)) << kind;
        }
      }
    }
  }
}

TEST(EvolutionFit, StartingMembersSpreadByUniformDrawsInTheVariedOrder) {
  ScriptedGenerator g;
  // Past the script, integer draws cycle through 0..n-1 by draw index.
  g.R->IntAfterScript = [](long long n, std::size_t k) { return static_cast<long long>(k) % n; };
  TExperimentalParameters p = Settings();
  TMultiLayer model = Model(Film(30 * nm, 0.6 * nm, 0.5), p);
  // Six varied parameters of the film (NF = 6, 18 members); a free theta and
  // a free ambient parameter would count in NF, so they stay fixed here.
  const int kinds[] = {kKindThickness, kKindDensity, kKindFi, kKindB, kKindM, kKindSigma};
  const double steps[] = {2 * nm, 4e27, 0.3, 0.8e-15, 0.2, 0.3 * nm};
  // The steps are the full widths within which the starting members are spread.
  for (int q = 0; q < 6; ++q) Free(model, kinds[q], 1, steps[q]);
  const TMultiLayer start = model;
  const int P = 18;
  // Distinct draws in [0, 1), six per member 1 to 17, in the order thickness,
  // density, f, fi, b, bi, M, sigma.
  for (int q = 0; q < 6 * (P - 1); ++q)
    g.R->Reals.push_back(std::fmod(0.6180339887 * (q + 1), 1.0));
  // The data are those of member 7: its cost is 0 and it is the best of the
  // first generation.
  TMultiLayer member7 = start;
  for (int q = 0; q < 6; ++q)
    LayerValue(member7, kinds[q], 1) += (g.R->Reals[6 * 6 + q] - 0.5) * steps[q];
  member7.UpdatePotentials(p);
  TDataReflectivity meas = Measured(p, member7), calc = Prepared(p);
  TRecordingFitHost host;
  const uint64_t before = FitCalculationCount();
  DifferentialEvolutionFit(host, Iterations(1), p, model, meas, calc);
  // Every starting draw comes before the first evaluation; the trials draw
  // only after all members have been evaluated.
  ASSERT_GE(g.R->RealDraws.size(), static_cast<std::size_t>(6 * (P - 1)));
  // All 102 starting draws happen before any calculation.
  for (int q = 0; q < 6 * (P - 1); ++q) EXPECT_EQ(g.R->RealDraws[q], before);
  ASSERT_FALSE(g.R->IntDraws.empty());
  // The first integer draw comes after all 18 members have been evaluated.
  EXPECT_EQ(g.R->IntDraws[0].calculations, before + P);
  EXPECT_EQ(g.R->IntDraws[0].n, P);
  EXPECT_EQ(g.R->IntDraws[1].n, P);
  // The first two integer draws pick members out of P; the third picks a parameter out of NF = 6.
  EXPECT_EQ(g.R->IntDraws[2].n, 6);  // jr = Random(NF)
  // One generation costs 2·P = 36 calculations.
  EXPECT_EQ(FitCalculationCount() - before, 2u * P);
  ASSERT_EQ(host.GridWrites.size(), 1u);
  EXPECT_EQ(host.GridWrites[0].Cost, 0.0);
  for (int q = 0; q < 6; ++q) {
    EXPECT_EQ(LayerValue(host.LastModel[0], kinds[q], 1), LayerValue(member7, kinds[q], 1)) << q;
    EXPECT_EQ(LayerValue(model, kinds[q], 1), LayerValue(member7, kinds[q], 1)) << q;
  }
  // The best member is written back together with its potentials.
  EXPECT_EQ(model.PotentialUp, member7.PotentialUp);
}

TEST(EvolutionFit, TrialOfMutantCrossoverForcedParameterAndBox) {
  ScriptedGenerator g;
  TExperimentalParameters p = Settings();
  TMultiLayer model = Model(Film(30 * nm, 0.6 * nm), p);
  // The steps are kept in named constants because the expected trial below is rebuilt from them.
  const double sz = 2 * nm, ss = 0.3 * nm;
  Free(model, kKindThickness, 1, sz);
  Free(model, kKindSigma, 1, ss);
  const TMultiLayer start = model;
  // Members 1 to 5: (u of the thickness, u of sigma).
  const double u[6][2] = {{0, 0},       {0.52, 0.99}, {0.48, 0.50},
                          {0.55, 0.95}, {0.50, 0.01}, {0.45, 0.53}};
  std::vector<TMultiLayer> members(6, start);
  for (int m = 1; m < 6; ++m) {
    g.R->Reals.push_back(u[m][0]);
    g.R->Reals.push_back(u[m][1]);
    members[m].Thickness[1] += (u[m][0] - 0.5) * sz;
    members[m].Sigma[1] += (u[m][1] - 0.5) * ss;
    members[m].UpdatePotentials(p);
  }
  // Targets 0 to 4: r1 = 2, r2 = 5, the thickness forced, sigma kept from the
  // target (u = 0.7); all inside the box.
  for (int m = 0; m < 5; ++m) {
    // Each target consumes three integer draws (r1, r2 and the forced parameter) and one crossover
    // real for the unforced sigma.
    g.R->Ints.insert(g.R->Ints.end(), {2, 5, 0});
    g.R->Reals.push_back(0.7);
  }
  // Target 5: r1 = 1, r2 = 4, sigma forced; the thickness takes the mutant's
  // value (u = 0.3 < 0.5); sigma leaves the box and is drawn again (u = 0.8).
  g.R->Ints.insert(g.R->Ints.end(), {1, 4, 1});
  g.R->Reals.push_back(0.3);
  g.R->Reals.push_back(0.8);
  // Member 3 is the data: the best of the generation.
  const TMultiLayer& best = members[3];
  TDataReflectivity meas = Measured(p, best), calc = Prepared(p);
  TRecordingFitHost host;
  DifferentialEvolutionFit(host, Iterations(1), p, model, meas, calc);
  // 18 integer draws are 6 targets × 3. 17 real draws are 10 starting, one each for targets 0 to
  // 4, and two for target 5.
  EXPECT_EQ(g.R->IntDraws.size(), 18u);
  EXPECT_EQ(g.R->RealDraws.size(), 17u);
  ASSERT_EQ(host.GridWrites.size(), 1u);
  EXPECT_EQ(host.GridWrites[0].Cost, 0.0);
  // Member 3 produced the data and has cost 0, so the fit keeps it.
  EXPECT_EQ(model.Thickness[1], best.Thickness[1]);
  EXPECT_EQ(model.Sigma[1], best.Sigma[1]);
  // The calculated curves hold the last trial's calculation.
  TMultiLayer trial = members[5];
  trial.Thickness[1] =
      best.Thickness[1] + 0.7 * (members[1].Thickness[1] - members[4].Thickness[1]);
  // 0.735 + 0.7·(0.747 - 0.453) = 0.9408 nm, beyond start + ss = 0.9 nm.
  const double mutantSigma = best.Sigma[1] + 0.7 * (members[1].Sigma[1] - members[4].Sigma[1]);
  ASSERT_GT(mutantSigma, start.Sigma[1] + ss);
  // The redraw of 0.8 puts sigma at 0.6 + 0.3·0.3 = 0.69 nm.
  trial.Sigma[1] = start.Sigma[1] + (0.8 - 0.5) * ss;
  trial.UpdatePotentials(p);
  TDataReflectivity expected = Prepared(p);
  CalculateReflectivity(p, trial, expected);
  ASSERT_EQ(calc.R.size(), expected.R.size());
  // calc holds this last trial's curves, not the best member's.
  for (std::size_t i = 0; i < calc.R.size(); ++i) EXPECT_DOUBLE_EQ(calc.R[i], expected.R[i]) << i;
}

TEST(PolydomainFit, OneDrawPerFreeParameterInTheOrderOfEachFit) {
  struct Order {
    const char* particles;
    const char* mode;
    std::vector<int> kinds;
  };
  const Order orders[] = {
      {"neutrons", "non polarised", {kKindThickness, kKindDensity, kKindB, kKindBi, kKindSigma}},
      {"xrays", "non polarised", {kKindThickness, kKindDensity, kKindF, kKindFi, kKindSigma}},
      {"neutrons",
       "with spin-flip",
       {kKindThickness, kKindDensity, kKindSigma, kKindB, kKindBi, kKindM, kKindPhi}}};
  for (const Order& o : orders) {
    const bool spinFlip = std::string(o.mode) == "with spin-flip";
    const int n = static_cast<int>(o.kinds.size());
    for (int k = 0; k < n; ++k) {
      SCOPED_TRACE(std::string(o.particles) + " " + o.mode + " draw " + std::to_string(k));
      ScriptedGenerator g;
      TExperimentalParameters p = Settings(o.particles, o.mode);
      p.FitNormalisation = true;
      p.Randomness = 70;
      // Model 1 has every parameter of its film free, model 2 none; the data
      // are those of model 1 with its k-th parameter one step lower, so that
      // trial (and only that one) keeps its minus step.
      TMultiLayer model1 = LinkedTwins(p);
      for (int kind = 0; kind < 10; ++kind) {
        // The film's parameters become plain free ones; the '0' letter on the twin breaks the link
        // so that it does not follow.
        model1.FitLetter[kind][1] = 'Y';
        model1.FitLetter[kind][2] = '0';
      }
      std::vector<Layer> second = Film(20 * nm, 0.4 * nm, 0.3);
      second[1].phi = 0.7;  // spin-flip reflectivity above 0 under "log"
      TMultiLayer model2 = Model(second, p);
      TMultiLayer truth = model1;
      const int kind = o.kinds[k];
      // The truth sits one step below the start in the tested kind only.
      LayerValue(truth, kind, 1) -= model1.FitStep[kind][1];
      truth.UpdatePotentials(p);
      TDataReflectivity meas = Measured(p, truth);
      if (!spinFlip) {
        const TDataReflectivity r2 = Measured(p, model2);
        // For the non-spin-flip fits, the data are the half-and-half mix of model 1's truth and
        // model 2.
        for (std::size_t i = 0; i < meas.R.size(); ++i) meas.R[i] = 0.5 * meas.R[i] + 0.5 * r2.R[i];
      }
      TDataReflectivity c1 = Prepared(p), c2 = Prepared(p);
      // The spin-flip fit's first cost compares curves 2 as they were last
      // calculated.
      if (spinFlip) CalculateReflectivity(p, model2, c2);
      // The normalisation draws against Randomness (60 < 70: not tried), the
      // layers against R = 50.
      g.R->Ints.assign(1 + n, 0);
      g.R->Ints[0] = 60;
      g.R->Ints[1 + k] = 99;
      TProfiles profiles;
      TRecordingFitHost host;
      const double before = LayerValue(model1, kind, 1);
      if (spinFlip) {
        FitCrawlingPolydomainsSpinFlip(host, Iterations(1), 50, p, model1, model2, profiles, meas,
                                       c1, c2);
      } else {
        FitCrawlingPolydomains(host, Iterations(1), 50, p, model1, model2, profiles, meas, c1, c2);
      }
      ASSERT_EQ(g.R->IntDraws.size(), static_cast<std::size_t>(2 * (1 + n)));
      EXPECT_EQ(p.Normalisation, 1.0);
      // The non-polarised fit recalculates model 2 before model 1's turn and
      // model 1 before model 2's; a trial always computes both steps.
      EXPECT_EQ(g.R->IntDraws[1].calculations - g.R->IntDraws[0].calculations, spinFlip ? 0u : 1u);
      for (int q = 0; q < n; ++q) {
        const uint64_t made = g.R->IntDraws[2 + q].calculations - g.R->IntDraws[1 + q].calculations;
        // The tried parameter costs two calculations. In the non-spin-flip fit, one more follows
        // the last parameter as model 1 is recalculated before model 2's turn.
        EXPECT_EQ(made, (q == k ? 2u : 0u) + (!spinFlip && q == n - 1 ? 1u : 0u)) << q;
      }
      if (spinFlip && kind == kKindSigma) {
        // The spin-flip calculation has no roughness: an equal cost is not kept.
        EXPECT_EQ(LayerValue(model1, kind, 1), before);
      } else {
        // Every other tried kind keeps its minus step, since the truth lies exactly there.
        EXPECT_EQ(LayerValue(model1, kind, 1), before - model1.FitStep[kind][1]);
      }
    }
  }
}

TEST(ParserRandom, DrawsFromTheProgramGenerator) {
  // An empty source leaves the parser drawing from the program generator.
  SetParserRandomSource({});
  SeedRandom(99);
  const double a = ParserRandom();
  SeedRandom(99);
  // Reseeding with the same value makes the next draw repeat the parser's, which shows that both
  // read the same generator.
  EXPECT_EQ(RandomReal(), a);
  EXPECT_GE(a, 0.0);
  EXPECT_LT(a, 1.0);
}

}  // namespace
