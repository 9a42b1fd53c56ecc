// The error function through the incomplete gamma function, and the sampled
// depth profile of a layer stack: sample count and heights, the step and
// smoothed densities, the spin densities of a magnetic layer, thin layers and
// repeated blocks.
#include "model/DepthProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "model/ExperimentalParameters.h"
#include "model/MultiLayer.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kOneTesla = 23.123558447154874;

// One layer: thickness in nm, density in 1e28 m-3, b in fm, M in T, sigma in nm.
struct L {
  double nm = 0, rho = 0, b = 0, tesla = 0, sigma = 0, phiDeg = 0, f = 0;
};

TMultiLayer Stack(const std::vector<L>& layers) {
  TMultiLayer m;
  m.LayerCount = static_cast<uint32_t>(layers.size());
  m.Resize(layers.size());
  for (std::size_t i = 0; i < layers.size(); ++i) {
    m.Thickness[i] = layers[i].nm * 1e-9;
    m.Density[i] = layers[i].rho * 1e28;
    m.B[i] = layers[i].b * 1e-15;
    m.F[i] = layers[i].f;
    m.Magnetisation[i] = layers[i].tesla;
    m.Sigma[i] = layers[i].sigma * 1e-9;
    m.Phi[i] = layers[i].phiDeg * 3.14159265358979323846 / 180.0;
  }
  return m;
}

TExperimentalParameters Params(const char* particles, const char* mode) {
  TExperimentalParameters p;
  p.Particles = particles;
  p.Polarisation = mode;
  return p;
}

int Count(const std::vector<double>& v, double value) {
  int n = 0;
  for (double x : v) n += std::fabs(x - value) < 1e-9 ? 1 : 0;
  return n;
}

TEST(ErrorFunction, AgreesWithTheLibraryAndIsOdd) {
  for (double x : {0.0, 0.5, -0.5, 1.0, -1.0, 3.0, 0.05, 2.0, -4.0, 7.0}) {
    EXPECT_NEAR(Erf(x), std::erf(x), 1e-14) << x;
    EXPECT_EQ(Erf(-x), -Erf(x)) << x;
  }
  EXPECT_EQ(Erf(0.0), 0.0);
  // The smoothed step of 1 nm roughness 10 Angstrom above the interface.
  EXPECT_NEAR(Erf(10.0 / 10.01), 0.8424, 1e-3);
}

TEST(ErrorFunction, IncompleteGammaEdgesAndBoundedLoops) {
  struct Case {
    double x, a, expected;
  };
  const Case cases[] = {{0.0, 0.5, 0.0},
                        {0.0, 3.0, 0.0},
                        {-1.0, 0.5, 0.0},
                        {2.0, 0.0, 0.0},
                        {2.0, -1.0, 0.0},
                        {1.0, 1.0, 1.0 - std::exp(-1.0)},
                        {5.0, 1.0, 1.0 - std::exp(-5.0)}};
  for (const Case& c : cases) EXPECT_NEAR(GammaP(c.x, c.a), c.expected, 1e-15) << c.x << " " << c.a;
  // A NaN never converges: the loops end and give NaN instead of running on.
  EXPECT_TRUE(std::isnan(GammaContinuedFraction(kNaN, 0.5)));
  EXPECT_TRUE(std::isnan(GammaSeries(kNaN, 0.5)));
  EXPECT_TRUE(std::isnan(Erf(kNaN)));
  EXPECT_EQ(Erf(30.0), 1.0);
  EXPECT_EQ(Erf(-30.0), -1.0);
}

TEST(DepthProfile, TenNanometresBetweenBareMediaGive198Samples) {
  const TMultiLayer m = Stack({{0, 2, 4}, {10, 5, 6, 0, 0.5}, {0, 0, 0}});
  const TDepthProfile d = SampleDepthProfile(m, Params("neutrons", "non polarised"));
  ASSERT_EQ(d.X.size(), 198u);
  EXPECT_FALSE(d.Polarised);
  EXPECT_TRUE(d.UP.empty());
  EXPECT_NEAR(d.X.front(), -5.0, 1e-12);
  EXPECT_NEAR(d.X.back(), 14.7, 1e-12);
  for (std::size_t i = 1; i < d.X.size(); ++i) EXPECT_NEAR(d.X[i] - d.X[i - 1], 0.1, 1e-12);
  // Steps: 50 substrate samples (2 x 4 = 8), 100 film samples (30), 48 of the top.
  EXPECT_EQ(Count(d.NP, 8.0), 50);
  EXPECT_EQ(Count(d.NP, 30.0), 100);
  EXPECT_EQ(Count(d.NP, 0.0), 48);
  // The first film sample sits on the interface: the mean of both steps.
  EXPECT_NEAR(d.NPerf[50], 19.0, 1e-9);
  // Far from every interface the smoothed value is the step.
  EXPECT_NEAR(d.NPerf[0], 8.0, 1e-9);
  EXPECT_NEAR(d.NPerf[100], 30.0, 1e-9);
}

