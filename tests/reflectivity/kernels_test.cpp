// The specular kernels against closed forms: Fresnel reflection of a bare
// substrate, roughness, single layers, spin rotation at a magnetic substrate,
// and the consistency of the kernels and amplitude routines with each other.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "reflectivity/CalculReflec.h"
#include "reflectivity/KernelBlocks.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// kC2 is the reciprocal of kC1 (their product is 1 to the digits given), so kC2 * (kC1 * q * q -
// V) in the wave vectors below reduces to q * q - V / kC1.
constexpr double kC1 = 3.3199e-42;
constexpr double kC2 = 3.0121389198469834e41;
constexpr double kV0 = 1e-26;
// Qz at which kC1 * (Qz / 2)^2 equals kV0, the substrate's critical edge: 2 * sqrt(1e-26 /
// 3.3199e-42) is about 1.098e8. Below it the substrate's wave vector is imaginary and a
// non-absorbing substrate reflects totally.
const double kQc = 2 * std::sqrt(kV0 / kC1);

using V = std::vector<double>;

// A magnetic stack on a substrate: layer potentials of both spin states.
struct Stack {
  // Entry 0 is the substrate and the last entry is the ambient; the tests rely on that order. w
  // enters the wave vectors with its sign flipped, so a negative w absorbs. b, btheta and bphi are
  // filled only by the many-layer test.
  V d, vup, vdown, w, sigma, phi, b, btheta, bphi;
};

// Five entries: substrate, three films and a vacuum ambient with zero potential and thickness.
// Layer 2 is neither magnetic (vup equals vdown) nor absorbing, and phi differs from layer to
// layer, so the spin-flip kernels see non-collinear layers.
Stack FilmStack() {
  Stack s;
  s.d = {0, 12e-9, 7e-9, 20e-9, 0};
  s.vup = {1.2e-26, 3.1e-26, 0.4e-26, 2.2e-26, 0};
  s.vdown = {1.2e-26, 1.1e-26, 0.4e-26, 0.9e-26, 0};
  s.w = {-1e-30, -5e-29, 0, -2e-29, 0};
  s.sigma = {0.5e-9, 0.8e-9, 0.3e-9, 0.6e-9, 0.0};
  s.phi = {0, 0.3, 1.1, 2.0, 0.5};
  return s;
}

V QzRange(double from, double to, int n) {
  V q(n);
  for (int i = 0; i < n; ++i) q[i] = from + (to - from) * i / (n - 1);
  return q;
}

TEST(NonPolarised, BareSubstrateFollowsFresnel) {
  const V d = {0, 0}, v = {kV0, 0}, w = {0, 0}, sigma = {0, 0};
  V R, T;
  // 0.3 and 0.9 of the critical Qz lie below the edge and give R = 1. At 2 * kQc the substrate's
  // wave vector is sqrt(3)/2 of the ambient's, so r = (1 - 0.866) / (1 + 0.866) = 0.0718 and R =
  // 0.0051548. T is |t|^2 with t = 2 / 1.866, so 1.1487.
  ReflectivityNonPolarised({0.3 * kQc, 0.9 * kQc, 2 * kQc}, d, v, w, sigma, R, T);
  EXPECT_NEAR(R[0], 1.0, 1e-14);
  EXPECT_NEAR(R[1], 1.0, 1e-14);
  EXPECT_NEAR(R[2], 0.00515478, 5e-9);
  EXPECT_NEAR(T[2], 1.148748, 5e-7);
  // Nevot-Croce roughness of 1 nm on the substrate's surface.
  ReflectivityNonPolarised({2 * kQc}, d, v, w, {1e-9, 0}, R, T);
  // The factor exp(-4 k1 k0 sigma^2), with k1 about 1.098e8, k0 about 0.951e8 and sigma = 1e-9, is
  // 0.9591, which takes R from 0.00515478 to 0.00494406.
  EXPECT_NEAR(R[0], 0.00494406, 5e-9);
  // A roughness given to the ambient changes nothing.
  V R2, T2;
  ReflectivityNonPolarised({2 * kQc}, d, v, w, {1e-9, 5e-9}, R2, T2);
  // Exact equality: the ambient's sigma must not enter the arithmetic at all.
  EXPECT_EQ(R2, R);
}

TEST(NonPolarised, SingleLayerAndSignOfQz) {
  V R, T;
  // With a single entry there is no interface, so whatever the potentials, R is exactly 0 and T
  // exactly 1 at every Qz.
  ReflectivityNonPolarised({1e8, 3e8}, {5e-9}, {2e-26}, {-1e-29}, {1e-9}, R, T);
  EXPECT_EQ(R, (V{0, 0}));
  EXPECT_EQ(T, (V{1, 1}));
  TComplexVector r, t;
  // The amplitude routine's result for the same one-entry stack is r = 1 and t = 2.
  ReflectionAmplitudes({1e8}, {5e-9}, {2e-26}, {0}, {0}, r, t);
  EXPECT_NEAR(std::abs(r[0] - 1.0), 0, 1e-15);
  EXPECT_NEAR(std::abs(t[0] - 2.0), 0, 1e-15);

  const Stack s = FilmStack();
  const V q = QzRange(2e7, 1.5e9, 37);
  V qneg(q.size());
  for (std::size_t i = 0; i < q.size(); ++i) qneg[i] = -q[i];
  V Rn, Tn;
  ReflectivityNonPolarised(q, s.d, s.vup, s.w, s.sigma, R, T);
  ReflectivityNonPolarised(qneg, s.d, s.vup, s.w, s.sigma, Rn, Tn);
  // R and T are even in Qz: negating every point must reproduce them bit for bit.
  EXPECT_EQ(R, Rn);
  EXPECT_EQ(T, Tn);
}

