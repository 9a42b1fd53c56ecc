/*
 * Evaluates each conversion as one formula on the units the converter windows show, scaling to SI
 * inside: wavelengths in nm by 1e-9, densities by 1e28, lengths in fm by 1e-15, and optical
 * constants by 1e6 on the way out or in. The functions share no state and none calls another. All
 * but MagneticInductionFromLength come in pairs, where the second undoes the steps of the first.
 */
#include "model/OpticalConversions.h"

#include <cmath>

namespace optics {

double XrayOpticalConstant(double formFactor, double lambdaNm, double density) {
  const double lambda = lambdaNm * 1e-9;
  const double n = density * 1e28;
  // With f = 1, 0.154 nm and density 1: 2.81794e-15 times 2.3716e-20 over 2 pi, times 1e28 and
  // 1e6, gives about 0.106.
  return formFactor * ((kElectronRadius * lambda * lambda) / kTwoPi * n) * 1e6;
}

double XrayFormFactor(double opticalConstant, double lambdaNm, double density) {
  const double lambda = lambdaNm * 1e-9;
  const double n = density * 1e28;
  return opticalConstant / (kElectronRadius * lambda * lambda) * kTwoPi / (n * 1e6);
}

double NeutronOpticalConstant(double lengthFm, double lambdaNm, double density) {
  const double lambda = lambdaNm * 1e-9;
  const double n = density * 1e28;
  const double g = (lambda * lambda) / kTwoPi * n;
  return lengthFm * g * 1e-15 * 1e6;
}

double NeutronScatteringLength(double opticalConstant, double lambdaNm, double density) {
  const double lambda = lambdaNm * 1e-9;
  const double n = density * 1e28;
  return (opticalConstant * 1e15) / (lambda * lambda) * kTwoPi / (n * 1e6);
}

double MagneticInductionFromLength(double bMFm, double density) {
  return (bMFm * 1e-15) / kNeutronMass * kH2 / kNeutronMoment * (density * 1e28);
}

double MagneticLengthFromMoment(double moment) {
  return moment * kMagneticLengthFactor * kBohrMagneton;
}

double MomentFromMagneticLength(double bMFm) {
  return bMFm * 1e-15 / kNeutronMass * kH2 / kNeutronMoment / kMu0 / kBohrMagneton;
}

double AbsorptionCrossSection(double biFm, double lambdaNm) {
  return ((biFm * 1e28 * 1e-15) / kTwoPi) * (lambdaNm * 1e-9) * kFourPi;
}

double ImaginaryLengthFromCrossSection(double sigmaBarn, double lambdaNm) {
  return (sigmaBarn * 1e15 * 1e-28 * kTwoPi) / (lambdaNm * 1e-9) / kFourPi;
}

double NeutronEnergy(double lambdaNm) {
  const double k = kTwoPi / (lambdaNm * 1e-9);
  // E = C1 k^2 in joules, divided by the electron volt and multiplied by 1000 for meV.
  return (k * k * kC1 / kElectronVolt) * 1000;
}

double NeutronWavelength(double energyMeV) {
  // The inverse of NeutronEnergy: lambda = sqrt(4 pi^2 C1 / E), with E converted back to joules.
  return std::sqrt(kFourPiSquaredC1 / (energyMeV * kElectronVolt * 0.001)) * 1e9;
}

double PhotonEnergy(double lambdaNm) { return kHc / (lambdaNm * 1e-9) / kElectronVolt; }

double PhotonWavelength(double energyEv) { return kHc / (energyEv * kElectronVolt) * 1e9; }

}  // namespace optics
