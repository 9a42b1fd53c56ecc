// Airy, Bessel and Hankel functions of real order at a real argument, over the
// GSL special functions. Each returns a complex value (real part, imaginary
// part); the formula parser keeps the real part. GSL runs with its error
// handler off: a domain or range error gives NaN or an infinity, never an
// abort. Negative orders are reduced by the reflection formulas; on the
// negative real axis integer orders use the parity relations (principal
// values) and other orders give NaN.
#pragma once

#include <complex>

// Ai(x) or Ai'(x); scaled: times exp(zeta), zeta = (2/3) z^(3/2) at z = (x, 0):
// exp(2/3 x^(3/2)) for x > 0, a unit complex factor for x < 0.
std::complex<double> AiryAi(double x, bool derivative, bool scaled);
// Bi(x) or Bi'(x); scaled: times exp(-2/3 x^(3/2)) for x > 0.
std::complex<double> AiryBi(double x, bool derivative, bool scaled);

// J of order nu at x. At x = 0: 1 for nu = 0, 0 for nu > 0 or a negative
// integer order, an infinity for other negative orders.
std::complex<double> BesselJ(double nu, double x, bool scaled);
// Y of order nu at x; minus infinity in both parts at x = 0.
std::complex<double> BesselY(double nu, double x, bool scaled);
// I of order nu at x (scaled: times exp(-|x|)); at x = 0 the limits as for J.
std::complex<double> BesselI(double nu, double x, bool scaled);
// K of order nu at x (scaled: times exp(x)); plus infinity in both parts at x = 0.
std::complex<double> BesselK(double nu, double x, bool scaled);
// H1 (firstKind) or H2 of order nu at z; only the real axis (Im z = 0) is
// supported, other z give NaN. Scaled: H1 times exp(-iz), H2 times exp(iz).
std::complex<double> HankelH(std::complex<double> z, double nu, bool scaled, bool firstKind);
