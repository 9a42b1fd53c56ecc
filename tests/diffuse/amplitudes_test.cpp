/*
 * Checks the reflection and transmission matrices that REFTRANSI_SP and REFTRANSF_SP leave per
 * layer, the specular reflectivity and roughness factors of POL_REF, and the depth integrals of
 * CAL_G against values worked by hand on the small models of diffuse_support.h. Index 0 of each
 * per-layer array is the vacuum and the last index is the substrate. Tests that change a layer's
 * magnetisation rerun DEFINITIONS before they form amplitudes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "diffuse_support.h"

using namespace zelm;
using namespace zelm_test;

namespace {

// Compares the real and imaginary parts separately, each within tol, and prints the actual value
// when either fails.
void ExpectNear(cplx actual, cplx expected, double tol) {
  EXPECT_NEAR(actual.real(), expected.real(), tol) << actual;
  EXPECT_NEAR(actual.imag(), expected.imag(), tol) << actual;
}

// Exact equality on all four entries, for matrices that must come out identical or exactly zero.
void ExpectSame(const Mat2& a, const Mat2& b) {
  EXPECT_EQ(a.m11, b.m11);
  EXPECT_EQ(a.m12, b.m12);
  EXPECT_EQ(a.m21, b.m21);
  EXPECT_EQ(a.m22, b.m22);
}

}  // namespace

TEST(WaveAmplitudes, BareSubstrateGivesTheFresnelCoefficients) {
  auto km = BareSubstrate();
  REFTRANSI_SP(*km, 0.01);
  const Mat2& r0 = km->beam_i.rmat[0];
  // Vacuum wave number k0 = 2 pi / 4 * sin 0.01 = 0.0157077; the substrate's is sqrt(k0^2 - 4 pi *
  // 2.07e-6) = sqrt(2.4674e-4 - 2.6012e-5) = 0.0148566.
  ExpectNear(km->beam_i.kmat[0].m11, 0.0157077, 1e-7);
  ExpectNear(km->beam_i.kmat[1].m11, 0.0148566, 1e-7);
  // r = (k0 - k1) / (k0 + k1) = 0.0008511 / 0.0305643 = 0.0278452, the same on both diagonals
  // because the substrate has no field.
  ExpectNear(r0.m11, 0.0278452, 1e-7);
  ExpectNear(r0.m22, 0.0278452, 1e-7);
  EXPECT_EQ(r0.m12, cplx(0.0));
  // The reflectivity is |r|^2 = 0.0278452^2 = 7.754e-4.
  EXPECT_NEAR(std::norm(r0.m11), 7.754e-4, 5e-8);
  // At the substrate top t = 1 + r = 1.0278452.
  ExpectNear(km->beam_i.tmat[1].m11, 1.0278452, 1e-7);
  // The substrate reflects nothing back.
  ExpectSame(km->beam_i.rmat[1], Zero());

  // Below the critical angle: total reflection.
  REFTRANSI_SP(*km, 0.002);
  // At 2 mrad k0^2 = 9.87e-6 lies below 4 pi nb = 2.60e-5, so the substrate wave number is
  // imaginary and |r| is 1 to rounding.
  ExpectNear(km->beam_i.rmat[0].m11, cplx(-0.2411622, -0.9704848), 1e-7);
  EXPECT_NEAR(std::abs(km->beam_i.rmat[0].m11), 1.0, 1e-12);
}

TEST(WaveAmplitudes, MagneticLayerAtFiveMilliradians) {
  auto km = MagneticLayer();
  REFTRANSI_SP(*km, 0.005);
  const Mat2& r0 = km->beam_i.rmat[0];
  // A field along +y gives equal diagonals and opposite off-diagonals in both rmat and tmat.
  ExpectNear(r0.m11, cplx(0.0600877, -0.542792), 2e-6);
  ExpectNear(r0.m12, cplx(-0.403455, 0.256984), 2e-6);
  ExpectNear(r0.m21, cplx(0.403455, -0.256984), 2e-6);
  ExpectNear(r0.m22, cplx(0.0600877, -0.542792), 2e-6);
  const Mat2& t2 = km->beam_i.tmat[2];
  ExpectNear(t2.m11, cplx(0.466892, 0.377383), 2e-6);
  ExpectNear(t2.m12, cplx(-0.475057, 0.189313), 2e-6);
  ExpectNear(t2.m21, cplx(0.475057, -0.189313), 2e-6);
  ExpectNear(t2.m22, cplx(0.466892, 0.377383), 2e-6);

  // Direction +y: K has (k_up - k_down)/2 off the diagonal, times -i and +i.
  const Mat2& k1 = km->beam_i.kmat[1];
  EXPECT_NEAR(k1.m12.real(), -k1.m21.real(), 1e-18);
  EXPECT_NEAR(k1.m12.imag(), -k1.m21.imag(), 1e-18);

  // With collinear directions the exit set equals the incident set at equal angles.
  REFTRANSF_SP(*km, 0.005);
  for (int j = 0; j <= 2; ++j) {
    ExpectNear(km->beam_f.rmat[j].m12, km->beam_i.rmat[j].m12, 1e-12);
    ExpectNear(km->beam_f.tmat[j].m11, km->beam_i.tmat[j].m11, 1e-12);
    ExpectNear(km->beam_f.tmat[j].m21, km->beam_i.tmat[j].m21, 1e-12);
  }
  // With nlay = 1, index 2 is the substrate.
  ExpectSame(km->beam_f.rmat[2], Zero());
}

TEST(WaveAmplitudes, NonMagneticStackGivesMultiplesOfTheUnitMatrix) {
  auto km = MagneticStack(4);
  // Indices 1 to 4 are the layers and 5 is the substrate.
  for (int j = 1; j <= 5; ++j) km->np_mag[j] = 0.0;
  DEFINITIONS(*km);
  REFTRANSI_SP(*km, 0.007);
  for (int j = 0; j <= 5; ++j) {
    // With no field anywhere, every layer matrix must be a multiple of the unit matrix, so the
    // equalities are exact.
    EXPECT_EQ(km->beam_i.tmat[j].m12, cplx(0.0));
    EXPECT_EQ(km->beam_i.tmat[j].m11, km->beam_i.tmat[j].m22);
    EXPECT_EQ(km->beam_i.rmat[j].m11, km->beam_i.rmat[j].m22);
  }
}

TEST(PolRef, WorkedReflectivities) {
  struct Case {
    const char* name;
    double rms;
    double alpha;
    bool magnetic;
    int sIn, sOut;
    double expected, tol;
  };
  // Bare +- is 0 because there is no field to flip the spin. Rough ++ is 7.754e-4 * 0.98840^2 =
  // 7.575e-4, which is the square of the factor checked in SurfaceRoughnessFactor. The magnetic
  // pairs are unchanged when both spins swap.
  const Case cases[] = {
      {"bare ++", 0.0, 0.01, false, +1, +1, 7.754e-4, 5e-8},
      {"bare +-", 0.0, 0.01, false, +1, -1, 0.0, 1e-20},
      {"rough ++", 5.0, 0.01, false, +1, +1, 7.575e-4, 5e-8},
      {"magnetic ++", 0.0, 0.005, true, +1, +1, 0.298234, 1e-6},
      {"magnetic --", 0.0, 0.005, true, -1, -1, 0.298234, 1e-6},
      {"magnetic +-", 0.0, 0.005, true, +1, -1, 0.228817, 1e-6},
      {"magnetic -+", 0.0, 0.005, true, -1, +1, 0.228817, 1e-6},
  };
  for (const Case& c : cases) {
    // Each case builds a fresh model, so roughness and polarisation do not carry over to the next
    // case.
    auto km = c.magnetic ? MagneticLayer() : BareSubstrate();
    km->rms_roughness = c.rms;
    km->pol_in[3] = c.sIn;
    km->pol_out[3] = c.sOut;
    // Starts at -1 so that a call which leaves refl unset cannot pass a case whose expected value
    // is 0.
    double refl = -1;
    POL_REF(*km, c.alpha, refl);
    EXPECT_NEAR(refl, c.expected, c.tol) << c.name;
  }
}

TEST(PolRef, SurfaceRoughnessFactor) {
  auto km = BareSubstrate();
  km->rms_roughness = 5.0;
  double refl = 0;
  POL_REF(*km, 0.01, refl);
  // exp(-2 sigma^2 k0 k1) = exp(-50 * 0.0157077 * 0.0148566) = exp(-0.011668) = 0.98840.
  const cplx f = km->rough_spec[0].m11;
  EXPECT_NEAR(f.real(), 0.98840, 1e-5);
  EXPECT_EQ(km->rough_spec[0].m12, cplx(0.0));
}

TEST(PolRef, InterfaceTests) {
  // Two layers magnetised in opposite directions, polarisation along y.
  auto km = MagneticStack(2);
  // The negative density gives layer 2 the opposite direction to layer 1 along y.
  km->np_mag[2] = -4.6e-6;
  km->delta_phi[1] = km->delta_phi[2] = km->pi / 2;
  km->nb_im[1] = km->nb_im[2] = 0;
  DEFINITIONS(*km);
  km->rms_roughness = 4.0;
  km->pol_in = {0, 0, 1, 0};
  km->pol_out = {0, 0, 1, 0};
  // For every layer and the substrate, pol_proj is the normalised p projected on mag_dir, and
  // spin_axis is p's unit vector times the sign of that projection, or 0 where the projection is
  // 0. For example, p = (0, 1, 0) on directions +y and -y gives projections 1 and -1 and axes (0,
  // 1, 0) and (0, -1, 0).
  const auto setAxes = [&](const Vec3& p) {
    const double norm = std::sqrt(p[1] * p[1] + p[2] * p[2] + p[3] * p[3]);
    for (int j = 1; j <= km->nlay + 1; ++j) {
      const Vec3& m = km->mag_dir[j];
      km->pol_proj[j] = (p[2] * m[2] + p[1] * m[1] + p[3] * m[3]) / norm;
      for (int k = 1; k <= 3; ++k)
        km->spin_axis[j][k] = km->pol_proj[j] != 0.0
                                  ? (p[k] / norm) * km->pol_proj[j] / std::fabs(km->pol_proj[j])
                                  : 0.0;
    }
  };
  setAxes(km->pol_in);
  double refl = 0;
  POL_REF(*km, 0.008, refl);
  // Interface 1 lies between opposite directions: crossed factors, axis (0, 1, 0).
  const Mat2& w = km->rough_spec[1];
  // The crossed factors pair the up wave of layer 1 with the down wave of layer 2 and the reverse;
  // 16 is the roughness 4 squared.
  const cplx fa = std::exp(-2.0 * 16.0 * Mul(km->kpol_up[1], km->kpol_down[2]));
  const cplx fb = std::exp(-2.0 * 16.0 * Mul(km->kpol_down[1], km->kpol_up[2]));
  ExpectNear(w.m11, (fa + fb) / 2.0, 1e-14);
  ExpectNear(w.m12, Mul(cplx(0, -1), fa - fb) / 2.0, 1e-14);
  ExpectNear(w.m21, Mul(cplx(0, 1), fa - fb) / 2.0, 1e-14);
  EXPECT_TRUE(std::isfinite(refl));

  // A polarisation vector with two components gives d = 0.9999999999999998 between
  // parallel axes: accepted within the tolerance.
  km->np_mag[2] = 4.6e-6;
  DEFINITIONS(*km);
  km->pol_in = {0, 0.5, 0.5, 0};
  setAxes(km->pol_in);
  EXPECT_NO_THROW(POL_REF(*km, 0.008, refl));

  // Axes that are neither parallel nor opposite stop the run.
  km->spin_axis[1] = {0, 1, 0, 0};
  km->spin_axis[2] = {0, 0, 1, 0};
  try {
    POL_REF(*km, 0.008, refl);
    FAIL() << "no stop";
  } catch (const KernelStop& e) {
    EXPECT_STREQ(e.what(), "Something is not under control here...");
  }
}

TEST(CalG, IntegralsOnTheSpecularLineAndInNonMagneticLayers) {
  auto km = MagneticStack(3);
  km->np_mag[2] = 0.0;
  km->thickness[3] = 0.0;
  // Setting kz_in2 equal to kz_out2 puts the integrals on the specular line at 6 mrad.
  const double k = 2 * km->pi / km->lambda * std::sin(0.006);
  km->kz_in2 = k * k;
  km->kz_out2 = k * k;
  CAL_G(*km);
  for (int s = -1; s <= 1; s += 2) {
    // For equal spins the tr and rt wave numbers cancel, so the integral is layer 1's thickness of
    // 60.
    EXPECT_EQ(km->g_tr[1][s][s], cplx(60.0, 0.0));
    EXPECT_EQ(km->g_rt[1][s][s], cplx(60.0, 0.0));
    EXPECT_EQ(km->g_tr[3][s][s], cplx(0.0));
  }
  // Non-magnetic layer 2: all sign pairs equal.
  EXPECT_EQ(km->g_tt[2][-1][+1], km->g_tt[2][+1][-1]);
  EXPECT_EQ(km->g_rr[2][-1][-1], km->g_rr[2][+1][+1]);
  // Thickness 0: every integral 0.
  EXPECT_EQ(km->g_tt[3][+1][-1], cplx(0.0));
  // The exact integral of exp(i q z) over the layer.
  const double m = std::fabs(4 * km->pi * 4.6e-6 * std::sin(km->delta_phi[1]));
  const double v = 4 * km->pi * 8e-6, w = 4 * km->pi * 1e-9;
  const cplx q = -(std::sqrt(cplx(k * k - v - m, w)) + std::sqrt(cplx(k * k - v + m, w)));
  const cplx expected = (std::exp(cplx(0, 1) * q * 60.0) - 1.0) / (cplx(0, 1) * q);
  EXPECT_NEAR(std::abs(km->g_rr[1][+1][-1] - expected), 0.0, 1e-9);
  EXPECT_NEAR(std::abs(km->qz_work[1][+1][-1] - q), 0.0, 1e-15);
  // The substrate's qz_work is filled.
  EXPECT_NE(km->qz_work[4][+1][+1], cplx(0.0));
}
