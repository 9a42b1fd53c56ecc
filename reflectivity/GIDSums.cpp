// Diffraction sums over pairs of film layers with the amplitudes of the
// diffracting layer, and the momentum transfer in the top film.
#include "reflectivity/GIDSums.h"

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "model/ExperimentalParameters.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"

namespace {

using C = std::complex<double>;

// Only K, Y and X must hold exactly n values; ScaledY and ScaledX may be empty, and
// GIDIncidentAmplitude and GIDReflectedAmplitude then fall back to the plain amplitudes.
void CheckWaves(const TLayerWaves& w, std::size_t n, const char* which) {
  if (w.K.size() != n || w.Y.size() != n || w.X.size() != n) {
    throw EModelError(std::string("The ") + which + " waves do not hold one value per layer (" +
                      std::to_string(n) + " layers)");
  }
}

// The first LayerCount values of one layer vector.
std::vector<double> Layers(const std::vector<double>& v, std::size_t n, const char* name) {
  // A shorter vector raises, while a longer one is cut to its first n values, so LayerAmplitudes
  // sees exactly one value per layer.
  if (v.size() < n) {
    throw EModelError(std::string("The layer vector ") + name + " holds " +
                      std::to_string(v.size()) + " values for " + std::to_string(n) + " layers");
  }
  return std::vector<double>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
}

// A factor m exp(e) of the pair terms: products add the logarithms.
TScaledAmplitude operator*(const TScaledAmplitude& x, const TScaledAmplitude& y) {
  // For example, (2, 3) times (0.5, -1) gives (1, 2), that is 1 x e^2.
  return {x.Mantissa * y.Mantissa, x.LogScale + y.LogScale};
}

// The sum keeps the larger scale and multiplies the other mantissa by exp of the (negative)
// difference, so no exponential above 1 is formed; (1, 10) + (1, 0) gives (1 + e^-10, 10). A zero
// mantissa is skipped first, so that its scale, however large, cannot set the result's scale.
TScaledAmplitude operator+(const TScaledAmplitude& x, const TScaledAmplitude& y) {
  if (y.Mantissa == 0.0) return x;
  if (x.Mantissa == 0.0) return y;
  if (x.LogScale == y.LogScale) return {x.Mantissa + y.Mantissa, x.LogScale};
  if (x.LogScale > y.LogScale) {
    return {x.Mantissa + y.Mantissa * std::exp(y.LogScale - x.LogScale), x.LogScale};
  }
  return {x.Mantissa * std::exp(x.LogScale - y.LogScale) + y.Mantissa, y.LogScale};
}

// The lattice sum (exp(i phase) - 1) / (i den), or with `shifted` its product
// with exp(-i phase), (1 - exp(-i phase)) / (i den); the modulus of the
// exponential goes into the logarithm where it exceeds 1. Where phase and den
// are both 0 both are the limit d / a.
TScaledAmplitude ScaledLatticeSum(C phase, C den, double d, double a, bool shifted) {
  if (phase == 0.0 && den == 0.0) return {d / a, 0.0};
  const C i1(0.0, 1.0);
  // |exp(i phase)| = exp(-Im phase) and |exp(-i phase)| = exp(Im phase), so g is the logarithm of
  // the modulus of whichever exponential the chosen form contains.
  const double g = shifted ? phase.imag() : -phase.imag();  // log |exp(+-i phase)|
  if (g > 0.0) {
    const double re = shifted ? -phase.real() : phase.real();
    // Factoring e^g out of that exponential leaves exp(i re) - exp(-g), of modulus at most 2, so
    // the mantissa stays finite however large g grows; the shifted form is the same quotient with
    // the opposite sign.
    const C m = (C(std::cos(re), std::sin(re)) - std::exp(-g)) / (i1 * den);
    return {shifted ? -m : m, g};
  }
  // With g <= 0 the exponential has modulus at most 1, so the quotient is formed directly with a
  // scale of 0.
  if (!shifted) return {(std::exp(i1 * phase) - 1.0) / (i1 * den), 0.0};
  return {(1.0 - std::exp(-i1 * phase)) / (i1 * den), 0.0};
}

}  // namespace

