// Spinor amplitudes of the incident and exit beams in every layer: a Parratt
// recursion of 2 x 2 matrices without roughness. The exit beam uses the
// transposed convention (every product in the opposite order), so that the
// diffuse terms multiply its amplitudes from the left.
#include <cmath>

#include "diffuse/Kernel.h"

namespace zelm {

namespace {

// k_up P+ + k_down P- for the direction m: the projector form shared by the
// wave-vector, inverse and propagation matrices.
Mat2 ProjectorSum(const KernelModel& km, const Vec3& m, cplx up, cplx down) {
  Mat2 r;
  r.m11 = ((1.0 + m[3]) * up + (1.0 - m[3]) * down) / 2.0;
  r.m22 = ((1.0 - m[3]) * up + (1.0 + m[3]) * down) / 2.0;
  r.m12 = Mul(up - down, m[1] - Mul(km.imag_unit, m[2])) / 2.0;
  r.m21 = Mul(up - down, m[1] + Mul(km.imag_unit, m[2])) / 2.0;
  return r;
}

void SpinFactors(const Vec3& m, cplx kUp, cplx kDown, double d, BySpin<cplx>& k, BySpin<cplx>& c);

// Layer matrices of one beam at k0z; the magnetic splitting uses the full
// |4 pi np_mag|, the in-plane angle only enters through mag_dir.
void LayerMatrices(KernelModel& km, BeamSet& b, double k0z) {
  const double kz2 = k0z * k0z;
  b.kmat[0] = Scale(k0z, Unit());
  b.kinv[0] = Scale(1.0 / k0z, Unit());
  b.pmat[0] = Unit();
  for (int j = 1; j <= km.nlay + 1; ++j) {
    const double v = 4.0 * km.pi * km.nb_re[j];
    const double w = 4.0 * km.pi * km.nb_im[j];
    const double vm = std::fabs(4.0 * km.pi * km.np_mag[j]);
    const cplx kUp = std::sqrt(cplx(kz2 - v - vm, w));
    const cplx kDown = std::sqrt(cplx(kz2 - v + vm, w));
    const Vec3& m = km.mag_dir[j];
    b.kmat[j] = ProjectorSum(km, m, kUp, kDown);
    b.kinv[j] = ProjectorSum(km, m, 1.0 / kUp, 1.0 / kDown);
    if (j <= km.nlay) {
      const double d = km.thickness[j];
      const cplx eUp = std::exp(Mul(km.imag_unit, kUp) * d);
      const cplx eDown = std::exp(Mul(km.imag_unit, kDown) * d);
      b.pmat[j] = ProjectorSum(km, m, eUp, eDown);
      SpinFactors(m, kUp, kDown, d, b.eig_k[j], b.eig_c[j]);
      const bool unit = m[1] * m[1] + m[2] * m[2] + m[3] * m[3] > 0.5;
      b.eig_e[j][+1] = unit ? eUp : (eUp + eDown) / 2.0;
      b.eig_e[j][-1] = unit ? eDown : (eUp + eDown) / 2.0;
      // The wave number of the larger factor, carried by the integrals where
      // the factor is small.
      const cplx big =
          b.eig_k[j][+1].imag() * d <= b.eig_k[j][-1].imag() * d ? b.eig_k[j][+1] : b.eig_k[j][-1];
      b.rbot_k[j] = big.imag() * d > kRbotScaledFrom ? big : cplx(0.0);
    }
  }
}

// pmat on the spin projectors as eig_c exp(i eig_k d). A unit direction makes
// the projectors those of the two phase factors; without a direction (m = 0,
// both projectors 1/2) pmat is the mean of the factors, written as the larger
// one times (1 + exp(i (k_other - k) d)) / 2.
void SpinFactors(const Vec3& m, cplx kUp, cplx kDown, double d, BySpin<cplx>& k, BySpin<cplx>& c) {
  const double n2 = m[1] * m[1] + m[2] * m[2] + m[3] * m[3];
  if (n2 > 0.5) {
    k[+1] = kUp;
    k[-1] = kDown;
    c[+1] = c[-1] = 1.0;
    return;
  }
  if (kUp == kDown) {  // no field at all: one wave number
    k[+1] = k[-1] = kUp;
    c[+1] = c[-1] = 1.0;
    return;
  }
  const bool upLarger = kUp.imag() * d <= kDown.imag() * d;
  const cplx big = upLarger ? kUp : kDown;
  const cplx other = upLarger ? kDown : kUp;
  const cplx rest = std::exp(cplx(0.0, 1.0) * ((other - big) * d));
  k[+1] = k[-1] = big;
  c[+1] = c[-1] = (1.0 + rest) / 2.0;
}

Mat2 Inverse(const Mat2& a, const char* message) {
  Mat2 inv = Zero();
  cplx det;
  bool ok = false;
  INV_MAT(a, inv, det, ok);
  if (!ok) throw KernelStop(message);
  return inv;
}

constexpr const char* kSingularX = "temp_d not inversible in cal_x";
constexpr const char* kSingularRT = "temp not inversible in cal_rt";

}  // namespace

void CAL_XI(KernelModel& km, int j) {
  BeamSet& b = km.beam_i;
  const Mat2 one = Unit();
  const Mat2 m = MatMul(b.kinv[j], b.kmat[j + 1]);
  const Mat2 n = MatMul(one + m, b.xmat[j + 1]) + (one - m);
  const Mat2 tempD = MatMul(one - m, b.xmat[j + 1]) + (one + m);
  const Mat2 inv = Inverse(tempD, kSingularX);
  b.umat[j] = MatMul(n, inv);
  b.xmat[j] = MatMul(MatMul(b.pmat[j], b.umat[j]), b.pmat[j]);
}

void CAL_XF(KernelModel& km, int j) {
  BeamSet& b = km.beam_f;
  const Mat2 one = Unit();
  const Mat2 m = MatMul(b.kmat[j + 1], b.kinv[j]);
  const Mat2 n = MatMul(b.xmat[j + 1], one + m) + (one - m);
  const Mat2 tempD = MatMul(b.xmat[j + 1], one - m) + (one + m);
  const Mat2 inv = Inverse(tempD, kSingularX);
  b.umat[j] = MatMul(inv, n);
  b.xmat[j] = MatMul(MatMul(b.pmat[j], b.umat[j]), b.pmat[j]);
}

void CAL_RTI(KernelModel& km, int j) {
  BeamSet& b = km.beam_i;
  const Mat2 one = Unit();
  const Mat2 inv = Inverse(one + b.xmat[j + 1], kSingularRT);
  b.tmat[j + 1] = MatMul(MatMul(MatMul(inv, one + b.umat[j]), b.pmat[j]), b.tmat[j]);
  b.rmat[j + 1] = MatMul(b.xmat[j + 1], b.tmat[j + 1]);
}

void CAL_RTF(KernelModel& km, int j) {
  BeamSet& b = km.beam_f;
  const Mat2 one = Unit();
  const Mat2 inv = Inverse(one + b.xmat[j + 1], kSingularRT);
  b.tmat[j + 1] = MatMul(MatMul(MatMul(b.tmat[j], b.pmat[j]), one + b.umat[j]), inv);
  b.rmat[j + 1] = MatMul(b.tmat[j + 1], b.xmat[j + 1]);
}

void REFTRANSI_SP(KernelModel& km, double alpha) {
  const double k0z = std::sin(alpha) * ((km.pi * 2.0) / km.lambda);
  BeamSet& b = km.beam_i;
  LayerMatrices(km, b, k0z);
  b.xmat[km.nlay + 1] = Zero();
  for (int j = km.nlay; j >= 0; --j) CAL_XI(km, j);
  b.rmat[0] = b.xmat[0];
  b.tmat[0] = Unit();
  for (int j = 0; j <= km.nlay; ++j) CAL_RTI(km, j);
}

void REFTRANSF_SP(KernelModel& km, double alpha) {
  const double k0z = std::sin(alpha) * ((km.pi * 2.0) / km.lambda);
  BeamSet& b = km.beam_f;
  LayerMatrices(km, b, k0z);
  b.xmat[km.nlay + 1] = Zero();
  for (int j = km.nlay; j >= 0; --j) CAL_XF(km, j);
  b.rmat[0] = b.xmat[0];
  b.tmat[0] = Unit();
  for (int j = 0; j <= km.nlay; ++j) CAL_RTF(km, j);
}

}  // namespace zelm
