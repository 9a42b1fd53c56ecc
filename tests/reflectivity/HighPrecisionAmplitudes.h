// Reference amplitudes of the waves in a layer stack, in long double, for the
// tests of the amplitude routines. Layer 0 is the substrate, layer N - 1 the
// ambient; units are SI as in the kernels.
//
// - NonPolarisedAmplitudes: the transfer-matrix recursion of the reflectivity
//   kernel (interface matrices with the Nevot-Croce factors and the phase
//   exp(i K d) of the layer below), carried from the substrate up and
//   rescaled after every layer; X[N - 1] = 1, X[0] = t, Y[N - 1] = r.
// - LossFreeReflection: r and t of the loss-free stack with sharp interfaces,
//   as the product D_N-1^-1 (D_j F_j D_j^-1) ... D_0 of 2 x 2 matrices,
//   rescaled after every layer.
// - SpinFlipAmplitudes: the amplitudes of both spin states for up and down
//   incidence, from one linear system for the whole stack in which the waves
//   that grow upward in a layer are taken at its top and the others at its
//   bottom, so that no coefficient exceeds the size of the interface
//   matrices; solved by Gaussian elimination with partial pivoting. A
//   recursion that carries the substrate's waves up loses the spin state
//   that decays in a thick layer whenever the other state feeds it from
//   below; this form does not, and it shares nothing with the code tested.
//
// The moduli of the phase factors are carried in the scales, so that layers
// of millimetres stay within long double; the results themselves (exp(+-11000)
// at most) need no scale for the stacks of the tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace hpamp {

using LD = long double;
using CL = std::complex<long double>;

// The kernels' constants as the doubles they are.
inline constexpr LD kC1 = static_cast<LD>(3.3199e-42);
inline constexpr LD kC2 = static_cast<LD>(3.0121389198469834e41);

// sqrt(C2 ((C1 (q/2)^2 - V) - i W)), the principal root.
inline CL WaveVectorLD(double qz, double v, double w) {
  const LD h = static_cast<LD>(qz) / 2.0L;
  const CL arg(kC1 * (h * h) - static_cast<LD>(v), 0.0L - static_cast<LD>(w));
  return std::sqrt(kC2 * arg);
}

struct NonPolarisedResult {
  std::vector<CL> K, X, Y;
};

inline NonPolarisedResult NonPolarisedAmplitudes(const std::vector<double>& d,
                                                 const std::vector<double>& v,
                                                 const std::vector<double>& w, double qz,
                                                 const std::vector<double>& sigma) {
  const int N = static_cast<int>(d.size());
  NonPolarisedResult r;
  r.K.resize(N);
  r.X.assign(N, 0.0L);
  r.Y.assign(N, 0.0L);
  for (int j = 0; j < N; ++j) r.K[j] = -WaveVectorLD(qz, v[j], w[j]);
  const CL i1(0.0L, 1.0L);
  // u_j = (x, y) times exp(-scale_j): the column M (1, 0) built up to layer j.
  std::vector<CL> ux(N), uy(N);
  std::vector<LD> scale(N, 0.0L);
  ux[0] = 1.0L;
  uy[0] = 0.0L;
  for (int j = 0; j + 1 < N; ++j) {
    const CL kj = r.K[j], ku = r.K[j + 1];
    const CL a = (ku + kj) / (2.0L * ku);
    const CL b = (ku - kj) / (2.0L * ku);
    const LD c = -static_cast<LD>(sigma[j]) * static_cast<LD>(sigma[j]) / 2.0L;
    const CL Em = std::exp(c * ((kj - ku) * (kj - ku)));
    const CL Ep = std::exp(c * ((kj + ku) * (kj + ku)));
    // P = exp(i k_j d_j) = exp(g) (P / |P|): exp(g) goes into the scale, so
    // that layers of millimetres stay within long double.
    const LD g = -kj.imag() * static_cast<LD>(d[j]);
    const CL phase = std::exp(i1 * CL(kj.real() * static_cast<LD>(d[j]), 0.0L));
    const CL P = phase;
    const CL Pi = std::exp(-2.0L * g) / phase;
    const CL x = a * P * Em * ux[j] + b * Pi * Ep * uy[j];
    const CL y = b * P * Ep * ux[j] + a * Pi * Em * uy[j];
    const LD m = std::max(std::abs(x), std::abs(y));
    ux[j + 1] = x / m;
    uy[j + 1] = y / m;
    scale[j + 1] = scale[j] + g + std::log(m);
  }
  const CL top = ux[N - 1];
  for (int j = 0; j < N; ++j) {
    const LD f = std::exp(scale[j] - scale[N - 1]);
    r.X[j] = ux[j] / top * f;
    r.Y[j] = uy[j] / top * f;
  }
  return r;
}

