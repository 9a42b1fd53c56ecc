// Depth integrals of products of one exit-beam wave and one incident-beam wave
// over each layer, for the four pairings (down/down, down/up, up/down, up/up)
// and every pair of spin eigenstates.
//
// In a thick layer below its critical angle an up-going wave grows by
// exp(|Im k| d) from the top of the layer to its bottom, so the integrals of
// the pairings with an up-going wave reach values beyond the range of doubles,
// and the amplitudes rmat they multiply become exponentially small. The two do
// not cancel: the integrals' wave numbers are split by the field along y alone
// (|M sin phi|), the amplitudes' by the whole field (|M|), so between the
// critical angles of the two splittings a wave that grows in the integral may
// cross the layer undamped in the amplitudes, and the term can then be as
// large as the integral. The diffuse terms therefore read the up-going
// amplitudes at the bottom of the layer (umat tmat with a part of the phase
// factor, BeamSet::rbot_k) and integrals that carry every other factor of
// rmat (the _bot arrays). Where an integral or a factor would leave the range, the
// product is formed as exp(i a d) times an integral of exp(i q z) whose
// integrand stays at most 1, the exponent a collecting the growth and all the
// phase factors before anything is exponentiated: the product leaves the
// range only where the term does.
#include <algorithm>
#include <cmath>

#include "diffuse/Kernel.h"