TEST(NonPolarised, SubstrateThicknessAttenuatesOnlyT) {
  const V v = {kV0, 0}, w = {-1e-29, 0}, sigma = {0, 0};
  V R1, T1, R2, T2;
  // Only the substrate's thickness differs between the two calls, and it changes T alone, through
  // the absorption over that depth.
  ReflectivityNonPolarised({3 * kQc}, {0, 0}, v, w, sigma, R1, T1);
  ReflectivityNonPolarised({3 * kQc}, {1e-6, 0}, v, w, sigma, R2, T2);
  EXPECT_NEAR(R1[0], R2[0], 1e-14 * R1[0]);
  const double q = 1.5 * kQc;
  // std::sqrt returns the root with a non-negative imaginary part here (the imaginary argument,
  // -w[0], is positive). Negating it gives Im k0 < 0, so exp(2 * Im k0 * 1e-6) is below 1 and
  // attenuates T.
  const std::complex<double> k0 = -std::sqrt(kC2 * std::complex<double>(kC1 * q * q - kV0, 1e-29));
  EXPECT_NEAR(T2[0] / T1[0], std::exp(2 * k0.imag() * 1e-6), 1e-12);
}

TEST(NonPolarised, NoLayersGiveNaNAndMismatchedVectorsRaise) {
  V R, T;
  // An empty stack still sizes the outputs to the Qz points and fills them with NaN.
  ReflectivityNonPolarised({1e8, 2e8}, {}, {}, {}, {}, R, T);
  ASSERT_EQ(R.size(), 2u);
  EXPECT_TRUE(std::isnan(R[1]) && std::isnan(T[0]));
  R = {7};
  // v has one entry where the others have two: the call throws EModelError and leaves R untouched,
  // so the sizes are checked before any output is written.
  EXPECT_THROW(ReflectivityNonPolarised({1e8}, {0, 0}, {1e-26}, {0, 0}, {0, 0}, R, T), EModelError);
  EXPECT_EQ(R, (V{7}));
}

TEST(NonPolarised, AmplitudesAgreeAboveTheCriticalEdges) {
  Stack s = FilmStack();
  s.w.assign(5, 0.0);
  s.sigma.assign(5, 0.0);
  // The largest potential, 3.1e-26, has its edge at 2 * sqrt(3.1e-26 / kC1), about 1.93e8, so
  // every point lies above all edges.
  const V q = {4e8, 7e8, 1.2e9};
  V R, T;
  TComplexVector r, t;
  ReflectivityNonPolarised(q, s.d, s.vup, s.w, s.sigma, R, T);
  ReflectionAmplitudes(q, s.d, s.vup, s.w, s.sigma, r, t);
  // Without absorption or roughness, |r|^2 from the amplitudes must equal R to 1e-12 relative.
  for (std::size_t i = 0; i < q.size(); ++i) EXPECT_NEAR(std::norm(r[i]), R[i], 1e-12 * R[i]);
}

// The vector paths this processor runs (the scalar path is the reference).
std::vector<kernels::KernelPath> VectorPaths() {
  // The Scalar path is never in this list, because it is the reference the vector paths are
  // compared with.
  std::vector<kernels::KernelPath> paths;
  for (kernels::KernelPath p : {kernels::KernelPath::Avx2, kernels::KernelPath::Avx512}) {
    // This relies on the KernelPath enumerators being ordered by width, so that every path up to
    // WidestKernelPath() can run on this processor.
    if (p <= kernels::WidestKernelPath()) paths.push_back(p);
  }
  return paths;
}

// Runs f on the given path and restores the previous one.
template <class F>
void OnPath(kernels::KernelPath path, F f) {
  // UseKernelPath returns the path it replaces. The path is global and shared by all tests, so it
  // is put back after f; f must not leave by an exception, or the switch would leak into later
  // tests.
  const kernels::KernelPath before = kernels::UseKernelPath(path);
  f();
  kernels::UseKernelPath(before);
}

TEST(NonPolarised, VectorAndScalarPathsAgree) {
  const Stack s = FilmStack();
  // Negative Qz, evanescent points below the critical edges, absorbing layers.
  const V q = QzRange(-3e8, 2e9, 103);
  V Rs, Ts;
  OnPath(kernels::KernelPath::Scalar,
         [&] { ReflectivityNonPolarised(q, s.d, s.vup, s.w, s.sigma, Rs, Ts); });
  for (kernels::KernelPath path : VectorPaths()) {
    V Rv, Tv;
    OnPath(path, [&] {
      ReflectivityNonPolarised(q, s.d, s.vup, s.w, s.sigma, Rv, Tv);
      for (std::size_t i = 0; i < q.size(); ++i) {
        // Relative tolerance only; the streamed path number and index identify the failing point.
        EXPECT_NEAR(Rv[i], Rs[i], 1e-12 * Rs[i]) << static_cast<int>(path) << " " << i;
        EXPECT_NEAR(Tv[i], Ts[i], 1e-12 * Ts[i]) << static_cast<int>(path) << " " << i;
      }
      // A point gives the same result alone as in a group of four or eight.
      V R1, T1;
      // q[6], about -1.65e8, run alone fills one lane of a register. Exact equality demands that a
      // partly filled group computes the lane exactly as a full one does.
      ReflectivityNonPolarised({q[6]}, s.d, s.vup, s.w, s.sigma, R1, T1);
      EXPECT_EQ(R1[0], Rv[6]);
      // Qz = 0 over a vacuum ambient divides by zero on every path.
      ReflectivityNonPolarised({0.0, 1e8}, s.d, s.vup, s.w, s.sigma, Rv, Tv);
      EXPECT_TRUE(std::isnan(Rv[0]));
      EXPECT_TRUE(std::isfinite(Rv[1]));
    });
  }
}

