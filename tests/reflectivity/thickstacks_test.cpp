// The spin-flip kernels on thick stacks: hundreds of layers near the critical
// edge, where the waves growing and decaying through the stack differ by many
// orders of magnitude. What a non-magnetic layer's spin axis is must not
// matter, a stack whose magnetisations are collinear flips up -> down as
// often as down -> up, and short stacks keep the results of a literal 4 x 4
// transfer-matrix product.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "reflectivity/CalculReflec.h"
#include "reflectivity/KernelBlocks.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kC1 = 3.3199e-42;
constexpr double kC2 = 3.0121389198469834e41;

using V = std::vector<double>;

// Substrate, then layers alternating between a magnetic one (in-plane
// magnetisation at 1 rad) and a non-magnetic one whose spin axis is
// `nonMagneticPhi`, 5 nm each, then the ambient.
struct Stack {
  V d, vup, vdown, w, sigma, phi, b, theta;
};

Stack ThickStack(int layers, double nonMagneticPhi, double absorption) {
  Stack s;
  s.d = {0};
  s.vup = {1.3e-26};
  s.vdown = {1.3e-26};
  s.w = {-absorption};
  s.sigma = {0.4e-9};
  s.phi = {nonMagneticPhi};
  s.b = {0};
  s.theta = {kPi / 2};
  for (int j = 1; j + 1 < layers; ++j) {
    const bool magnetic = j % 2 == 1;
    s.d.push_back(magnetic ? 5e-9 : 4e-9);
    s.vup.push_back(magnetic ? 3.1e-26 : 0.6e-26);
    s.vdown.push_back(magnetic ? 1.1e-26 : 0.6e-26);
    s.w.push_back(magnetic ? -absorption : 0.0);
    s.sigma.push_back(magnetic ? 0.5e-9 : 0.3e-9);
    s.phi.push_back(magnetic ? 1.0 : nonMagneticPhi);
    s.b.push_back(magnetic ? 1.2 : 0.0);
    s.theta.push_back(kPi / 2);
  }
  s.d.push_back(0);
  s.vup.push_back(0);
  s.vdown.push_back(0);
  s.w.push_back(0);
  s.sigma.push_back(0);
  s.phi.push_back(0);
  s.b.push_back(0);
  s.theta.push_back(kPi / 2);
  return s;
}

// 1000 points across the critical edges of both spin states.
V EdgeRange() {
  V q(1000);
  for (int i = 0; i < 1000; ++i) q[i] = 0.6e8 + 3.4e8 * i / 999;
  return q;
}

// {Ruu, Rdd, Rud (up -> down), Rdu (down -> up)} of the in-plane kernel.
std::array<V, 4> SpinFlip(const V& q, const Stack& s) {
  std::array<V, 4> r;
  V Tuu, Tdd, Tud, Tdu;
  ReflectivitySpinFlip(q, s.d, s.vup, s.vdown, s.w, s.phi, r[0], r[1], r[2], r[3], Tuu, Tdd, Tud,
                       Tdu);
  return r;
}

// The same order from the high-field kernel (which stores up -> down as Rdu).
std::array<V, 4> HighField(const V& q, const Stack& s) {
  std::array<V, 4> r;
  const V angles(q.size(), 0.01);
  ReflectivitySpinFlipHighField(angles, q, s.d, s.vup, s.vdown, s.w, s.sigma, s.b, s.theta, s.phi,
                                r[0], r[3], r[2], r[1]);
  return r;
}

void ExpectClose(const V& a, const V& b, double relative, const char* what, int channel) {
  ASSERT_EQ(a.size(), b.size());
  int bad = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double tol = relative * std::max(std::fabs(a[i]), std::fabs(b[i])) + 1e-18;
    if (!(std::fabs(a[i] - b[i]) <= tol) && ++bad <= 3) {
      ADD_FAILURE() << what << ", channel " << channel << ", point " << i << ": " << a[i]
                    << " against " << b[i];
    }
  }
  EXPECT_EQ(bad, 0) << what << ", channel " << channel;
}

