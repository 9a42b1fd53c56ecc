// Speed of the reflectivity kernels and of CalculateReflectivity, each beside
// a baseline measured in the same run: a plain transcription of the kernels'
// formulas (one point at a time, std::complex, everything recomputed inside
// the loops: the non-polarised recursion computes the two wave vectors of each
// interface where it uses them). The last lines print the ratios and the largest deviation of
// our results from the baseline's.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/MultiLayer.h"
#include "platform/CellTable.h"
#include "reflectivity/CalculReflec.h"
#include "reflectivity/KernelBlocks.h"
#include "reflectivity/ThreadTeam.h"

namespace {

using C = std::complex<double>;
using V = std::vector<double>;
// Constants of every baseline wave vector, k = sqrt(kC2 * (kC1*q*q - V - i*W)) with q half of Qz;
// the deviations printed at the end compare the kernels against results built from these.
constexpr double kC1 = 3.3199e-42;
constexpr double kC2 = 3.0121389198469834e41;
constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// Baseline: the formulas as written, one point at a time.

using M2 = std::array<std::array<C, 2>, 2>;
using M4 = std::array<std::array<C, 4>, 4>;

// Multiplies two square complex matrices of any size, taken from a.size(), so it serves both M2
// and M4. r{} starts at zero so the += sums hold only the products. The recursions multiply on the
// right, so the matrices stack up in the order their loops visit the interfaces.
template <class M>
M MatMul(const M& a, const M& b) {
  M r{};
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < a.size(); ++j)
      for (std::size_t k = 0; k < a.size(); ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

// For each Qz, multiplies 2x2 interface matrices from j = N-2 down to 0, where interface j joins
// layers j and j+1, then reads R = |M10|^2/|M00|^2 and T = 1/|M00|^2. Every input vector needs
// d.size() entries. With fewer than two layers the loop never runs and M stays the identity, so R
// = 0 and T = 1.
void BaselineNonPolarised(const V& Qz, const V& d, const V& Vp, const V& W, const V& sigma, V& R,
                          V& T) {
  const std::size_t N = d.size();
  R.resize(Qz.size());
  T.resize(Qz.size());
  // The wave vector of a layer, recomputed wherever the recursion needs it.
  const auto wave = [&](double q, std::size_t j) {
    // 0.0 - W keeps a loss-free layer at +0 instead of -0, which decides the branch of the root.
    // The root is negated as written. kj and kj1 meet in a and b only as ratios and in Em and Ep
    // only squared, so the sign reaches the result only through the phase P.
    return -std::sqrt(kC2 * C(kC1 * q * q - Vp[j], 0.0 - W[j]));
  };
  for (std::size_t i = 0; i < Qz.size(); ++i) {
    // The wave vectors use half of Qz.
    const double q = Qz[i] / 2;
    M2 M{{{1.0, 0.0}, {0.0, 1.0}}};
    for (int j = static_cast<int>(N) - 2; j >= 0; --j) {
      const C kj = wave(q, j), kj1 = wave(q, j + 1);
      const C a = (kj1 + kj) / kj1;
      const C b = (kj1 - kj) / kj1;
      // With c = -sigma^2/2, Em and Ep are the Gaussian roughness factors exp(-sigma^2 (kj -/+
      // kj1)^2 / 2) of interface j.
      const double c = -sigma[j] * sigma[j] / 2;
      const C Em = std::exp(c * (kj - kj1) * (kj - kj1));
      const C Ep = std::exp(c * (kj + kj1) * (kj + kj1));
      const C P = std::exp(C(0, 1) * kj * d[j]);
      // The inverse phase is taken from P itself rather than from a second exponential.
      const C Pi = 1.0 / P;
      M2 A{{{a * P * Em, b * Pi * Ep}, {b * P * Ep, a * Pi * Em}}};
      for (auto& row : A)
        for (C& x : row) x *= C(0.5, 0.0);
      M = MatMul(M, A);
    }
    // A zero M00 gives inf or NaN here; MaxRelDev accepts NaN only where the kernel also gives
    // NaN.
    R[i] = std::norm(M[1][0]) / std::norm(M[0][0]);
    T[i] = 1.0 / std::norm(M[0][0]);
  }
}

// Builds one 4x4 product per point. The product starts from the top layer N-1, multiplies a layer
// matrix for each layer from N-2 down to 1, and ends with the substrate matrix D0. The thicknesses
// of layers 0 and N-1 are never read. N must be at least 2, because cs(N-1) reads phi[N-2].
void BaselineSpinFlip(const V& Qz, const V& d, const V& Vu, const V& Vd, const V& W, const V& phi,
                      std::array<V, 8>& out) {
  const int N = static_cast<int>(d.size());
  for (V& v : out) v.resize(Qz.size());
  for (std::size_t i = 0; i < Qz.size(); ++i) {
    const double q = Qz[i] / 2;
    // Both wave-vector lists are rebuilt for every point. The baseline keeps nothing from one
    // point to the next.
    std::vector<C> kp(N), km(N);
    for (int j = 0; j < N; ++j) {
      // 0.0 - W, not -W: a loss-free layer gives +0, and the root of a
      // decaying wave takes the kernels' branch.
      kp[j] = std::sqrt(kC2 * C(kC1 * q * q - Vu[j], 0.0 - W[j]));
      km[j] = std::sqrt(kC2 * C(kC1 * q * q - Vd[j], 0.0 - W[j]));
    }
    auto cs = [&](int j, double& c, double& s) {
      // alpha is half the angle between the phi of layers j-1 and j. The 0.5 folded into c and s
      // halves every matrix entry.
      const double alpha = (phi[j - 1] - phi[j]) / 2;
      c = 0.5 * std::cos(alpha);
      s = 0.5 * std::sin(alpha);
    };
    double c, s;
    cs(N - 1, c, s);
    const C p = kp[N - 1], m = km[N - 1];
    // The top layer's matrix, with the up and down wave vectors p and m dividing its odd columns.
    M4 M{{{c, c / p, s, s / p},
          {c, -c / p, s, -s / p},
          {-s, -s / m, c, c / m},
          {-s, s / m, c, -c / m}}};
    for (int j = N - 2; j >= 1; --j) {
      cs(j, c, s);
      // Ep + 1/Ep is 2cos(kp d) and Ep - 1/Ep is -2i sin(kp d). The 0.5 in c and s cancels the 2.
      const C Ep = std::exp(C(0, -1) * kp[j] * d[j]), Em = std::exp(C(0, -1) * km[j] * d[j]);
      const C Cp = Ep + 1.0 / Ep, Sp = Ep - 1.0 / Ep, Cm = Em + 1.0 / Em, Sm = Em - 1.0 / Em;
      const C a = kp[j], b = km[j];
      M4 L{{{c * Cp, c * Sp / a, s * Cp, s * Sp / a},
            {a * c * Sp, c * Cp, a * s * Sp, s * Cp},
            {-s * Cm, -s * Sm / b, c * Cm, c * Sm / b},
            {-s * b * Sm, -s * Cm, c * b * Sm, c * Cm}}};
      M = MatMul(M, L);
    }
    // The substrate matrix. Columns 0 and 1 hold the up wave and rows 2 and 3 the down wave.
    M4 D0{{{1.0, 1.0, 0.0, 0.0},
           {kp[0], -kp[0], 0.0, 0.0},
           {0.0, 0.0, 1.0, 1.0},
           {0.0, 0.0, km[0], -km[0]}}};
    M = MatMul(M, D0);
    // delta is the determinant of the 2x2 minor on rows and columns 0 and 2. Each of the eight
    // results divides by it.
    const C delta = M[0][0] * M[2][2] - M[0][2] * M[2][0];
    // The eight outputs keep this order. BM_SpinFlip compares o[c] with b[c] index by index, so
    // reordering here changes the reported deviation.
    out[0][i] = std::norm((M[1][0] * M[2][2] - M[1][2] * M[2][0]) / delta);
    out[1][i] = std::norm((M[0][0] * M[3][2] - M[0][2] * M[3][0]) / delta);
    out[2][i] = std::norm((M[3][0] * M[2][2] - M[3][2] * M[2][0]) / delta);
    out[3][i] = std::norm((M[0][0] * M[1][2] - M[0][2] * M[1][0]) / delta);
    out[4][i] = std::norm(M[2][2] / delta);
    out[5][i] = std::norm(M[0][0] / delta);
    out[6][i] = std::norm(-M[2][0] / delta);
    out[7][i] = std::norm(-M[0][2] / delta);
  }
}

// The interface coefficients A, Bo, Co and Do depend only on the field angles Bt and Bp, so they
// are computed once, before the loop over points. Each point then builds four sets of wave
// vectors, with Vu and Vd shifted by -Z and +Z, and two 4x4 products, MA and MB. Two
// reflectivities are read from each product.
void BaselineHighField(const V& angles, const V& Qz, const V& d, const V& Vu, const V& Vd,
                       const V& W, const V& sigma, const V& B, const V& Bt, const V& Bp,
                       std::array<V, 4>& out) {
  const int N = static_cast<int>(d.size());
  for (V& v : out) v.resize(Qz.size());
  const C I(0, 1);
  std::vector<C> A(N), Bo(N), Co(N), Do(N);
  // Only indices 0..N-2 are filled, one per interface. The entries at N-1 stay zero and are never
  // read.
  for (int j = N - 2; j >= 0; --j) {
    // The polar angles enter as half angles.
    const double tj = Bt[j] / 2, tu = Bt[j + 1] / 2;
    A[j] = std::cos(tj) * std::cos(tu) +
           std::exp(I * (Bp[j] - Bp[j + 1])) * std::sin(tj) * std::sin(tu);
    Bo[j] = std::cos(tj) * std::cos(tu) +
            std::exp(I * (Bp[j + 1] - Bp[j])) * std::sin(tj) * std::sin(tu);
    Co[j] = std::exp(-I * Bp[j + 1]) * std::cos(tj) * std::sin(tu) -
            std::exp(-I * Bp[j]) * std::cos(tu) * std::sin(tj);
    Do[j] = std::exp(I * Bp[j]) * std::cos(tu) * std::sin(tj) -
            std::exp(I * Bp[j + 1]) * std::cos(tj) * std::sin(tu);
  }
  for (std::size_t i = 0; i < Qz.size(); ++i) {
    const double q = Qz[i] / 2;
    // The product is formed in long double and rounded once. It uses the field B of the top layer
    // and this point's angle, so angles needs one entry per Qz.
    const double Z = static_cast<double>((-9.6470662e-27L * B[N - 1] * std::cos(angles[i])) *
                                         std::cos(angles[i]));
    std::vector<C> K1(N), K2(N), K3(N), K4(N);
    for (int j = 0; j < N; ++j) {
      K1[j] = std::sqrt(kC2 * C(kC1 * q * q - Vu[j] - Z, 0.0 - W[j]));
      K2[j] = std::sqrt(kC2 * C(kC1 * q * q - Vd[j] - Z, 0.0 - W[j]));
      K3[j] = std::sqrt(kC2 * C(kC1 * q * q - Vd[j] + Z, 0.0 - W[j]));
      K4[j] = std::sqrt(kC2 * C(kC1 * q * q - Vu[j] + Z, 0.0 - W[j]));
    }
    C U1 = K1[N - 1], U2 = K3[N - 1], U3 = K3[N - 1], U4 = K1[N - 1];
    // z is the depth of interface j, the sum of d[j+1..N-1]. Worked example: with d = {0, 4e-9,
    // 2.5e-9, 0}, z is 0 at j = 2, 2.5e-9 at j = 1 and 6.5e-9 at j = 0.
    double z = 0;
    M4 MA{}, MB{};
    for (int r = 0; r < 4; ++r) MA[r][r] = MB[r][r] = 1.0;
    for (int j = N - 2; j >= 0; --j) {
      z += d[j + 1];
      const double sg = sigma[j];
      auto E = [&](C x) { return std::exp((-sg * sg / 2) * x * x); };
      auto P = [&](C x) { return std::exp(I * x * z); };
      // Writes the 2x2 interface matrix between U and K into the sub-block at row r and column c,
      // scaled by f.
      auto block = [&](C f, C U, C K, M4& m, int r, int c) {
        m[r][c] = 0.5 * f * ((U + K) / U) * P(K - U) * E(K - U);
        m[r][c + 1] = 0.5 * f * ((U - K) / U) * (1.0 / P(K + U)) * E(K + U);
        m[r + 1][c] = 0.5 * f * ((U - K) / U) * P(K + U) * E(K + U);
        m[r + 1][c + 1] = 0.5 * f * ((U + K) / U) * (1.0 / P(K - U)) * E(K - U);
      };
      // The four block calls write all sixteen entries of X, so X can be reused for MB without
      // clearing it.
      M4 X{};
      block(A[j], U1, K1[j], X, 0, 0);
      block(Co[j], U1, K2[j], X, 0, 2);
      block(Do[j], U2, K1[j], X, 2, 0);
      block(Bo[j], U2, K2[j], X, 2, 2);
      MA = MatMul(MA, X);
      block(Bo[j], U3, K3[j], X, 0, 0);
      block(Do[j], U3, K4[j], X, 0, 2);
      block(Co[j], U4, K3[j], X, 2, 0);
      block(A[j], U4, K4[j], X, 2, 2);
      MB = MatMul(MB, X);
      U1 = K1[j];
      U2 = K2[j];
      U4 = K4[j];
      U3 = K3[j];
    }
    // The same minor-over-delta form as the spin-flip results, taken on the given row.
    auto r = [](const M4& M, int row) {
      const C delta = M[0][0] * M[2][2] - M[0][2] * M[2][0];
      return std::norm((M[row][0] * M[2][2] - M[row][2] * M[2][0]) / delta);
    };
    out[0][i] = r(MA, 1);
    out[1][i] = r(MA, 3);
    out[2][i] = r(MB, 3);
    out[3][i] = r(MB, 1);
  }
}

// The baseline folding: serial, with the baseline kernel on whole vectors.
void BaselineFold(const TDataReflectivity& c, const TMultiLayer& m, V& R, V& T) {
  // R and T start at zero because each mode adds weighted kernel results into them.
  const std::size_t P = c.Theta.size();
  R.assign(P, 0.0);
  T.assign(P, 0.0);
  V r, t;
  // One kernel call per Qz grid, each added in with its own weight.
  if (c.ConvolutionCalculation == "QzGaussian") {
    for (std::size_t g = 0; g < c.QzWeights.size(); ++g) {
      BaselineNonPolarised(c.QzGrids[g], m.Thickness, m.PotentialRe, m.PotentialIm, m.Sigma, r, t);
      for (std::size_t i = 0; i < P; ++i) {
        R[i] += r[i] * c.QzWeights[g];
        T[i] += t[i] * c.QzWeights[g];
      }
    }
  } else if (c.ConvolutionCalculation == "full") {
    // One kernel call for every pair of angle offset and wavelength, with q = 12.5664 sin(theta +
    // offset) / lambda as written. The two weights are multiplied together.
    V q(P);
    for (std::size_t g = 0; g < c.ThetaValues.size(); ++g) {
      for (std::size_t h = 0; h < c.LambdaValues.size(); ++h) {
        for (std::size_t i = 0; i < P; ++i)
          q[i] = 12.5664 * std::sin(c.Theta[i] + c.ThetaValues[g]) * (1 / c.LambdaValues[h]);
        BaselineNonPolarised(q, m.Thickness, m.PotentialRe, m.PotentialIm, m.Sigma, r, t);
        for (std::size_t i = 0; i < P; ++i) {
          R[i] += r[i] * c.LambdaWeights[h] * c.ThetaWeights[g];
          T[i] += t[i] * c.LambdaWeights[h] * c.ThetaWeights[g];
        }
      }
    }
  } else {
    // Any other mode runs the kernel once on the FastQz grid. Each point then averages linear
    // interpolations at 2n+1 Gaussian-weighted sample positions around its Qz.
    BaselineNonPolarised(c.FastQz, m.Thickness, m.PotentialRe, m.PotentialIm, m.Sigma, r, t);
    const double qmin = c.FastQz.front();
    // For example, NrPointsInDQz = 21 gives n = 10, so k runs from -10 to 10 and there are 21
    // samples.
    const int n = c.NrPointsInDQz / 2;
    for (std::size_t i = 0; i < P; ++i) {
      // The step s makes the outer samples lie at QzWidthMultiplier * sqrt(2 ln 2) * DQz from Qz.
      // With n = 0 the step is 0 and only Qz itself is sampled.
      const double s =
          n > 0 ? std::sqrt(2 * std::log(2.0)) * c.QzWidthMultiplier * c.DQz[i] / n : 0;
      double S = 0, ar = 0, at = 0;
      for (int k = -n; k <= n; ++k) {
        const double x = k * s + c.Qz[i];
        // The Gaussian's prefactor cancels, because the sum is divided by S at the end.
        const double w = 1 / (std::sqrt(2 * kPi) * c.DQz[i]) *
                         std::exp(-(k * s) * (k * s) / (2 * c.DQz[i] * c.DQz[i]));
        S += w;
        // Picks the FastIndex bucket from the distance above qmin, times 1e-6 and rounded. For
        // example, x - qmin = 3.4e6 gives b = 3. Any x at or below qmin uses bucket 0, and b is
        // clamped to the last bucket.
        long b = x > qmin ? std::lround(std::fabs(x - qmin) * 1e-6) : 0;
        if (b >= static_cast<long>(c.FastIndex.size()))
          b = static_cast<long>(c.FastIndex.size()) - 1;
        // j stops at FastQz.size()-2 so that j+1 is a valid index. Outside the grid, f leaves
        // [0,1] and the line is extrapolated.
        const int j = std::min<int>(c.FastIndex[b], static_cast<int>(c.FastQz.size()) - 2);
        const double f = (x - c.FastQz[j]) / (c.FastQz[j + 1] - c.FastQz[j]);
        ar += w * (r[j] + (r[j + 1] - r[j]) * f);
        at += w * (t[j] + (t[j + 1] - t[j]) * f);
      }
      R[i] = ar / S;
      T[i] = at / S;
    }
  }
}

// ---------------------------------------------------------------------------
// Test stacks.

struct Stack {
  // One entry per layer. Index 0 is the substrate, and index N-1 is the top, with zero thickness,
  // potential, absorption and roughness.
  V d, vu, vd, w, sigma, phi, b, bt, bp;
};

// Builds alternating layers between a substrate and a top layer, both of zero thickness. For N =
// 4, d = {0, 4e-9, 2.5e-9, 0}. The magnetic split between vu and vd is zero at both ends.
Stack MakeStack(int N) {
  Stack s;
  for (int j = 0; j < N; ++j) {
    const bool top = j == N - 1;
    const bool odd = j % 2 == 1;
    s.d.push_back(j == 0 || top ? 0.0 : (odd ? 4e-9 : 2.5e-9));
    const double v = top ? 0.0 : (j == 0 ? 0.86e-26 : (odd ? 3.2e-26 : 1.1e-26));
    const double mag = top || j == 0 ? 0.0 : (odd ? 0.8e-26 : 0.1e-26);
    s.vu.push_back(v + mag);
    s.vd.push_back(v - mag);
    s.w.push_back(top ? 0.0 : -1e-30 * (1 + j % 3));
    s.sigma.push_back(top ? 0.0 : 0.3e-9 + 0.05e-9 * (j % 4));
    s.phi.push_back(0.1 * j);
    s.b.push_back(top ? 0.0 : 0.5 + 0.1 * (j % 5));
    s.bt.push_back(kPi / 2 - 0.05 * (j % 3));
    s.bp.push_back(0.1 * j);
  }
  return s;
}

// Evenly spaced Qz from 5e7 (i = 0) to 2e9 (i = n-1). n must be at least 2, because the step
// divides by n-1.
V QzPoints(int n) {
  V q(n);
  for (int i = 0; i < n; ++i) q[i] = 5e7 + (2e9 - 5e7) * i / (n - 1);
  return q;
}

// asin(q * 0.5e-9 / 4pi), with 0.5e-9 the same value MakeFolding uses as CentralLambda. For q =
// 2e9 the argument is about 0.0796.
V Angles(const V& q) {
  V a(q.size());
  for (std::size_t i = 0; i < q.size(); ++i) a[i] = std::asin(q[i] * 0.5e-9 / (4 * kPi));
  return a;
}

// Largest relative deviation (NaN must match NaN).
double MaxRelDev(const V& a, const V& b) {
  // Runs over the indices of a only, so b needs at least as many entries. Pairs where both values
  // are zero are skipped. For example, 1.0 against 1.1 gives 0.1/1.1, about 0.091.
  double worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::isnan(a[i]) || std::isnan(b[i])) {
      // A NaN on one side only returns infinity, which the summary prints as inf.
      if (std::isnan(a[i]) != std::isnan(b[i])) return INFINITY;
      continue;
    }
    const double scale = std::max(std::fabs(a[i]), std::fabs(b[i]));
    if (scale > 0) worst = std::max(worst, std::fabs(a[i] - b[i]) / scale);
  }
  return worst;
}

