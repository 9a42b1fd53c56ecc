// Depth integrals of products of one exit-beam wave and one incident-beam wave
// over each layer, for the four pairings (down/down, down/up, up/down, up/up)
// and every pair of spin eigenstates.
#include <cmath>

#include "diffuse/Kernel.h"

namespace zelm {

namespace {

// Integral of exp(i q z) for z from 0 to d.
cplx LayerIntegral(const KernelModel& km, cplx q, double d) {
  if (q.real() == 0.0 && q.imag() == 0.0) return cplx(d, 0.0);
  const cplx iq = Mul(km.imag_unit, q);
  cplx e = std::exp(iq * d);
  e.real(e.real() - 1.0);
  return e / iq;
}

}  // namespace

void CAL_G(KernelModel& km) {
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
    for (int sf = -1; sf <= 1; sf += 2) {
      for (int si = -1; si <= 1; si += 2) {
        const cplx qTT = kzF[sf] + kzI[si];
        const cplx qTR = kzF[sf] - kzI[si];
        const cplx qRT = -kzF[sf] + kzI[si];
        const cplx qRR = -kzF[sf] - kzI[si];
        km.qz_work[j][sf][si] = qRR;
        if (inside) {
          km.g_tt[j][sf][si] = LayerIntegral(km, qTT, d);
          km.g_tr[j][sf][si] = LayerIntegral(km, qTR, d);
          km.g_rt[j][sf][si] = LayerIntegral(km, qRT, d);
          km.g_rr[j][sf][si] = LayerIntegral(km, qRR, d);
        }
      }
    }
  }
}

}  // namespace zelm