// A point exactly at the critical edge of a non-absorbing layer (its wave
// vector there is 0) and a layer of huge potential: registers holding such
// lanes take the exact square roots and divisions beside the refined
// estimates the eight-lane path uses elsewhere, and every path gives what
// the scalar one gives, NaN where it gives NaN.
TEST(Kernels, ZeroAndHugeWaveVectorsAgreeOnEveryPath) {
  const double qEdge = 6e8;
  // The same expression the kernel uses, kC1 * (Qz / 2)^2, so at qEdge = 6e8 layer 1's wave vector
  // is exactly sqrt(0), not merely small.
  const double vEdge = modelconst::kC1 * ((qEdge * 0.5) * (qEdge * 0.5));
  Stack s = FilmStack();
  s.vup[1] = vEdge;
  s.vdown[1] = vEdge;
  // Without absorption the argument of the square root has no imaginary part, and the wave vector
  // stays exactly zero.
  s.w[1] = 0.0;
  V q = QzRange(2e8, 1e9, 19);
  // q[5] (otherwise about 4.22e8 on this grid) is replaced so that the edge point lands inside a
  // vector group.
  q[5] = qEdge;
  Stack huge = FilmStack();
  huge.vup[1] = huge.vdown[1] = 1e250;
  auto run = [&](const Stack& st, std::vector<V>& o) {
    // Ten columns: R and T of the non-polarised kernel, then the spin-flip outputs in the order
    // Ruu, Rdd, Rud, Rdu, Tuu, Tdd, Tud, Tdu.
    o.assign(10, V());
    ReflectivityNonPolarised(q, st.d, st.vup, st.w, st.sigma, o[0], o[1]);
    ReflectivitySpinFlip(q, st.d, st.vup, st.vdown, st.w, st.phi, o[2], o[3], o[4], o[5], o[6],
                         o[7], o[8], o[9]);
  };
  for (const Stack* st : {&s, &huge}) {
    std::vector<V> sca;
    OnPath(kernels::KernelPath::Scalar, [&] { run(*st, sca); });
    for (kernels::KernelPath path : VectorPaths()) {
      std::vector<V> vec;
      OnPath(path, [&] { run(*st, vec); });
      for (int c = 0; c < 10; ++c) {
        for (std::size_t i = 0; i < q.size(); ++i) {
          if (std::isnan(sca[c][i])) {
            EXPECT_TRUE(std::isnan(vec[c][i])) << static_cast<int>(path) << " " << c << " " << i;
          } else {
            // The 1e-300 floor lets results that are exactly zero on the scalar path compare
            // without a zero tolerance.
            EXPECT_NEAR(vec[c][i], sca[c][i], 1e-12 * std::fabs(sca[c][i]) + 1e-300)
                << static_cast<int>(path) << " " << c << " " << i;
          }
        }
      }
    }
  }
}

// 200 rough, absorbing layers: the vector paths' exponentials and sines
// (SLEEF's) keep the scalar path's results over a long recursion too: to
// 1e-12 in the non-polarised and high-field kernels, to 1e-10 in the in-plane
// spin-flip kernel, whose deep minima (flips near 1e-8) amplify the last digits.
TEST(Kernels, VectorAndScalarPathsAgreeOnManyLayers) {
  const int N = 200;
  Stack s;
  for (int j = 0; j < N; ++j) {
    // j = 0 is the substrate and j = N - 1 the ambient. Neither has thickness or magnetism, and
    // the ambient has no potential, absorption, roughness or induction.
    const bool top = j == N - 1, odd = j % 2 == 1;
    s.d.push_back(j == 0 || top ? 0.0 : (odd ? 4e-9 : 2.5e-9));
    const double v = top ? 0.0 : (j == 0 ? 0.86e-26 : (odd ? 3.2e-26 : 1.1e-26));
    const double mag = top || j == 0 ? 0.0 : (odd ? 0.8e-26 : 0.1e-26);
    // vup and vdown split around v by plus and minus mag, so the odd and even films differ in both
    // mean potential and splitting.
    s.vup.push_back(v + mag);
    s.vdown.push_back(v - mag);
    s.w.push_back(top ? 0.0 : -1e-30 * (1 + j % 3));
    s.sigma.push_back(top ? 0.0 : 0.3e-9 + 0.05e-9 * (j % 4));
    s.phi.push_back(0.1 * j);
    s.b.push_back(top ? 0.0 : 0.5 + 0.1 * (j % 5));
    // Inductions tilted a little out of plane (theta near pi / 2), with phi and bphi turning by
    // 0.1 per layer, so neighbouring layers always mix the spin states.
    s.btheta.push_back(kPi / 2 - 0.05 * (j % 3));
    s.bphi.push_back(0.1 * j);
  }
  const V q = QzRange(5e7, 2e9, 97);
  V angles(q.size());
  // Angles tied to Qz through sin(angle) = Qz * 0.5e-9 / (4 pi); at Qz = 2e9 this gives
  // asin(0.0796), about 0.0797.
  for (std::size_t i = 0; i < q.size(); ++i) angles[i] = std::asin(q[i] * 0.5e-9 / (4 * kPi));
  auto run = [&](std::vector<V>& o) {
    o.assign(14, V());
    ReflectivityNonPolarised(q, s.d, s.vup, s.w, s.sigma, o[0], o[1]);
    ReflectivitySpinFlip(q, s.d, s.vup, s.vdown, s.w, s.phi, o[2], o[3], o[4], o[5], o[6], o[7],
                         o[8], o[9]);
    ReflectivitySpinFlipHighField(angles, q, s.d, s.vup, s.vdown, s.w, s.sigma, s.b, s.btheta,
                                  s.bphi, o[10], o[11], o[12], o[13]);
  };
  std::vector<V> sca;
  OnPath(kernels::KernelPath::Scalar, [&] { run(sca); });
  for (kernels::KernelPath path : VectorPaths()) {
    std::vector<V> vec;
    OnPath(path, [&] { run(vec); });
    for (int c = 0; c < 14; ++c) {
      for (std::size_t i = 0; i < q.size(); ++i) {
        // Columns 2 to 9 are the in-plane spin-flip outputs, held to the looser 1e-10 for the
        // reason given above; the 1e-24 floor covers the deep minima.
        const double relative = c >= 2 && c < 10 ? 1e-10 : 1e-12;
        EXPECT_NEAR(vec[c][i], sca[c][i], relative * std::fabs(sca[c][i]) + 1e-24)
            << static_cast<int>(path) << " " << c << " " << i;
      }
    }
  }
}