// Filled during the runs and read by main afterwards. Keys are "kernel/variant/layers" or
// "Calculate/mode". A missing key reads as 0.
std::map<std::string, double> gDeviation;

// The kernels' variants: the plain transcription and our three paths.
const char* const kVariants[] = {"baseline", "scalar", "avx2", "avx512"};

// Selects the path of a variant for the run; false (with the run skipped)
// when this processor lacks it.
bool SelectPath(benchmark::State& state, int variant, kernels::KernelPath& before) {
  // The active path is saved even for the baseline, so that the caller's UseKernelPath(before)
  // always has a value to restore.
  before = kernels::ActiveKernelPath();
  if (variant == 0) return true;
  // The cast maps variants 1 to 3 onto KernelPath, so it needs the enum to follow the order of
  // kVariants after "baseline".
  const auto path = static_cast<kernels::KernelPath>(variant - 1);
  if (path > kernels::WidestKernelPath()) {
    state.SkipWithError("this processor lacks the path");
    return false;
  }
  kernels::UseKernelPath(path);
  return true;
}

// The baseline compared with itself is not recorded.
void Record(benchmark::State& state, const char* kernel, int variant, double deviation) {
  if (variant > 0) {
    gDeviation[std::string(kernel) + "/" + kVariants[variant] + "/" +
               std::to_string(state.range(0))] = deviation;
  }
}

