// Amplitudes of the two counter-propagating waves inside every layer at one
// momentum transfer.
//
// One potential per layer: the interface matrices of the reflectivity kernel
// carry the substrate's transmitted wave up through the stack, the ambient's
// incident wave fixes the normalisation. Each amplitude is kept as a mantissa
// and the logarithm of its scale (the moduli of the phase and roughness
// factors go into the logarithm), so that no running product overflows or
// underflows however thick or numerous the layers.
//
// Spin flip: a wave carried up from the substrate through a thick layer in
// which one spin state is evanescent and the other is not loses the decaying
// state that the other one feeds from below. The amplitudes are found instead
// from the reflection matrix of the stack below each layer (built from the
// substrate up; it only shrinks across a layer) and the incident waves carried
// down from the ambient, each wave taken at the end of its layer where it is
// largest. The results are those of the transfer-matrix product.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "reflectivity/CalculReflec.h"
#include "reflectivity/ScaledAmplitudes.h"

namespace {

using C = std::complex<double>;

constexpr double kLn2 = 0.69314718055994530942;

void CheckSameLength(const TRealVector& Thickness, std::initializer_list<const TRealVector*> same) {
  for (const TRealVector* v : same) {
    if (v->size() != Thickness.size()) {
      throw EModelError("The layer vectors differ in length (" + std::to_string(v->size()) +
                        " values for " + std::to_string(Thickness.size()) + " layers)");
    }
  }
}

C Cis(double phase) { return {std::cos(phase), std::sin(phase)}; }

// Moves the binary exponent of the larger part of m into the scale, exactly.
TScaledAmplitude Normalised(C m, double logScale) {
  const double big = std::max(std::fabs(m.real()), std::fabs(m.imag()));
  if (big == 0.0 || !std::isfinite(big)) return {m, logScale};
  int n = 0;
  std::frexp(big, &n);
  return {C(std::ldexp(m.real(), -n), std::ldexp(m.imag(), -n)), logScale + n * kLn2};
}

// x times the factor f exp(logF); the mantissa is renormalised by Sum.
TScaledAmplitude Times(const TScaledAmplitude& x, C f, double logF) {
  return {x.Mantissa * f, x.LogScale + logF};
}

TScaledAmplitude Sum(const TScaledAmplitude& x, const TScaledAmplitude& y) {
  if (y.Mantissa == 0.0) return Normalised(x.Mantissa, x.LogScale);
  if (x.Mantissa == 0.0) return Normalised(y.Mantissa, y.LogScale);
  if (x.LogScale >= y.LogScale) {
    return Normalised(x.Mantissa + y.Mantissa * std::exp(y.LogScale - x.LogScale), x.LogScale);
  }
  return Normalised(y.Mantissa + x.Mantissa * std::exp(x.LogScale - y.LogScale), y.LogScale);
}

// x / y.
TScaledAmplitude Quotient(const TScaledAmplitude& x, const TScaledAmplitude& y) {
  return Normalised(x.Mantissa / y.Mantissa, x.LogScale - y.LogScale);
}

// A 2 x 2 complex matrix over the two spin states.
struct M2 {
  C a11, a12, a21, a22;
};

M2 Mul(const M2& x, const M2& y) {
  return {x.a11 * y.a11 + x.a12 * y.a21, x.a11 * y.a12 + x.a12 * y.a22,
          x.a21 * y.a11 + x.a22 * y.a21, x.a21 * y.a12 + x.a22 * y.a22};
}

M2 Add(const M2& x, const M2& y) {
  return {x.a11 + y.a11, x.a12 + y.a12, x.a21 + y.a21, x.a22 + y.a22};
}

M2 Inverse(const M2& x) {
  const C det = x.a11 * x.a22 - x.a12 * x.a21;
  return {x.a22 / det, -x.a12 / det, -x.a21 / det, x.a11 / det};
}

// diag(l1, l2) times x times diag(r1, r2).
M2 Diagonally(C l1, C l2, const M2& x, C r1, C r2) {
  return {l1 * x.a11 * r1, l1 * x.a12 * r2, l2 * x.a21 * r1, l2 * x.a22 * r2};
}

}  // namespace

std::complex<double> TScaledAmplitude::Value() const { return TimesExp(0.0); }

