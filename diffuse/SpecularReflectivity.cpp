// Polarised specular reflectivity: the matrix recursion of the beams with the
// magnetic splitting weighted by the sine of the in-plane angle and a
// Nevot-Croce roughness matrix on every interface.
#include <cmath>

#include "diffuse/Kernel.h"

namespace zelm {

namespace {

// Returns up P+ + down P- with P± = (1 ± m.sigma)/2: m = (0, 0, 1) gives diag(up, down), while m =
// 0 puts (up + down)/2 on the diagonal.
Mat2 ProjectorSum(const KernelModel& km, const Vec3& m, cplx up, cplx down) {
  Mat2 r;
  r.m11 = ((1.0 + m[3]) * up + (1.0 - m[3]) * down) / 2.0;
  r.m22 = ((1.0 - m[3]) * up + (1.0 + m[3]) * down) / 2.0;
  r.m12 = Mul(up - down, m[1] - Mul(km.imag_unit, m[2])) / 2.0;
  r.m21 = Mul(up - down, m[1] + Mul(km.imag_unit, m[2])) / 2.0;
  return r;
}

// Exact +-1 tests of the direction products would fail in the last bits for
// polarisation vectors with several non-zero components.
constexpr double kDirectionTolerance = 1e-12;

// The projector form on the axis u, with fa on the parallel projector and fb on the antiparallel
// one.
Mat2 RoughnessMatrix(const Vec3& u, cplx fa, cplx fb) {
  Mat2 r;
  r.m11 = ((1.0 + u[3]) * fa + (1.0 - u[3]) * fb) / 2.0;
  r.m22 = ((1.0 - u[3]) * fa + (1.0 + u[3]) * fb) / 2.0;
  r.m12 = Mul(fa - fb, cplx(u[1], -u[2])) / 2.0;
  r.m21 = Mul(fa - fb, cplx(u[1], u[2])) / 2.0;
  return r;
}

}  // namespace

// One downward step from xmat[j + 1] to xmat[j], with wr weighting the (1 - m) terms and
// pmat_spec[j] applied on both sides. For scalars with wr = 1 and xmat[j + 1] = 0 it gives (k_j -
// k_{j+1}) / (k_j + k_{j+1}) times the squared phase.
void CAL_X(KernelModel& km, int j, PerLayer<Mat2>& xmat) {
  const Mat2 one = Unit();
  const Mat2 m = MatMul(km.kinv_spec[j], km.kmat_spec[j + 1]);
  const Mat2& wr = km.rough_spec[j];
  const Mat2 n = MatMul(one + m, xmat[j + 1]) + MatMul(one - m, wr);
  const Mat2 tempD = MatMul(MatMul(one - m, wr), xmat[j + 1]) + (one + m);
  Mat2 inv = Zero();
  cplx det;
  bool ok = false;
  INV_MAT(tempD, inv, det, ok);
  if (!ok) throw KernelStop("temp_d not inversible in cal_x");
  xmat[j] = MatMul(MatMul(MatMul(km.pmat_spec[j], n), inv), km.pmat_spec[j]);
}

// Computes Re Tr(rho_out r rho_in r†); for pol_in = pol_out = (0, 0, 1) this is |r11|².
void CAL_REFLECTIVITY(const KernelModel& km, const Mat2& r, double& refl) {
  const auto density = [&](const Vec3& p) {
    Mat2 d;
    d.m11 = (1.0 + p[3]) / 2.0;
    d.m12 = (p[1] - Mul(km.imag_unit, p[2])) / 2.0;
    d.m21 = (p[1] + Mul(km.imag_unit, p[2])) / 2.0;
    d.m22 = (1.0 - p[3]) / 2.0;
    return d;
  };
  const Mat2 rhoI = density(km.pol_in);
  const Mat2 rhoO = density(km.pol_out);
  const Mat2 a = MatMul(rhoI, Adjoint(r));
  const Mat2 b = MatMul(r, a);
  const Mat2 c = MatMul(rhoO, b);
  refl = c.m11.real() + c.m22.real();
}

void POL_REF(KernelModel& km, double alpha, double& refl) {
  const int nlay = km.nlay;
  // kinv_spec[0] divides by this value, so alpha must keep it non-zero.
  const double k0z = std::sin(alpha) * ((km.pi * 2.0) / km.lambda);
  const double kz2 = k0z * k0z;
  km.kmat_spec[0] = Scale(k0z, Unit());
  km.kinv_spec[0] = Scale(1.0 / k0z, Unit());
  km.pmat_spec[0] = Unit();
  km.kpol_up[0] = k0z;
  km.kpol_down[0] = k0z;
  for (int j = 1; j <= nlay + 1; ++j) {
    const double v = 4.0 * km.pi * km.nb_re[j];
    const double w = 4.0 * km.pi * km.nb_im[j];
    // delta_phi = 0 makes kUp equal kDown, and the layer matrices are then scalar whatever mag_dir
    // holds.
    const double vm = std::fabs(4.0 * km.pi * km.np_mag[j] * std::sin(km.delta_phi[j]));
    const cplx kUp = std::sqrt(cplx(kz2 - v - vm, w));
    const cplx kDown = std::sqrt(cplx(kz2 - v + vm, w));
    const Vec3& m = km.mag_dir[j];
    km.kmat_spec[j] = ProjectorSum(km, m, kUp, kDown);
    km.kinv_spec[j] = ProjectorSum(km, m, 1.0 / kUp, 1.0 / kDown);
    // The substrate nlay + 1 gets no propagation matrix, and CAL_X never reads one for it.
    if (j <= nlay) {
      const double d = km.thickness[j];
      const cplx eUp = std::exp(Mul(km.imag_unit, kUp) * d);
      const cplx eDown = std::exp(Mul(km.imag_unit, kDown) * d);
      km.pmat_spec[j] = ProjectorSum(km, m, eUp, eDown);
    }
    // The splitting is scaled by |pol_proj[j]| and used only by the roughness factors below.
    const double vc = std::fabs(km.pol_proj[j]) * vm;
    km.kpol_up[j] = std::sqrt(cplx(kz2 - v - vc, w));
    km.kpol_down[j] = std::sqrt(cplx(kz2 - v + vc, w));
  }

  const double sig2 = km.rms_roughness * km.rms_roughness;
  if (km.rms_roughness == 0.0) {
    for (int j = 0; j <= nlay; ++j) km.rough_spec[j] = Unit();
  } else {
    // A zero axis makes the ambient's roughness matrix (fa + fb)/2 times the unit matrix.
    km.spin_axis[0] = Vec3{};
    for (int j = 0; j <= nlay; ++j) {
      bool straight;
      if (j == 0) {
        straight = km.pol_proj[1] > 0.0;
      } else {
        const Vec3& u = km.spin_axis[j];
        const Vec3& u2 = km.spin_axis[j + 1];
        // Axes within kDirectionTolerance of parallel pair up with up, and axes near antiparallel
        // pair up with down. Because of the order of the tests, antiparallel axes with c2 = 0
        // still pair straight, and any other angle with both projections non-zero throws.
        const double d = (u[1] * u2[1] + u[2] * u2[2]) + u[3] * u2[3];
        const double c = km.pol_proj[j];
        const double c2 = km.pol_proj[j + 1];
        if (std::fabs(d - 1.0) <= kDirectionTolerance) {
          straight = true;
        } else if (c2 == 0.0) {
          straight = true;
        } else if (c2 > 0.0 && c == 0.0) {
          straight = true;
        } else if (std::fabs(d + 1.0) <= kDirectionTolerance) {
          straight = false;
        } else if (c2 < 0.0 && c == 0.0) {
          straight = false;
        } else {
          throw KernelStop("Something is not under control here...");
        }
      }
      const cplx up = km.kpol_up[j], down = km.kpol_down[j];
      const cplx up2 = km.kpol_up[j + 1], down2 = km.kpol_down[j + 1];
      // With sig2 = 1 and both wave numbers 0.1, the factor is exp(-0.02), about 0.980.
      const cplx fa = std::exp(-2.0 * sig2 * Mul(up, straight ? up2 : down2));
      const cplx fb = std::exp(-2.0 * sig2 * Mul(down, straight ? down2 : up2));
      km.rough_spec[j] = RoughnessMatrix(km.spin_axis[j], fa, fb);
    }
  }

  // No wave returns from below the substrate. The descending loop gives each CAL_X its xmat_spec[j
  // + 1] and ends with the reflection matrix of the whole stack.
  km.xmat_spec[nlay + 1] = Zero();
  for (int j = nlay; j >= 0; --j) CAL_X(km, j, km.xmat_spec);
  CAL_REFLECTIVITY(km, km.xmat_spec[0], refl);
}

}  // namespace zelm
