// Reflectivity and transmission of a stack of homogeneous layers in extended
// precision (x86-64 long double, 64-bit mantissa), for checking the double
// kernels on stacks where a plain product of transfer matrices overflows or
// loses its digits. Two independent recursions:
//  - ParrattR: Parratt's recursion of the ratio of the upward to the downward
//    wave, interface by interface from the substrate up, with the Nevot-Croce
//    factor exp(-2 k_j k_j+1 sigma_j^2) on every Fresnel coefficient (R only);
//  - TransferRT: the column (M11, M21) of the product of the kernels' interface
//    matrices A_N-2 ... A_0, built from the substrate up and rescaled after
//    every layer, its scale kept as a logarithm (R and T).
// Layer 0 is the substrate, layer N-1 the ambient; SI units; wave vectors
// k_j = sqrt(C2 ((C1 (Qz/2)^2 - V_j) - i W_j)) with the principal root (the
// sign of k does not change R or T).
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace reference {

using Real = long double;
using Cx = std::complex<Real>;

constexpr Real kC1 = 3.3199e-42L;
constexpr Real kC2 = 3.0121389198469834e41L;

struct Layers {
  std::vector<double> d, V, W, sigma;
};

inline std::vector<Cx> WaveVectors(double qz, const Layers& s) {
  const Real h = static_cast<Real>(qz) / 2;
  std::vector<Cx> k(s.d.size());
  for (std::size_t j = 0; j < k.size(); ++j) {
    k[j] = std::sqrt(
        kC2 * Cx(kC1 * h * h - static_cast<Real>(s.V[j]), Real(0) - static_cast<Real>(s.W[j])));
  }
  return k;
}

// R by Parratt's recursion. X is the ratio of the upward to the downward wave
// just above interface j (in layer j + 1); in the substrate there is no upward
// wave. Crossing layer j (thickness d_j, from its bottom to its top, with z
// pointing down) multiplies the ratio by exp(2 i k_j d_j), |.| <= 1.
inline Real ParrattR(double qz, const Layers& s) {
  const std::vector<Cx> k = WaveVectors(qz, s);
  const int N = static_cast<int>(k.size());
  Cx X = 0;
  for (int j = 0; j + 1 < N; ++j) {
    const Cx top = j == 0 ? Cx(0) : X * std::exp(Cx(0, 2) * k[j] * static_cast<Real>(s.d[j]));
    const Real sg = static_cast<Real>(s.sigma[j]);
    const Cx r =
        (k[j + 1] - k[j]) / (k[j + 1] + k[j]) * std::exp(Real(-2) * k[j] * k[j + 1] * sg * sg);
    X = (r + top) / (Real(1) + r * top);
  }
  return std::norm(X);
}

struct RT {
  Real R;
  Real T;
};

// R and T from the column of the transfer-matrix product, rescaled after every
// layer. The kernels' convention: k_j = -sqrt(...), a = (k_j+1 + k_j) / 2 k_j+1,
// b = (k_j+1 - k_j) / 2 k_j+1, E-+ = exp(-sigma^2 / 2 (k_j -+ k_j+1)^2),
// P = exp(i k_j d_j), A_j = [[a P E-, b E+ / P], [b P E+, a E- / P]];
// R = |M21|^2 / |M11|^2, T = 1 / |M11|^2. T is returned as its natural
// logarithm too (`logT`), for values beyond the range of doubles.
inline RT TransferRT(double qz, const Layers& s, Real* logT = nullptr) {
  std::vector<Cx> k = WaveVectors(qz, s);
  for (Cx& x : k) x = -x;
  const int N = static_cast<int>(k.size());
  Cx v1 = 1, v2 = 0;
  // M11 = exp(logScale) 2^shift v1, M21 = exp(logScale) 2^shift v2
  Real logScale = 0;
  long shift = 0;
  for (int j = 0; j + 1 < N; ++j) {
    const Cx kj = k[j], ku = k[j + 1];
    const Real sg = static_cast<Real>(s.sigma[j]);
    const Real c = -sg * sg / 2;
    const Cx half = Real(0.5) / ku;
    const Cx a = (ku + kj) * half;
    const Cx b = (ku - kj) * half;
    // E-+ as exponents, P = exp(i k d) through its modulus exp(-Im(k) d) and
    // phase Re(k) d, so that nothing is formed beyond the range before the
    // rescaling. The matrix is divided by |P E-| (into logScale):
    // u = P E- / |P E-|, ui = (E- / P) / |P E-|, g = E+ / E-.
    const Cx em = c * (kj - ku) * (kj - ku);
    const Cx ep = c * (kj + ku) * (kj + ku);
    const Real d = static_cast<Real>(s.d[j]);
    const Real phase = kj.real() * d, damp = kj.imag() * d;
    const Cx u = std::polar(Real(1), phase + em.imag());
    const Cx ui = std::polar(std::exp(2 * damp), em.imag() - phase);
    const Cx g = c == 0 ? Cx(1) : std::exp(ep - em);
    const Cx n1 = a * u * v1 + b * g * ui * v2;
    const Cx n2 = b * g * u * v1 + a * ui * v2;
    logScale += em.real() - damp;
    v1 = n1;
    v2 = n2;
    // Back to a largest part in [0.5, 1), by a power of two (exactly).
    const Real m = std::max(std::max(std::fabs(v1.real()), std::fabs(v1.imag())),
                            std::max(std::fabs(v2.real()), std::fabs(v2.imag())));
    if (m > 0 && std::isfinite(m)) {
      int e = 0;
      std::frexp(m, &e);
      v1 = Cx(std::ldexp(v1.real(), -e), std::ldexp(v1.imag(), -e));
      v2 = Cx(std::ldexp(v2.real(), -e), std::ldexp(v2.imag(), -e));
      shift += e;
    }
  }
  const Real n11 = std::norm(v1);
  const Real lt = -2 * (logScale + shift * std::log(Real(2))) - std::log(n11);
  if (logT != nullptr) *logT = lt;
  return {std::norm(v2) / n11, std::exp(lt)};
}

}  // namespace reference