// The in-plane kernel as a literal product of 4 x 4 transfer matrices,
// M = S L_N-2 ... L_1 D_0, with the eight channels from its entries:
// {Ruu, Rdd, Rud, Rdu, Tuu, Tdd, Tud, Tdu} at one Qz. In extended precision,
// so that the product keeps the digits the double kernels must reach on
// tens of layers.
std::array<double, 8> SpinFlipAsProduct(double qz, const Stack& s) {
  using F = long double;
  using C = std::complex<F>;
  using M4 = std::array<std::array<C, 4>, 4>;
  const auto mul = [](const M4& a, const M4& b) {
    M4 r{};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
  };
  const int N = static_cast<int>(s.d.size());
  const F h = static_cast<F>(qz) / 2;
  std::vector<C> kp(N), km(N);
  for (int j = 0; j < N; ++j) {
    kp[j] = std::sqrt(F(kC2) * C(F(kC1) * h * h - s.vup[j], 0.0L - s.w[j]));
    km[j] = std::sqrt(F(kC2) * C(F(kC1) * h * h - s.vdown[j], 0.0L - s.w[j]));
  }
  const auto rotation = [&](int j, F& c, F& sn) {
    const F a = (static_cast<F>(s.phi[j - 1]) - s.phi[j]) / 2;
    c = 0.5L * std::cos(a);
    sn = 0.5L * std::sin(a);
  };
  F c, sn;
  rotation(N - 1, c, sn);
  const C ip = 1.0L / kp[N - 1], im = 1.0L / km[N - 1];
  M4 M = {{{c, c * ip, sn, sn * ip},
           {c, -c * ip, sn, -sn * ip},
           {-sn, -sn * im, c, c * im},
           {-sn, sn * im, c, -c * im}}};
  for (int j = N - 2; j >= 1; --j) {
    rotation(j, c, sn);
    const C ep = std::exp(C(0, -1) * kp[j] * F(s.d[j])),
            em = std::exp(C(0, -1) * km[j] * F(s.d[j]));
    const C Cp = ep + 1.0L / ep, Sp = ep - 1.0L / ep, Cm = em + 1.0L / em, Sm = em - 1.0L / em;
    const M4 Lj = {{{c * Cp, c * Sp / kp[j], sn * Cp, sn * Sp / kp[j]},
                    {c * kp[j] * Sp, c * Cp, sn * kp[j] * Sp, sn * Cp},
                    {-sn * Cm, -sn * Sm / km[j], c * Cm, c * Sm / km[j]},
                    {-sn * km[j] * Sm, -sn * Cm, c * km[j] * Sm, c * Cm}}};
    M = mul(M, Lj);
  }
  const C one = 1, nil = 0;
  const M4 D0 = {{{one, one, nil, nil},
                  {kp[0], -kp[0], nil, nil},
                  {nil, nil, one, one},
                  {nil, nil, km[0], -km[0]}}};
  const M4 m = mul(M, D0);
  const C delta = m[0][0] * m[2][2] - m[0][2] * m[2][0];
  return {static_cast<double>(std::norm((m[1][0] * m[2][2] - m[1][2] * m[2][0]) / delta)),
          static_cast<double>(std::norm((m[0][0] * m[3][2] - m[0][2] * m[3][0]) / delta)),
          static_cast<double>(std::norm((m[3][0] * m[2][2] - m[3][2] * m[2][0]) / delta)),
          static_cast<double>(std::norm((m[0][0] * m[1][2] - m[0][2] * m[1][0]) / delta)),
          static_cast<double>(std::norm(m[2][2] / delta)),
          static_cast<double>(std::norm(m[0][0] / delta)),
          static_cast<double>(std::norm(m[2][0] / delta)),
          static_cast<double>(std::norm(m[0][2] / delta))};
}

// Where the plain product is still accurate (tens of layers), the stable
// form gives its results, transmissions included, on both paths.
TEST(ThickStacks, ShortStacksKeepTheResultsOfThePlainProduct) {
  for (int layers : {4, 20, 60}) {
    for (double absorption : {0.0, 2e-30}) {
      const Stack s = ThickStack(layers, 0.4, absorption);
      V q = EdgeRange();
      q.resize(200);
      for (bool vector : {true, false}) {
        const bool before = kernels::UseVectorKernels(vector);
        std::array<V, 8> o;
        ReflectivitySpinFlip(q, s.d, s.vup, s.vdown, s.w, s.phi, o[0], o[1], o[2], o[3], o[4], o[5],
                             o[6], o[7]);
        kernels::UseVectorKernels(before);
        for (std::size_t i = 0; i < q.size(); ++i) {
          const std::array<double, 8> e = SpinFlipAsProduct(q[i], s);
          for (int c = 0; c < 8; ++c) {
            EXPECT_NEAR(o[c][i], e[c], 1e-10 * e[c] + 1e-22)
                << layers << " layers, channel " << c << ", point " << i << ", vector " << vector;
          }
        }
      }
    }
  }
}