TScaledAmplitude GIDIncidentAmplitude(const TLayerWaves& waves, int L) {
  // The scaled amplitudes are used only when their count matches X's; an empty ScaledX gives X[L]
  // with scale 0. L is not checked here, and GIDLayerPairSums checks it before calling.
  if (waves.ScaledX.size() == waves.X.size()) return waves.ScaledX[L];
  return {waves.X[L], 0.0};
}

TScaledAmplitude GIDReflectedAmplitude(const TLayerWaves& waves, int L) {
  if (waves.ScaledY.size() == waves.Y.size()) return waves.ScaledY[L];
  return {waves.Y[L], 0.0};
}

// exp(i phase) = exp(-Im phase) exp(i Re phase): the unit-modulus part multiplies the mantissa and
// -Im phase joins the logarithm, so no large exponential is ever formed.
TScaledAmplitude GIDTimesPhase(const TScaledAmplitude& y, std::complex<double> phase) {
  return {y.Mantissa * C(std::cos(phase.real()), std::sin(phase.real())),
          y.LogScale - phase.imag()};
}

TGIDFactor GIDFactor(const TScaledAmplitude& amplitude) {
  TGIDFactor f;
  f.Scaled = amplitude;
  f.Moderate = std::fabs(amplitude.LogScale) < 150.0 && std::isfinite(amplitude.Mantissa.real()) &&
               std::isfinite(amplitude.Mantissa.imag());
  // Plain stays 0 unless Moderate, so a caller must check Moderate before reading Plain.
  if (f.Moderate) f.Plain = amplitude.Value();
  return f;
}

double GIDPairIntensity(int terms, const TGIDFactor& Tin, const TGIDFactor& RinPhase,
                        const TGIDFactor& Tout, const TGIDFactor& RoutPhase, C P, C Q, C A, C B,
                        double dl, double a) {
  // Any `terms` outside the enum adds nothing, before any lattice sum is formed.
  if (terms < kGIDTermsTT || terms > kGIDTermsAll) return 0.0;
  // The plain path is taken only when every factor is moderate and both phases have imaginary
  // parts below 150, so the exponentials exp(-i(Q +- P)) stay within doubles.
  if (Tin.Moderate && Tout.Moderate && RinPhase.Moderate && RoutPhase.Moderate &&
      std::fabs(P.imag()) < 150.0 && std::fabs(Q.imag()) < 150.0) {
    const C i1(0.0, 1.0);
    const C Fp = LatticeSum(Q + P, B + A, dl, a);
    const C TT = Tin.Plain * Fp * Tout.Plain;
    C S = TT;
    if (terms != kGIDTermsTT) {
      const C Fm = LatticeSum(Q - P, B - A, dl, a);
      // Gm is the shifted lattice sum (1 - exp(-i(Q - P))) / (i(B - A)); the scaled path forms the
      // same value with ScaledLatticeSum(..., true) rather than by multiplying.
      const C Gm = Fm * std::exp(-i1 * (Q - P));
      const C mixed = Tin.Plain * Gm * RoutPhase.Plain + RinPhase.Plain * Fm * Tout.Plain;
      // TxT+TxR adds the two mixed products to TT; "All" also adds the product of the two
      // reflected-direction amplitudes.
      if (terms == kGIDTermsTTandTR) {
        S = TT + mixed;
      } else {
        const C Gp = Fp * std::exp(-i1 * (Q + P));
        S = (TT + RinPhase.Plain * Gp * RoutPhase.Plain) + mixed;
      }
    }
    const double m = std::abs(S);
    return m * m * 1e30;
  }
  // The same products as above, with products adding the logarithms and sums aligning them to the
  // larger scale.
  TScaledAmplitude S;
  const TScaledAmplitude Fp = ScaledLatticeSum(Q + P, B + A, dl, a, false);
  const TScaledAmplitude TT = Tin.Scaled * Fp * Tout.Scaled;
  if (terms == kGIDTermsTT) {
    S = TT;
  } else {
    const TScaledAmplitude Fm = ScaledLatticeSum(Q - P, B - A, dl, a, false);
    const TScaledAmplitude Gm = ScaledLatticeSum(Q - P, B - A, dl, a, true);
    const TScaledAmplitude mixed =
        Tin.Scaled * Gm * RoutPhase.Scaled + RinPhase.Scaled * Fm * Tout.Scaled;
    if (terms == kGIDTermsTTandTR) {
      S = TT + mixed;
    } else {
      const TScaledAmplitude Gp = ScaledLatticeSum(Q + P, B + A, dl, a, true);
      S = (TT + RinPhase.Scaled * Gp * RoutPhase.Scaled) + mixed;
    }
  }
  const double m = std::abs(S.Mantissa);
  // With a scale of 0, or a zero mantissa, the plain square cannot meet an infinite exponential.
  if (S.LogScale == 0.0 || m == 0.0) return m * m * 1e30;
  // |S|^2 1e30 as one exponential (1e30 = exp(69.07755278982137)): the square
  // of a small mantissa and the scale's exponential must not meet as 0 x inf.
  return std::exp(2.0 * (S.LogScale + std::log(m)) + 69.07755278982137);
}

