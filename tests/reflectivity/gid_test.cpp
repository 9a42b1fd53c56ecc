// Diffraction sums over pairs of film layers and the momentum transfer in the
// top film: closed forms of the lattice sums with plane waves, the spin
// channels, the term choices, and the refusals of layers outside the stack.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "model/ExperimentalParameters.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "reflectivity/CalculReflec.h"
#include "reflectivity/GIDSums.h"
#include "reflectivity/ScaledAmplitudes.h"

namespace {

using Cx = std::complex<double>;
using V = std::vector<double>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kC1 = 3.3199e-42;
constexpr double kC2 = 3.0121389198469834e41;

TMultiLayer Stack(const V& d, const V& vre, const V& vup, const V& vdown, const V& w,
                  const V& sigma) {
  TMultiLayer m;
  m.LayerCount = static_cast<uint32_t>(d.size());
  m.Resize(d.size());
  m.Thickness = d;
  m.PotentialRe = vre;
  m.PotentialUp = vup;
  m.PotentialDown = vdown;
  m.PotentialIm = w;
  m.Sigma = sigma;
  return m;
}

// A magnetic stack of three films: substrate, films 1 to 3, ambient.
TMultiLayer MagneticStack() {
  return Stack({0, 8e-9, 3.5e-9, 12e-9, 0}, {1.3e-26, 2.4e-26, 0.5e-26, 1.8e-26, 0},
               {1.3e-26, 3.4e-26, 0.5e-26, 2.6e-26, 0}, {1.3e-26, 1.4e-26, 0.5e-26, 1.0e-26, 0},
               {-1e-30, -4e-29, 0, -1e-29, 0}, {0.4e-9, 0.7e-9, 0.2e-9, 0.5e-9, 0});
}

TLayerWaves Waves(const TMultiLayer& m, const V& potential, double Qz) {
  TLayerWaves w;
  LayerAmplitudes(m.Thickness, potential, m.PotentialIm, Qz, m.Sigma, w.K, w.Y, w.X);
  return w;
}

// Plane waves of one wave vector k in every layer, amplitude x of the
// incident-direction wave and y of the reflected one.
TLayerWaves Plane(int n, Cx k, Cx x, Cx y) {
  return {TComplexVector(n, k), TComplexVector(n, y), TComplexVector(n, x)};
}

struct Sums {
  double uu = -1, dd = -1, du = -1, ud = -1;
};

Sums PairSums(const TMultiLayer& m, int L, int terms, double a, const TLayerWaves& inUp,
              const TLayerWaves& inDown, const TLayerWaves& outUp, const TLayerWaves& outDown) {
  const TExperimentalParameters p;
  Sums s;
  GIDLayerPairSums(L, terms, a, inUp, inDown, outUp, outDown, m, p, s.uu, s.dd, s.du, s.ud);
  return s;
}

// The lattice sum Fp of the pair (j, l) for one wave vector k on both sides.
Cx Fp(double k, double dj, double dl, double a) {
  const Cx i(0, 1);
  return (std::exp(i * (k * dl + k * dj)) - 1.0) / (i * (k * a + k * a));
}

TEST(GIDLayerPairSums, NoFilmGivesZeroInEveryChannel) {
  const TMultiLayer m = Stack({0, 0}, {2e-26, 0}, {2.5e-26, 0}, {1.5e-26, 0}, {-1e-29, 0}, {0, 0});
  for (double thetaIn : {0.05, 0.2, 0.6}) {
    for (double thetaOut : {0.1, 0.35}) {
      const double qin = 4 * kPi * std::sin(thetaIn * kPi / 180) / 0.5e-9;
      const double qout = 4 * kPi * std::sin(thetaOut * kPi / 180) / 0.5e-9;
      for (int terms : {0, 1, 2}) {
        for (int L : {0, 1}) {
          const Sums s = PairSums(m, L, terms, 0.578e-9, Waves(m, m.PotentialUp, qin),
                                  Waves(m, m.PotentialDown, qin), Waves(m, m.PotentialUp, qout),
                                  Waves(m, m.PotentialDown, qout));
          EXPECT_EQ(s.uu, 0.0);
          EXPECT_EQ(s.dd, 0.0);
          EXPECT_EQ(s.du, 0.0);
          EXPECT_EQ(s.ud, 0.0);
        }
      }
    }
  }
}

TEST(GIDLayerPairSums, LatticeSumsOfPlaneWavesOverEveryOrderedPair) {
  // Two films with plane waves of one real wave vector, T = 1 and R = 0 in the
  // diffracting layer: I = sum over (j, l) of |Fp(j, l)|^2 x 1e30, the mixed
  // pairs counted twice.
  const double k = 1.3e8, a = 0.4e-9, d1 = 12 * a, d2 = 7.5 * a;
  const TMultiLayer m = Stack({0, d1, d2, 0}, V(4, 0), V(4, 0), V(4, 0), V(4, 0), V(4, 0));
  const TLayerWaves w = Plane(4, k, 1.0, 0.0);
  const double expected = (std::norm(Fp(k, d1, d1, a)) + std::norm(Fp(k, d2, d2, a)) +
                           2 * std::norm(Fp(k, d1, d2, a))) *
                          1e30;
  const Sums t0 = PairSums(m, 2, 0, a, w, w, w, w);
  EXPECT_NEAR(t0.uu, expected, 1e-12 * expected);
  EXPECT_EQ(t0.uu, t0.dd);
  EXPECT_EQ(t0.uu, t0.du);
  EXPECT_EQ(t0.uu, t0.ud);
  // Equal incident and exit wave vectors of two films of different thickness
  // leave the difference sum of the mixed pairs without a denominator: the
  // choices that use it give no finite intensity, and no error.
  const Sums t2 = PairSums(m, 2, 2, a, w, w, w, w);
  EXPECT_FALSE(std::isfinite(t2.uu));
  // With one film: |Fp|^2 = 4 sin^2(k d) / (2 k a)^2; at k d = pi / 2 it is
  // 1 / (k a)^2.
  const double d = kPi / (2 * k);
  const TMultiLayer one = Stack({0, d, 0}, V(3, 0), V(3, 0), V(3, 0), V(3, 0), V(3, 0));
  const TLayerWaves w3 = Plane(3, k, 1.0, 0.0);
  const Sums s = PairSums(one, 1, 0, a, w3, w3, w3, w3);
  EXPECT_NEAR(s.uu, 1e30 / (k * a * k * a), 1e-10 * s.uu);
}

TEST(GIDLayerPairSums, EqualWavesInOneLayerGiveTheNumberOfPlanes) {
  // One film, the same plane wave in and out with a reflected part y: the
  // difference sums are 0 / 0 and take their limit d / a, so
  // S = Fp (1 + y^2) + 2 y exp(i k d) d / a.
  const double k = 1.3e8, a = 0.4e-9, d = 9 * a, y = 0.5;
  const TMultiLayer one = Stack({0, d, 0}, V(3, 0), V(3, 0), V(3, 0), V(3, 0), V(3, 0));
  const TLayerWaves w = Plane(3, k, 1.0, y);
  const Sums s = PairSums(one, 1, 2, a, w, w, w, w);
  const Cx S = Fp(k, d, d, a) * (1 + y * y) + 2 * y * std::exp(Cx(0, k * d)) * (d / a);
  EXPECT_TRUE(std::isfinite(s.uu));
  EXPECT_NEAR(s.uu, std::norm(S) * 1e30, 1e-12 * std::norm(S) * 1e30);
  EXPECT_EQ(LatticeSum(0.0, 0.0, d, a), Cx(9.0, 0.0));
  // A lattice parameter of 0 still gives no finite intensity.
  EXPECT_FALSE(std::isfinite(PairSums(one, 1, 2, 0.0, w, w, w, w).uu));
}

TEST(GIDLayerPairSums, ChannelsTakeTheIncidentStateFirst) {
  // Only the amplitudes of layer L differ between the states: with terms 0
  // each channel is |Tin Tout|^2 times the same lattice sums.
  const TMultiLayer m = Stack({0, 5e-9, 3e-9, 0}, V(4, 0), V(4, 0), V(4, 0), V(4, 0), V(4, 0));
  const Cx k = 1e8;
  TLayerWaves inUp = Plane(4, k, 1.0, 0.3), inDown = Plane(4, k, 1.0, 0.3);
  TLayerWaves outUp = Plane(4, k, 1.0, 0.3), outDown = Plane(4, k, 1.0, 0.3);
  inDown.X[1] = 2.0;
  outDown.X[1] = 3.0;
  const Sums s = PairSums(m, 1, 0, 0.5e-9, inUp, inDown, outUp, outDown);
  ASSERT_GT(s.uu, 0.0);
  EXPECT_NEAR(s.dd / s.uu, 36.0, 1e-12);
  EXPECT_NEAR(s.du / s.uu, 4.0, 1e-12);  // incident down, exit up
  EXPECT_NEAR(s.ud / s.uu, 9.0, 1e-12);  // incident up, exit down
}

TEST(GIDLayerPairSums, TermChoicesWithTheLayerAmplitudes) {
  const TMultiLayer m = MagneticStack();
  const double qin = 1.1e8, qout = 1.7e8, a = 0.578e-9;
  const TLayerWaves inUp = Waves(m, m.PotentialUp, qin), inDown = Waves(m, m.PotentialDown, qin);
  const TLayerWaves outUp = Waves(m, m.PotentialUp, qout),
                    outDown = Waves(m, m.PotentialDown, qout);

  // Without magnetisation the four channels agree.
  const TLayerWaves inRe = Waves(m, m.PotentialRe, qin), outRe = Waves(m, m.PotentialRe, qout);
  const Sums plain = PairSums(m, 2, 0, a, inRe, inRe, outRe, outRe);
  EXPECT_GT(plain.uu, 0.0);
  EXPECT_EQ(plain.uu, plain.dd);
  EXPECT_EQ(plain.uu, plain.du);
  EXPECT_EQ(plain.uu, plain.ud);

  // The substrate has no reflected wave: every term choice gives the TxT sum.
  const Sums t0 = PairSums(m, 0, 0, a, inUp, inDown, outUp, outDown);
  for (int terms : {1, 2}) {
    const Sums t = PairSums(m, 0, terms, a, inUp, inDown, outUp, outDown);
    EXPECT_NEAR(t.uu, t0.uu, 1e-12 * t0.uu);
    EXPECT_NEAR(t.dd, t0.dd, 1e-12 * t0.dd);
    EXPECT_NEAR(t.du, t0.du, 1e-12 * t0.du);
    EXPECT_NEAR(t.ud, t0.ud, 1e-12 * t0.ud);
  }
  // In a film the reflected waves enter and the choices differ; a choice
  // outside the three adds nothing.
  const Sums f0 = PairSums(m, 2, 0, a, inUp, inDown, outUp, outDown);
  const Sums f1 = PairSums(m, 2, 1, a, inUp, inDown, outUp, outDown);
  const Sums f2 = PairSums(m, 2, 2, a, inUp, inDown, outUp, outDown);
  EXPECT_NE(f0.uu, f1.uu);
  EXPECT_NE(f1.uu, f2.uu);
  EXPECT_NE(f0.uu, f0.dd);
  for (int terms : {-1, 3}) {
    const Sums s = PairSums(m, 2, terms, a, inUp, inDown, outUp, outDown);
    EXPECT_EQ(s.uu, 0.0);
    EXPECT_EQ(s.dd, 0.0);
    EXPECT_EQ(s.du, 0.0);
    EXPECT_EQ(s.ud, 0.0);
  }
}

TEST(GIDLayerPairSums, TermsOfOneFilmFromTheirProducts) {
  // One film (one pair j = l = 1) with complex wave vectors and amplitudes:
  // the written products TT, RR, TR and RT of the lattice sums and their
  // shifted forms, with the reflected amplitudes carried to the film's top.
  const double a = 0.45e-9, d = 6.3e-9;
  const TMultiLayer m = Stack({0, d, 0}, V(3, 0), V(3, 0), V(3, 0), V(3, 0), V(3, 0));
  const Cx kin(1.1e8, 2e6), kout(1.6e8, -3e6);
  const Cx tin(0.8, 0.3), rin(-0.2, 0.45), tout(1.1, -0.2), rout(0.35, 0.1);
  const TLayerWaves in = Plane(3, kin, tin, rin), out = Plane(3, kout, tout, rout);
  const Cx i(0, 1);
  const Cx P = kin * d, Q = kout * d, A = kin * a, B = kout * a;
  const Cx Fp = (std::exp(i * (Q + P)) - 1.0) / (i * (B + A));
  const Cx Fm = (std::exp(i * (Q - P)) - 1.0) / (i * (B - A));
  const Cx Gp = Fp * std::exp(-i * (Q + P));
  const Cx Gm = Fm * std::exp(-i * (Q - P));
  const Cx TT = tin * Fp * tout;
  const Cx RR = (rin * std::exp(i * P)) * Gp * (rout * std::exp(i * Q));
  const Cx TR = tin * Gm * (rout * std::exp(i * Q));
  const Cx RT = (rin * std::exp(i * P)) * Fm * tout;
  const double expected[3] = {std::norm(TT) * 1e30, std::norm(TT + (TR + RT)) * 1e30,
                              std::norm((TT + RR) + (TR + RT)) * 1e30};
  for (int terms = 0; terms < 3; ++terms) {
    const Sums s = PairSums(m, 1, terms, a, in, in, out, out);
    EXPECT_NEAR(s.uu, expected[terms], 1e-12 * expected[terms]) << terms;
    EXPECT_EQ(s.uu, s.dd);
    EXPECT_EQ(s.uu, s.du);
    EXPECT_EQ(s.uu, s.ud);
  }
  // The amplitudes are those of layer L, whatever the pair: in the substrate
  // (L = 0) only the amplitudes there count.
  TLayerWaves in0 = in, out0 = out;
  in0.X[0] = 2.0;
  in0.Y[0] = 0.0;
  out0.X[0] = 0.5;
  out0.Y[0] = 0.0;
  const Sums s0 = PairSums(m, 0, 2, a, in0, in0, out0, out0);
  EXPECT_NEAR(s0.uu, std::norm(2.0 * Fp * 0.5) * 1e30, 1e-12 * s0.uu);
}

TEST(GIDLayerPairSums, RefusesLayersOutsideTheStackAndShortWaves) {
  const TMultiLayer m = MagneticStack();
  const TLayerWaves w = Waves(m, m.PotentialRe, 1.2e8);
  TLayerWaves shortWave = w;
  shortWave.Y.pop_back();
  const TExperimentalParameters p;
  struct Case {
    int L;
    const TLayerWaves* exitDown;
  };
  for (const Case& c : {Case{-1, &w}, Case{5, &w}, Case{40, &w}, Case{2, &shortWave}}) {
    double a = 7, b = 7, e = 7, f = 7;
    EXPECT_ANY_THROW(GIDLayerPairSums(c.L, 2, 0.5e-9, w, w, w, *c.exitDown, m, p, a, b, e, f));
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(e, 7);
    EXPECT_EQ(f, 7);
  }
  double a = 0, b = 0, e = 0, f = 0;
  try {
    GIDLayerPairSums(-1, 2, 0.5e-9, w, w, w, w, m, p, a, b, e, f);
    FAIL();
  } catch (const ERangeError& err) {
    EXPECT_NE(std::string(err.what()).find("-1"), std::string::npos);
    EXPECT_NE(std::string(err.what()).find("0 to 4"), std::string::npos);
  }
  EXPECT_THROW(GIDLayerPairSums(2, 2, 0.5e-9, w, w, w, shortWave, m, p, a, b, e, f), EModelError);
  // The last valid index is the ambient.
  EXPECT_NO_THROW(GIDLayerPairSums(4, 2, 0.5e-9, w, w, w, w, m, p, a, b, e, f));
}

// A pair term whose amplitudes carry large scales: a term of 0 stays 0 (not
// 0 x inf), and a mantissa below 1 under a scale whose square alone leaves
// the range gives the product, m^2 exp(2 s) 1e30, where it lies in range.
TEST(GIDPairIntensity, ScaledTermsMeetNoZeroTimesInfinity) {
  auto factor = [](std::complex<double> m, double scale) {
    return GIDFactor(TScaledAmplitude{m, scale});
  };
  const std::complex<double> P(0.3, 0.0), Q(0.2, 0.0), A(0.01, 0.0), B(0.02, 0.0);
  const TGIDFactor zero = factor(0.0, 0.0);
  // Tin exp(200), Tout 0 exp(200): the term TT is 0.
  EXPECT_EQ(GIDPairIntensity(kGIDTermsTT, factor(1.0, 200.0), zero, factor(0.0, 200.0), zero, P, Q,
                             A, B, 1e-9, 1e-10),
            0.0);
  // Tin 1e-200 exp(360) and Tout 1 exp(-150.5): |S| = 1e-200 e^209.5 |Fp|.
  const double v = GIDPairIntensity(kGIDTermsTT, factor(1e-200, 360.0), zero, factor(1.0, -150.5),
                                    zero, P, Q, A, B, 1e-9, 1e-10);
  const long double fp = std::abs(LatticeSum(Q + P, B + A, 1e-9, 1e-10));
  const long double expected = std::pow(1e-200L * std::exp(209.5L) * fp, 2.0L) * 1e30L;
  ASSERT_TRUE(std::isfinite(v));
  EXPECT_NEAR(v / static_cast<double>(expected), 1.0, 1e-12);
}

TEST(GIDAmplitude, SumsTheWaveVectorsOfTheTopFilm) {
  const TMultiLayer m = MagneticStack();
  const double qin = 1.2e8, qout = 0.9e8;
  const auto k = [&](double v, double w, double q) {
    return -std::sqrt(kC2 * Cx(kC1 * (q / 2) * (q / 2) - v, 0.0 - w));
  };
  const double w3 = m.PotentialIm[3];
  const Cx kin = k(m.PotentialRe[3], w3, qin);
  struct Case {
    const char* channel;
    double vout;
  };
  for (const Case& c : {Case{"np", m.PotentialRe[3]}, Case{"up", m.PotentialUp[3]},
                        Case{"do", m.PotentialDown[3]}}) {
    const Cx q = GIDAmplitude(c.channel, m, qin, qout);
    const Cx expected = kin + k(c.vout, w3, qout);
    EXPECT_NEAR(std::abs(q - expected), 0.0, 1e-9 * std::abs(expected)) << c.channel;
  }
  EXPECT_NE(GIDAmplitude("up", m, qin, qout), GIDAmplitude("do", m, qin, qout));
  EXPECT_EQ(GIDAmplitude("UP", m, qin, qout), Cx(0.0));
  EXPECT_EQ(GIDAmplitude("sf", m, qin, qout), Cx(0.0));
}

TEST(GIDAmplitude, StackOfOneLayerIsRefused) {
  const TMultiLayer one = Stack({0}, {0}, {0}, {0}, {0}, {0});
  EXPECT_THROW(GIDAmplitude("np", one, 1e8, 1e8), ERangeError);
  EXPECT_THROW(GIDAmplitude("np", TMultiLayer(), 1e8, 1e8), ERangeError);
  // A substrate under the ambient: the "top film" is the substrate.
  const TMultiLayer bare = Stack({0, 0}, {2e-26, 0}, {2e-26, 0}, {2e-26, 0}, {0, 0}, {0, 0});
  const double q = 1e8;
  const Cx k0 = -std::sqrt(kC2 * Cx(kC1 * (q / 2) * (q / 2) - 2e-26, 0.0));
  EXPECT_NEAR(std::abs(GIDAmplitude("np", bare, q, q) - 2.0 * k0), 0.0, 1e-9 * std::abs(k0));
}

}  // namespace
