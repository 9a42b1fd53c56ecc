#include "parser/SpecialFuncs.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_sf_airy.h>
#include <gsl/gsl_sf_bessel.h>
#include <gsl/gsl_sf_result.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using cplx = std::complex<double>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// GSL's default handler aborts the program; a typed formula must never do that.
void EnsureGslQuiet() {
  static const bool quiet = [] {
    gsl_set_error_handler_off();
    return true;
  }();
  (void)quiet;
}

bool IsInteger(double v) { return std::isfinite(v) && v == std::trunc(v); }

// (-1)^n for an integral n.
double Parity(double n) { return std::fmod(std::fabs(n), 2.0) == 0.0 ? 1.0 : -1.0; }

// sin(pi v) and cos(pi v), exact at multiples of 1/2 so that integer and
// half-integer orders reflect without rounding noise.
double SinPi(double v) {
  const double r = std::fmod(v, 2.0);
  if (r == 0.0 || std::fabs(r) == 1.0) return 0.0;
  if (r == 0.5 || r == -1.5) return 1.0;
  if (r == -0.5 || r == 1.5) return -1.0;
  return std::sin(std::numbers::pi * r);
}
double CosPi(double v) {
  const double r = std::fmod(std::fabs(v), 2.0);
  if (r == 0.0) return 1.0;
  if (r == 1.0) return -1.0;
  if (r == 0.5 || r == 1.5) return 0.0;
  return std::cos(std::numbers::pi * r);
}

// Plain functions for order nu >= 0 and x > 0. Integer orders go through
// GSL's integer-order routines (its real-order I gives NaN at order 0 for
// large x).
bool IntOrder(double nu) { return IsInteger(nu) && nu <= 1e6; }

double Jp(double nu, double x) {
  gsl_sf_result r;
  if (IntOrder(nu))
    gsl_sf_bessel_Jn_e(static_cast<int>(nu), x, &r);
  else
    gsl_sf_bessel_Jnu_e(nu, x, &r);
  return r.val;
}
double Yp(double nu, double x) {
  gsl_sf_result r;
  if (IntOrder(nu))
    gsl_sf_bessel_Yn_e(static_cast<int>(nu), x, &r);
  else
    gsl_sf_bessel_Ynu_e(nu, x, &r);
  return r.val;
}
double Ip(double nu, double x, bool scaled) {
  gsl_sf_result r;
  if (scaled || x > 700.0) {
    // The unscaled routines fail where exp(x) overflows; the scaled value
    // times exp(x) gives the infinity instead.
    if (IntOrder(nu))
      gsl_sf_bessel_In_scaled_e(static_cast<int>(nu), x, &r);
    else
      gsl_sf_bessel_Inu_scaled_e(nu, x, &r);
    return scaled ? r.val : r.val * std::exp(x);
  }
  if (IntOrder(nu))
    gsl_sf_bessel_In_e(static_cast<int>(nu), x, &r);
  else
    gsl_sf_bessel_Inu_e(nu, x, &r);
  return r.val;
}
double Kp(double nu, double x, bool scaled) {
  gsl_sf_result r;
  if (IntOrder(nu)) {
    if (scaled)
      gsl_sf_bessel_Kn_scaled_e(static_cast<int>(nu), x, &r);
    else
      gsl_sf_bessel_Kn_e(static_cast<int>(nu), x, &r);
  } else {
    if (scaled)
      gsl_sf_bessel_Knu_scaled_e(nu, x, &r);
    else
      gsl_sf_bessel_Knu_e(nu, x, &r);
  }
  return r.val;
}

// Limit of J or I of order nu at x = 0.
double LimitAtZero(double nu) {
  if (nu == 0.0) return 1.0;
  if (nu > 0.0 || IsInteger(nu)) return 0.0;
  // (x/2)^nu / Gamma(1 + nu) grows without bound; its sign is that of the gamma factor.
  return std::tgamma(1.0 + nu) < 0.0 ? -kInf : kInf;
}

cplx Nan() { return {kNaN, kNaN}; }

}  // namespace

cplx AiryAi(double x, bool derivative, bool scaled) {
  EnsureGslQuiet();
  gsl_sf_result r;
  if (derivative)
    scaled ? gsl_sf_airy_Ai_deriv_scaled_e(x, GSL_PREC_DOUBLE, &r)
           : gsl_sf_airy_Ai_deriv_e(x, GSL_PREC_DOUBLE, &r);
  else
    scaled ? gsl_sf_airy_Ai_scaled_e(x, GSL_PREC_DOUBLE, &r)
           : gsl_sf_airy_Ai_e(x, GSL_PREC_DOUBLE, &r);
  if (scaled && x < 0.0) {
    // The scaling factor is exp(zeta), zeta = (2/3) z^(3/2); on the negative
    // axis zeta = -(2/3) i |x|^(3/2), a unit complex factor (GSL leaves the
    // value unscaled there).
    const double theta = 2.0 / 3.0 * (-x) * std::sqrt(-x);
    return r.val * cplx(std::cos(theta), -std::sin(theta));
  }
  return {r.val, 0.0};
}

