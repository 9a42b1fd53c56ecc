// The fit costs: the weighted curve comparison, the cost of a data set and the
// crawling cost with every choice of channels.
#include "fitting/FitCosts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "reflectivity/CalculReflec.h"

namespace {

using V = std::vector<double>;
using Channel = V TDataReflectivity::*;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;
constexpr double kKn = 4.171964372199373e-41;
constexpr double kMuN = 9.6470662e-27;

// One row of the weighting table: the word passed as the weighting and the cost one point measured
// at 1e-3 against 3e-3 must give.
struct WeightingCase {
  const char* word;
  double expected;
};

class CostTable : public ::testing::TestWithParam<WeightingCase> {};

// Each weighting word is checked three ways: on its own point, with points that must be skipped,
// and with the point repeated to show that terms are summed.
TEST_P(CostTable, OnePointOfMeasured1e3AndCalculated3e3) {
  const WeightingCase& c = GetParam();
  // For linear the term is ((m - c)/(m + c))², here (-2e-3/4e-3)² = 0.25. For log it is the size
  // of log10 m - log10 c, here log10 3 = 0.47712125. For log² it is that value squared,
  // 0.22764469.
  EXPECT_NEAR(WeightedCurveCost({1e-3}, {3e-3}, c.word), c.expected, 5e-9) << c.word;
  // Points measured as 0 or not a number are left out, whatever the weighting.
  EXPECT_NEAR(WeightedCurveCost({0.0, 1e-3, kNaN}, {5.0, 3e-3, 7.0}, c.word), c.expected, 5e-9);
  // Every point adds its term; the sum is not divided by the point count.
  EXPECT_NEAR(WeightedCurveCost({1e-3, 1e-3}, {3e-3, 3e-3}, c.word), 2 * c.expected, 1e-8);
}

// Only the exact spellings "linear", "log" and "log²" give a nonzero cost. A change of case,
// "log2" with a plain digit, or an empty word all give 0, so an unknown weighting adds nothing.
INSTANTIATE_TEST_SUITE_P(Weightings, CostTable,
                         ::testing::Values(WeightingCase{"linear", 0.25},
                                           WeightingCase{"log", 0.47712125},
                                           WeightingCase{"log²", 0.22764469},
                                           WeightingCase{"Log", 0.0}, WeightingCase{"LINEAR", 0.0},
                                           WeightingCase{"log2", 0.0}, WeightingCase{"", 0.0}));

// Only zero or NaN measured points are skipped, so a calculated 0 under log gives an infinite cost
// and a negative measured value under log² gives NaN.
TEST(WeightedCurveCost, LogarithmsOfNonPositiveValuesEnterTheSum) {
  EXPECT_TRUE(std::isinf(WeightedCurveCost({1e-3}, {0.0}, "log")));
  EXPECT_TRUE(std::isnan(WeightedCurveCost({-1e-3}, {1e-3}, "log²")));
  // A linear term with m + c = 0 divides by zero.
  EXPECT_TRUE(std::isnan(WeightedCurveCost({1e-3}, {-1e-3}, "linear")) ||
              std::isinf(WeightedCurveCost({1e-3}, {-1e-3}, "linear")));
}

// The calculated curve must be at least as long as the measured one, and extra calculated points
// are ignored. Two empty curves cost 0.
TEST(WeightedCurveCost, CalculatedShorterThanMeasuredIsARangeError) {
  EXPECT_THROW(WeightedCurveCost({1, 2, 3}, {1, 2}, "linear"), ERangeError);
  EXPECT_NO_THROW(WeightedCurveCost({1, 2}, {1, 2, 3}, "linear"));
  EXPECT_DOUBLE_EQ(WeightedCurveCost({}, {}, "log"), 0.0);
}

TEST(SumSquaredDifferences, EveryPointCountsZerosIncluded) {
  // (0-2)² + (1-1)² + (3-1)² = 8. The measured 0 still counts here, unlike in the weighted cost,
  // and the fourth calculated value 100 has no measured partner, so it is ignored.
  EXPECT_DOUBLE_EQ(SumSquaredDifferences({0.0, 1.0, 3.0}, {2.0, 1.0, 1.0, 100.0}), 8.0);
  EXPECT_THROW(SumSquaredDifferences({1, 2}, {1}), ERangeError);
}

// Measured curves of one point per channel, all 1e-3; the calculated value of
// each channel makes its linear term a different square (0.01, 0.04, ...).
double CalculatedFor(double q) { return 1e-3 * (1 - q) / (1 + q); }

TEST(DataSetCost, SumsTheChannelsOfTheMeasuredMode) {
  struct Row {
    const char* mode;
    double expected;
  };
  // R 0.01, Rup 0.04, Rdo 0.09, Ruu 0.16, Rdd 0.25, Rud 0.36, Rdu 0.49.
  const Row rows[] = {{"non polarised", 0.01},
                      {"polarised", 0.04 + 0.09},
                      {"with spin-flip", 0.16 + 0.25 + 0.36},
                      {"with SF high field", 0.16 + 0.25 + 0.36 + 0.49},
                      {"unknown", 0.0}};
  TDataReflectivity meas, calc;
  // Member pointers let one loop fill the seven channels, with channel k getting q = 0.1·(k+1) and
  // so a linear term of q².
  const Channel channels[] = {&TDataReflectivity::R,   &TDataReflectivity::Rup,
                              &TDataReflectivity::Rdo, &TDataReflectivity::Ruu,
                              &TDataReflectivity::Rdd, &TDataReflectivity::Rud,
                              &TDataReflectivity::Rdu};
  for (int k = 0; k < 7; ++k) {
    meas.*channels[k] = {1e-3};
    calc.*channels[k] = {CalculatedFor(0.1 * (k + 1))};
  }
  // The error bars never weight the cost.
  meas.DR = meas.DRup = meas.DRuu = {1e-9};
  // The weighting comes from the parameters.
  TExperimentalParameters p;
  p.Weighting = "linear";
  p.Polarisation = "non polarised";  // the mode comes from the measured curves
  for (const Row& r : rows) {
    // Only the measured Polarisation changes between rows, so the channel set is chosen by the
    // measured curves. The unknown mode sums no channel.
    meas.Polarisation = r.mode;
    EXPECT_NEAR(DataSetCost(meas, calc, p), r.expected, 1e-12) << r.mode;
  }
}

// ---- the crawling cost -------------------------------------------------------

// A magnetic film with an in-plane magnetisation at 60 degrees on a substrate.
TMultiLayer MagneticModel(double thickness) {
  // The film is layer 1. Layer 2 keeps its own Phi in the sin 2Phi reference, so the tests treat
  // it as the ambient. Only layers 0 and 1 get computed potentials.
  TMultiLayer m;
  m.LayerCount = 3;
  m.Resize(3);
  m.Thickness = {0, thickness, 0};
  m.Density = {5e28, 9e28, 0};
  m.B = {4.15e-15, 10.3e-15, 0};
  m.Magnetisation = {0, 0.6, 0.2};
  m.Theta = {kPi / 2, kPi / 2, kPi / 2};
  m.Phi = {0.3, 1.0, 0.7};
  m.Sigma = {0.5e-9, 0.6e-9, 0};
  for (int i = 0; i < 2; ++i) {
    m.PotentialRe[i] = kKn * m.Density[i] * m.B[i];
    m.PotentialUp[i] = m.PotentialRe[i] + kMuN * m.Magnetisation[i];
    m.PotentialDown[i] = m.PotentialRe[i] - kMuN * m.Magnetisation[i];
  }
  m.TotalInduction = {0.0, 0.6, 0.2};
  m.TotalInductionTheta = {kPi / 2, kPi / 2, kPi / 2};
  m.TotalInductionPhi = {0.3, 1.0, 0.7};
  return m;
}

// The crawling tests expect these settings. Log weighting sets which term the cost uses, and a
// normalisation of 0.9 scales every calculated curve.
TExperimentalParameters Settings(const char* mode) {
  TExperimentalParameters p;
  p.AbscissaUnits = "deg";
  p.Polarisation = mode;
  p.Particles = "neutrons";
  p.ConvolutionCalculation = "QzGaussian";
  p.DistributionMode = "gaussian";
  p.CentralLambda = 0.5e-9;
  p.NrPointsInDQz = 1;
  p.Weighting = "log";
  p.Normalisation = 0.9;
  p.FieldMagnitude = 0.01;
  p.FieldTheta = kPi / 2;
  p.FieldPhi = 0.2;
  return p;
}

// Twelve abscissae, 0.3 to 1.4 in steps of 0.1, are prepared with the given settings. This gives
// every curve the same grid before it is calculated.
TDataReflectivity Prepared(const TExperimentalParameters& p) {
  TDataReflectivity c;
  for (int i = 0; i < 12; ++i) c.Abscissa.push_back(0.3 + 0.1 * i);
  c.PrepareOnDataAbscissae(p);
  return c;
}

// The measured curves: the same film 2 nm thicker, at normalisation 1.
struct CrawlCase {
  // p is declared first, so it is built from Settings before the body uses it.
  TExperimentalParameters p;
  TMultiLayer model = MagneticModel(30e-9);
  // Scratch model that CrawlingCost may rewrite. Tests read it afterwards to check the reference
  // model it built.
  TMultiLayer work;
  TDataReflectivity meas, calc, wcurves;
  explicit CrawlCase(const char* mode) : p(Settings(mode)) {
    // All three curve sets start as copies of one prepared grid. Only meas is then calculated,
    // from a 32 nm film, so the 30 nm model differs from the data.
    meas = calc = wcurves = Prepared(p);
    TMultiLayer truth = MagneticModel(32e-9);
    CalculateReflectivity(p, truth, meas);
  }
  double Cost(int K) { return CrawlingCost(p, model, work, calc, wcurves, meas, K); }
  // Weighted cost of one channel, using the curves as CrawlingCost left them. Call it after Cost.
  double Wc(Channel c) { return WeightedCurveCost(meas.*c, calc.*c, p.Weighting); }
};

TEST(CrawlingCost, ChannelsByModeAndOption) {
  using D = TDataReflectivity;
  struct Row {
    const char* mode;
    int K;
    std::vector<Channel> channels;  // empty: the cost is 0
  };
  // For each mode and numeric option, the channels whose weighted costs must add up to the
  // crawling cost. Non polarised uses R whatever the option, and an option that a mode does not
  // use gives 0.
  const std::vector<Row> rows = {
      {"non polarised", 0, {&D::R}},
      {"non polarised", 2, {&D::R}},
      {"non polarised", 5, {&D::R}},
      {"polarised", 0, {&D::Rup, &D::Rdo}},
      {"polarised", 1, {}},
      {"polarised", 2, {}},
      {"polarised", 5, {}},
      {"polarised", 6, {}},
      {"with spin-flip", 0, {&D::Ruu, &D::Rdd, &D::Rud}},
      {"with spin-flip", 1, {&D::Ruu, &D::Rdd}},
      {"with spin-flip", 2, {&D::Rud}},
      {"with spin-flip", 3, {}},
      {"with SF high field", 0, {&D::Ruu, &D::Rdd, &D::Rud, &D::Rdu}},
      {"with SF high field", 1, {&D::Ruu, &D::Rdd}},
      {"with SF high field", 2, {&D::Rud, &D::Rdu}},
      {"with SF high field", 3, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.mode) + " K=" + std::to_string(r.K));
    CrawlCase c(r.mode);
    const double cost = c.Cost(r.K);
    double expected = 0.0;
    for (Channel ch : r.channels) expected += c.Wc(ch);
    EXPECT_DOUBLE_EQ(cost, expected);
    // A nonempty set must cost more than 0, so a row cannot pass with 0 = 0. The 2 nm thickness
    // gap guarantees the curves differ.
    if (!r.channels.empty()) {
      EXPECT_GT(cost, 0.0);
    }
  }
}

