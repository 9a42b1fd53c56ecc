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

void CheckWaves(const TLayerWaves& w, std::size_t n, const char* which) {
  if (w.K.size() != n || w.Y.size() != n || w.X.size() != n) {
    throw EModelError(std::string("The ") + which + " waves do not hold one value per layer (" +
                      std::to_string(n) + " layers)");
  }
}

// The first LayerCount values of one layer vector.
std::vector<double> Layers(const std::vector<double>& v, std::size_t n, const char* name) {
  if (v.size() < n) {
    throw EModelError(std::string("The layer vector ") + name + " holds " +
                      std::to_string(v.size()) + " values for " + std::to_string(n) + " layers");
  }
  return std::vector<double>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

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
  const C i1(0.0, 1.0);
  const std::vector<double>& d = multilayer.Thickness;
  const int N = static_cast<int>(n);
  for (int j = N - 2; j >= 1; --j) {
    for (int l = N - 2; l >= 1; --l) {
      for (int c = 0; c < 4; ++c) {
        const TLayerWaves& win = *incident[c];
        const TLayerWaves& wout = *exit[c];
        const C P = win.K[j] * d[j];
        const C Q = wout.K[l] * d[l];
        const C A = win.K[j] * a;
        const C B = wout.K[l] * a;
        const C Fp = LatticeSum(Q + P, B + A, d[l], a);
        const C Fm = LatticeSum(Q - P, B - A, d[l], a);
        const C Gp = Fp * std::exp(-i1 * (Q + P));
        const C Gm = Fm * std::exp(-i1 * (Q - P));
        const C Tin = win.X[L], Rin = win.Y[L] * std::exp(i1 * P);
        const C Tout = wout.X[L], Rout = wout.Y[L] * std::exp(i1 * Q);
        const C TT = Tin * Fp * Tout;
        C S;
        switch (terms) {
          case kGIDTermsTT:
            S = TT;
            break;
          case kGIDTermsTTandTR:
            S = TT + (Tin * Gm * Rout + Rin * Fm * Tout);
            break;
          case kGIDTermsAll:
            S = (TT + Rin * Gp * Rout) + (Tin * Gm * Rout + Rin * Fm * Tout);
            break;
          default:
            continue;
        }
        const double m = std::abs(S);
        I[c] += m * m * 1e30;
      }
    }
  }
  IUpUp = I[0];
  IDownDown = I[1];
  IDownUp = I[2];
  IUpDown = I[3];
}

std::complex<double> GIDAmplitude(const std::string& channel, const TMultiLayer& multilayer,
                                  double QzIn, double QzOut) {
  const std::size_t n = multilayer.LayerCount;
  if (n < 2) {
    throw ERangeError(
        "The diffraction amplitude needs a film or a substrate under the ambient "
        "medium; the stack holds " +
        std::to_string(n) + " layer(s)");
  }
  const std::vector<double>* exitPotential = nullptr;
  const char* exitName = nullptr;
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
  TComplexVector Ka, Kb, Y, X;
  LayerAmplitudes(d, vIn, w, QzIn, sigma, Ka, Y, X);
  LayerAmplitudes(d, vOut, w, QzOut, sigma, Kb, Y, X);
  return Ka[n - 2] + Kb[n - 2];
}
