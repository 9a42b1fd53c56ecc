// Grazing-incidence diffraction from one crystalline layer of the stack, for
// neutrons in two spin states: the diffracted intensity of the four spin
// channels at one pair of incident and exit angles, summed over the pairs of
// film layers in the distorted-wave manner, and the vertical momentum transfer
// in the top film. Both keep no state and create no spectra.
//
// SI units: wave vectors and Qz in m-1, lengths in m.
#pragma once

#include <complex>
#include <string>

#include "reflectivity/CalculReflec.h"
#include "reflectivity/ScaledAmplitudes.h"

class TExperimentalParameters;
class TMultiLayer;

// The waves of one spin state at one angle, as LayerAmplitudes gives them: the
// wave vectors K, the reflected-direction amplitudes Y and the
// incident-direction amplitudes X of every layer. ScaledY and ScaledX, when
// not empty, hold the same amplitudes with their scales (LayerWavesAt), which
// the sums use in place of Y and X: under thick layers the amplitudes lie
// below the range of doubles while the sums do not.
struct TLayerWaves {
  TComplexVector K, Y, X;
  TScaledVector ScaledY = {}, ScaledX = {};
};

// The waves of every layer for one potential at one Qz (m-1), with the
// scaled amplitudes.
TLayerWaves LayerWavesAt(const TRealVector& Thickness, const TRealVector& V,
                         const TRealVector& PotentialIm, double Qz, const TRealVector& Sigma);

// The choices of the "GID Terms" group: "TxT", "TxT+TxR", "All".
enum TGIDTerms : int { kGIDTermsTT = 0, kGIDTermsTTandTR = 1, kGIDTermsAll = 2 };

// The intensities I++ (incident up, exit up), I-- (down, down), I-+ (incident
// down, exit up) and I+- (incident up, exit down) of diffraction by layer L
// (0 to LayerCount - 1) of lattice parameter a (m), summed over every ordered
// pair of film layers (1 to LayerCount - 2) of the squared modulus of the
// pair's term, times 1e30. `terms` chooses the products of amplitudes that
// enter (TGIDTerms); any other value adds nothing. A stack without films gives
// 0. The incident waves are those at the incident angle, the exit waves those
// at the exit angle; each vector must hold LayerCount values. `parameters` is
// not read.
//
// A layer index outside the stack raises ERangeError, wave vectors of the
// wrong length EModelError; the outputs are then left as they were. Equal
// wave vectors of one layer on both sides of a lattice sum (the same angle and
// spin state in and out) give its limit d / a (LatticeSum); any other
// denominator of 0 (a lattice parameter of 0, equal wave vectors of layers of
// different thickness) gives an infinite or undefined intensity.
void GIDLayerPairSums(int L, int terms, double a, const TLayerWaves& inUp,
                      const TLayerWaves& inDown, const TLayerWaves& outUp,
                      const TLayerWaves& outDown, const TMultiLayer& multilayer,
                      const TExperimentalParameters& parameters, double& IUpUp, double& IDownDown,
                      double& IDownUp, double& IUpDown);

// One lattice sum of the pair sums, (exp(i phase) - 1) / (i denominator), with
// phase = Kout_l d_l +- Kin_j d_j and denominator = (Kout_l +- Kin_j) a; where
// both are exactly 0 it is the limit d / a (d = d_l).
std::complex<double> LatticeSum(std::complex<double> phase, std::complex<double> denominator,
                                double d, double a);

// An amplitude of the pair sums, with its scale, and as a plain number where
// the scale lies within exp(+-150) (then no product of three such factors and
// a lattice sum over layers whose phases grow by less than exp(150) leaves
// the range of doubles).
struct TGIDFactor {
  TScaledAmplitude Scaled;
  std::complex<double> Plain = 0.0;
  bool Moderate = false;
};
TGIDFactor GIDFactor(const TScaledAmplitude& amplitude);

// One channel's term of the ordered pair of films (j, l): |S|^2 x 1e30 with S
// the products of GIDLayerPairSums chosen by `terms` (any other value gives
// 0). Tin and Tout are the incident-direction amplitudes of the diffracting
// layer at the incident and exit angle, RinPhase and RoutPhase its
// reflected-direction amplitudes times exp(i P) and exp(i Q); P = Kin_j d_j,
// Q = Kout_l d_l, A = Kin_j a, B = Kout_l a, dl = d_l. Where a factor or a
// phase is not moderate (thick layers), the growth of the lattice sums is
// carried with the amplitudes' scales, so nothing overflows unless the term
// itself does.
double GIDPairIntensity(int terms, const TGIDFactor& Tin, const TGIDFactor& RinPhase,
                        const TGIDFactor& Tout, const TGIDFactor& RoutPhase, std::complex<double> P,
                        std::complex<double> Q, std::complex<double> A, std::complex<double> B,
                        double dl, double a);

// The amplitudes of layer L of `waves` with their scales (from ScaledX and
// ScaledY when they are filled), and y exp(i phase) kept scaled.
TScaledAmplitude GIDIncidentAmplitude(const TLayerWaves& waves, int L);
TScaledAmplitude GIDReflectedAmplitude(const TLayerWaves& waves, int L);
TScaledAmplitude GIDTimesPhase(const TScaledAmplitude& y, std::complex<double> phase);

// The vertical momentum transfer in the top film (layer LayerCount - 2): the
// wave vector at QzIn with PotentialRe plus the wave vector at QzOut with the
// potential of `channel` ("np" PotentialRe, "up" PotentialUp, "do"
// PotentialDown), both from LayerAmplitudes with Sigma as the roughness. An
// unknown channel gives 0. A stack of fewer than two layers, or layer vectors
// shorter than LayerCount, raise ERangeError / EModelError.
std::complex<double> GIDAmplitude(const std::string& channel, const TMultiLayer& multilayer,
                                  double QzIn, double QzOut);