// {r, t} of the loss-free stack with sharp interfaces at one Qz.
inline std::pair<CL, CL> LossFreeReflection(const std::vector<double>& d,
                                            const std::vector<double>& v, double qz) {
  const int N = static_cast<int>(d.size());
  struct M2 {
    CL a, b, c, e;
  };
  const auto mul = [](const M2& x, const M2& y) -> M2 {
    return {x.a * y.a + x.b * y.c, x.a * y.b + x.b * y.e, x.c * y.a + x.e * y.c,
            x.c * y.b + x.e * y.e};
  };
  const auto D = [](CL k) -> M2 { return {1.0L, 1.0L, k, -k}; };
  const auto Dinv = [](CL k) -> M2 { return {0.5L, 0.5L / k, 0.5L, -0.5L / k}; };
  std::vector<CL> k(N);
  for (int j = 0; j < N; ++j) k[j] = -WaveVectorLD(qz, v[j], 0.0);
  const CL i1(0.0L, 1.0L);
  M2 M = Dinv(k[N - 1]);
  LD scale = 0.0L;
  for (int j = N - 2; j >= 1; --j) {
    // F = exp(s) diag(e, 1 / e) exp(-s) with s = |log |e||, exp(s) in the scale.
    const LD g = k[j].imag() * static_cast<LD>(d[j]);  // log |e|
    const LD sc = std::fabs(g);
    const CL phase = std::exp(CL(0.0L, -k[j].real() * static_cast<LD>(d[j])));
    const M2 F{phase * std::exp(g - sc), 0.0L, 0.0L, std::exp(-g - sc) / phase};
    scale += sc;
    M = mul(mul(mul(M, D(k[j])), F), Dinv(k[j]));
    const LD m = std::max({std::abs(M.a), std::abs(M.b), std::abs(M.c), std::abs(M.e)});
    M = {M.a / m, M.b / m, M.c / m, M.e / m};
    scale += std::log(m);
  }
  if (N >= 2) M = mul(M, D(k[0]));
  return {M.c / M.a, std::exp(-scale) / M.a};
}

// The amplitudes of SpinFlipLayerAmplitudes: a (incident direction) and b
// (reflected direction) of the up (p) and down (m) state of every layer, for
// up and for down incidence, each layer in its own spin basis; the wave of a
// state in layer j >= 1 is a exp(-i k h) + b exp(i k h), h above the layer's
// bottom, the substrate's at its top.
struct SpinFlipResult {
  std::vector<CL> Kp, Km;
  // [incidence 0 up, 1 down][component a+, b+, a-, b-][layer]
  std::vector<CL> amp[2][4];
};

// Solves A x = rhs (n x n, row-major) in place by elimination with partial
// pivoting.
inline std::vector<CL> Solve(std::vector<CL> A, std::vector<CL> rhs, int n) {
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::abs(A[r * n + c]) > std::abs(A[p * n + c])) p = r;
    if (p != c) {
      for (int k = 0; k < n; ++k) std::swap(A[c * n + k], A[p * n + k]);
      std::swap(rhs[c], rhs[p]);
    }
    for (int r = c + 1; r < n; ++r) {
      const CL f = A[r * n + c] / A[c * n + c];
      if (f == CL(0.0L)) continue;
      for (int k = c; k < n; ++k) A[r * n + k] -= f * A[c * n + k];
      rhs[r] -= f * rhs[c];
    }
  }
  std::vector<CL> x(n);
  for (int r = n - 1; r >= 0; --r) {
    CL s = rhs[r];
    for (int k = r + 1; k < n; ++k) s -= A[r * n + k] * x[k];
    x[r] = s / A[r * n + r];
  }
  return x;
}