TLayerWaves LayerWavesAt(const TRealVector& Thickness, const TRealVector& V,
                         const TRealVector& PotentialIm, double Qz, const TRealVector& Sigma) {
  TLayerWaves w;
  // The plain Y and X are derived from the scaled amplitudes; they may underflow to 0 under thick
  // layers, but the scaled vectors then have matching sizes, so the sums read the scaled ones.
  LayerAmplitudesScaled(Thickness, V, PotentialIm, Qz, Sigma, w.K, w.ScaledY, w.ScaledX);
  w.Y.resize(w.ScaledY.size());
  w.X.resize(w.ScaledX.size());
  for (std::size_t j = 0; j < w.ScaledX.size(); ++j) {
    w.Y[j] = w.ScaledY[j].Value();
    w.X[j] = w.ScaledX[j].Value();
  }
  return w;
}

std::complex<double> LatticeSum(std::complex<double> phase, std::complex<double> denominator,
                                double d, double a) {
  const C i1(0.0, 1.0);
  // Equal wave vectors in one layer on both sides (the same angle and spin
  // state in and out) make the quotient 0 / 0; its limit is the number of
  // planes d / a.
  if (phase == 0.0 && denominator == 0.0) return d / a;
  return (std::exp(i1 * phase) - 1.0) / (i1 * denominator);
}

