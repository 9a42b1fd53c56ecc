// The specular kernels on thick stacks against the extended-precision
// reference: neutron supermirrors of hundreds to thousands of Ni/Ti pairs, a
// millimetre film and an absorbing X-ray film of 10 um, on every build of the
// non-polarised kernel, and the spin-flip kernels on the same stacks with
// collinear magnetisations. R and T must agree with the reference to 1e-6
// relative where it is at least 1e-15, and to 1e-15 absolute below.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "HighPrecisionReference.h"
#include "reflectivity/CalculReflec.h"
#include "reflectivity/KernelBlocks.h"

namespace {

using V = std::vector<double>;
using reference::Layers;

constexpr double kPi = 3.14159265358979323846;
constexpr double kC1 = 3.3199e-42;

// The potential of a scattering length density (A^-2): 4 pi C1 Nb.
double Potential(double nbPerA2) { return 4 * kPi * kC1 * nbPerA2 * 1e20; }

// Si under `pairs` of Ni and Ti of `nm` each (Ni first on the substrate),
// sigma 0.5 nm, no absorption, vacuum above.
Layers Supermirror(int pairs, double nm) {
  Layers s;
  s.d = {0};
  s.V = {Potential(2.07e-6)};
  s.W = {0};
  s.sigma = {0.5e-9};
  for (int p = 0; p < pairs; ++p) {
    for (double nb : {9.41e-6, -1.95e-6}) {
      s.d.push_back(nm * 1e-9);
      s.V.push_back(Potential(nb));
      s.W.push_back(0);
      s.sigma.push_back(0.5e-9);
    }
  }
  s.d.push_back(0);
  s.V.push_back(0);
  s.W.push_back(0);
  s.sigma.push_back(0);
  return s;
}

// One film on Si under vacuum.
Layers Film(double thickness, double V, double W, double substrateV, double substrateW) {
  Layers s;
  s.d = {0, thickness, 0};
  s.V = {substrateV, V, 0};
  s.W = {substrateW, W, 0};
  s.sigma = {0.5e-9, 0.5e-9, 0};
  return s;
}

// Qz = 0.001, 0.0015, ..., 0.0955 A^-1 (190 points), in m^-1.
V NeutronQz() {
  V q;
  for (int i = 0; i < 190; ++i) q.push_back((0.001 + 0.0005 * i) * 1e10);
  return q;
}

// The same and 0.013 .. 0.016 A^-1 by 0.000025, where the fringes of the
// 430 pairs of 10 nm lie closest.
V NeutronQzAndFringes() {
  V q = NeutronQz();
  for (int i = 0; i <= 120; ++i) q.push_back((0.013 + 0.000025 * i) * 1e10);
  return q;
}

// X-rays of 1.54 A: the potential C1 k0^2 2 delta and the absorption
// -C1 k0^2 2 beta of an optical index 1 - delta + i beta.
double XrayPotential(double delta) {
  const double k0 = 2 * kPi / 1.54e-10;
  return kC1 * k0 * k0 * 2 * delta;
}

// 0.001 .. 0.3 A^-1 across the critical edge of nickel for X-rays.
V XrayQz() {
  V q;
  for (int i = 0; i < 200; ++i) q.push_back((0.001 + 0.3 * i / 199) * 1e10);
  return q;
}

struct StackCase {
  const char* name;
  Layers (*stack)();
  V (*qz)();
};

const StackCase kStacks[] = {
    {"Pairs430of10nm", [] { return Supermirror(430, 10); }, NeutronQzAndFringes},
    {"Pairs500of10nm", [] { return Supermirror(500, 10); }, NeutronQz},
    {"Pairs1000of5nm", [] { return Supermirror(1000, 5); }, NeutronQz},
    {"Pairs1500of8nm", [] { return Supermirror(1500, 8); }, NeutronQz},
    {"NickelOf1mm", [] { return Film(1e-3, Potential(9.41e-6), 0, Potential(2.07e-6), 0); },
     NeutronQz},
    // Beyond the spin-flip kernels' 1024 fine steps: a growth of e^(1.1e6).
    {"NickelOf1cm", [] { return Film(1e-2, Potential(9.41e-6), 0, Potential(2.07e-6), 0); },
     NeutronQz},
    {"XrayNickelOf10um",
     [] {
       return Film(10e-6, XrayPotential(2.5e-5), -XrayPotential(5.7e-7), XrayPotential(7.6e-6),
                   -XrayPotential(1.7e-7));
     },
     XrayQz},
};

// Agreement with the reference: 1e-6 relative where it is at least 1e-15,
// 1e-15 absolute below, never NaN or infinite. Reports the first few points
// that miss and counts them.
void ExpectAsReference(const V& got, const std::vector<long double>& want, const V& q,
                       const std::string& what) {
  ASSERT_EQ(got.size(), want.size());
  int bad = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const double w = static_cast<double>(want[i]);
    const double tol = w >= 1e-15 ? 1e-6 * w : 1e-15;
    if (!(std::isfinite(got[i]) && std::fabs(got[i] - w) <= tol) && ++bad <= 4) {
      ADD_FAILURE() << what << " at Qz " << q[i] * 1e-10 << " A^-1: " << got[i]
                    << ", the reference " << w;
    }
  }
  EXPECT_EQ(bad, 0) << what << " misses at " << bad << " of " << got.size() << " points";
}