// The substrate's amplitudes of the layer-amplitude routine are the kernel's
// transmissions, on a thick stack too.
TEST(ThickStacks, LayerAmplitudesTransmitAsTheKernel) {
  const Stack s = ThickStack(200, 0.4, 2e-30);
  const V q = {0.8e8, 1.4e8, 2.2e8, 3.5e8};
  std::array<V, 4> r;
  V Tuu, Tdd, Tud, Tdu;
  ReflectivitySpinFlip(q, s.d, s.vup, s.vdown, s.w, s.phi, r[0], r[1], r[2], r[3], Tuu, Tdd, Tud,
                       Tdu);
  for (std::size_t i = 0; i < q.size(); ++i) {
    TComplexVector Kup, Kdown, bUU, bDD, bDU, bUD, aUU, aDD, aDU, aUD;
    SpinFlipLayerAmplitudes(s.d, s.vup, s.vdown, q[i], s.w, s.phi, Kup, Kdown, bUU, bDD, bDU, bUD,
                            aUU, aDD, aDU, aUD);
    EXPECT_NEAR(std::norm(aUU[0]), Tuu[i], 1e-9 * Tuu[i] + 1e-30) << i;
    EXPECT_NEAR(std::norm(aDD[0]), Tdd[i], 1e-9 * Tdd[i] + 1e-30) << i;
    EXPECT_NEAR(std::norm(aDU[0]), Tud[i], 1e-9 * Tud[i] + 1e-30) << i;
    EXPECT_NEAR(std::norm(aUD[0]), Tdu[i], 1e-9 * Tdu[i] + 1e-30) << i;
  }
}

// One magnetic layer 2 um thick, in which one spin state is evanescent over
// hundreds of decay lengths while the other propagates: crossed in steps, the
// layer keeps both. Below the substrate's critical edge nothing is absorbed or
// transmitted, so each incident state is reflected completely.
TEST(ThickLayer, ReflectsCompletelyBelowTheEdgeInBothKernels) {
  const double substrateEdge = 2 * std::sqrt(1.3e-26 / kC1);
  V q;
  for (int i = 0; i < 40; ++i) q.push_back(0.8e8 + 1.4e8 * i / 39);
  for (double phi : {0.0, 0.5}) {
    Stack s;
    s.d = {0, 2e-6, 10e-9, 0};
    s.vup = {1.3e-26, 3.1e-26, 0.6e-26, 0};
    s.vdown = {1.3e-26, 1.1e-26, 0.6e-26, 0};
    s.w = {0, 0, 0, 0};
    s.sigma = {0, 0, 0, 0};
    s.phi = {phi, 1.0, phi, 0};
    s.b = {0, 1.2, 0, 0};
    s.theta = V(4, kPi / 2);
    for (const std::array<V, 4>& r : {SpinFlip(q, s), HighField(q, s)}) {
      for (std::size_t i = 0; i < q.size(); ++i) {
        for (int c = 0; c < 4; ++c)
          ASSERT_TRUE(r[c][i] >= 0 && r[c][i] <= 1 + 1e-9) << c << " " << i;
        EXPECT_NEAR(r[2][i], r[3][i], 1e-9) << i;
        if (q[i] < substrateEdge) {
          EXPECT_NEAR(r[0][i] + r[2][i], 1.0, 1e-9) << i;
          EXPECT_NEAR(r[1][i] + r[3][i], 1.0, 1e-9) << i;
        }
      }
    }
  }
}

struct ThickCase {
  const char* kernel;
  int layers;
};

class ThickStacks : public ::testing::TestWithParam<ThickCase> {
 protected:
  std::array<V, 4> Run(const V& q, const Stack& s) const {
    return std::string(GetParam().kernel) == "in-plane" ? SpinFlip(q, s) : HighField(q, s);
  }
};

TEST_P(ThickStacks, SpinAxisOfNonMagneticLayersChangesNothing) {
  const V q = EdgeRange();
  for (double absorption : {0.0, 2e-30}) {
    const std::array<V, 4> at0 = Run(q, ThickStack(GetParam().layers, 0.0, absorption));
    const std::array<V, 4> at30 = Run(q, ThickStack(GetParam().layers, kPi / 6, absorption));
    for (int c = 0; c < 4; ++c) {
      for (double r : at0[c]) ASSERT_TRUE(std::isfinite(r) && r >= 0 && r <= 1 + 1e-12) << r;
      ExpectClose(at0[c], at30[c], 1e-9, "non-magnetic axis 0 against 30 degrees", c);
    }
  }
}

TEST_P(ThickStacks, CollinearMagnetisationsFlipBothWaysAlike) {
  const V q = EdgeRange();
  const std::array<V, 4> r = Run(q, ThickStack(GetParam().layers, 0.4, 0.0));
  ExpectClose(r[2], r[3], 1e-9, "up -> down against down -> up", 2);
  // There is something to flip.
  double largest = 0;
  for (double x : r[2]) largest = std::max(largest, x);
  EXPECT_GT(largest, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Kernels, ThickStacks,
                         ::testing::Values(ThickCase{"in-plane", 200}, ThickCase{"in-plane", 1000},
                                           ThickCase{"high-field", 200},
                                           ThickCase{"high-field", 1000}),
                         [](const auto& info) {
                           return std::string(info.param.kernel[0] == 'i' ? "InPlane"
                                                                          : "HighField") +
                                  std::to_string(info.param.layers);
                         });

}  // namespace