// Times either the baseline or the kernel on 1000 points. Outside the timed loop it restores the
// path and recomputes the baseline to measure the kernel's deviation from it.
void BM_NonPolarised(benchmark::State& state, int variant) {
  kernels::KernelPath before;
  if (!SelectPath(state, variant, before)) return;
  const Stack s = MakeStack(static_cast<int>(state.range(0)));
  const V q = QzPoints(1000);
  V R, T;
  for (auto _ : state) {
    if (variant == 0)
      BaselineNonPolarised(q, s.d, s.vu, s.w, s.sigma, R, T);
    else
      ReflectivityNonPolarised(q, s.d, s.vu, s.w, s.sigma, R, T);
    benchmark::DoNotOptimize(R.data());
  }
  // The path is restored before the reference is computed, so the next benchmark starts on the
  // program's own path.
  kernels::UseKernelPath(before);
  V Rb, Tb;
  BaselineNonPolarised(q, s.d, s.vu, s.w, s.sigma, Rb, Tb);
  // One figure per run: the larger of the R and T deviations.
  Record(state, "NonPolarised", variant, std::max(MaxRelDev(R, Rb), MaxRelDev(T, Tb)));
}

void BM_SpinFlip(benchmark::State& state, int variant) {
  kernels::KernelPath before;
  if (!SelectPath(state, variant, before)) return;
  const Stack s = MakeStack(static_cast<int>(state.range(0)));
  const V q = QzPoints(1000);
  std::array<V, 8> o;
  for (auto _ : state) {
    if (variant == 0)
      BaselineSpinFlip(q, s.d, s.vu, s.vd, s.w, s.phi, o);
    else
      ReflectivitySpinFlip(q, s.d, s.vu, s.vd, s.w, s.phi, o[0], o[1], o[2], o[3], o[4], o[5], o[6],
                           o[7]);
    benchmark::DoNotOptimize(o[0].data());
  }
  kernels::UseKernelPath(before);
  std::array<V, 8> b;
  BaselineSpinFlip(q, s.d, s.vu, s.vd, s.w, s.phi, b);
  double dev = 0;
  // The worst deviation over all eight outputs.
  for (int c = 0; c < 8; ++c) dev = std::max(dev, MaxRelDev(o[c], b[c]));
  Record(state, "SpinFlip", variant, dev);
}

