// Spin algebra: magnetisation directions, spin projectors, density matrices and
// the 2 x 2 inverse shared by the recursions.
#include <cmath>

#include "diffuse/Kernel.h"

namespace zelm {

void SetKernelConstants(KernelModel& km) {
  km.pi = 3.141592653589793;
  km.imag_unit = cplx(0.0, 1.0);
}

namespace {

// (1 + P.sigma)/2, the density matrix of polarisation P (also the projector
// formula with the sign folded into P).
Mat2 DensityMatrix(const KernelModel& km, const Vec3& p) {
  Mat2 r;
  r.m11 = (1.0 + p[3]) / 2.0;
  r.m12 = (p[1] - Mul(km.imag_unit, p[2])) / 2.0;
  r.m21 = (p[1] + Mul(km.imag_unit, p[2])) / 2.0;
  r.m22 = (1.0 - p[3]) / 2.0;
  return r;
}

}  // namespace

void DEFINITIONS(KernelModel& km, DefinitionsEcho* echo) {
  if (echo != nullptr) echo->Header();
  // The divisor is 2.9 as a single-precision constant widened to double.
  const double kDivisor = static_cast<double>(2.9f);
  for (int j = 1; j <= km.nlay + 1; ++j) {
    Vec3& b = km.mag_dir[j];
    b[1] = 0.0;
    b[3] = 0.0;
    b[2] = ((km.pi * 4.0 * km.np_mag[j]) * std::sin(km.delta_phi[j]) / kDivisor) * 1e9;
    if (echo != nullptr) echo->Field(j, b[1], b[2], b[3]);
    const double norm = std::sqrt(b[1] * b[1] + b[2] * b[2] + b[3] * b[3]);
    if (norm != 0.0) {
      b[1] /= norm;
      b[2] /= norm;
      b[3] /= norm;
    }
  }
  km.pauli[1] = {0.0, 1.0, 1.0, 0.0};
  km.pauli[2] = {0.0, cplx(0.0, -1.0), cplx(0.0, 1.0), 0.0};
  km.pauli[3] = {1.0, 0.0, 0.0, -1.0};
  for (int j = 1; j <= km.nlay + 1; ++j) {
    const Vec3& m = km.mag_dir[j];
    for (int s = -1; s <= 1; s += 2) {
      Mat2& p = km.spin_proj[j][s];
      p.m11 = (1.0 + s * m[3]) / 2.0;
      p.m12 = Mul(cplx(s / 2.0), m[1] - Mul(km.imag_unit, m[2]));
      p.m21 = Mul(cplx(s / 2.0), m[1] + Mul(km.imag_unit, m[2]));
      p.m22 = (1.0 - s * m[3]) / 2.0;
    }
  }
}

void CAL_RHO(KernelModel& km) {
  for (int s = -1; s <= 1; s += 2) {
    for (int k = 1; k <= 3; ++k) km.pol_in[k] = s * std::fabs(km.pol_in[k]);
    km.rho_in[s] = DensityMatrix(km, km.pol_in);
  }
  for (int s = -1; s <= 1; s += 2) {
    for (int k = 1; k <= 3; ++k) km.pol_out[k] = s * std::fabs(km.pol_out[k]);
    km.rho_out[s] = DensityMatrix(km, km.pol_out);
  }
}

void INV_MAT(const Mat2& a, Mat2& a_inv, cplx& det, bool& ok) {
  det = Mul(a.m11, a.m22) - Mul(a.m12, a.m21);
  // A test for det = 0 + 0i: comparing the parts avoids the underflow of the
  // squared modulus, and a NaN part is not zero.
  if (det.real() == 0.0 && det.imag() == 0.0) {
    ok = false;
    return;
  }
  ok = true;
  a_inv.m11 = a.m22 / det;
  a_inv.m12 = -(a.m12 / det);
  a_inv.m21 = -(a.m21 / det);
  a_inv.m22 = a.m11 / det;
}

}  // namespace zelm
