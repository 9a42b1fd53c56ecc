// The depth profile of a layer stack: its scattering-length density sampled
// every 0.1 nm from half the stack's thickness below the substrate's top to
// half of it above the last interface, once as plain steps and once with every
// interface smoothed by the error function. In the polarised modes of
// neutrons also the spin-up and spin-down densities, the magnetic density and
// the magnetisation angle.
//
// The error function is computed here through the regularised lower
// incomplete gamma function P(a, x) (series below a + 1, continued fraction
// above), so the profiles do not depend on the C library's erf.
#pragma once

#include <vector>

class TExperimentalParameters;
class TMultiLayer;

// The error function, P(1/2, x^2) with the sign of x.
double Erf(double x);
// The regularised lower incomplete gamma function P(a, x); note the order, x
// first. 0 when a <= 0 or x <= 0.
double GammaP(double x, double a);
// P(a, x) by its series (x < a + 1) and 1 - P(a, x) by its continued fraction
// (modified Lentz). Both stop when the last term no longer changes the sum in
// double precision; one that has not converged after kGammaIterationLimit
// iterations (a NaN or infinite argument) gives NaN.
double GammaSeries(double x, double a);
double GammaContinuedFraction(double x, double a);
inline constexpr int kGammaIterationLimit = 10000;

// The sampled profile. Every vector has the same length; the polarised ones
// are empty when Polarised is false.
struct TDepthProfile {
  bool Polarised = false;
  std::vector<double> X;             // height above the substrate's top, nm
  std::vector<double> NP, NPerf;     // nuclear density, step and smoothed
  std::vector<double> UP, DO;        // spin-up and spin-down density, steps
  std::vector<double> UPerf, DOerf;  // the same, smoothed
  std::vector<double> M;             // magnetic density (up - down) / 2, steps
  std::vector<double> Phi;           // in-plane angle of the magnetisation, degrees
};

// Samples the stack of `multilayer` (the expanded stack when its repetition is
// active). Densities: neutrons N b in 1e-13 m-2 (the table's density times
// its b in fm), with mu_n m_n M / (2 pi hbar^2) added for spin up and taken
// away for spin down; any other particles N f in electrons per m3, and then
// no polarised densities. The polarised densities are made for the modes
// "polarised" and "with spin-flip" of neutrons. The interface on top of layer
// g is smoothed over Sigma[g] in Angstrom + 0.01 Angstrom, without a factor
// of sqrt(2). The last two samples of the top medium are dropped. A stack of
// fewer than two layers, or of fewer than two samples, gives no samples.
TDepthProfile SampleDepthProfile(const TMultiLayer& multilayer, const TExperimentalParameters& p);