TEST(DepthProfile, OneTeslaSplitsTheSpinDensities) {
  const TMultiLayer m = Stack({{0, 2, 4}, {10, 5, 6, 1.0, 0.3, 30}, {0, 0, 0}});
  for (const char* mode : {"polarised", "with spin-flip"}) {
    const TDepthProfile d = SampleDepthProfile(m, Params("neutrons", mode));
    ASSERT_TRUE(d.Polarised) << mode;
    ASSERT_EQ(d.UP.size(), d.X.size());
    const std::size_t film = 100;  // a sample inside the film
    EXPECT_NEAR(d.UP[film] - d.DO[film], 2 * kOneTesla, 1e-11) << mode;
    EXPECT_NEAR(d.UP[film], 30.0 + kOneTesla, 1e-11);
    EXPECT_NEAR(d.M[film], kOneTesla, 1e-11);
    EXPECT_NEAR(d.Phi[film], 30.0, 1e-12);
    EXPECT_EQ(d.Phi[0], 0.0);
    EXPECT_NEAR(d.UPerf[film], d.UP[film], 1e-9);
  }
  // High field, and particles other than neutrons in a polarised mode: the
  // plain profiles only.
  EXPECT_FALSE(SampleDepthProfile(m, Params("neutrons", "with SF high field")).Polarised);
  const TDepthProfile x = SampleDepthProfile(m, Params("xrays", "polarised"));
  EXPECT_FALSE(x.Polarised);
  EXPECT_TRUE(x.UP.empty());
}

TEST(DepthProfile, XraysUseElectronDensities) {
  const TMultiLayer m = Stack({{0, 2, 0, 0, 0, 0, 14}, {10, 5, 0, 0, 0, 0, 26}, {0, 0}});
  const TDepthProfile d = SampleDepthProfile(m, Params("xrays", "non polarised"));
  ASSERT_EQ(d.X.size(), 198u);
  EXPECT_DOUBLE_EQ(d.NP[0], 2e28 * 14);
  EXPECT_DOUBLE_EQ(d.NP[100], 5e28 * 26);
}

TEST(DepthProfile, ThinLayersAndTheirNeighbours) {
  // 0.3 nm gets 3 samples; 0.04 nm none, but its density enters the first
  // smoothed sample of the layer above it.
  const TMultiLayer a = Stack({{0, 1, 1}, {10, 2, 1}, {0.3, 3, 1}, {10, 4, 1}, {0, 0, 0}});
  const TDepthProfile da = SampleDepthProfile(a, Params("neutrons", "non polarised"));
  EXPECT_EQ(Count(da.NP, 3.0), 3);
  const TMultiLayer b = Stack({{0, 1, 1}, {10, 2, 1}, {0.04, 3, 1}, {10, 4, 1}, {0, 0, 0}});
  const TDepthProfile db = SampleDepthProfile(b, Params("neutrons", "non polarised"));
  EXPECT_EQ(Count(db.NP, 3.0), 0);
  std::size_t first = 0;
  while (std::fabs(db.NP[first] - 4.0) > 1e-9) ++first;
  EXPECT_NEAR(db.NPerf[first], (3.0 + 4.0) / 2.0, 1e-9);
}

TEST(DepthProfile, TooFewLayersOrSamplesGiveNone) {
  EXPECT_TRUE(SampleDepthProfile(Stack({{5, 1, 1}}), Params("neutrons", "polarised")).X.empty());
  EXPECT_TRUE(SampleDepthProfile(Stack({}), Params("neutrons", "polarised")).X.empty());
  // Two bare media: no thickness, no sample.
  const TDepthProfile d =
      SampleDepthProfile(Stack({{0, 1, 1}, {0, 0, 0}}), Params("neutrons", "polarised"));
  EXPECT_TRUE(d.X.empty());
  EXPECT_TRUE(d.M.empty());
}

TEST(DepthProfile, ARepeatedBlockIsShownExpanded) {
  TMultiLayer m = Stack({{0, 1, 1}, {2, 2, 1}, {0, 0, 0}});
  // The expanded stack as the table read leaves it for three repetitions.
  m.RepetitionActive = true;
  const std::vector<double> nm = {0, 2, 2, 2, 0};
  m.Expanded.Resize(nm.size());
  for (std::size_t i = 0; i < nm.size(); ++i) {
    m.Expanded.Thickness[i] = nm[i] * 1e-9;
    m.Expanded.Density[i] = (i == 0 ? 1 : i == 4 ? 0 : 2) * 1e28;
    m.Expanded.B[i] = 1e-15;
  }
  const TDepthProfile d = SampleDepthProfile(m, Params("neutrons", "non polarised"));
  EXPECT_EQ(Count(d.NP, 2.0), 60);
}

}  // namespace