TEST(CrawlingCost, CalculatesTheModelScaledByTheNormalisation) {
  CrawlCase c("polarised");
  // The cost call is needed only for its side effect of filling c.calc.
  c.Cost(0);
  TDataReflectivity raw = Prepared(c.p);
  CalculateReflectivity(c.p, c.model, raw);
  ASSERT_EQ(raw.Rup.size(), c.calc.Rup.size());
  for (std::size_t i = 0; i < raw.Rup.size(); ++i)
    EXPECT_DOUBLE_EQ(c.calc.Rup[i], 0.9 * raw.Rup[i]);
}

TEST(CrawlingCost, UpPlusDownComparesTheMeasuredUpWithTheCalculatedMean) {
  CrawlCase c("polarised");
  const V measUp = c.meas.Rup;
  // measUp was copied before the call so the check can show that meas.Rup is left unchanged.
  const double cost = c.Cost(kFitUpPlusDown);
  ASSERT_EQ(c.calc.R.size(), c.calc.Rup.size());
  for (std::size_t i = 0; i < c.calc.R.size(); ++i)
    EXPECT_DOUBLE_EQ(c.calc.R[i], (c.calc.Rup[i] + c.calc.Rdo[i]) / 2);
  EXPECT_DOUBLE_EQ(cost, WeightedCurveCost(measUp, c.calc.R, "log"));
  EXPECT_EQ(c.meas.Rup, measUp);
}