// A non-finite layer value gives non-finite results on every path, never a
// crash or a stale value.
TEST(Kernels, NonFiniteLayerValuesGiveNonFiniteResults) {
  const V q = QzRange(5e7, 1e9, 21);
  const V angles(q.size(), 0.01);
  std::vector<kernels::KernelPath> paths = VectorPaths();
  // The scalar path is tested here as well, because the property is asked of every path.
  paths.push_back(kernels::KernelPath::Scalar);
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    Stack s = FilmStack();
    // Both spin potentials of one film are made non-finite, so no output can avoid the bad value.
    s.vup[2] = bad;
    s.vdown[2] = bad;
    for (kernels::KernelPath path : paths) {
      OnPath(path, [&] {
        V R, T, a, b, c, d, e, f, g, h;
        ReflectivityNonPolarised(q, s.d, s.vup, s.w, s.sigma, R, T);
        ReflectivitySpinFlip(q, s.d, s.vup, s.vdown, s.w, s.phi, a, b, c, d, e, f, g, h);
        V r1, r2, r3, r4;
        // Five entries, one per stack entry, as the high-field kernel requires; the ambient's
        // induction is 0.
        const V bfield = {0.5, 1.2, 0.1, 0.8, 0.0}, theta(5, kPi / 2);
        ReflectivitySpinFlipHighField(angles, q, s.d, s.vup, s.vdown, s.w, s.sigma, bfield, theta,
                                      s.phi, r1, r2, r3, r4);
        for (std::size_t i = 0; i < q.size(); ++i) {
          // R, Ruu and the high-field Ruu (first column of each kernel) must all be non-finite at
          // every point.
          EXPECT_FALSE(std::isfinite(R[i])) << static_cast<int>(path);
          EXPECT_FALSE(std::isfinite(a[i])) << static_cast<int>(path);
          EXPECT_FALSE(std::isfinite(r1[i])) << static_cast<int>(path);
        }
      });
    }
  }
}

TEST(SpinFlip, VectorAndScalarPathsAgree) {
  const Stack s = FilmStack();
  // One induction and polar angle per entry, the ambient's included (b[4] = 0.3), so the Zeeman
  // shift is non-zero.
  const V b = {0.5, 1.2, 0.1, 0.8, 0.3}, theta = {1.2, 1.5, 0.9, 1.57, 1.0};
  const V q = QzRange(-3e8, 2e9, 61);
  V angles(q.size());
  // The angles are independent of Qz. They enter the high-field kernel only through the ambient's
  // field term.
  for (std::size_t i = 0; i < q.size(); ++i) angles[i] = 0.002 + 1e-5 * i;
  auto run = [&](std::vector<V>& o) {
    ReflectivitySpinFlip(q, s.d, s.vup, s.vdown, s.w, s.phi, o[0], o[1], o[2], o[3], o[4], o[5],
                         o[6], o[7]);
    ReflectivitySpinFlipHighField(angles, q, s.d, s.vup, s.vdown, s.w, s.sigma, b, theta, s.phi,
                                  o[8], o[9], o[10], o[11]);
  };
  // Pre-sized to 12 because run writes into o[0] to o[11] without assigning the vector.
  std::vector<V> sca(12);
  OnPath(kernels::KernelPath::Scalar, [&] { run(sca); });
  for (kernels::KernelPath path : VectorPaths()) {
    std::vector<V> vec(12);
    OnPath(path, [&] { run(vec); });
    for (int c = 0; c < 12; ++c) {
      for (std::size_t i = 0; i < q.size(); ++i) {
        EXPECT_NEAR(vec[c][i], sca[c][i], 1e-12 * std::fabs(sca[c][i]) + 1e-20)
            << static_cast<int>(path) << " " << c << " " << i;
      }
    }
  }
}

TEST(LayerAmplitudesTest, BoundaryValuesGiveRAndT) {
  const Stack s = FilmStack();
  for (double q : {3e7, 1.1e8, 4e8, 9e8}) {
    V R, T;
    ReflectivityNonPolarised({q}, s.d, s.vup, s.w, s.sigma, R, T);
    TComplexVector K, Y, X;
    // LayerAmplitudes takes one signed Qz. It gets -q here and is compared with the reflectivity
    // at +q through norms only.
    LayerAmplitudes(s.d, s.vup, s.w, -q, s.sigma, K, Y, X);
    ASSERT_EQ(X.size(), 5u);
    // Y[4], the ambient's down-going amplitude against an incident X[4] = 1, gives R. The 1e-15
    // floor covers points where R is nearly zero.
    EXPECT_NEAR(std::norm(Y[4]), R[0], 1e-10 * R[0] + 1e-15) << q;
    EXPECT_NEAR(std::norm(X[0]), T[0], 1e-10 * T[0]) << q;
    EXPECT_NEAR(std::abs(X[4] - 1.0), 0.0, 1e-9);
    // Y[0] is exactly zero because no wave comes up from below the substrate.
    EXPECT_EQ(Y[0], 0.0);
  }
}