std::complex<double> TScaledAmplitude::TimesExp(std::complex<double> exponent) const {
  const TScaledAmplitude n = Normalised(Mantissa, LogScale + exponent.real());
  if (n.Mantissa == 0.0) return 0.0;
  // |n.Mantissa| lies in [1/2, 1]: exp overflows only where the value does.
  return n.Mantissa * (std::exp(n.LogScale) * Cis(exponent.imag()));
}

void LayerAmplitudesScaled(const TRealVector& Thickness, const TRealVector& V,
                           const TRealVector& PotentialIm, double Qz, const TRealVector& Sigma,
                           TComplexVector& K, TScaledVector& Y, TScaledVector& X) {
  CheckSameLength(Thickness, {&V, &PotentialIm});
  const int N = static_cast<int>(Thickness.size());
  if (Sigma.size() < Thickness.size()) {
    throw EModelError("The roughness vector holds fewer values than there are layers");
  }
  K.assign(N, 0.0);
  X.assign(N, TScaledAmplitude{});
  Y.assign(N, TScaledAmplitude{});
  if (N == 0) return;
  const double h = Qz / 2.0;
  for (int j = 0; j < N; ++j) {
    K[j] = -std::sqrt(modelconst::kC2 * C(modelconst::kC1 * (h * h) - V[j], 0.0 - PotentialIm[j]));
  }
  // (X_j+1, Y_j+1) = A_j (X_j, Y_j) from (1, 0) in the substrate, with
  // A_j = [[a E- P, b E+ / P], [b E+ P, a E- / P]], E-+ = exp(c (k_j -+ k_j+1)^2),
  // c = -sigma_j^2 / 2, P = exp(i k_j d_j); the moduli of E-+ and P are
  // carried as logarithms.
  X[0] = {1.0, 0.0};
  for (int j = 0; j + 1 < N; ++j) {
    const C kj = K[j], ku = K[j + 1];
    const C a = (ku + kj) / (2.0 * ku);
    const C b = (ku - kj) / (2.0 * ku);
    double logEm = 0.0, logEp = 0.0;
    C phaseEm = 1.0, phaseEp = 1.0;
    if (Sigma[j] != 0.0) {
      const double c = -Sigma[j] * Sigma[j] / 2.0;
      const C em = c * ((kj - ku) * (kj - ku));
      const C ep = c * ((kj + ku) * (kj + ku));
      logEm = em.real();
      logEp = ep.real();
      phaseEm = Cis(em.imag());
      phaseEp = Cis(ep.imag());
    }
    const double logP = -kj.imag() * Thickness[j];
    const C phaseP = Cis(kj.real() * Thickness[j]);
    const C phasePi = std::conj(phaseP);
    const TScaledAmplitude x = X[j], y = Y[j];
    X[j + 1] = Sum(Times(x, a * phaseEm * phaseP, logEm + logP),
                   Times(y, b * phaseEp * phasePi, logEp - logP));
    Y[j + 1] = Sum(Times(x, b * phaseEp * phaseP, logEp + logP),
                   Times(y, a * phaseEm * phasePi, logEm - logP));
  }
  // Normalised to the unit incident wave in the ambient.
  const TScaledAmplitude incident = X[N - 1];
  for (int j = 0; j < N; ++j) {
    X[j] = Quotient(X[j], incident);
    Y[j] = Quotient(Y[j], incident);
  }
  X[N - 1] = {1.0, 0.0};
}

void LayerAmplitudes(const TRealVector& Thickness, const TRealVector& V,
                     const TRealVector& PotentialIm, double Qz, const TRealVector& Sigma,
                     TComplexVector& K, TComplexVector& Y, TComplexVector& X) {
  TScaledVector y, x;
  LayerAmplitudesScaled(Thickness, V, PotentialIm, Qz, Sigma, K, y, x);
  X.resize(x.size());
  Y.resize(y.size());
  for (std::size_t j = 0; j < x.size(); ++j) {
    X[j] = x[j].Value();
    Y[j] = y[j].Value();
  }
}