void BM_HighField(benchmark::State& state, int variant) {
  kernels::KernelPath before;
  if (!SelectPath(state, variant, before)) return;
  const Stack s = MakeStack(static_cast<int>(state.range(0)));
  const V q = QzPoints(1000);
  const V a = Angles(q);
  std::array<V, 4> o;
  for (auto _ : state) {
    if (variant == 0)
      BaselineHighField(a, q, s.d, s.vu, s.vd, s.w, s.sigma, s.b, s.bt, s.bp, o);
    else
      ReflectivitySpinFlipHighField(a, q, s.d, s.vu, s.vd, s.w, s.sigma, s.b, s.bt, s.bp, o[0],
                                    o[1], o[2], o[3]);
    benchmark::DoNotOptimize(o[0].data());
  }
  kernels::UseKernelPath(before);
  std::array<V, 4> b;
  BaselineHighField(a, q, s.d, s.vu, s.vd, s.w, s.sigma, s.b, s.bt, s.bp, b);
  double dev = 0;
  // The worst deviation over all four outputs.
  for (int c = 0; c < 4; ++c) dev = std::max(dev, MaxRelDev(o[c], b[c]));
  Record(state, "HighField", variant, dev);
}

// 1000 points of a 20-layer stack, prepared for one folding mode.
struct Folding {
  // p holds the parameters, c the data prepared from them, and m the layers.
  TExperimentalParameters p;
  TDataReflectivity c;
  TMultiLayer m;
};