TEST(LayerAmplitudesTest, WaveIsContinuousAcrossSharpInterfaces) {
  Stack s = FilmStack();
  // Sharp interfaces, because roughness factors would break the plain continuity checked below.
  s.sigma.assign(5, 0.0);
  const double q = 2.5e8;
  TComplexVector K, Y, X;
  LayerAmplitudes(s.d, s.vup, s.w, q, s.sigma, K, Y, X);
  const std::complex<double> i(0, 1);
  // The interfaces between films 1 to 3 and the entry above each one. Each layer measures its own
  // height from its bottom, with psi = X e^{iKz} + Y e^{-iKz}.
  for (int j = 1; j + 1 < 5; ++j) {
    // Top of layer j (height d_j) against the bottom of layer j + 1 (height 0).
    const std::complex<double> e = std::exp(i * K[j] * s.d[j]);
    const std::complex<double> psiTop = X[j] * e + Y[j] / e;
    const std::complex<double> dpsiTop = i * K[j] * (X[j] * e - Y[j] / e);
    const std::complex<double> psiBottom = X[j + 1] + Y[j + 1];
    const std::complex<double> dpsiBottom = i * K[j + 1] * (X[j + 1] - Y[j + 1]);
    // Both the wave and its derivative must match, relative to the wave's own size.
    EXPECT_NEAR(std::abs(psiTop - psiBottom), 0, 1e-10 * std::abs(psiTop)) << j;
    EXPECT_NEAR(std::abs(dpsiTop - dpsiBottom), 0, 1e-10 * std::abs(dpsiTop)) << j;
  }
}

// Fresnel amplitude of the magnetic substrate for one spin potential.
std::complex<double> Fresnel(double q, double v) {
  // k1 is the vacuum ambient's wave vector and k0 the substrate's. Callers pass Qz / 2 as q, the
  // same convention as kQc.
  const std::complex<double> k1 = std::sqrt(kC2 * std::complex<double>(kC1 * q * q, 0));
  const std::complex<double> k0 = std::sqrt(kC2 * std::complex<double>(kC1 * q * q - v, 0));
  return (k1 - k0) / (k1 + k0);
}

TEST(SpinFlip, RotatedMagneticSubstrate) {
  // The spin-up edge is at sqrt(1.5) kQc, about 1.22 kQc, and the spin-down edge at sqrt(0.5) kQc,
  // about 0.71 kQc. At 0.8 kQc only spin-up is totally reflected.
  const double vp = 1.5e-26, vm = 0.5e-26;
  for (double dphiDeg : {90.0, 60.0, 25.0}) {
    const double dphi = dphiDeg * kPi / 180;
    const V q = {0.8 * kQc, 1.3 * kQc, 2.5 * kQc};
    V Ruu, Rdd, Rud, Rdu, Tuu, Tdd, Tud, Tdu;
    // Only the substrate's phi is set, so dphi is the turn between the substrate and the ambient.
    ReflectivitySpinFlip(q, {0, 0}, {vp, 0}, {vm, 0}, {0, 0}, {dphi, 0}, Ruu, Rdd, Rud, Rdu, Tuu,
                         Tdd, Tud, Tdu);
    // At 90 degrees c2 = s2 = 0.5, which gives Ruu = Rdd = |rp + rm|^2 / 4 and Rud = |rp - rm|^2 /
    // 4.
    const double c2 = std::pow(std::cos(dphi / 2), 2), s2 = std::pow(std::sin(dphi / 2), 2);
    for (std::size_t i = 0; i < q.size(); ++i) {
      const auto rp = Fresnel(q[i] / 2, vp), rm = Fresnel(q[i] / 2, vm);
      EXPECT_NEAR(Ruu[i], std::norm(c2 * rp + s2 * rm), 1e-12) << dphiDeg;
      EXPECT_NEAR(Rdd[i], std::norm(s2 * rp + c2 * rm), 1e-12) << dphiDeg;
      EXPECT_NEAR(Rud[i], std::norm(std::sqrt(c2 * s2) * (rp - rm)), 1e-12) << dphiDeg;
      EXPECT_NEAR(Rud[i], Rdu[i], 1e-14);
    }
  }
}

TEST(SpinFlip, CollinearStackReducesToTwoSpinStates) {
  Stack s = FilmStack();
  // The same phi in every layer makes the stack collinear, so no interface mixes the spin states.
  s.phi.assign(5, 0.7);
  // The spin-flip kernel takes no roughness, so the non-polarised reference is run sharp as well.
  V zero(5, 0.0);
  const V q = QzRange(5e7, 1e9, 25);
  V Ruu, Rdd, Rud, Rdu, Tuu, Tdd, Tud, Tdu, Rp, Tp, Rm, Tm;
  ReflectivitySpinFlip(q, s.d, s.vup, s.vdown, s.w, s.phi, Ruu, Rdd, Rud, Rdu, Tuu, Tdd, Tud, Tdu);
  ReflectivityNonPolarised(q, s.d, s.vup, s.w, zero, Rp, Tp);
  ReflectivityNonPolarised(q, s.d, s.vdown, s.w, zero, Rm, Tm);
  for (std::size_t i = 0; i < q.size(); ++i) {
    EXPECT_NEAR(Ruu[i], Rp[i], 1e-10 * Rp[i]);
    EXPECT_NEAR(Rdd[i], Rm[i], 1e-10 * Rm[i]);
    EXPECT_NEAR(Rud[i], 0, 1e-20);
    EXPECT_NEAR(Rdu[i], 0, 1e-20);
  }
  // A full turn on one layer changes nothing.
  Stack t = FilmStack();
  V R1uu, R1dd, R1ud, R1du, T1uu, T1dd, T1ud, T1du;
  ReflectivitySpinFlip(q, t.d, t.vup, t.vdown, t.w, t.phi, Ruu, Rdd, Rud, Rdu, Tuu, Tdd, Tud, Tdu);
  // Layer 2 turned by 2 pi: the kernel must treat phi as periodic.
  t.phi[2] += 2 * kPi;
  ReflectivitySpinFlip(q, t.d, t.vup, t.vdown, t.w, t.phi, R1uu, R1dd, R1ud, R1du, T1uu, T1dd, T1ud,
                       T1du);
  for (std::size_t i = 0; i < q.size(); ++i) {
    // The 1e-18 floor covers points where the spin flip is almost zero.
    EXPECT_NEAR(R1ud[i], Rud[i], 1e-10 * Rud[i] + 1e-18);
    EXPECT_NEAR(R1uu[i], Ruu[i], 1e-10 * Ruu[i]);
  }
}