TEST(CrawlingCost, SpinAsymmetryOverwritesOnlyR) {
  for (const char* mode : {"polarised", "with spin-flip", "with SF high field"}) {
    SCOPED_TRACE(mode);
    CrawlCase c(mode);
    const bool pol = std::string(mode) == "polarised";
    // Polarised data use Rup/Rdo, and both spin-flip modes use Ruu/Rdd.
    const Channel u = pol ? &TDataReflectivity::Rup : &TDataReflectivity::Ruu;
    const Channel d = pol ? &TDataReflectivity::Rdo : &TDataReflectivity::Rdd;
    const TDataReflectivity before = c.meas;
    const double cost = c.Cost(kFitSpinAsymmetry);
    double expected = 0.0;
    for (std::size_t i = 0; i < c.meas.Abscissa.size(); ++i) {
      // Asymmetry (u - d)/(u + d) per point. It is written into R of both the measured and
      // calculated sets, and the cost is a plain sum of squares with no weighting applied.
      const double a = ((c.meas.*u)[i] - (c.meas.*d)[i]) / ((c.meas.*u)[i] + (c.meas.*d)[i]);
      const double b = ((c.calc.*u)[i] - (c.calc.*d)[i]) / ((c.calc.*u)[i] + (c.calc.*d)[i]);
      EXPECT_DOUBLE_EQ(c.meas.R[i], a);
      EXPECT_DOUBLE_EQ(c.calc.R[i], b);
      expected += (a - b) * (a - b);
    }
    EXPECT_DOUBLE_EQ(cost, expected);
    // Only R changes: the up, down and spin-flip channels keep their values.
    EXPECT_EQ(c.meas.*u, before.*u);
    EXPECT_EQ(c.meas.*d, before.*d);
    EXPECT_EQ(c.meas.Rud, before.Rud);
  }
}