void SpinFlipLayerAmplitudesScaled(const TRealVector& Thickness, const TRealVector& Vup,
                                   const TRealVector& Vdown, double Qz,
                                   const TRealVector& PotentialIm, const TRealVector& Phi,
                                   TComplexVector& Kup, TComplexVector& Kdown,
                                   TScaledVector& bUpForUp, TScaledVector& bDownForDown,
                                   TScaledVector& bDownForUp, TScaledVector& bUpForDown,
                                   TScaledVector& aUpForUp, TScaledVector& aDownForDown,
                                   TScaledVector& aDownForUp, TScaledVector& aUpForDown) {
  CheckSameLength(Thickness, {&Vup, &Vdown, &PotentialIm, &Phi});
  const int N = static_cast<int>(Thickness.size());
  Kup.assign(N, 0.0);
  Kdown.assign(N, 0.0);
  for (TScaledVector* v : {&bUpForUp, &bDownForDown, &bDownForUp, &bUpForDown, &aUpForUp,
                           &aDownForDown, &aDownForUp, &aUpForDown}) {
    v->assign(N, TScaledAmplitude{});
  }
  if (N == 0) return;
  const double h = Qz / 2.0;
  for (int j = 0; j < N; ++j) {
    const C im(0.0, 0.0 - PotentialIm[j]);
    Kup[j] = std::sqrt(modelconst::kC2 * (C(modelconst::kC1 * (h * h) - Vup[j], 0.0) + im));
    Kdown[j] = std::sqrt(modelconst::kC2 * (C(modelconst::kC1 * (h * h) - Vdown[j], 0.0) + im));
  }
  if (N == 1) {
    // Nothing but the ambient: a unit incident wave, nothing reflected.
    aUpForUp[0] = {1.0, 0.0};
    aDownForDown[0] = {1.0, 0.0};
    return;
  }
  // In layer j each state's wave is a exp(-i k h) + b exp(i k h); a grows
  // upward (Im k >= 0), b decays. The waves at the top of layer j go into
  // those at the bottom of layer j + 1 through D_j+1^-1 R_j D_j, whose a -> a
  // and b -> b blocks are p (out, in) = rot (1 + k_in / k_out) / 2 and whose
  // a -> b and b -> a blocks are m (out, in) = rot (1 - k_in / k_out) / 2,
  // rot the rotation by (phi_j - phi_j+1) / 2 between the spin bases.
  //
  // rho_j gives the b waves at the bottom of layer j from its a waves there
  // (0 in the substrate); E_j = diag(exp(i k+ d), exp(i k- d)) takes the a
  // waves from the top of the layer down to its bottom and the b waves up
  // (the substrate's waves are at its top: E_0 = 1). With
  // rhoTop = E rho E, the a waves of layer j + 1 are G_j = p + m rhoTop times
  // those at the top of layer j, and rho_j+1 = (m + p rhoTop) G_j^-1.
  std::vector<M2> rho(N), Ginv(N > 1 ? N - 1 : 0);
  std::vector<std::array<C, 2>> E(N);  // exp(i k d) per state, the moduli apart
  std::vector<std::array<double, 2>> logE(N);
  rho[0] = {0.0, 0.0, 0.0, 0.0};
  for (int j = 0; j < N; ++j) {
    const C ks[2] = {Kup[j], Kdown[j]};
    for (int st = 0; st < 2; ++st) {
      if (j == 0 || j == N - 1) {
        E[j][st] = 1.0;
        logE[j][st] = 0.0;
      } else {
        E[j][st] = Cis(ks[st].real() * Thickness[j]);
        logE[j][st] = -ks[st].imag() * Thickness[j];
      }
    }
  }
  for (int j = 0; j + 1 < N; ++j) {
    const double beta = (Phi[j] - Phi[j + 1]) / 2.0;
    const double c = std::cos(beta), s = std::sin(beta);
    const C kin[2] = {Kup[j], Kdown[j]};
    const C kout[2] = {Kup[j + 1], Kdown[j + 1]};
    const double rot[2][2] = {{c, s}, {-s, c}};
    C pm[2][2], mm[2][2];
    for (int o = 0; o < 2; ++o) {
      for (int i = 0; i < 2; ++i) {
        const C ratio = kin[i] / kout[o];
        pm[o][i] = rot[o][i] * (1.0 + ratio) / 2.0;
        mm[o][i] = rot[o][i] * (1.0 - ratio) / 2.0;
      }
    }
    const M2 p{pm[0][0], pm[0][1], pm[1][0], pm[1][1]};
    const M2 m{mm[0][0], mm[0][1], mm[1][0], mm[1][1]};
    const C e0 = E[j][0] * std::exp(logE[j][0]), e1 = E[j][1] * std::exp(logE[j][1]);
    const M2 rhoTop = Diagonally(e0, e1, rho[j], e0, e1);
    const M2 G = Add(p, Mul(m, rhoTop));
    Ginv[j] = Inverse(G);
    rho[j + 1] = Mul(Add(m, Mul(p, rhoTop)), Ginv[j]);
  }
  // The incident waves carried down: the a waves at the top of layer j are
  // G_j^-1 times those at the bottom of layer j + 1, kept with one scale per
  // layer; the a waves at the bottom add the modulus of E, and the b waves
  // there follow from rho_j.
  TScaledVector* aOut[2][2] = {{&aUpForUp, &aDownForUp}, {&aUpForDown, &aDownForDown}};
  TScaledVector* bOut[2][2] = {{&bUpForUp, &bDownForUp}, {&bUpForDown, &bDownForDown}};
  for (int inc = 0; inc < 2; ++inc) {
    // The a waves at the bottom of the layer above, as mantissas with one
    // scale: first the unit incident wave of the ambient.
    C above[2] = {inc == 0 ? 1.0 : 0.0, inc == 0 ? 0.0 : 1.0};
    double scale = 0.0;
    for (int j = N - 1; j >= 0; --j) {
      C top[2] = {above[0], above[1]};
      if (j < N - 1) {
        const M2& g = Ginv[j];
        top[0] = g.a11 * above[0] + g.a12 * above[1];
        top[1] = g.a21 * above[0] + g.a22 * above[1];
        const double big = std::max({std::fabs(top[0].real()), std::fabs(top[0].imag()),
                                     std::fabs(top[1].real()), std::fabs(top[1].imag())});
        if (big != 0.0 && std::isfinite(big)) {
          int n = 0;
          std::frexp(big, &n);
          for (C& t : top) t = C(std::ldexp(t.real(), -n), std::ldexp(t.imag(), -n));
          scale += n * kLn2;
        }
      }
      // The a waves at the bottom of layer j, each with its own scale, and
      // the b waves there.
      TScaledAmplitude aBottom[2];
      for (int st = 0; st < 2; ++st) {
        aBottom[st] = Normalised(top[st] * E[j][st], scale + logE[j][st]);
        (*aOut[inc][st])[j] = aBottom[st];
      }
      const M2& r = rho[j];
      (*bOut[inc][0])[j] = Sum(Times(aBottom[0], r.a11, 0.0), Times(aBottom[1], r.a12, 0.0));
      (*bOut[inc][1])[j] = Sum(Times(aBottom[0], r.a21, 0.0), Times(aBottom[1], r.a22, 0.0));
      // For the layer below: the a waves at this layer's bottom with one scale.
      const double shift = std::max(logE[j][0], logE[j][1]);
      for (int st = 0; st < 2; ++st) {
        above[st] = top[st] * E[j][st] * std::exp(logE[j][st] - shift);
      }
      scale += shift;
    }
  }
}