// The settings are filled in first, then the distributions are built, then c is prepared from p. c
// follows later changes to p only if it is prepared again, which BM_Threads and BM_SpinFlipFolded
// do.
Folding MakeFolding(const std::string& mode) {
  Folding f;
  TExperimentalParameters& p = f.p;
  p.AbscissaUnits = "deg";
  p.Polarisation = "non polarised";
  p.ConvolutionCalculation = mode;
  p.DistributionMode = "gaussian";
  p.CentralLambda = 0.5e-9;
  p.DeltaLambda = 0.025e-9;
  p.DeltaTheta = 0.01 * kPi / 180;
  p.NrLambdaPoints = 11;
  p.NrThetaPoints = 11;
  p.LambdaWidthMultiplier = 2;
  p.ThetaWidthMultiplier = 2;
  p.NrPointsInDQz = 21;
  p.QzWidthMultiplier = 2;
  p.ScanRangeMin = 0.2;
  p.ScanRangeStep = 0.003;
  p.ScanRangeMax = 3.1989;
  const CellTable none(3, 100);
  p.BuildDistributions(none, none);
  f.c.PrepareOnScanRange(p);
  // Only the non-polarised potentials are set, with vu used as the real part.
  const Stack s = MakeStack(20);
  f.m.LayerCount = 20;
  f.m.Resize(20);
  f.m.Thickness = s.d;
  f.m.PotentialRe = s.vu;
  f.m.PotentialIm = s.w;
  f.m.Sigma = s.sigma;
  return f;
}