std::vector<kernels::KernelPath> Paths() {
  std::vector<kernels::KernelPath> paths = {kernels::KernelPath::Scalar};
  for (kernels::KernelPath p : {kernels::KernelPath::Avx2, kernels::KernelPath::Avx512}) {
    if (p <= kernels::WidestKernelPath()) paths.push_back(p);
  }
  return paths;
}

const char* PathName(kernels::KernelPath p) {
  return p == kernels::KernelPath::Scalar ? "scalar"
         : p == kernels::KernelPath::Avx2 ? "AVX2"
                                          : "AVX-512";
}

// The reference of a stack (R by Parratt's recursion, R and T by the
// transfer matrices), computed once per stack for all tests.
struct Expected {
  std::vector<long double> parrattR, matrixR, T;
};

const Expected& ReferenceOf(const StackCase& c) {
  static std::map<std::string, Expected> done;
  auto it = done.find(c.name);
  if (it != done.end()) return it->second;
  const Layers s = c.stack();
  Expected e;
  for (double q : c.qz()) {
    const reference::RT rt = reference::TransferRT(q, s);
    e.parrattR.push_back(reference::ParrattR(q, s));
    e.matrixR.push_back(rt.R);
    e.T.push_back(rt.T);
  }
  return done.emplace(c.name, std::move(e)).first->second;
}

class ReferenceStacks : public ::testing::TestWithParam<StackCase> {};

// Parratt's recursion and the rescaled transfer matrices agree with each
// other: the reference holds its digits on these stacks.
TEST_P(ReferenceStacks, TheTwoReferenceRecursionsAgree) {
  const Expected& e = ReferenceOf(GetParam());
  for (std::size_t i = 0; i < e.parrattR.size(); ++i) {
    const double parratt = static_cast<double>(e.parrattR[i]);
    EXPECT_NEAR(parratt, static_cast<double>(e.matrixR[i]), 1e-12 * parratt + 1e-24) << i;
  }
}