void SpinFlipLayerAmplitudes(const TRealVector& Thickness, const TRealVector& Vup,
                             const TRealVector& Vdown, double Qz, const TRealVector& PotentialIm,
                             const TRealVector& Phi, TComplexVector& Kup, TComplexVector& Kdown,
                             TComplexVector& bUpForUp, TComplexVector& bDownForDown,
                             TComplexVector& bDownForUp, TComplexVector& bUpForDown,
                             TComplexVector& aUpForUp, TComplexVector& aDownForDown,
                             TComplexVector& aDownForUp, TComplexVector& aUpForDown) {
  TScaledVector s[8];
  SpinFlipLayerAmplitudesScaled(Thickness, Vup, Vdown, Qz, PotentialIm, Phi, Kup, Kdown, s[0], s[1],
                                s[2], s[3], s[4], s[5], s[6], s[7]);
  TComplexVector* out[8] = {&bUpForUp, &bDownForDown, &bDownForUp, &bUpForDown,
                            &aUpForUp, &aDownForDown, &aDownForUp, &aUpForDown};
  for (int v = 0; v < 8; ++v) {
    out[v]->resize(s[v].size());
    for (std::size_t j = 0; j < s[v].size(); ++j) (*out[v])[j] = s[v][j].Value();
  }
}
