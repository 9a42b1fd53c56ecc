// The optical-constant conversions and the wavelength/energy conversions,
// checked against worked values of the converter windows.
#include <gtest/gtest.h>

#include <cmath>

#include "model/OpticalConversions.h"

using namespace optics;

namespace {

// got is evaluated when the array is built, and tolerance is an absolute bound on |got -
// expected|.
struct Case {
  const char* what;
  double got;
  double expected;
  double tolerance;
};

TEST(OpticalConversions, WorkedValues) {
  const Case cases[] = {
      {"X-ray delta at 0.154 nm, density 9, f = 1", XrayOpticalConstant(1, 0.154, 9), 0.9572730326,
       5e-11},
      {"X-ray f back", XrayFormFactor(0.9572730326, 0.154, 9), 1, 1e-10},
      {"neutron delta, b = 10.3 fm at 0.43 nm", NeutronOpticalConstant(10.3, 0.43, 9), 27.2795233,
       5e-8},
      {"neutron deltaM, bM = 1 fm", NeutronOpticalConstant(1, 0.43, 9), 2.648497408, 5e-10},
      {"neutron b back", NeutronScatteringLength(27.2795233, 0.43, 9), 10.3, 1e-7},
      {"sigma of bi = 1 fm at 0.43 nm", AbsorptionCrossSection(1, 0.43), 8600, 1e-9},
      {"bi of 8600 barn", ImaginaryLengthFromCrossSection(8600, 0.43), 1, 1e-12},
      {"bM of 0.6 muB", MagneticLengthFromMoment(0.6), 1.616912878, 5e-10},
      {"bM of 1 muB", MagneticLengthFromMoment(1), 2.694854797, 5e-10},
      {"M of bM = 1.616912878 fm", MomentFromMagneticLength(1.616912878), 0.6, 1e-9},
      {"M of bM = 1 fm", MomentFromMagneticLength(1), 0.3710775071, 5e-11},
      {"induction of bM = 1 fm at density 9", MagneticInductionFromLength(1, 9), 0.3892134518,
       5e-11},
      {"neutron energy at 0.43 nm (meV)", NeutronEnergy(0.43), 4.4242, 5e-4},
      {"neutron wavelength at 4.42 meV (nm)", NeutronWavelength(4.42), 0.43, 5e-4},
      {"photon energy at 0.154 nm (eV)", PhotonEnergy(0.154), 8050.988283, 5e-7},
      {"photon wavelength at 8051 eV (nm)", PhotonWavelength(8051), 0.1539997759, 5e-11},
  };
  // EXPECT_NEAR checks each case on its own, and the label identifies the case that fails.
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.expected, c.tolerance) << c.what;
}

TEST(OpticalConversions, InductionDependsOnDensityTheMomentDoesNot) {
  // Doubling the density from 9 to 18 doubles the induction, so the induction is linear in
  // density.
  EXPECT_NEAR(MagneticInductionFromLength(1, 18), 2 * 0.3892134518, 1e-10);
  // The moment is linear in bM and takes no density argument.
  EXPECT_DOUBLE_EQ(MomentFromMagneticLength(2), 2 * MomentFromMagneticLength(1));
}

TEST(OpticalConversions, ZeroWavelengthOrDensityGivesNoNumberNotACrash) {
  // A zero wavelength or density sits in a divisor here, so the result is an infinity or NaN;
  // isfinite rejects both.
  EXPECT_FALSE(std::isfinite(XrayFormFactor(1, 0, 9)));
  EXPECT_FALSE(std::isfinite(NeutronScatteringLength(1, 0.43, 0)));
  EXPECT_FALSE(std::isfinite(ImaginaryLengthFromCrossSection(1, 0)));
  EXPECT_FALSE(std::isfinite(PhotonWavelength(0)));
}

}  // namespace
