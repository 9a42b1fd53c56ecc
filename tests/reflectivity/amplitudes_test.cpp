// The amplitude routines on thick stacks (layers of micrometres, where the
// waves grow and decay by factors far beyond the range of doubles) against a
// reference in long double: the reflection amplitudes, the amplitudes of
// every layer of one potential and of the spin-flip case, and the wave
// function inside a thick layer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/MultiLayer.h"
#include "reflectivity/CalculReflec.h"
#include "reflectivity/CalculationHost.h"
#include "reflectivity/GIDSums.h"
#include "reflectivity/WaveFunctions.h"
#include "spectra/Spectrum.h"
#include "tests/reflectivity/HighPrecisionAmplitudes.h"

namespace {

using V = std::vector<double>;
using C = std::complex<double>;
using hpamp::CL;
using hpamp::LD;

constexpr double kPi = 3.14159265358979323846;
constexpr double kC1 = 3.3199e-42;

// The potential (J) of a scattering-length density in A^-2.
double Potential(double nbPerA2) { return 4.0 * kPi * nbPerA2 * 1e20 * kC1; }

constexpr double kSi = 2.07e-6, kNi = 9.41e-6, kTi = -1.95e-6, kNiMagnetic = 1.4e-6;

struct Stack {
  std::string name;
  V d, v, vup, vdown, w, sigma, phi;
};

// Si, then `pairs` pairs of Ni and Ti of `thickness` m each, then vacuum;
// roughness 0.5 nm, no absorption. The Ni layers are magnetised in plane at
// azimuths that change from one Ni layer to the next.
Stack NiTi(const std::string& name, int pairs, double thickness) {
  Stack s;
  s.name = name;
  const auto add = [&](double d, double nb, double nbm, double phi) {
    s.d.push_back(d);
    s.v.push_back(Potential(nb));
    s.vup.push_back(Potential(nb + nbm));
    s.vdown.push_back(Potential(nb - nbm));
    s.w.push_back(0.0);
    s.sigma.push_back(0.5e-9);
    s.phi.push_back(phi);
  };
  add(0.0, kSi, 0.0, 0.0);
  for (int p = 0; p < pairs; ++p) {
    add(thickness, kNi, kNiMagnetic, 0.4 + 1.1 * p);
    add(thickness, kTi, 0.0, 0.0);
  }
  add(0.0, 0.0, 0.0, 0.0);
  return s;
}

// Qz = 0.001, 0.0015, ..., 0.0955 A^-1 (190 points), in m^-1.
V QzRange() {
  V q;
  for (int i = 0; i < 190; ++i) q.push_back((0.001 + 0.0005 * i) * 1e10);
  return q;
}

// Si under one magnetised Ni layer of 1 mm: the waves decay by exp(100000)
// across it below the edge.
Stack OneMillimetre() {
  Stack s = NiTi("one Ni layer of 1 mm", 1, 1e-3);
  for (V* v : {&s.d, &s.v, &s.vup, &s.vdown, &s.w, &s.sigma, &s.phi}) v->erase(v->begin() + 2);
  return s;
}

std::vector<Stack> ThickStacks() {
  return {NiTi("one Ni and one Ti layer of 7 um", 1, 7e-6),
          NiTi("5 pairs of Ni and Ti of 2 um", 5, 2e-6), OneMillimetre()};
}

// Counts the amplitudes of one layer that are not finite or differ from the
// reference by more than `tol` times the largest reference amplitude of the
// layer (where that exceeds 1e-290).
struct Mismatch {
  int count = 0;
  std::string first;
  void Check(const std::vector<C>& got, const std::vector<CL>& ref, double tol,
             const std::string& where) {
    LD largest = 0.0L;
    for (const CL& r : ref) largest = std::max(largest, std::abs(r));
    for (std::size_t c = 0; c < got.size(); ++c) {
      bool bad = !std::isfinite(got[c].real()) || !std::isfinite(got[c].imag());
      if (!bad && largest > 1e-290L) {
        const CL diff = CL(got[c].real(), got[c].imag()) - ref[c];
        bad = std::abs(diff) > tol * largest;
      }
      if (bad) {
        if (count == 0) {
          first = where + " component " + std::to_string(c) + ": " + std::to_string(got[c].real()) +
                  " + " + std::to_string(got[c].imag()) + " i against " +
                  std::to_string(static_cast<double>(ref[c].real())) + " + " +
                  std::to_string(static_cast<double>(ref[c].imag())) + " i";
        }
        ++count;
      }
    }
  }
};

TEST(ThickStackAmplitudes, LayerAmplitudesAgreeWithTheReference) {
  for (const Stack& s : ThickStacks()) {
    const V q = QzRange();
    V R, T;
    ReflectivityNonPolarised(q, s.d, s.v, s.w, s.sigma, R, T);
    Mismatch bad;
    int boundary = 0;
    for (std::size_t i = 0; i < q.size(); ++i) {
      TComplexVector K, Y, X;
      LayerAmplitudes(s.d, s.v, s.w, -q[i], s.sigma, K, Y, X);
      const hpamp::NonPolarisedResult ref =
          hpamp::NonPolarisedAmplitudes(s.d, s.v, s.w, q[i], s.sigma);
      for (std::size_t j = 0; j < s.d.size(); ++j) {
        bad.Check({X[j], Y[j]}, {ref.X[j], ref.Y[j]}, 1e-6,
                  "Qz " + std::to_string(q[i]) + " layer " + std::to_string(j));
      }
      // The ambient's reflected wave gives R, the substrate's wave T.
      if (std::fabs(std::norm(Y.back()) - R[i]) > 1e-6 * R[i] + 1e-15 ||
          std::fabs(std::norm(X.front()) - T[i]) > 1e-6 * T[i] + 1e-15) {
        ++boundary;
      }
    }
    EXPECT_EQ(bad.count, 0) << s.name << ", first: " << bad.first;
    EXPECT_EQ(boundary, 0) << s.name;
  }
}

TEST(ThickStackAmplitudes, ReflectionAmplitudesAgreeWithTheReference) {
  for (const Stack& s : ThickStacks()) {
    const V q = QzRange();
    TComplexVector r, t;
    ReflectionAmplitudes(q, s.d, s.v, s.w, s.sigma, r, t);
    ASSERT_EQ(r.size(), q.size());
    Mismatch bad;
    for (std::size_t i = 0; i < q.size(); ++i) {
      const auto ref = hpamp::LossFreeReflection(s.d, s.v, q[i]);
      // r and t are the amplitudes of the ambient and of the substrate.
      bad.Check({r[i]}, {ref.first}, 1e-6, "r at Qz " + std::to_string(q[i]));
      bad.Check({t[i]}, {ref.second}, 1e-6, "t at Qz " + std::to_string(q[i]));
    }
    EXPECT_EQ(bad.count, 0) << s.name << ", first: " << bad.first;
  }
}

TEST(ThickStackAmplitudes, SpinFlipLayerAmplitudesAgreeWithTheReference) {
  for (const Stack& s : ThickStacks()) {
    const V q = QzRange();
    Mismatch bad;
    for (std::size_t i = 0; i < q.size(); ++i) {
      TComplexVector Kp, Km, bUU, bDD, bDU, bUD, aUU, aDD, aDU, aUD;
      SpinFlipLayerAmplitudes(s.d, s.vup, s.vdown, q[i], s.w, s.phi, Kp, Km, bUU, bDD, bDU, bUD,
                              aUU, aDD, aDU, aUD);
      const hpamp::SpinFlipResult ref =
          hpamp::SpinFlipAmplitudes(s.d, s.vup, s.vdown, s.w, s.phi, q[i]);
      for (std::size_t j = 0; j < s.d.size(); ++j) {
        const std::string where = "Qz " + std::to_string(q[i]) + " layer " + std::to_string(j);
        bad.Check({aUU[j], bUU[j], aDU[j], bDU[j]},
                  {ref.amp[0][0][j], ref.amp[0][1][j], ref.amp[0][2][j], ref.amp[0][3][j]}, 1e-6,
                  where + " up incidence");
        bad.Check({aUD[j], bUD[j], aDD[j], bDD[j]},
                  {ref.amp[1][0][j], ref.amp[1][1][j], ref.amp[1][2][j], ref.amp[1][3][j]}, 1e-6,
                  where + " down incidence");
      }
    }
    EXPECT_EQ(bad.count, 0) << s.name << ", first: " << bad.first;
  }
}

// A stack that the Part's plain products compute well (films of 20 nm and
// 5 nm): the three routines agree with the reference to 1e-10 of the largest
// amplitude of each layer, as they did before they were rescaled.
TEST(ThickStackAmplitudes, ShortStacksKeepTheirResults) {
  Stack s = NiTi("5 pairs of 20 nm", 5, 20e-9);
  s.d[3] = 5e-9;
  s.w[1] = -2e-31;  // some absorption in the first Ni layer
  const V q = QzRange();
  TComplexVector r, t;
  ReflectionAmplitudes(q, s.d, s.v, s.w, s.sigma, r, t);
  Mismatch bad;
  for (std::size_t i = 0; i < q.size(); ++i) {
    const std::string where = "Qz " + std::to_string(q[i]);
    const auto refRT = hpamp::LossFreeReflection(s.d, s.v, q[i]);
    bad.Check({r[i]}, {refRT.first}, 1e-10, where + " r");
    bad.Check({t[i]}, {refRT.second}, 1e-10, where + " t");
    TComplexVector K, Y, X;
    LayerAmplitudes(s.d, s.v, s.w, q[i], s.sigma, K, Y, X);
    const hpamp::NonPolarisedResult ref =
        hpamp::NonPolarisedAmplitudes(s.d, s.v, s.w, q[i], s.sigma);
    for (std::size_t j = 0; j < s.d.size(); ++j) {
      bad.Check({X[j], Y[j]}, {ref.X[j], ref.Y[j]}, 1e-10, where + " layer " + std::to_string(j));
      bad.Check({K[j]}, {ref.K[j]}, 1e-14, where + " K of layer " + std::to_string(j));
    }
    TComplexVector Kp, Km, bUU, bDD, bDU, bUD, aUU, aDD, aDU, aUD;
    SpinFlipLayerAmplitudes(s.d, s.vup, s.vdown, q[i], s.w, s.phi, Kp, Km, bUU, bDD, bDU, bUD, aUU,
                            aDD, aDU, aUD);
    const hpamp::SpinFlipResult sf =
        hpamp::SpinFlipAmplitudes(s.d, s.vup, s.vdown, s.w, s.phi, q[i]);
    for (std::size_t j = 0; j < s.d.size(); ++j) {
      const std::string at = where + " spin-flip layer " + std::to_string(j);
      bad.Check({aUU[j], bUU[j], aDU[j], bDU[j]},
                {sf.amp[0][0][j], sf.amp[0][1][j], sf.amp[0][2][j], sf.amp[0][3][j]}, 1e-10, at);
      bad.Check({aUD[j], bUD[j], aDD[j], bDD[j]},
                {sf.amp[1][0][j], sf.amp[1][1][j], sf.amp[1][2][j], sf.amp[1][3][j]}, 1e-10, at);
      bad.Check({Kp[j], Km[j]}, {sf.Kp[j], sf.Km[j]}, 1e-14, at + " K");
    }
  }
  EXPECT_EQ(bad.count, 0) << "first: " << bad.first;
}

// The layer table of a stack, LayerCount rows.
TMultiLayer Table(const Stack& s) {
  TMultiLayer m;
  m.LayerCount = static_cast<uint32_t>(s.d.size());
  m.Resize(s.d.size());
  for (std::size_t j = 0; j < s.d.size(); ++j) {
    m.Thickness[j] = s.d[j];
    m.PotentialRe[j] = s.v[j];
    m.PotentialUp[j] = s.vup[j];
    m.PotentialDown[j] = s.vdown[j];
    m.PotentialIm[j] = s.w[j];
    m.Phi[j] = s.phi[j];
    m.Sigma[j] = s.sigma[j];
  }
  return m;
}

// The layer and local coordinate (m) of every point of the depth grid of a
// stack of films of a whole number of steps: Nout points in the substrate,
// the films' points, Nout in the ambient.
struct GridPoint {
  int layer;
  double z;
  bool sectionEnd;
};
std::vector<GridPoint> Grid(const Stack& s, double stepNm) {
  long long total = 0;
  std::vector<long long> n(s.d.size());
  for (std::size_t j = 1; j + 1 < s.d.size(); ++j) {
    n[j] = std::llround(s.d[j] * 1e9 / stepNm);
    total += n[j];
  }
  n.front() = n.back() = total / 2;
  std::vector<GridPoint> g;
  for (std::size_t j = 0; j < s.d.size(); ++j) {
    for (long long c = 0; c < n[j]; ++c) {
      const long long local = j == 0 ? c - n[0] : c;
      g.push_back(
          {static_cast<int>(j), local * stepNm * 1e-9, c + 1 == n[j] && j + 1 < s.d.size()});
    }
  }
  return g;
}

// |a exp(-i sign k z) + b exp(i sign k z)|^2 and its two parts in long double.
struct RefWave {
  LD modulus, incident, reflected;
};
RefWave Wave(CL k, CL a, CL b, double z, LD sign) {
  const CL i1(0.0L, 1.0L);
  const CL t = a * std::exp(sign * i1 * k * static_cast<LD>(z));
  const CL r = b * std::exp(-sign * i1 * k * static_cast<LD>(z));
  return {std::norm(t + r), std::norm(t), std::norm(r)};
}

// A computed value against the reference, within 1e-6 of the larger part
// where that is a double.
void ExpectWave(double got, LD ref, LD scale, const std::string& where, int& bad) {
  const bool ok = std::isfinite(got) &&
                  (scale < 1e-290L || std::fabs(static_cast<LD>(got) - ref) <= 1e-6L * scale);
  if (!ok && bad++ == 0) {
    ADD_FAILURE() << where << ": " << got << " against " << static_cast<double>(ref);
  }
}

// Below the critical edge of nickel the wave decays by exp(-740) across the
// 7 um Ni layer: the amplitude at the layer's bottom lies below the range of
// doubles, the wave near its top does not.
TEST(ThickStackAmplitudes, WaveFunctionInsideAThickLayer) {
  Stack s = NiTi("one Ni and one Ti layer of 7 um", 1, 7e-6);
  const double lambda = 5e-10, thetaDeg = 0.11398, step = 10.0;
  TExperimentalParameters p;
  p.CentralLambda = lambda;
  TWaveFunctionSettings st;
  st.DepthStep = step;
  st.WFthetaMin = st.WFthetaMax = thetaDeg;
  WaveFunctionProfile("NP", Table(s), p, st);
  const spectre* mod = GetSpectrum(Spectres1D, "WFmoduleNP");
  const spectre* inc = GetSpectrum(Spectres1D, "WFmoduleT_NP");
  const spectre* ref = GetSpectrum(Spectres1D, "WFmoduleR_NP");
  ASSERT_TRUE(mod && inc && ref);

  const double qz = 4.0 * kPi * std::sin(thetaDeg * kPi / 180.0) / lambda;
  const hpamp::NonPolarisedResult amp = hpamp::NonPolarisedAmplitudes(s.d, s.v, s.w, -qz, s.sigma);
  const std::vector<GridPoint> grid = Grid(s, step);
  ASSERT_EQ(static_cast<std::size_t>(mod->Nx), grid.size());
  int bad = 0, nearTop = 0;
  for (std::size_t p = 0; p < grid.size(); ++p) {
    const GridPoint& g = grid[p];
    if (g.sectionEnd) continue;  // marked with 0
    const RefWave w = Wave(amp.K[g.layer], amp.X[g.layer], amp.Y[g.layer], g.z, 1.0L);
    const LD scale = std::max(w.incident, w.reflected);
    const std::string where = "point " + std::to_string(p) + " layer " + std::to_string(g.layer);
    ExpectWave(mod->Points(p, 0, 0).Value, w.modulus, scale, where + " modulus", bad);
    ExpectWave(inc->Points(p, 0, 0).Value, w.incident, scale, where + " incident", bad);
    ExpectWave(ref->Points(p, 0, 0).Value, w.reflected, scale, where + " reflected", bad);
    if (g.layer == 1 && g.z > 6.6e-6) ++nearTop;
  }
  EXPECT_EQ(bad, 0);
  EXPECT_GT(nearTop, 30);

  // The spin-flip map of one column at the same angle, for up incidence.
  TDataReflectivity curves;
  curves.ThetaValues = {0.0};
  curves.ThetaWeights = {1.0};
  curves.LambdaValues = {lambda};
  curves.LambdaWeights = {1.0};
  TRecordingCalculationHost host;
  WaveFunctionSpinFlip(curves, Table(s), p, st, host);
  const spectre* uu = GetSpectrum(Spectres2D, "WFmod_UU");
  const spectre* flip = GetSpectrum(Spectres2D, "WFmod_SF");
  ASSERT_TRUE(uu && flip);
  ASSERT_EQ(static_cast<std::size_t>(uu->Nx), grid.size());
  const hpamp::SpinFlipResult sf = hpamp::SpinFlipAmplitudes(s.d, s.vup, s.vdown, s.w, s.phi, qz);
  bad = 0;
  for (std::size_t p = 0; p < grid.size(); ++p) {
    const GridPoint& g = grid[p];
    if (g.sectionEnd) continue;
    const int j = g.layer;
    // The substrate's amplitudes are at its top, as the grid's z = 0.
    const RefWave up = Wave(sf.Kp[j], sf.amp[0][0][j], sf.amp[0][1][j], g.z, -1.0L);
    const RefWave down = Wave(sf.Km[j], sf.amp[0][2][j], sf.amp[0][3][j], g.z, -1.0L);
    const std::string where = "point " + std::to_string(p) + " layer " + std::to_string(j);
    ExpectWave(uu->Points(p, 0, 0).Value, up.modulus, std::max(up.incident, up.reflected),
               where + " up", bad);
    ExpectWave(flip->Points(p, 0, 0).Value, down.modulus, std::max(down.incident, down.reflected),
               where + " flip", bad);
  }
  EXPECT_EQ(bad, 0);
}

// The diffraction sums of the distorted-wave formula in long double from the
// reference amplitudes at +Qz: {I++, I--, I-+, I+-}.
std::array<LD, 4> ReferencePairSums(const Stack& s, int L, double a, double qin, double qout) {
  const auto waves = [&](const V& v, double q) {
    return hpamp::NonPolarisedAmplitudes(s.d, v, s.w, q, s.sigma);
  };
  const hpamp::NonPolarisedResult inUp = waves(s.vup, qin), inDown = waves(s.vdown, qin);
  const hpamp::NonPolarisedResult outUp = waves(s.vup, qout), outDown = waves(s.vdown, qout);
  const hpamp::NonPolarisedResult* incident[4] = {&inUp, &inDown, &inDown, &inUp};
  const hpamp::NonPolarisedResult* exit[4] = {&outUp, &outDown, &outUp, &outDown};
  std::array<LD, 4> I{0.0L, 0.0L, 0.0L, 0.0L};
  const CL i1(0.0L, 1.0L);
  const int N = static_cast<int>(s.d.size());
  for (int j = N - 2; j >= 1; --j) {
    for (int l = N - 2; l >= 1; --l) {
      for (int c = 0; c < 4; ++c) {
        const hpamp::NonPolarisedResult& wi = *incident[c];
        const hpamp::NonPolarisedResult& wo = *exit[c];
        const CL P = wi.K[j] * static_cast<LD>(s.d[j]), Q = wo.K[l] * static_cast<LD>(s.d[l]);
        const CL A = wi.K[j] * static_cast<LD>(a), B = wo.K[l] * static_cast<LD>(a);
        // The same wave in and out of one layer: the limit d / a.
        const auto sum = [&](CL phase, CL den) {
          if (phase == CL(0.0L) && den == CL(0.0L)) return CL(static_cast<LD>(s.d[l]) / a);
          return (std::exp(i1 * phase) - 1.0L) / (i1 * den);
        };
        const CL Fp = sum(Q + P, B + A), Fm = sum(Q - P, B - A);
        const CL Gp = Fp * std::exp(-i1 * (Q + P)), Gm = Fm * std::exp(-i1 * (Q - P));
        const CL Tin = wi.X[L], Rin = wi.Y[L] * std::exp(i1 * P);
        const CL Tout = wo.X[L], Rout = wo.Y[L] * std::exp(i1 * Q);
        const CL S = (Tin * Fp * Tout + Rin * Gp * Rout) + (Tin * Gm * Rout + Rin * Fm * Tout);
        I[c] += std::norm(S) * 1e30L;
      }
    }
  }
  return I;
}

// Diffraction by the 7 um Ni layer and by the Ti layer under it, below and
// above the critical edges: the lattice sums over the Ni layer reach
// exp(1400) and its amplitudes exp(-700), their products are ordinary numbers.
TEST(ThickStackAmplitudes, DiffractionSumsWithThickLayers) {
  const Stack s = NiTi("one Ni and one Ti layer of 7 um", 1, 7e-6);
  const TMultiLayer m = Table(s);
  const TExperimentalParameters p;
  const double lambda = 5e-10, a = 0.578e-9;
  const auto qz = [&](double deg) { return 4.0 * kPi * std::sin(deg * kPi / 180.0) / lambda; };
  int compared = 0, bad = 0;
  for (int L : {1, 2}) {
    for (double in : {0.05, 0.1, 0.2, 0.35, 0.5}) {
      for (double out : {0.05, 0.15, 0.3, 0.5}) {
        const std::array<LD, 4> ref = ReferencePairSums(s, L, a, qz(in), qz(out));
        const auto waves = [&](const V& v, double q) {
          return LayerWavesAt(s.d, v, s.w, q, s.sigma);
        };
        double I[4];
        GIDLayerPairSums(L, kGIDTermsAll, a, waves(s.vup, qz(in)), waves(s.vdown, qz(in)),
                         waves(s.vup, qz(out)), waves(s.vdown, qz(out)), m, p, I[0], I[1], I[2],
                         I[3]);
        for (int c = 0; c < 4; ++c) {
          if (ref[c] > 1e300L) continue;  // beyond the range of doubles
          ++compared;
          const bool ok = std::isfinite(I[c]) &&
                          std::fabs(static_cast<LD>(I[c]) - ref[c]) <= 1e-6L * ref[c] + 1e-300L;
          if (!ok && bad++ == 0) {
            ADD_FAILURE() << "layer " << L << " in " << in << " out " << out << " channel " << c
                          << ": " << I[c] << " against " << static_cast<double>(ref[c]);
          }
        }
      }
    }
  }
  EXPECT_EQ(bad, 0) << "of " << compared;
  EXPECT_GT(compared, 60);
}

}  // namespace