TEST(SpinFlip, ShortStacks) {
  V Ruu, Rdd, Rud, Rdu, Tuu, Tdd, Tud, Tdu;
  // A one-entry stack gives the same exact R = 0 and T = 1 for each non-flip channel, and 0 for
  // the flips.
  ReflectivitySpinFlip({1e8, 2e8}, {0}, {1e-26}, {0.5e-26}, {0}, {0.3}, Ruu, Rdd, Rud, Rdu, Tuu,
                       Tdd, Tud, Tdu);
  EXPECT_EQ(Ruu, (V{0, 0}));
  EXPECT_EQ(Rud, (V{0, 0}));
  EXPECT_EQ(Tdd, (V{1, 1}));
  EXPECT_EQ(Tdu, (V{0, 0}));
  // An empty stack gives NaN in all channels, sized to the Qz points.
  ReflectivitySpinFlip({1e8}, {}, {}, {}, {}, {}, Ruu, Rdd, Rud, Rdu, Tuu, Tdd, Tud, Tdu);
  ASSERT_EQ(Rdd.size(), 1u);
  EXPECT_TRUE(std::isnan(Rdd[0]) && std::isnan(Tud[0]));
  V A, B, C, D;
  ReflectivitySpinFlipHighField({0.01}, {1e8}, {}, {}, {}, {}, {}, {}, {}, {}, A, B, C, D);
  EXPECT_TRUE(std::isnan(A[0]) && std::isnan(D[0]));
}

TEST(HighField, ParallelInductionsWithoutFieldReduceToTwoSpinStates) {
  const Stack s = FilmStack();
  // theta = pi / 2 and phi equal in every layer make all inductions parallel. b[4] = 0 leaves the
  // ambient without field, so the Zeeman shift is zero.
  const V theta(5, kPi / 2), phi(5, 0.4), b = {0.5, 1.2, 0.1, 0.8, 0.0};
  const V q = QzRange(5e7, 1e9, 25);
  V angles(q.size());
  for (std::size_t i = 0; i < q.size(); ++i) angles[i] = std::asin(q[i] * 0.5e-9 / (4 * kPi));
  V Ruu, Rdu, Rud, Rdd, Rp, Tp, Rm, Tm;
  ReflectivitySpinFlipHighField(angles, q, s.d, s.vup, s.vdown, s.w, s.sigma, b, theta, phi, Ruu,
                                Rdu, Rud, Rdd);
  ReflectivityNonPolarised(q, s.d, s.vup, s.w, s.sigma, Rp, Tp);
  ReflectivityNonPolarised(q, s.d, s.vdown, s.w, s.sigma, Rm, Tm);
  for (std::size_t i = 0; i < q.size(); ++i) {
    EXPECT_NEAR(Ruu[i], Rp[i], 1e-9 * Rp[i]);
    EXPECT_NEAR(Rdd[i], Rm[i], 1e-9 * Rm[i]);
    // Parallel inductions give overlap factors Co = D = 0, so the flips vanish.
    EXPECT_NEAR(Rud[i], 0, 1e-20);
    EXPECT_NEAR(Rdu[i], 0, 1e-20);
  }
  // With a field in the ambient the states still do not mix.
  V b2 = b;
  // A field in the ambient shifts the wave vectors by the Zeeman term, but with parallel
  // inductions the spin states still do not couple.
  b2[4] = 0.5;
  ReflectivitySpinFlipHighField(angles, q, s.d, s.vup, s.vdown, s.w, s.sigma, b2, theta, phi, Ruu,
                                Rdu, Rud, Rdd);
  for (std::size_t i = 0; i < q.size(); ++i) EXPECT_NEAR(Rdu[i], 0, 1e-20);
}

TEST(HighField, InPlaneSharpStackMatchesTheSpinFlipKernel) {
  Stack s = FilmStack();
  s.sigma.assign(5, 0.0);
  const V theta(5, kPi / 2), b = {0.5, 1.2, 0.1, 0.8, 0.0};
  const V q = QzRange(5e7, 1e9, 25);
  // The angle enters only through the Zeeman term, which is zero here because b[4] = 0, so a fixed
  // angle is enough.
  const V angles(q.size(), 0.01);
  V Ruu, Rdu, Rud, Rdd;
  ReflectivitySpinFlipHighField(angles, q, s.d, s.vup, s.vdown, s.w, s.sigma, b, theta, s.phi, Ruu,
                                Rdu, Rud, Rdd);
  V Suu, Sdd, Sud, Sdu, Tuu, Tdd, Tud, Tdu;
  ReflectivitySpinFlip(q, s.d, s.vup, s.vdown, s.w, s.phi, Suu, Sdd, Sud, Sdu, Tuu, Tdd, Tud, Tdu);
  for (std::size_t i = 0; i < q.size(); ++i) {
    EXPECT_NEAR(Ruu[i], Suu[i], 1e-9 * Suu[i]) << i;
    EXPECT_NEAR(Rdd[i], Sdd[i], 1e-9 * Sdd[i]) << i;
    // The two kernels store the flips oppositely: up -> down is Rud there,
    // Rdu here.
    EXPECT_NEAR(Rdu[i], Sud[i], 1e-9 * Sud[i] + 1e-18) << i;
    EXPECT_NEAR(Rud[i], Sdu[i], 1e-9 * Sdu[i] + 1e-18) << i;
  }
  // Roughness matters here, never for the spin-flip kernel.
  V R2uu, R2du, R2ud, R2dd;
  const Stack rough = FilmStack();
  ReflectivitySpinFlipHighField(angles, q, s.d, s.vup, s.vdown, s.w, rough.sigma, b, theta, s.phi,
                                R2uu, R2du, R2ud, R2dd);
  // FilmStack's sigma is non-zero, so the high-field result must change.
  EXPECT_NE(R2uu, Ruu);
}