TEST_P(ReferenceStacks, NonPolarisedKernelOnEveryBuild) {
  const Layers s = GetParam().stack();
  const V q = GetParam().qz();
  const Expected& e = ReferenceOf(GetParam());
  V scalarR, scalarT;
  for (kernels::KernelPath path : Paths()) {
    const kernels::KernelPath before = kernels::UseKernelPath(path);
    V R, T;
    ReflectivityNonPolarised(q, s.d, s.V, s.W, s.sigma, R, T);
    kernels::UseKernelPath(before);
    ExpectAsReference(R, e.parrattR, q, std::string("R, ") + PathName(path));
    ExpectAsReference(T, e.T, q, std::string("T, ") + PathName(path));
    if (path == kernels::KernelPath::Scalar) {
      scalarR = R;
      scalarT = T;
      continue;
    }
    // The vector paths rescale each point at the layers the scalar one does:
    // they agree with it far closer than with the reference.
    for (std::size_t i = 0; i < q.size(); ++i) {
      EXPECT_NEAR(R[i], scalarR[i], 1e-10 * scalarR[i] + 1e-300) << PathName(path) << " " << i;
      EXPECT_NEAR(T[i], scalarT[i], 1e-10 * scalarT[i] + 1e-300) << PathName(path) << " " << i;
    }
  }
}

// With every magnetisation along one axis the spin-flip kernels give two
// independent spin states: R++ and R-- are the reference's R for V+ and V-
// (without roughness in "with spin-flip", with it in "with SF high field"),
// nothing flips, and T++ and T-- are the reference's T.
TEST_P(ReferenceStacks, SpinFlipKernelsWithCollinearMagnetisations) {
  const Layers s = GetParam().stack();
  const V q = GetParam().qz();
  const std::size_t N = s.d.size();
  // A magnetic splitting of 10 % of each layer's potential, in plane at 0.7 rad.
  Layers up = s, down = s;
  for (std::size_t j = 0; j + 1 < N; ++j) {
    up.V[j] = s.V[j] * 1.1;
    down.V[j] = s.V[j] * 0.9;
  }
  Layers upSharp = up, downSharp = down;
  std::fill(upSharp.sigma.begin(), upSharp.sigma.end(), 0.0);
  std::fill(downSharp.sigma.begin(), downSharp.sigma.end(), 0.0);
  const V phi(N, 0.7), induction(N, 0.0), theta(N, kPi / 2), angles(q.size(), 0.01);
  std::vector<long double> ruu, rdd, tuu, tdd, ruuRough, rddRough;
  for (double x : q) {
    const reference::RT upRT = reference::TransferRT(x, upSharp);
    const reference::RT downRT = reference::TransferRT(x, downSharp);
    ruu.push_back(upRT.R);
    rdd.push_back(downRT.R);
    tuu.push_back(upRT.T);
    tdd.push_back(downRT.T);
    ruuRough.push_back(reference::ParrattR(x, up));
    rddRough.push_back(reference::ParrattR(x, down));
  }
  const std::vector<long double> nothing(q.size(), 0.0L);
  for (kernels::KernelPath path : Paths()) {
    SCOPED_TRACE(PathName(path));
    const kernels::KernelPath before = kernels::UseKernelPath(path);
    std::array<V, 8> o;
    ReflectivitySpinFlip(q, s.d, up.V, down.V, s.W, phi, o[0], o[1], o[2], o[3], o[4], o[5], o[6],
                         o[7]);
    std::array<V, 4> h;
    ReflectivitySpinFlipHighField(angles, q, s.d, up.V, down.V, s.W, s.sigma, induction, theta, phi,
                                  h[0], h[1], h[2], h[3]);
    kernels::UseKernelPath(before);
    ExpectAsReference(o[0], ruu, q, "in-plane R++");
    ExpectAsReference(o[1], rdd, q, "in-plane R--");
    ExpectAsReference(o[2], nothing, q, "in-plane R+-");
    ExpectAsReference(o[3], nothing, q, "in-plane R-+");
    ExpectAsReference(o[4], tuu, q, "in-plane T++");
    ExpectAsReference(o[5], tdd, q, "in-plane T--");
    ExpectAsReference(h[0], ruuRough, q, "high-field R++");
    ExpectAsReference(h[3], rddRough, q, "high-field R--");
    ExpectAsReference(h[1], nothing, q, "high-field R+-");
    ExpectAsReference(h[2], nothing, q, "high-field R-+");
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ReferenceStacks, ::testing::ValuesIn(kStacks),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
