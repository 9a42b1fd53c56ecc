// The spin-flip and high-field kernels on magnetic films of 0.1 mm to 10 cm
// magnetised in any direction, against the amplitudes of one linear system
// for the whole stack in extended precision (HighPrecisionAmplitudes.h: the
// waves that grow upward in a layer taken at its top and the others at its
// bottom, solved by elimination; nothing of the kernels' recursion from the
// substrate up). A table of films x magnetisations x builds: every value
// within 1e-6 of the reference where it is at least 1e-15, within 1e-15
// below. The reference itself is checked against values of 50 digits.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <ostream>
#include <string>
#include <vector>

#include "HighPrecisionAmplitudes.h"
#include "reflectivity/CalculReflec.h"
#include "reflectivity/KernelBlocks.h"

namespace {

using V = std::vector<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kC1 = 3.3199e-42;

// The potential of a scattering length density (A^-2).
double Potential(double nbPerA2) { return 4.0 * kPi * nbPerA2 * 1e20 * kC1; }

struct Film {
  V d, vup, vdown, w, phi;
};

// Si / Ni of `thickness` (m, magnetic SLD 1.46e-6 A^-2) / vacuum; the film
// split into `parts` layers whose magnetisations turn from phi[0] by `turn`
// (degrees) each.
Film NickelFilm(double thickness, double phiDegrees, int parts = 1, double turnDegrees = 0) {
  Film f;
  f.d = {0};
  f.vup = {Potential(2.07e-6)};
  f.vdown = f.vup;
  f.w = {0};
  f.phi = {0};
  for (int p = 0; p < parts; ++p) {
    f.d.push_back(thickness / parts);
    f.vup.push_back(Potential(9.41e-6 + 1.46e-6));
    f.vdown.push_back(Potential(9.41e-6 - 1.46e-6));
    f.w.push_back(0);
    f.phi.push_back((phiDegrees + p * turnDegrees) * kPi / 180);
  }
  f.d.push_back(0);
  f.vup.push_back(0);
  f.vdown.push_back(0);
  f.w.push_back(0);
  f.phi.push_back(0);
  return f;
}

// 600 points, Qz 0.0001 .. 0.06 A^-1, in m^-1.
V Qz() {
  V q;
  for (int i = 0; i < 600; ++i) q.push_back((0.0001 + (0.06 - 0.0001) * i / 599) * 1e10);
  return q;
}

// The reference's eight channels: R and T, up -> up, down -> down, up ->
// down, down -> up.
struct Channels {
  std::array<std::vector<long double>, 4> R, T;
};

Channels Reference(const Film& f, const V& q) {
  Channels c;
  const std::size_t top = f.d.size() - 1;
  for (double x : q) {
    const hpamp::SpinFlipResult r = hpamp::SpinFlipAmplitudes(f.d, f.vup, f.vdown, f.w, f.phi, x);
    // [incidence][a+, b+, a-, b-][layer]
    const int inc[4] = {0, 1, 0, 1};
    const int reflected[4] = {1, 3, 3, 1};
    const int transmitted[4] = {0, 2, 2, 0};
    for (int k = 0; k < 4; ++k) {
      c.R[k].push_back(std::norm(r.amp[inc[k]][reflected[k]][top]));
      c.T[k].push_back(std::norm(r.amp[inc[k]][transmitted[k]][0]));
    }
  }
  return c;
}

// Counts and reports the points that miss the reference.
void ExpectAsReference(const V& got, const std::vector<long double>& want, const V& q,
                       const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  int bad = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const double w = static_cast<double>(want[i]);
    const double tol = w >= 1e-15 ? 1e-6 * w : 1e-15;
    if (!(std::isfinite(got[i]) && std::fabs(got[i] - w) <= tol) && ++bad <= 3) {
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

struct Case {
  std::string name;
  double thickness;
  double phi;
  int parts;
  double turn;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::vector<Case> Cases() {
  std::vector<Case> cases;
  const std::pair<const char*, double> films[] = {{"0_1mm", 1e-4}, {"0_3mm", 3e-4}, {"0_5mm", 5e-4},
                                                  {"1mm", 1e-3},   {"1cm", 1e-2},   {"10cm", 1e-1}};
  for (const auto& [name, d] : films) {
    for (double phi : {0.0, 45.0, 90.0, 180.0}) {
      cases.push_back(
          {std::string(name) + "_Phi" + std::to_string(static_cast<int>(phi)), d, phi, 1, 0});
    }
    // Four layers turning by 30 degrees each, from 15 degrees.
    cases.push_back({std::string(name) + "_Turning", d, 15, 4, 30});
  }
  return cases;
}

// The reference against values of 50 digits from spinflip_reference50.py (a
// recursion of the 2 x 2 reflection matrix in mpmath, a formulation neither
// the reference nor the kernels use): R and T of the four channels, in the
// order of Channels, at points of the test's Qz; 0 where the value lies below
// the range of doubles. Within 1e-11: the phases over a centimetre (1e6 rad)
// cost the extended precision some of its digits, far fewer than the kernels'
// 1e-6 would allow.
struct Digits50 {
  double thickness, phi;
  int parts;
  double turn;
  int point;
  long double value[8];
};

const Digits50 kDigits50[] = {
    {0.001,
     90.0,
     1,
     0.0,
     40,
     {9.9908510717249875545e-1L, 9.9908510717249875545e-1L, 9.1489282750124455347e-4L,
      9.1489282750124455347e-4L, 0, 0, 0, 0}},  // 1 mm, Phi 90
    {0.001,
     90.0,
     1,
     0.0,
     197,
     {8.3202752567292103459e-1L, 8.3202752567292103459e-1L, 1.6797247432707896541e-1L,
      1.6797247432707896541e-1L, 0, 0, 0, 0}},  // 1 mm, Phi 90
    {0.001,
     90.0,
     1,
     0.0,
     215,
     {6.4610695327649741379e-1L, 6.4610695327649738421e-1L, 1.1230667723370167028e-1L,
      1.1230667723370167028e-1L, 1.3703639238245582753e-1L, 1.3703639238245586109e-1L,
      1.3703639238245584431e-1L, 1.3703639238245584431e-1L}},  // 1 mm, Phi 90
    {0.001,
     90.0,
     1,
     0.0,
     230,
     {6.0080648666658027036e-1L, 6.0080648666658022844e-1L, 5.6884324661508861366e-2L,
      5.6884324661508861366e-2L, 1.9076047552962177695e-1L, 1.9076047552962182367e-1L,
      1.9076047552962180031e-1L, 1.9076047552962180031e-1L}},  // 1 mm, Phi 90
    {0.001,
     90.0,
     1,
     0.0,
     400,
     {1.3316968752109474529e-2L, 1.3316968752109474572e-2L, 2.0687499267685878769e-3L,
      2.0687499267685878769e-3L, 1.7418230134718052173e-1L, 1.7418230134718052169e-1L,
      8.4392205395587738477e-1L, 8.4392205395587738477e-1L}},  // 1 mm, Phi 90
    {0.01,
     15.0,
     4,
     30.0,
     40,
     {9.9914639337107125171e-1L, 9.9914639337107125171e-1L, 8.5360662892874828618e-4L,
      8.5360662892874828618e-4L, 0, 0, 0, 0}},  // 1 cm, turning
    {0.01,
     15.0,
     4,
     30.0,
     197,
     {8.4327954788457061608e-1L, 8.4327954788457061608e-1L, 1.5672045211542938392e-1L,
      1.5672045211542938392e-1L, 0, 0, 0, 0}},  // 1 cm, turning
    {0.01,
     15.0,
     4,
     30.0,
     215,
     {3.8380678475181679972e-1L, 5.3539167345380582098e-1L, 2.4756125315237837881e-1L,
      2.4756125315237837881e-1L, 7.124949827553206248e-3L, 2.420385551966475902e-1L,
      4.1107740413106230053e-1L, 4.1951042426057585661e-3L}},  // 1 cm, turning
    {0.01,
     15.0,
     4,
     30.0,
     230,
     {2.7918882782580502168e-1L, 5.0024222485711560303e-1L, 1.8324210329559151389e-1L,
      1.8324210329559151389e-1L, 1.0207736348256912205e-2L, 3.4676254813837236373e-1L,
      5.889402538483216431e-1L, 6.0102202960605765977e-3L}},  // 1 cm, turning
    {0.01,
     15.0,
     4,
     30.0,
     400,
     {1.3247658030797804885e-2L, 2.0813532686243378953e-3L, 2.2657128571529392209e-3L,
      2.2657128571529392209e-3L, 4.8176492449462161809e-1L, 4.8883201320006278161e-1L,
      5.36207436714417488e-1L, 5.4068645670014446951e-1L}},  // 1 cm, turning
};

TEST(ThickMagneticFilmReference, AgreesWithFiftyDigits) {
  const V q = Qz();
  for (const Digits50& c : kDigits50) {
    const Film f = NickelFilm(c.thickness, c.phi, c.parts, c.turn);
    const Channels ref = Reference(f, {q[c.point]});
    for (int k = 0; k < 8; ++k) {
      const long double got = k < 4 ? ref.R[k][0] : ref.T[k - 4][0];
      const long double want = c.value[k];
      EXPECT_NEAR(static_cast<double>(got), static_cast<double>(want),
                  1e-11 * static_cast<double>(want) + 1e-300)
          << c.thickness << " m, point " << c.point << ", channel " << k;
    }
  }
}

class ThickMagneticFilms : public ::testing::TestWithParam<Case> {};

TEST_P(ThickMagneticFilms, BothSpinFlipKernelsOnEveryBuildAgreeWithTheReference) {
  const Case& c = GetParam();
  const Film f = NickelFilm(c.thickness, c.phi, c.parts, c.turn);
  const V q = Qz();
  const Channels ref = Reference(f, q);
  const std::size_t N = f.d.size();
  // The high-field kernel without an induction outside, in plane, sharp.
  const V induction(N, 0.0), theta(N, kPi / 2), sigma(N, 0.0), angles(q.size(), 0.01);
  for (kernels::KernelPath path : Paths()) {
    SCOPED_TRACE(PathName(path));
    const kernels::KernelPath before = kernels::UseKernelPath(path);
    std::array<V, 8> o;
    ReflectivitySpinFlip(q, f.d, f.vup, f.vdown, f.w, f.phi, o[0], o[1], o[2], o[3], o[4], o[5],
                         o[6], o[7]);
    std::array<V, 4> h;
    ReflectivitySpinFlipHighField(angles, q, f.d, f.vup, f.vdown, f.w, sigma, induction, theta,
                                  f.phi, h[0], h[1], h[2], h[3]);
    kernels::UseKernelPath(before);
    // ReflectivitySpinFlip: Ruu, Rdd, Rud (up -> down), Rdu, then the T.
    const char* names[4] = {"++", "--", "+-", "-+"};
    for (int k = 0; k < 4; ++k) {
      ExpectAsReference(o[k], ref.R[k], q, std::string("in-plane R") + names[k]);
      ExpectAsReference(o[4 + k], ref.T[k], q, std::string("in-plane T") + names[k]);
    }
    // The high-field kernel: Ruu, Rdu (up -> down), Rud, Rdd.
    ExpectAsReference(h[0], ref.R[0], q, "high-field R++");
    ExpectAsReference(h[1], ref.R[2], q, "high-field R+-");
    ExpectAsReference(h[2], ref.R[3], q, "high-field R-+");
    ExpectAsReference(h[3], ref.R[1], q, "high-field R--");
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ThickMagneticFilms, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