// The high-field kernel written out literally, one point at a time: spinor
// overlaps of the inductions, four wave vectors per layer shifted by the Zeeman
// energy of the ambient's induction, the ambient's start vectors K1, K3, K3, K1,
// depths that include the ambient's thickness, and 2 x 2 blocks with their
// roughness and phase factors. Results in the order Ruu, Rdu (up -> down),
// Rud (down -> up), Rdd.
std::array<double, 4> HighFieldAsWritten(double angle, double qz, const Stack& s, const V& b,
                                         const V& theta, const V& phi) {
  using C = std::complex<double>;
  using M4 = std::array<std::array<C, 4>, 4>;
  const C i(0, 1);
  // Entry 0 is the substrate and entry N - 1 the ambient, as in Stack.
  const int N = static_cast<int>(s.d.size());
  const auto mul = [](const M4& x, const M4& y) {
    M4 r{};
    for (int a = 0; a < 4; ++a)
      for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) r[a][c] += x[a][k] * y[k][c];
    return r;
  };
  const double q = qz / 2;
  // The ambient's Zeeman term, proportional to its induction and to cos^2 of the angle. It is
  // formed in long double and zero when b[N - 1] is 0.
  const double Z =
      static_cast<double>((-9.6470662e-27L * b[N - 1] * std::cos(angle)) * std::cos(angle));
  std::vector<C> K1(N), K2(N), K3(N), K4(N);
  for (int j = 0; j < N; ++j) {
    // The kernel's sign convention: a negative w gives a positive imaginary part, that is,
    // absorption.
    const double w = 0.0 - s.w[j];
    // K1 and K4 use vup and K2 and K3 vdown; K1 and K2 are shifted by -Z, K3 and K4 by +Z.
    K1[j] = std::sqrt(kC2 * C(kC1 * q * q - s.vup[j] - Z, w));
    K2[j] = std::sqrt(kC2 * C(kC1 * q * q - s.vdown[j] - Z, w));
    K3[j] = std::sqrt(kC2 * C(kC1 * q * q - s.vdown[j] + Z, w));
    K4[j] = std::sqrt(kC2 * C(kC1 * q * q - s.vup[j] + Z, w));
  }
  // The ambient's start vectors: MA begins from K1 and K3, MB from K3 and K1.
  C U1 = K1[N - 1], U2 = K3[N - 1], U3 = K3[N - 1], U4 = K1[N - 1];
  // The depth grows by d[j + 1] before each interface, so the first interface already lies at the
  // ambient's thickness.
  double z = 0;
  M4 MA{}, MB{};
  for (int a = 0; a < 4; ++a) MA[a][a] = MB[a][a] = 1.0;
  // From the topmost interface down to the substrate; MA and MB accumulate products in that order.
  for (int j = N - 2; j >= 0; --j) {
    const double tj = theta[j] / 2, tu = theta[j + 1] / 2;
    // Spinor overlaps between layer j and the layer above. With equal theta and phi, A = B = cos^2
    // + sin^2 = 1 and Co = D = 0, so nothing mixes.
    const C A = std::cos(tj) * std::cos(tu) +
                std::exp(i * (phi[j] - phi[j + 1])) * std::sin(tj) * std::sin(tu);
    const C B = std::cos(tj) * std::cos(tu) +
                std::exp(i * (phi[j + 1] - phi[j])) * std::sin(tj) * std::sin(tu);
    const C Co = std::exp(-i * phi[j + 1]) * std::cos(tj) * std::sin(tu) -
                 std::exp(-i * phi[j]) * std::cos(tu) * std::sin(tj);
    const C D = std::exp(i * phi[j]) * std::cos(tu) * std::sin(tj) -
                std::exp(i * phi[j + 1]) * std::cos(tj) * std::sin(tu);
    z += s.d[j + 1];
    const double sg = s.sigma[j];
    // The Gaussian roughness factor uses sigma of the lower layer j; P is the phase at the
    // interface depth z.
    const auto E = [&](C x) { return std::exp((-sg * sg / 2) * x * x); };
    const auto P = [&](C x) { return std::exp(i * x * z); };
    // One 2 x 2 block for a single spin pair, scaled by its overlap f. It links the upper wave
    // vector U to the lower one K.
    const auto block = [&](M4& m, int r, int c, C f, C U, C K) {
      m[r][c] = 0.5 * f * ((U + K) / U) * P(K - U) * E(K - U);
      m[r][c + 1] = 0.5 * f * ((U - K) / U) * (1.0 / P(K + U)) * E(K + U);
      m[r + 1][c] = 0.5 * f * ((U - K) / U) * P(K + U) * E(K + U);
      m[r + 1][c + 1] = 0.5 * f * ((U + K) / U) * (1.0 / P(K - U)) * E(K - U);
    };
    M4 X{};
    block(X, 0, 0, A, U1, K1[j]);
    block(X, 0, 2, Co, U1, K2[j]);
    block(X, 2, 0, D, U2, K1[j]);
    block(X, 2, 2, B, U2, K2[j]);
    // MA couples the U1 and U2 pair with K1 and K2, and MB the U3 and U4 pair with K3 and K4; each
    // gets its own block set.
    MA = mul(MA, X);
    block(X, 0, 0, B, U3, K3[j]);
    block(X, 0, 2, D, U3, K4[j]);
    block(X, 2, 0, Co, U4, K3[j]);
    block(X, 2, 2, A, U4, K4[j]);
    MB = mul(MB, X);
    // The lower layer's wave vectors become the upper ones for the next interface down.
    U1 = K1[j];
    U2 = K2[j];
    U4 = K4[j];
    U3 = K3[j];
  }
  const auto ratio = [](const M4& m, int row) {
    // Rows 0 and 2 hold the incoming waves. The ratio of determinants, as in Cramer's rule, gives
    // the amplitude of row 1 or row 3, whose norm is returned.
    const C delta = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    return std::norm((m[row][0] * m[2][2] - m[row][2] * m[2][0]) / delta);
  };
  return {ratio(MA, 1), ratio(MA, 3), ratio(MB, 3), ratio(MB, 1)};
}