// Variant 0 runs the baseline folding, 1 runs CalculateReflectivity on one thread, and 2 runs it
// on all threads.
void BM_Calculate(benchmark::State& state, std::string mode, int variant) {
  Folding f = MakeFolding(mode);
  const int threads = omp_get_max_threads();
  V R, T;
  for (auto _ : state) {
    if (variant == 0) {
      BaselineFold(f.c, f.m, R, T);
    } else {
      // The thread count is set for each call and put back afterwards, so the baseline and later
      // benchmarks run with the default.
      omp_set_num_threads(variant == 1 ? 1 : threads);
      CalculateReflectivity(f.p, f.m, f.c);
      omp_set_num_threads(threads);
    }
    benchmark::DoNotOptimize(f.c.R.data());
  }
  state.counters["points"] = static_cast<double>(f.c.Qz.size());
  // Only the all-threads run records a deviation. f.c.R and f.c.T hold the result of its last
  // iteration.
  if (variant == 2) {
    BaselineFold(f.c, f.m, R, T);
    gDeviation["Calculate/" + mode] = std::max(MaxRelDev(f.c.R, R), MaxRelDev(f.c.T, T));
  }
}

// Threads: CalculateReflectivity with perfect resolution (each point at its
// own Qz, nothing but the kernel) on 1000 points, on one thread, on all cores
// under the adaptive choice, and on the team for every call; "busy" runs the
// same with one spinning thread per core beside it, as on a machine where
// every core is taken.
void BM_Threads(benchmark::State& state, int variant, bool busy) {
  const bool all = variant > 0;
  const kernels::ParallelPolicy policy = kernels::SetParallelPolicy(
      variant == 2 ? kernels::ParallelPolicy::Always : kernels::ParallelPolicy::Adaptive);
  const int layers = static_cast<int>(state.range(0));
  Folding f = MakeFolding("QzFast");
  f.p.DeltaTheta = 0;
  f.p.DeltaLambda = 0;
  // The resolution widths and the step change after MakeFolding, so PrepareOnScanRange runs again
  // for c to pick them up.
  f.p.ScanRangeStep = (f.p.ScanRangeMax - f.p.ScanRangeMin) / 999.5;
  f.c.PrepareOnScanRange(f.p);
  const Stack s = MakeStack(layers);
  f.m.LayerCount = layers;
  f.m.Resize(layers);
  f.m.Thickness = s.d;
  f.m.PotentialRe = s.vu;
  f.m.PotentialIm = s.w;
  f.m.Sigma = s.sigma;
  const int threads = omp_get_max_threads();
  // Only the stop signal passes between threads, so relaxed loads are enough.
  std::atomic<bool> spin{busy};
  std::vector<std::thread> spinners;
  if (busy) {
    // One spinner per hardware thread. If hardware_concurrency returns 0, none are started.
    for (unsigned i = 0; i < std::thread::hardware_concurrency(); ++i) {
      spinners.emplace_back([&spin] {
        // volatile keeps the busy loop from being optimised away.
        volatile double x = 1;
        while (spin.load(std::memory_order_relaxed)) x = x * 1.0000001;
      });
    }
  }
  omp_set_num_threads(all ? threads : 1);
  for (auto _ : state) {
    CalculateReflectivity(f.p, f.m, f.c);
    benchmark::DoNotOptimize(f.c.R.data());
  }
  omp_set_num_threads(threads);
  kernels::SetParallelPolicy(policy);
  // The flag must drop before the joins, or the spinners never end.
  spin = false;
  for (std::thread& t : spinners) t.join();
  state.counters["points"] = static_cast<double>(f.c.Qz.size());
}

