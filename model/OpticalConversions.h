// Conversions between the microscopic quantities of a material and the
// optical constants of the layer table (refractive index n = 1 - delta + i
// beta), and between wavelength and energy for neutrons and photons. Each
// function is one formula, evaluated in the order written so that a window
// chaining them on the numbers its boxes display gets the same digits.
//
// Units as the converter windows show them: wavelengths in nm, atomic
// densities in 1e28 atoms per m^3, scattering lengths in fm, delta, beta and
// deltaM in units of 1e-6, cross-sections in barn, moments in Bohr magnetons
// per atom, neutron energies in meV and photon energies in eV.
#pragma once

namespace optics {

inline constexpr double kElectronRadius = 2.81794e-15;  // m
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kFourPi = 12.566370614359172;
inline constexpr double kMu0 = 1.2566370614359173e-6;    // T m / A
inline constexpr double kNeutronMass = 1.675e-27;        // kg
inline constexpr double kH2 = 6.98804032343395e-68;      // 2 pi hbar^2, J^2 s^2
inline constexpr double kNeutronMoment = 9.6470662e-27;  // J / T
inline constexpr double kBohrMagneton = 9.27408e-24;     // J / T
// mn mu_n mu0 1e15 / (2 pi hbar^2): M K_M muB is the magnetic length in fm.
inline constexpr double kMagneticLengthFactor = 2.9057920536974385e23;
inline constexpr double kC1 = 3.3199e-42;  // hbar^2 / 2 mn, J m^2
inline constexpr double kFourPiSquaredC1 = 1.3106439860470625e-40;
inline constexpr double kHc = 1.98647878935044e-25;   // J m
inline constexpr double kElectronVolt = 1.60219e-19;  // J

// X-rays: delta (or beta) x 1e6 from the real (or absorptive) part of the
// atomic form factor: f ((r_e lambda^2) / 2 pi N) 1e6.
double XrayOpticalConstant(double formFactor, double lambdaNm, double density);
// The inverse: the form-factor part from delta (or beta) x 1e6.
double XrayFormFactor(double opticalConstant, double lambdaNm, double density);

// Neutrons: delta, beta or deltaM x 1e6 from a scattering length in fm:
// b (lambda^2 / 2 pi N) 1e-15 1e6.
double NeutronOpticalConstant(double lengthFm, double lambdaNm, double density);
// The inverse: the scattering length in fm from delta, beta or deltaM x 1e6.
double NeutronScatteringLength(double opticalConstant, double lambdaNm, double density);

// The magnetic induction in tesla that the magnetic scattering-length density
// bM N stands for (0.389 T for bM = 1 fm at density 9).
double MagneticInductionFromLength(double bMFm, double density);
// The magnetic scattering length in fm of a moment of M Bohr magnetons per atom.
double MagneticLengthFromMoment(double moment);
// The moment per atom of a magnetic scattering length in fm.
double MomentFromMagneticLength(double bMFm);

// The absorption cross-section in barn of an imaginary length bi (fm) at a
// wavelength: 4 pi bi / k with k = 2 pi / lambda (2 bi lambda).
double AbsorptionCrossSection(double biFm, double lambdaNm);
// The imaginary scattering length in fm of an absorption cross-section.
double ImaginaryLengthFromCrossSection(double sigmaBarn, double lambdaNm);

// Neutron energy in meV of a wavelength in nm, and back.
double NeutronEnergy(double lambdaNm);
double NeutronWavelength(double energyMeV);
// Photon energy in eV of a wavelength in nm, and back.
double PhotonEnergy(double lambdaNm);
double PhotonWavelength(double energyEv);

}  // namespace optics