namespace zelm {

namespace {

// exp(z) - 1 without the cancellation of the difference for small |z|.
cplx ExpM1(cplx z) {
  const double x = z.real(), y = z.imag();
  double sinY, cosY;
  ::sincos(y, &sinY, &cosY);
  if (x * x + y * y >= 0.25) {
    const double e = std::exp(x);
    return {e * cosY - 1.0, e * sinY};
  }
  const double s = std::sin(y / 2.0);
  return {std::expm1(x) * cosY - 2.0 * s * s, std::exp(x) * sinY};
}

// e / (i q): the plain quotient where |q| is far from the ends of the range,
// the library's scaled division otherwise.
cplx OverIQ(cplx e, cplx q) {
  const cplx iq(-q.imag(), q.real());
  const double m = std::fabs(q.real()) + std::fabs(q.imag());
  if (!(m > 1e-100 && m < 1e100)) return e / iq;
  const double c = iq.real(), d = iq.imag();
  const double n = c * c + d * d;
  return {(e.real() * c + e.imag() * d) / n, (e.imag() * c - e.real() * d) / n};
}

// c exp(i a d) times the integral of exp(i q z) for z from 0 to d, |c| <= 1.
// Where the integrand grows along the layer the integral is rewritten as
// exp(i q d) times the integral of exp(-i q z), and exp(i q d) joins the
// exponent; the product is formed through its logarithm when the exponential
// alone would leave the range.
cplx ScaledIntegral(cplx c, cplx a, cplx q, double d) {
  cplx integral(d, 0.0);
  if (q.real() != 0.0 || q.imag() != 0.0) {
    if (q.imag() * d < 0.0) {
      a += q;
      q = -q;
    }
    integral = OverIQ(ExpM1(cplx(-q.imag() * d, q.real() * d)), q);
  }
  if (a == cplx(0.0)) return Mul(c, integral);
  const double growth = -a.imag() * d;  // log |exp(i a d)|
  const double phase = a.real() * d;
  if (std::fabs(growth) < 600.0) return Mul(c, Mul(std::exp(cplx(growth, phase)), integral));
  if (integral == cplx(0.0) || c == cplx(0.0)) return 0.0;
  return std::exp(cplx(growth + std::log(std::abs(integral)) + std::log(std::abs(c)),
                       phase + std::arg(integral) + std::arg(c)));
}

// Beyond this growth exp(i q d) is formed through its logarithm.
constexpr double kLargestGrowth = 600.0;
// A factor below this is taken into the exponent instead of multiplied.
constexpr double kSmallestFactor = 1e-290;

// The integral of exp(i q z) for z from 0 to d; `tame` tells that the
// integrand stays below exp(kLargestGrowth), so the value may be multiplied by
// factors as they are.
cplx PlainIntegral(cplx q, double d, bool& tame) {
  tame = -q.imag() * d <= kLargestGrowth;
  if (!tame) return ScaledIntegral(1.0, 0.0, q, d);
  if (q.real() == 0.0 && q.imag() == 0.0) return cplx(d, 0.0);
  return OverIQ(ExpM1(cplx(-q.imag() * d, q.real() * d)), q);
}

bool Normal(cplx e) {
  return std::max(std::fabs(e.real()), std::fabs(e.imag())) >= kSmallestFactor;
}

}  // namespace

void CAL_G(KernelModel& km) {
  const BeamSet& bi = km.beam_i;
  const BeamSet& bf = km.beam_f;
  for (int j = 1; j <= km.nlay + 1; ++j) {
    // Only the magnetisation along y splits the waves here, by its magnitude.
    const double v = 4.0 * km.pi * km.nb_re[j];
    const double w = 4.0 * km.pi * km.nb_im[j];
    const double m = std::fabs(4.0 * km.pi * km.np_mag[j] * std::sin(km.delta_phi[j]));
    BySpin<cplx> kzI, kzF;
    for (int s = -1; s <= 1; s += 2) {
      kzI[s] = std::sqrt(cplx((km.kz_in2 - v - s * m), w));
      kzF[s] = std::sqrt(cplx((km.kz_out2 - v - s * m), w));
    }
    const bool inside = j <= km.nlay;
    const double d = km.thickness[j];
    const bool plainI = bi.rbot_k[j] == 0.0, plainF = bf.rbot_k[j] == 0.0;
    for (int sf = -1; sf <= 1; sf += 2) {
      for (int si = -1; si <= 1; si += 2) {
        const cplx qTT = kzF[sf] + kzI[si];
        const cplx qTR = kzF[sf] - kzI[si];
        const cplx qRT = -kzF[sf] + kzI[si];
        const cplx qRR = -kzF[sf] - kzI[si];
        km.qz_work[j][sf][si] = qRR;
        if (!inside) continue;
        bool tameTT, tameTR, tameRT, tameRR;
        const cplx gTT = PlainIntegral(qTT, d, tameTT);
        const cplx gTR = PlainIntegral(qTR, d, tameTR);
        const cplx gRT = PlainIntegral(qRT, d, tameRT);
        const cplx gRR = PlainIntegral(qRR, d, tameRR);
        km.g_tt[j][sf][si] = gTT;
        km.g_tr[j][sf][si] = gTR;
        km.g_rt[j][sf][si] = gRT;
        km.g_rr[j][sf][si] = gRR;
        // The phase factors of the up-going amplitudes: multiplied where
        // both sides are of moderate size and the layer's amplitudes hold
        // their own scale (rbot_k 0), otherwise taken into the exponent.
        const cplx eI = bi.eig_e[j][si], eF = bf.eig_e[j][sf];
        const bool normalI = plainI && Normal(eI), normalF = plainF && Normal(eF);
        const cplx kI = bi.eig_k[j][si] + bi.rbot_k[j], kF = bf.eig_k[j][sf] + bf.rbot_k[j];
        km.g_tr_bot[j][sf][si] =
            tameTR && normalI ? Mul(eI, gTR) : ScaledIntegral(bi.eig_c[j][si], kI, qTR, d);
        km.g_rt_bot[j][sf][si] =
            tameRT && normalF ? Mul(eF, gRT) : ScaledIntegral(bf.eig_c[j][sf], kF, qRT, d);
        km.g_rr_bot[j][sf][si] =
            tameRR && normalI && normalF
                ? Mul(Mul(eF, gRR), eI)
                : ScaledIntegral(Mul(bf.eig_c[j][sf], bi.eig_c[j][si]), kF + kI, qRR, d);
      }
    }
  }
}

}  // namespace zelm