// The spin-flip kernel through the folding (perfect resolution: each point
// at its own Qz) against the direct kernel on the same 1000 points, one
// thread: what the folding's blocks, scratch and result vectors cost.
void BM_SpinFlipFolded(benchmark::State& state, bool folded) {
  // The same perfect-resolution points as BM_Threads, with the spin-flip potentials and the angles
  // phi set.
  Folding f = MakeFolding("QzFast");
  f.p.Polarisation = "with spin-flip";
  f.p.DeltaTheta = 0;
  f.p.DeltaLambda = 0;
  f.p.ScanRangeStep = (f.p.ScanRangeMax - f.p.ScanRangeMin) / 999.5;
  f.c.PrepareOnScanRange(f.p);
  const Stack s = MakeStack(20);
  f.m.LayerCount = 20;
  f.m.Resize(20);
  f.m.Thickness = s.d;
  f.m.PotentialUp = s.vu;
  f.m.PotentialDown = s.vd;
  f.m.PotentialIm = s.w;
  f.m.Phi = s.phi;
  f.m.Sigma = s.sigma;
  const int threads = omp_get_max_threads();
  // Both branches run on one thread, so the difference is the folding alone.
  omp_set_num_threads(1);
  std::array<V, 8> o;
  for (auto _ : state) {
    if (folded) {
      CalculateReflectivity(f.p, f.m, f.c);
      benchmark::DoNotOptimize(f.c.Ruu.data());
    } else {
      // The direct kernel runs on f.c.Qz, the same points the folding uses.
      ReflectivitySpinFlip(f.c.Qz, s.d, s.vu, s.vd, s.w, s.phi, o[0], o[1], o[2], o[3], o[4], o[5],
                           o[6], o[7]);
      benchmark::DoNotOptimize(o[0].data());
    }
  }
  omp_set_num_threads(threads);
}

