// Physical constants of the reflectivity model, SI units. They are the values
// the model has always used (not the latest recommended ones), so that curves
// and fits stay comparable with older results.
#pragma once

namespace modelconst {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kHbar2 = 1.1121811600000002e-68;   // hbar squared
inline constexpr double k4Hbar2 = 4.4487246400000008e-68;  // 4 hbar squared
inline constexpr double kNeutronMass = 1.675e-27;          // kg
inline constexpr double kKn = 4.171964372199373e-41;       // 2 pi hbar^2 / m_n
inline constexpr double kElectronRadius = 2.81794e-15;     // m
inline constexpr double kKx = 1.17563452829955e-55;        // K_n r_e
inline constexpr double kMu0 = 1.2566370614359173e-6;      // 4 pi 1e-7
inline constexpr double kMuB = 9.27408e-24;                // Bohr magneton
inline constexpr double kMu0MuB = 1.1654152638721611e-29;  // mu0 mu_B
inline constexpr double kMuN = 9.6470662e-27;              // neutron moment, J/T

// Wave vectors: k = -sqrt(C2 ((C1 (Qz/2)^2 - V) - i W)); C1 is hbar^2 / 2 m_n
// as stored with five digits, C2 its reciprocal.
inline constexpr double kC1 = 3.3199e-42;
inline constexpr double kC2 = 3.0121389198469834e41;

}  // namespace modelconst
