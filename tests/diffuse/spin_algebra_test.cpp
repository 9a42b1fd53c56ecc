/*
 * Checks the spin algebra beneath the kernel: the density matrices CAL_RHO builds from the
 * magnitudes of the polarisation components, the 2 x 2 inverse of INV_MAT and its singular flag,
 * and the directions, projectors and Pauli matrices DEFINITIONS sets per layer. RecordingEcho
 * captures the header and field lines that DEFINITIONS reports to an echo passed in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "diffuse/Kernel.h"

using namespace zelm;

namespace {

void ExpectNear(cplx actual, cplx expected, double tol) {
  EXPECT_NEAR(actual.real(), expected.real(), tol);
  EXPECT_NEAR(actual.imag(), expected.imag(), tol);
}

// Counts Header calls and stores each Field call as {layer index, bx, by, bz}.
class RecordingEcho : public DefinitionsEcho {
 public:
  void Header() override { ++headers; }
  void Field(int j, double bx, double by, double bz) override {
    fields.push_back({static_cast<double>(j), bx, by, bz});
  }
  int headers = 0;
  std::vector<std::vector<double>> fields;
};

}  // namespace

TEST(CalRho, KeepsOnlyTheMagnitudesAndBuildsBothDensityMatrices) {
  auto km = std::make_unique<KernelModel>();
  km->pol_in = {0, -0.9, 0, 0.5};
  km->pol_out = {0, 0, -1, 0};
  CAL_RHO(*km);
  EXPECT_EQ(km->pol_in[1], 0.9);
  EXPECT_EQ(km->pol_in[2], 0.0);
  EXPECT_EQ(km->pol_in[3], 0.5);
  EXPECT_EQ(km->pol_out[2], 1.0);
  const Mat2& up = km->rho_in[+1];
  const Mat2& down = km->rho_in[-1];
  // rho_in[+1] is (1 + p . sigma) / 2 with p = (0.9, 0, 0.5): m11 = 1.5 / 2 = 0.75, m12 = 0.9 / 2
  // = 0.45 and m22 = 0.25. rho_in[-1] flips the sign of p.
  ExpectNear(up.m11, 0.75, 1e-15);
  ExpectNear(up.m12, 0.45, 1e-15);
  ExpectNear(up.m21, 0.45, 1e-15);
  ExpectNear(up.m22, 0.25, 1e-15);
  ExpectNear(down.m11, 0.25, 1e-15);
  ExpectNear(down.m12, -0.45, 1e-15);
  ExpectNear(down.m21, -0.45, 1e-15);
  ExpectNear(down.m22, 0.75, 1e-15);
  // Analyser along y: off-diagonal -+ i/2.
  ExpectNear(km->rho_out[+1].m12, cplx(0, -0.5), 1e-15);
  ExpectNear(km->rho_out[+1].m21, cplx(0, 0.5), 1e-15);
}

TEST(InvMat, InvertsAndReportsSingularMatrices) {
  Mat2 inv = Zero();
  cplx det;
  bool ok = false;
  INV_MAT({1.0, 2.0, 3.0, 4.0}, inv, det, ok);
  EXPECT_TRUE(ok);
  // det = 1 * 4 - 2 * 3 = -2, and the inverse is [4, -2; -3, 1] / -2.
  ExpectNear(det, -2.0, 0);
  ExpectNear(inv.m11, -2.0, 1e-15);
  ExpectNear(inv.m12, 1.0, 1e-15);
  ExpectNear(inv.m21, 1.5, 1e-15);
  ExpectNear(inv.m22, -0.5, 1e-15);

  const Mat2 marker{7.0, 7.0, 7.0, 7.0};
  inv = marker;
  INV_MAT(Zero(), inv, det, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(det, cplx(0.0));
  // A singular input leaves inv as it was, so the marker survives.
  EXPECT_EQ(inv.m11, 7.0);
  EXPECT_EQ(inv.m22, 7.0);

  // A tiny determinant is not zero.
  INV_MAT({1e-100, 0.0, 0.0, 1e-100}, inv, det, ok);
  EXPECT_TRUE(ok);
  // Only an exact 0 counts as singular, so 1e-200 inverts to 1e100.
  EXPECT_EQ(det.real(), 1e-200);
  EXPECT_DOUBLE_EQ(inv.m11.real(), 1e100);

  // A determinant that is not a number counts as invertible.
  INV_MAT({std::nan(""), 0.0, 0.0, 1.0}, inv, det, ok);
  // A NaN determinant does not compare equal to 0, so ok stays true.
  EXPECT_TRUE(ok);
}

TEST(Definitions, DirectionsFollowTheSignOfTheFieldAlongY) {
  auto km = std::make_unique<KernelModel>();
  km->nlay = 3;
  const double pi = km->pi;
  km->np_mag[1] = 0.0;  // no field
  km->delta_phi[1] = pi / 2;
  km->np_mag[2] = 4.6e-6;  // 180 degrees: sin is 1.2e-16, still positive
  km->delta_phi[2] = pi;
  km->np_mag[3] = -2e-6;  // negative density, positive sine
  km->delta_phi[3] = pi / 2;
  km->np_mag[4] = 1e-6;  // substrate with angle 0
  km->delta_phi[4] = 0.0;
  RecordingEcho echo;
  DEFINITIONS(*km, &echo);

  // With no field, the direction is 0 and both projectors are half the unit matrix.
  EXPECT_EQ(km->mag_dir[1], (Vec3{0, 0, 0, 0}));
  EXPECT_EQ(km->mag_dir[2], (Vec3{0, 0, 1, 0}));
  EXPECT_EQ(km->mag_dir[3], (Vec3{0, 0, -1, 0}));
  // sin 0 = 0 gives the substrate no field along y, so it gets no direction despite np_mag 1e-6.
  EXPECT_EQ(km->mag_dir[4], (Vec3{0, 0, 0, 0}));
  for (int s = -1; s <= 1; s += 2) {
    EXPECT_EQ(km->spin_proj[1][s].m11, cplx(0.5));
    EXPECT_EQ(km->spin_proj[1][s].m12, cplx(0.0));
    EXPECT_EQ(km->spin_proj[1][s].m22, cplx(0.5));
  }
  // Direction +y: P+ = [1/2, -i/2; i/2, 1/2].
  ExpectNear(km->spin_proj[2][+1].m12, cplx(0, -0.5), 1e-15);
  ExpectNear(km->spin_proj[2][-1].m12, cplx(0, 0.5), 1e-15);
  // Direction -y gives P+ = (1 - sigma_y) / 2, whose m21 is -i/2.
  ExpectNear(km->spin_proj[3][+1].m21, cplx(0, -0.5), 1e-15);

  ASSERT_EQ(echo.headers, 1);
  ASSERT_EQ(echo.fields.size(), 4u);
  // One Field line per layer plus one for the substrate, which is numbered 4.
  EXPECT_EQ(echo.fields[3][0], 4.0);
  // B_y = 4 pi np sin(phi) / 2.9f * 1e9, before normalisation.
  EXPECT_DOUBLE_EQ(echo.fields[2][2], (pi * 4 * -2e-6) / static_cast<double>(2.9f) * 1e9);
  EXPECT_LT(echo.fields[2][2], 0.0);
  EXPECT_EQ(km->pauli[2].m12, cplx(0, -1));
  EXPECT_EQ(km->pauli[3].m22, cplx(-1));
}