TEST(CrawlingCost, CosPhiAndSin2PhiAgainstTheInPlaneReference) {
  for (int K : {kFitCosPhi, kFitSin2Phi}) {
    SCOPED_TRACE(K);
    CrawlCase c("with spin-flip");
    // The cost writes the reference Phi values into c.work, calculates reference curves from them
    // and divides the measured and calculated curves by those.
    const double cost = c.Cost(K);
    // The reference: Phi 0 everywhere (cos PHI) or pi/2 below the ambient.
    TMultiLayer ref = c.model;
    if (K == kFitCosPhi) {
      ref.Phi = {0, 0, 0};
      EXPECT_EQ(c.work.Phi, ref.Phi);
    } else {
      // π/2 in layers 0 and 1, while the ambient keeps its 0.7.
      ref.Phi = {1.5707963267948966, 1.5707963267948966, 0.7};
      EXPECT_EQ(c.work.Phi, ref.Phi);  // the ambient keeps its Phi
    }
    TDataReflectivity w = Prepared(c.p);
    CalculateReflectivity(c.p, ref, w);
    // The reference curves get the same 0.9 normalisation as the model curves.
    w.ScaleCurves(0.9);
    double expected = 0.0;
    for (std::size_t i = 0; i < w.Ruu.size(); ++i) {
      // cos Phi divides the up-up minus down-down difference by the reference difference, and sin
      // 2Phi divides the spin-flip up-down curve by the reference one.
      const double a = K == kFitCosPhi ? (c.meas.Ruu[i] - c.meas.Rdd[i]) / (w.Ruu[i] - w.Rdd[i])
                                       : c.meas.Rud[i] / w.Rud[i];
      const double b = K == kFitCosPhi ? (c.calc.Ruu[i] - c.calc.Rdd[i]) / (w.Ruu[i] - w.Rdd[i])
                                       : c.calc.Rud[i] / w.Rud[i];
      EXPECT_DOUBLE_EQ(c.meas.R[i], a);
      EXPECT_DOUBLE_EQ(c.calc.R[i], b);
      expected += (a - b) * (a - b);
    }
    EXPECT_DOUBLE_EQ(cost, expected);
    EXPECT_EQ(c.model.Phi, MagneticModel(30e-9).Phi);  // the model itself is untouched
  }
}