TEST(HighField, TiltedInductionsWithAnAmbientFieldFollowTheWrittenFormulas) {
  // Inductions out of the plane and turning from layer to layer, a field in the
  // ambient (whose Zeeman shift makes one ambient wave evanescent at small Qz),
  // roughness and an ambient thickness that enters the depths.
  Stack s = FilmStack();
  // A non-zero ambient thickness, which HighFieldAsWritten folds into every depth.
  s.d[4] = 15e-9;
  const V b = {0.5, 1.2, 0.1, 0.8, 0.7}, theta = {1.2, 0.4, 2.0, 1.57, 0.9},
          phi = {0.1, 1.3, -0.7, 2.4, 0.6};
  const V q = QzRange(2e7, 1.5e9, 37);
  V angles(q.size());
  for (std::size_t k = 0; k < q.size(); ++k) angles[k] = std::asin(q[k] * 0.5e-9 / (4 * kPi));
  for (const bool vector : {false, true}) {
    // UseVectorKernels returns the previous setting, which is restored right after the call and
    // before any expectation.
    const bool before = kernels::UseVectorKernels(vector);
    V Ruu, Rdu, Rud, Rdd;
    ReflectivitySpinFlipHighField(angles, q, s.d, s.vup, s.vdown, s.w, s.sigma, b, theta, phi, Ruu,
                                  Rdu, Rud, Rdd);
    kernels::UseVectorKernels(before);
    for (std::size_t k = 0; k < q.size(); ++k) {
      const auto e = HighFieldAsWritten(angles[k], q[k], s, b, theta, phi);
      EXPECT_NEAR(Ruu[k], e[0], 1e-9 * e[0]) << vector << " " << k;
      EXPECT_NEAR(Rdu[k], e[1], 1e-9 * e[1]) << vector << " " << k;
      EXPECT_NEAR(Rud[k], e[2], 1e-9 * e[2]) << vector << " " << k;
      EXPECT_NEAR(Rdd[k], e[3], 1e-9 * e[3]) << vector << " " << k;
      // The mixing must be far above rounding, or the comparison of the flip columns would prove
      // nothing.
      EXPECT_GT(e[1], 1e-12 * e[0]) << k;  // the spin states really mix here
    }
  }
}

TEST(SpinFlipAmplitudes, BoundaryValuesAndCollinearStates) {
  const Stack s = FilmStack();
  const double q = 3e8;
  V Ruu, Rdd, Rud, Rdu, Tuu, Tdd, Tud, Tdu;
  ReflectivitySpinFlip({q}, s.d, s.vup, s.vdown, s.w, s.phi, Ruu, Rdd, Rud, Rdu, Tuu, Tdd, Tud,
                       Tdu);
  TComplexVector kp, km, bpu, bmd, bmu, bpd, apu, amd, amu, apd;
  // SpinFlipLayerAmplitudes takes one Qz and fills one amplitude per stack entry: the a arrays
  // hold the up-going waves, the b arrays the down-going ones.
  SpinFlipLayerAmplitudes(s.d, s.vup, s.vdown, q, s.w, s.phi, kp, km, bpu, bmd, bmu, bpd, apu, amd,
                          amu, apd);
  ASSERT_EQ(apu.size(), 5u);
  // A spin-up beam comes in from the ambient: apu = 1 and amu = 0 there. The matching b amplitudes
  // give Ruu and Rud.
  EXPECT_NEAR(std::abs(apu[4] - 1.0), 0, 1e-9);
  EXPECT_NEAR(std::abs(amu[4]), 0, 1e-9);
  EXPECT_NEAR(std::norm(bpu[4]), Ruu[0], 1e-9 * Ruu[0]);
  EXPECT_NEAR(std::norm(bmu[4]), Rud[0], 1e-9 * Rud[0] + 1e-18);
  EXPECT_NEAR(std::abs(amd[4] - 1.0), 0, 1e-9);
  EXPECT_NEAR(std::norm(bmd[4]), Rdd[0], 1e-9 * Rdd[0]);
  EXPECT_NEAR(std::norm(apu[0]), Tuu[0], 1e-12);
  // Nothing comes up from below the substrate, so bpu[0] is exactly zero.
  EXPECT_EQ(bpu[0], 0.0);

  Stack c = FilmStack();
  // With the same phi in every layer the states never couple, so the cross amplitudes vanish in
  // each layer, not only in the ambient.
  c.phi.assign(5, 1.0);
  SpinFlipLayerAmplitudes(c.d, c.vup, c.vdown, q, c.w, c.phi, kp, km, bpu, bmd, bmu, bpd, apu, amd,
                          amu, apd);
  for (int j = 0; j < 5; ++j) {
    EXPECT_NEAR(std::abs(amu[j]) + std::abs(bmu[j]), 0, 1e-12) << j;
    EXPECT_NEAR(std::abs(apd[j]) + std::abs(bpd[j]), 0, 1e-12) << j;
  }
}

}  // namespace