cplx AiryBi(double x, bool derivative, bool scaled) {
  EnsureGslQuiet();
  gsl_sf_result r;
  if (derivative)
    scaled ? gsl_sf_airy_Bi_deriv_scaled_e(x, GSL_PREC_DOUBLE, &r)
           : gsl_sf_airy_Bi_deriv_e(x, GSL_PREC_DOUBLE, &r);
  else
    scaled ? gsl_sf_airy_Bi_scaled_e(x, GSL_PREC_DOUBLE, &r)
           : gsl_sf_airy_Bi_e(x, GSL_PREC_DOUBLE, &r);
  return {r.val, 0.0};
}

cplx BesselJ(double nu, double x, bool /*scaled: exp(-|Im z|) is 1 on the real axis*/) {
  EnsureGslQuiet();
  if (std::isnan(nu) || std::isnan(x)) return Nan();
  if (x == 0.0) return {LimitAtZero(nu), 0.0};
  if (x > 0.0) {
    if (nu > 0.0) return {Jp(nu, x), 0.0};
    const double mu = -nu;
    if (IsInteger(mu)) return {Parity(mu) * Jp(mu, x), 0.0};
    return {CosPi(mu) * Jp(mu, x) - SinPi(mu) * Yp(mu, x), 0.0};
  }
  if (!IsInteger(nu)) return Nan();
  // J_n(-a) = (-1)^n J_n(a) and J_-n = (-1)^n J_n.
  const double n = std::fabs(nu);
  const double sign = nu < 0.0 ? 1.0 : Parity(n);
  return {sign * Jp(n, -x), 0.0};
}

cplx BesselY(double nu, double x, bool /*scaled*/) {
  EnsureGslQuiet();
  if (std::isnan(nu) || std::isnan(x)) return Nan();
  if (x == 0.0) return {-kInf, -kInf};
  if (x > 0.0) {
    if (nu > 0.0) return {Yp(nu, x), 0.0};
    const double mu = -nu;
    if (IsInteger(mu)) return {Parity(mu) * Yp(mu, x), 0.0};
    return {CosPi(mu) * Yp(mu, x) + SinPi(mu) * Jp(mu, x), 0.0};
  }
  if (!IsInteger(nu)) return Nan();
  // Principal value: Y_n(-a) = (-1)^n (Y_n(a) + 2i J_n(a)); Y_-n = (-1)^n Y_n.
  const double n = std::fabs(nu);
  const double a = -x;
  const double sign = nu < 0.0 ? 1.0 : Parity(n);
  return {sign * Yp(n, a), sign * 2.0 * Jp(n, a)};
}

cplx BesselI(double nu, double x, bool scaled) {
  EnsureGslQuiet();
  if (std::isnan(nu) || std::isnan(x)) return Nan();
  if (x == 0.0) return {LimitAtZero(nu), 0.0};
  if (x > 0.0) {
    if (nu > 0.0) return {Ip(nu, x, scaled), 0.0};
    const double mu = -nu;
    if (IsInteger(mu)) return {Ip(mu, x, scaled), 0.0};
    // I_-mu = I_mu + (2/pi) sin(mu pi) K_mu; scaled, K carries exp(x) and I exp(-x).
    const double k = scaled ? Kp(mu, x, true) * std::exp(-2.0 * x) : Kp(mu, x, false);
    return {Ip(mu, x, scaled) + (2.0 / std::numbers::pi) * SinPi(mu) * k, 0.0};
  }
  if (!IsInteger(nu)) return Nan();
  // I_n(-a) = (-1)^n I_n(a); I_-n = I_n.
  const double n = std::fabs(nu);
  return {Parity(n) * Ip(n, -x, scaled), 0.0};
}

cplx BesselK(double nu, double x, bool scaled) {
  EnsureGslQuiet();
  if (std::isnan(nu) || std::isnan(x)) return Nan();
  if (x == 0.0) return {kInf, kInf};
  const double n = std::fabs(nu);  // K_-nu = K_nu
  if (x > 0.0) return {Kp(n, x, scaled), 0.0};
  if (!IsInteger(nu)) return Nan();
  // Principal value: K_n(-a) = (-1)^n K_n(a) - i pi I_n(a); scaled by exp(z) = exp(-a).
  const double a = -x;
  if (scaled)
    return {Parity(n) * Kp(n, a, true) * std::exp(-2.0 * a), -std::numbers::pi * Ip(n, a, true)};
  return {Parity(n) * Kp(n, a, false), -std::numbers::pi * Ip(n, a, false)};
}

cplx HankelH(cplx z, double nu, bool scaled, bool firstKind) {
  EnsureGslQuiet();
  if (z.imag() != 0.0 || std::isnan(z.real()) || std::isnan(nu)) return Nan();
  const double x = z.real();
  const double mu = std::fabs(nu);
  cplx h;
  if (x == 0.0) {
    h = {LimitAtZero(mu), firstKind ? -kInf : kInf};
  } else {
    const cplx j = BesselJ(mu, x, false);
    const cplx y = BesselY(mu, x, false);
    const cplx iy = cplx(-y.imag(), y.real());
    h = firstKind ? j + iy : j - iy;
  }
  if (nu <= 0.0 && mu != 0.0) {
    // H1_-mu = exp(i mu pi) H1_mu, H2_-mu = exp(-i mu pi) H2_mu.
    const cplx f(CosPi(mu), firstKind ? SinPi(mu) : -SinPi(mu));
    h *= f;
  }
  if (scaled && x != 0.0) h *= firstKind ? std::polar(1.0, -x) : std::polar(1.0, x);
  return h;
}