TEST(CrawlingCost, HighFieldReferenceTurnsTheInductionInPlane) {
  const double H = 0.01, tH = kPi / 2, pH = 0.2;
  for (int K : {kFitCosPhi, kFitSin2Phi}) {
    SCOPED_TRACE(K);
    CrawlCase c("with SF high field");
    c.Cost(K);
    // cos Phi resets all three layers, while sin 2Phi leaves the ambient's induction as it was.
    const int layers = K == kFitCosPhi ? 3 : 2;
    for (int i = 0; i < layers; ++i) {
      const double M = c.model.Magnetisation[i];
      // The applied field plus the magnetisation along x (cos Phi) or y (sin 2Phi). For layer 1
      // under cos Phi, bx = 0.01·cos 0.2 + 0.6 ≈ 0.6098, by ≈ 0.00199 and bz ≈ 0, giving a total ≈
      // 0.6098.
      const double bx = H * std::sin(tH) * std::cos(pH) + (K == kFitCosPhi ? M : 0.0);
      const double by = H * std::sin(tH) * std::sin(pH) + (K == kFitSin2Phi ? M : 0.0);
      const double bz = H * std::cos(tH);
      const double total = std::sqrt(bx * bx + by * by + bz * bz);
      EXPECT_DOUBLE_EQ(c.work.TotalInduction[i], total);
      EXPECT_DOUBLE_EQ(c.work.TotalInductionTheta[i], std::acos(bz / total));
      EXPECT_DOUBLE_EQ(c.work.TotalInductionPhi[i], std::atan2(by, bx));
    }
    if (K == kFitSin2Phi) {
      EXPECT_DOUBLE_EQ(c.work.TotalInduction[2], 0.2);  // ambient kept
    }
    // In high field only the induction is rewritten. Phi and the potentials in work match the
    // model.
    EXPECT_EQ(c.work.Phi, c.model.Phi);
    EXPECT_EQ(c.work.PotentialUp, c.model.PotentialUp);
  }
}

TEST(CrawlingIterationCount, RoundsTheScaledCountHalvesToEven) {
  struct Row {
    int N, R;
    long long expected;
  };
  // The rows fit N·100/(100 - R) rounded half to even. For example, 1·100/40 = 2.5 gives 2, and
  // 3·100/40 = 7.5 gives 8. R must lie in 0..99.
  const Row rows[] = {{1000, 50, 2000}, {1000, 0, 1000}, {10, 99, 1000},
                      {1, 60, 2},       {3, 60, 8},      {0, 50, 0}};
  for (const Row& r : rows)
    EXPECT_EQ(CrawlingIterationCount(r.N, r.R), r.expected) << r.N << " " << r.R;
  EXPECT_THROW(CrawlingIterationCount(1000, 100), EModelError);
  EXPECT_THROW(CrawlingIterationCount(1000, -1), EModelError);
}

TEST(TryBothSteps, KeepsOnlyAStrictlyLowerCostMinusStepFirst) {
  struct Row {
    double cMinus, cPlus, expectedValue, expectedBest;
  };
  const double nan = kNaN;
  const Row rows[] = {
      {4.0, 1.0, 9.0, 4.0},   // the minus step wins even when the plus step is better
      {6.0, 3.0, 11.0, 3.0},  // the plus step
      {5.0, 5.0, 10.0, 5.0},  // equal costs are not kept
      {6.0, nan, 10.0, 5.0},  // a cost that is not a number never wins
      {nan, 4.0, 11.0, 4.0},
  };
  for (const Row& r : rows) {
    // Start at value 10 with best cost 5 and step 1. The minus step is tried at 9, then the plus
    // step at 11.
    double best = 5.0, value = 10.0;
    int calls = 0;
    // The first call returns the minus cost and the second the plus cost. The setter records the
    // value that is finally left in place.
    TryBothSteps(
        best, value, 1.0, [&] { return ++calls == 1 ? r.cMinus : r.cPlus; },
        [&](double v) { value = v; });
    EXPECT_EQ(calls, 2);  // both costs always computed
    // A step is kept only if its cost is strictly below best. A kept minus step takes precedence
    // over the plus step's cost. If neither step is kept, the value returns to 10.
    EXPECT_EQ(value, r.expectedValue);
    EXPECT_EQ(best, r.expectedBest);
  }
}

}  // namespace