void GIDLayerPairSums(int L, int terms, double a, const TLayerWaves& inUp,
                      const TLayerWaves& inDown, const TLayerWaves& outUp,
                      const TLayerWaves& outDown, const TMultiLayer& multilayer,
                      const TExperimentalParameters& /*parameters*/, double& IUpUp,
                      double& IDownDown, double& IDownUp, double& IUpDown) {
  const std::size_t n = multilayer.LayerCount;
  if (L < 0 || static_cast<std::size_t>(L) >= n) {
    throw ERangeError("The diffracting layer index " + std::to_string(L) +
                      " designates no layer of the stack " +
                      (n == 0 ? std::string("(the stack holds no layer)")
                              : "(layers 0 to " + std::to_string(n - 1) + ")"));
  }
  // d is indexed up to N - 2 below, so Thickness must cover every layer.
  if (multilayer.Thickness.size() < n) {
    throw EModelError("The thickness vector holds fewer values than there are layers");
  }
  CheckWaves(inUp, n, "incident up");
  CheckWaves(inDown, n, "incident down");
  CheckWaves(outUp, n, "exit up");
  CheckWaves(outDown, n, "exit down");

  // Channel order: (up, up), (down, down), (down, up), (up, down), incident
  // state first.
  const TLayerWaves* incident[4] = {&inUp, &inDown, &inDown, &inUp};
  const TLayerWaves* exit[4] = {&outUp, &outDown, &outUp, &outDown};
  double I[4] = {0.0, 0.0, 0.0, 0.0};
  const std::vector<double>& d = multilayer.Thickness;
  const int N = static_cast<int>(n);
  // The amplitudes of layer L depend only on the channel, so they are taken once, outside the pair
  // loops.
  TScaledAmplitude Tin[4], Yin[4], Tout[4], Yout[4];
  for (int c = 0; c < 4; ++c) {
    Tin[c] = GIDIncidentAmplitude(*incident[c], L);
    Yin[c] = GIDReflectedAmplitude(*incident[c], L);
    Tout[c] = GIDIncidentAmplitude(*exit[c], L);
    Yout[c] = GIDReflectedAmplitude(*exit[c], L);
  }
  // Only film layers 1 to N - 2 pair up, leaving out layers 0 and N - 1; with fewer than three
  // layers no pair exists and all four outputs are 0.
  for (int j = N - 2; j >= 1; --j) {
    for (int l = N - 2; l >= 1; --l) {
      for (int c = 0; c < 4; ++c) {
        const TLayerWaves& win = *incident[c];
        const TLayerWaves& wout = *exit[c];
        // P and Q are the phases across films j and l, and A and B the phases across one lattice
        // spacing a.
        const C P = win.K[j] * d[j];
        const C Q = wout.K[l] * d[l];
        const C A = win.K[j] * a;
        const C B = wout.K[l] * a;
        // The reflected-direction factors carry exp(iP) and exp(iQ), which change with j and l, so
        // they are rebuilt for every pair, kept scaled until GIDFactor.
        I[c] += GIDPairIntensity(terms, GIDFactor(Tin[c]), GIDFactor(GIDTimesPhase(Yin[c], P)),
                                 GIDFactor(Tout[c]), GIDFactor(GIDTimesPhase(Yout[c], Q)), P, Q, A,
                                 B, d[l], a);
      }
    }
  }
  // The outputs are written only after every check and sum, so a raised error leaves them
  // untouched.
  IUpUp = I[0];
  IDownDown = I[1];
  IDownUp = I[2];
  IUpDown = I[3];
}

std::complex<double> GIDAmplitude(const std::string& channel, const TMultiLayer& multilayer,
                                  double QzIn, double QzOut) {
  const std::size_t n = multilayer.LayerCount;
  // The result reads index n - 2, which needs at least two layers.
  if (n < 2) {
    throw ERangeError(
        "The diffraction amplitude needs a film or a substrate under the ambient "
        "medium; the stack holds " +
        std::to_string(n) + " layer(s)");
  }
  const std::vector<double>* exitPotential = nullptr;
  const char* exitName = nullptr;
  // The incident wave always uses PotentialRe; an unknown channel returns 0 before any layer
  // vector is checked.
  if (channel == "np") {
    exitPotential = &multilayer.PotentialRe;
    exitName = "PotentialRe";
  } else if (channel == "up") {
    exitPotential = &multilayer.PotentialUp;
    exitName = "PotentialUp";
  } else if (channel == "do") {
    exitPotential = &multilayer.PotentialDown;
    exitName = "PotentialDown";
  } else {
    return 0.0;
  }
  const std::vector<double> d = Layers(multilayer.Thickness, n, "Thickness");
  const std::vector<double> w = Layers(multilayer.PotentialIm, n, "PotentialIm");
  const std::vector<double> sigma = Layers(multilayer.Sigma, n, "Sigma");
  const std::vector<double> vIn = Layers(multilayer.PotentialRe, n, "PotentialRe");
  const std::vector<double> vOut = Layers(*exitPotential, n, exitName);
  // Y and X are only scratch for LayerAmplitudes, and the second call overwrites them; only the
  // wave vectors Ka and Kb are used.
  TComplexVector Ka, Kb, Y, X;
  LayerAmplitudes(d, vIn, w, QzIn, sigma, Ka, Y, X);
  LayerAmplitudes(d, vOut, w, QzOut, sigma, Kb, Y, X);
  // For n = 5 this adds the two wave vectors of layer 3.
  return Ka[n - 2] + Kb[n - 2];
}