// Keeps each run's adjusted real time, in that benchmark's own time unit, under its name without
// the repetition suffix.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // With --benchmark_repetitions the ratios use the median of the repetitions
  // (the aggregates are reported after the single runs).
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      benchmark::BenchmarkName name = r.run_name;
      // Without the repetition index, repeated runs overwrite one entry. The median aggregate is
      // reported last, so it is the value that stays.
      name.repetitions.clear();
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median") {
        seconds[name.str()] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  using Kernel = void (*)(benchmark::State&, int);
  const std::pair<const char*, Kernel> kernelList[] = {
      {"NonPolarised", BM_NonPolarised}, {"SpinFlip", BM_SpinFlip}, {"HighField", BM_HighField}};
  for (const auto& [name, fn] : kernelList) {
    // Arg appends "/20" or "/200" to each name, which the summary rebuilds as its tail.
    for (int n : {20, 200}) {
      for (int v = 0; v < 4; ++v) {
        benchmark::RegisterBenchmark((std::string(name) + "/" + kVariants[v]).c_str(), fn, v)
            ->Arg(n);
      }
    }
  }
  // UseRealTime appends "/real_time" to these names, and the summary's lookups include that
  // suffix.
  for (const char* mode : {"QzGaussian", "full", "QzFast"}) {
    benchmark::RegisterBenchmark((std::string("Calculate/") + mode + "/baseline").c_str(),
                                 BM_Calculate, mode, 0)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("Calculate/") + mode + "/1thread").c_str(),
                                 BM_Calculate, mode, 1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string("Calculate/") + mode + "/allthreads").c_str(),
                                 BM_Calculate, mode, 2)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("SpinFlipFolded/direct", BM_SpinFlipFolded, false)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("SpinFlipFolded/folded", BM_SpinFlipFolded, true)
      ->Unit(benchmark::kMicrosecond);
  for (bool busy : {false, true}) {
    for (int variant : {0, 1, 2}) {
      const char* const kinds[] = {"1thread", "allthreads", "team"};
      const std::string name =
          std::string("Threads/") + (busy ? "busy/" : "idle/") + kinds[variant];
      // The names look like "Threads/idle/1thread/20/real_time".
      benchmark::RegisterBenchmark(name.c_str(), BM_Threads, variant, busy)
          ->Arg(20)
          ->Arg(200)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
    }
  }
  // Read before the runs. kVariants index 0 is the baseline, hence the 1 +.
  const int programPath = 1 + static_cast<int>(kernels::ActiveKernelPath());
  benchmark::Initialize(&argc, argv);
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto& t = reporter.seconds;
  // NaN when either time is missing or the divisor is zero, for example when a path was skipped.
  auto ratio = [&](const std::string& a, const std::string& b) {
    return t.count(a) && t.count(b) && t[b] > 0 ? t[a] / t[b] : NAN;
  };
  const int cores = omp_get_max_threads();
  std::printf(
      "\nRatios (baseline time / our time, single-threaded, medians when repeated; deviation = "
      "largest relative difference from the baseline):\n");
  for (const char* kernel : {"NonPolarised", "SpinFlip", "HighField"}) {
    for (int n : {20, 200}) {
      const std::string tail = "/" + std::to_string(n);
      const std::string base = std::string(kernel) + "/baseline" + tail;
      std::printf("  %-12s %3d layers x 1000 points, one thread:\n", kernel, n);
      for (int v = 0; v < 4; ++v) {
        const std::string name = std::string(kernel) + "/" + kVariants[v] + tail;
        if (!t.count(name)) continue;
        // Kernel times are in nanoseconds. For example, 40000 ns on 20 layers is 40000 / 20000 =
        // 2.00 ns per layer-point.
        const double ns = t[name] / (n * 1000.0);
        if (v == 0) {
          std::printf("    %-8s %7.2f ns per layer-point\n", kVariants[v], ns);
        } else {
          std::printf(
              "    %-8s %7.2f ns per layer-point  %5.2fx the baseline  %5.2fx scalar  "
              "deviation %.1e\n",
              kVariants[v], ns, ratio(base, name),
              ratio(std::string(kernel) + "/scalar" + tail, name), gDeviation[name]);
        }
      }
    }
  }
  // The folding sizes its work (for the serial-or-parallel choice) by these
  // costs per layer and point relative to the non-polarised kernel.
  std::printf(
      "Kernel cost per layer-point relative to the non-polarised kernel, one thread (the "
      "program's path: %s):\n",
      kVariants[programPath]);
  for (int v = 1; v < 4; ++v) {
    for (int n : {20, 200}) {
      const std::string tail = std::string("/") + kVariants[v] + "/" + std::to_string(n);
      // Rows for a path the processor lacks are left out.
      if (!t.count("NonPolarised" + tail)) continue;
      std::printf("  %-8s %3d layers: spin-flip %5.2f  high field %5.2f\n", kVariants[v], n,
                  ratio("SpinFlip" + tail, "NonPolarised" + tail),
                  ratio("HighField" + tail, "NonPolarised" + tail));
    }
  }
  // For example, 8 threads give a target of 4.8.
  std::printf("CalculateReflectivity, 1000 points, 20 layers (%d threads; target speed-up %.1f):\n",
              cores, 0.6 * cores);
  for (const char* mode : {"QzGaussian", "full", "QzFast"}) {
    const std::string b = std::string("Calculate/") + mode;
    std::printf("  %-10s all threads vs 1 thread: %5.2fx   vs baseline: %6.2fx  deviation %.1e\n",
                mode, ratio(b + "/1thread/real_time", b + "/allthreads/real_time"),
                ratio(b + "/baseline/real_time", b + "/allthreads/real_time"),
                gDeviation["Calculate/" + std::string(mode)]);
  }
  // These times are in microseconds, shown in ms. A missing entry reads as 0.
  std::printf(
      "Spin-flip, 20 layers x 1000 points, one thread: through the folding %.3f ms, the kernel "
      "alone %.3f ms (%.2fx)\n",
      t["SpinFlipFolded/folded"] / 1e3, t["SpinFlipFolded/direct"] / 1e3,
      ratio("SpinFlipFolded/folded", "SpinFlipFolded/direct"));
  std::printf("Threads, CalculateReflectivity at perfect resolution, 1000 points (%d threads):\n",
              cores);
  for (const char* load : {"idle", "busy"}) {
    for (int n : {20, 200}) {
      const std::string b = std::string("Threads/") + load;
      const std::string tail = "/" + std::to_string(n) + "/real_time";
      // The same microsecond-to-ms conversion as above.
      std::printf(
          "  %s, %3d layers: one thread %.3f ms, all threads %.3f ms, speed-up %5.2fx "
          "(the team on every call: %.3f ms, %5.2fx)\n",
          load, n, t[b + "/1thread" + tail] / 1e3, t[b + "/allthreads" + tail] / 1e3,
          ratio(b + "/1thread" + tail, b + "/allthreads" + tail), t[b + "/team" + tail] / 1e3,
          ratio(b + "/1thread" + tail, b + "/team" + tail));
    }
  }
  return 0;
}