inline SpinFlipResult SpinFlipAmplitudes(const std::vector<double>& d,
                                         const std::vector<double>& vup,
                                         const std::vector<double>& vdown,
                                         const std::vector<double>& w,
                                         const std::vector<double>& phi, double qz) {
  const int N = static_cast<int>(d.size());
  SpinFlipResult res;
  res.Kp.resize(N);
  res.Km.resize(N);
  for (int j = 0; j < N; ++j) {
    res.Kp[j] = WaveVectorLD(qz, vup[j], w[j]);
    res.Km[j] = WaveVectorLD(qz, vdown[j], w[j]);
  }
  const CL i1(0.0L, 1.0L);
  const auto k = [&](int j, int comp) { return comp < 2 ? res.Kp[j] : res.Km[j]; };
  // Unknowns: the substrate's a+ and a- (at its top), then per film the four
  // components (a taken at the top, b at the bottom), then the ambient's b+
  // and b- (at its bottom).
  const int n = 4 * (N - 1);
  const auto index = [&](int j, int comp) -> int {
    if (j == 0) return comp == 0 ? 0 : (comp == 2 ? 1 : -1);
    if (j == N - 1) return comp == 1 ? n - 2 : (comp == 3 ? n - 1 : -1);
    return 2 + 4 * (j - 1) + comp;
  };
  // The value of component comp at the top (top = true) or bottom of layer j
  // as a coefficient of its unknown.
  const auto factor = [&](int j, int comp, bool top) -> CL {
    if (j == 0 || j == N - 1) return 1.0L;
    const bool isA = comp == 0 || comp == 2;
    const CL e = std::exp(i1 * k(j, comp) * static_cast<LD>(d[j]));  // exp(i k d), |.| <= 1
    if (isA) return top ? CL(1.0L) : e;                              // a exp(-i k d) at the top
    return top ? e : CL(1.0L);
  };
  for (int inc = 0; inc < 2; ++inc) {
    std::vector<CL> A(static_cast<std::size_t>(n) * n, 0.0L), rhs(n, 0.0L);
    int row = 0;
    for (int j = 0; j + 1 < N; ++j) {
      const LD beta = (static_cast<LD>(phi[j]) - static_cast<LD>(phi[j + 1])) / 2.0L;
      const LD c = std::cos(beta), s = std::sin(beta);
      // psi and psi' / k of both states: R_j D_j (top of j) = D_j+1 (bottom of j+1).
      // Rows: psi+, psi+', psi-, psi-'; psi' of a state is k (a - b).
      const LD scaleRow =
          std::max({std::abs(res.Kp[j]), std::abs(res.Km[j]), std::abs(res.Kp[j + 1]),
                    std::abs(res.Km[j + 1]), static_cast<LD>(1e-300)});
      for (int r = 0; r < 4; ++r) {
        const bool deriv = r == 1 || r == 3;
        const int state = r < 2 ? 0 : 2;  // component of a in this row's state
        // Upper side: sum over comp of coefficient * value.
        const auto add = [&](int layer, int comp, CL coef, bool top) {
          const int u = index(layer, comp);
          const CL val = coef * factor(layer, comp, top);
          if (u < 0) {
            // A known value: the ambient's incident waves.
            const CL known = (inc == 0 && comp == 0) || (inc == 1 && comp == 2) ? 1.0L : 0.0L;
            rhs[row] -= val * known;
          } else {
            A[static_cast<std::size_t>(row) * n + u] += val;
          }
        };
        // Lower side (layer j, top), rotated: row of state st mixes states.
        for (int src = 0; src < 2; ++src) {
          const int sc = src * 2;  // a component of the source state
          LD rot;
          if (state == 0)
            rot = src == 0 ? c : s;
          else
            rot = src == 0 ? -s : c;
          if (rot == 0.0L) continue;
          const CL kk = k(j, sc) / scaleRow;
          if (!deriv) {
            add(j, sc, rot, true);
            add(j, sc + 1, rot, true);
          } else {
            add(j, sc, rot * kk, true);
            add(j, sc + 1, -rot * kk, true);
          }
        }
        // Upper layer j + 1, bottom, with a minus sign.
        const CL kk = k(j + 1, state) / scaleRow;
        if (!deriv) {
          add(j + 1, state, -1.0L, false);
          add(j + 1, state + 1, -1.0L, false);
        } else {
          add(j + 1, state, -kk, false);
          add(j + 1, state + 1, kk, false);
        }
        ++row;
      }
    }
    const std::vector<CL> x = Solve(A, rhs, n);
    for (int comp = 0; comp < 4; ++comp) {
      res.amp[inc][comp].assign(N, 0.0L);
      for (int j = 0; j < N; ++j) {
        const int u = index(j, comp);
        CL val;
        if (u < 0) {
          val = j == N - 1 && ((inc == 0 && comp == 0) || (inc == 1 && comp == 2)) ? 1.0L : 0.0L;
        } else {
          val = x[u];
          // a at the top of a film back to its bottom: a = a_top exp(i k d).
          if (j > 0 && j < N - 1 && (comp == 0 || comp == 2))
            val *= std::exp(i1 * k(j, comp) * static_cast<LD>(d[j]));
        }
        res.amp[inc][comp][j] = val;
      }
    }
  }
  return res;
}

}  // namespace hpamp
