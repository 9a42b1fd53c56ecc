/*
 * Tests the diffuse terms (DIFF_STRUCT for interface roughness, DIFFMAG_XX and DIFFMAG_YY for
 * magnetic fluctuations) and the drivers that lay them over angle grids. Before each direct kernel
 * call, AnglePair forms both beams, the squared normal wave numbers CAL_G reads, the integrals and
 * qx. The results land in a SpinResult indexed by incident and exit spin sign. The driver tests
 * cover edge values of MapValue and GridAngle, identical maps across thread counts, agreement of
 * the list driver with the map, and zero intensity at a beam angle of zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "diffuse/DiffuseDrivers.h"
#include "diffuse_support.h"

using namespace zelm;
using namespace zelm_test;

namespace {

// Sets up an angle pair the way the drivers do.
void AnglePair(KernelModel& km, double ai, double af) {
  // CAL_G runs after kz_in2 and kz_out2 are set, because it builds its integrals from them. For
  // example, ai = 0.006 and af = 0.009 at lambda 4 give qx = 1.5708 * (cos 0.009 - cos 0.006) =
  // -3.534e-5.
  REFTRANSI_SP(km, ai);
  REFTRANSF_SP(km, af);
  const double ki = 2 * km.pi / km.lambda * std::sin(ai);
  const double kf = 2 * km.pi / km.lambda * std::sin(af);
  km.kz_in2 = ki * ki;
  km.kz_out2 = kf * kf;
  CAL_G(km);
  km.qx = 2 * km.pi / km.lambda * (std::cos(af) - std::cos(ai));
}

void ExpectChannelsZero(const SpinResult& r) {
  for (int si = -1; si <= 1; si += 2)
    for (int so = -1; so <= 1; so += 2) EXPECT_EQ(r(si, so), cplx(0.0)) << si << so;
}

// Fills every entry, including those with a 0 index, with 9 + 9i, so any entry a kernel leaves
// alone stays visible.
SpinResult Marked() {
  SpinResult r;
  for (auto& row : r.v) row.fill(cplx(9.0, 9.0));
  return r;
}

}  // namespace

TEST(DiffStruct, SingleRoughSurfaceIsTheClassicDistortedWaveResult) {
  auto km = BareSubstrate();  // angle 0 in the substrate: no magnetic step
  km->rms_roughness = 5.0;
  km->corr_length = 300.0;
  km->rough_replication = 1;
  const double ai = 0.006, af = 0.009;
  AnglePair(*km, ai, af);
  SpinResult out = Marked();
  DIFF_STRUCT(*km, out);

  const double pi = km->pi, nb = 2.07e-6;
  const auto transmission = [&](double a, cplx& k1) {
    const double k0 = std::sin(a) * 2 * pi / 4.0;
    k1 = std::sqrt(cplx(k0 * k0 - 4 * pi * nb, 0.0));
    return 2 * k0 / (k0 + k1);
  };
  cplx k1i, k1f;
  const cplx ti = transmission(ai, k1i), tf = transmission(af, k1f);
  // The exponent -(k1i + k1f) and the damping exp(-sigma^2 q^2 / 2) use sigma^2 = 25.
  const cplx q = -(k1i + k1f);
  const cplx d = std::exp(-25.0 * q * q / 2.0);
  const double qx = 2 * pi / 4.0 * (std::cos(af) - std::cos(ai));
  // 25 * 300 / (1 + (300 * 3.534e-5)^2) = 7500 / 1.000112 = 7499.16.
  const double c = 25.0 * 300.0 / (1 + (300.0 * qx) * (300.0 * qx));
  // The expected value is |tf d ti|^2 * nb^2 * c, the same in both non-flip channels, with nothing
  // in the flip channels.
  const double expected = std::norm(tf * d * ti) * nb * nb * c;
  EXPECT_NEAR(out(+1, +1).real(), expected, expected * 1e-10);
  EXPECT_NEAR(out(-1, -1).real(), expected, expected * 1e-10);
  EXPECT_EQ(out(+1, -1), cplx(0.0));
  EXPECT_EQ(out(-1, +1), cplx(0.0));
  // Entries with a 0 index are the caller's.
  EXPECT_EQ(out(0, 0), cplx(9.0, 9.0));
  EXPECT_EQ(out(0, 1), cplx(9.0, 9.0));
  EXPECT_EQ(out(-1, 0), cplx(9.0, 9.0));
}

TEST(DiffStruct, NoRoughnessOrNoCorrelationGivesZero) {
  for (int variant = 0; variant < 2; ++variant) {
    auto km = MagneticStack(4);
    // A roughness of 0 or a correlation length of 0 makes each interface term vanish.
    if (variant == 0) km->rms_roughness = 0.0;
    if (variant == 1) km->corr_length = 0.0;
    AnglePair(*km, 0.005, 0.011);
    SpinResult out;
    DIFF_STRUCT(*km, out);
    ExpectChannelsZero(out);
  }
}

TEST(DiffStruct, MagnetisationAlongXGivesAFiniteContrast) {
  auto km = MagneticStack(3);
  km->pol_in = {0, 0, 1, 0};
  km->pol_out = {0, 0, 1, 0};
  km->delta_phi[2] = 0.0;  // sin 0: the magnetic step of interface 2 counts as 0
  DEFINITIONS(*km);
  CAL_RHO(*km);
  AnglePair(*km, 0.005, 0.011);
  SpinResult out;
  DIFF_STRUCT(*km, out);
  for (int si = -1; si <= 1; si += 2)
    for (int so = -1; so <= 1; so += 2) EXPECT_TRUE(std::isfinite(out(si, so).real()));
  EXPECT_GT(out(+1, +1).real(), 0.0);
}

TEST(DiffMag, VanishingCases) {
  struct Case {
    const char* name;
    bool xx;
    void (*change)(KernelModel&);
  };
  const Case cases[] = {
      {"xx without domains", true, [](KernelModel& k) { k.domain_size = 0.0; }},
      {"yy without domains", false, [](KernelModel& k) { k.domain_size = 0.0; }},
      {"yy without fluctuations", false,
       [](KernelModel& k) {
         for (int j = 1; j <= k.nlay; ++j) k.sigma_phi[j] = 0.0;
       }},
      {"xx along y without fluctuations", true,
       [](KernelModel& k) {
         for (int j = 1; j <= k.nlay; ++j) {
           k.sigma_phi[j] = 0.0;
           k.delta_phi[j] = k.pi / 2;
         }
       }},
      {"no layer", true, [](KernelModel& k) { k.nlay = 0; }},
  };
  for (const Case& c : cases) {
    auto km = MagneticStack(4);
    c.change(*km);
    DEFINITIONS(*km);
    AnglePair(*km, 0.004, 0.009);
    SpinResult out = Marked();
    if (c.xx)
      DIFFMAG_XX(*km, out);
    else
      DIFFMAG_YY(*km, out);
    SCOPED_TRACE(c.name);
    ExpectChannelsZero(out);
    // Entries with a 0 index keep the marker.
    EXPECT_EQ(out(0, -1), cplx(9.0, 9.0));
  }
}

TEST(DiffMag, UncorrelatedLayersAddOnlyTheirOwnTerms) {
  // With one magnetic layer the correlation between layers plays no part.
  auto km = MagneticStack(3);
  // Only layer 1 stays magnetic. Every cross term j != l carries np_mag[j] * np_mag[l] = 0, so
  // dropping the correlation with mag_replication = 0 changes nothing.
  km->np_mag[3] = 0.0;
  DEFINITIONS(*km);
  AnglePair(*km, 0.004, 0.009);
  SpinResult correlated, uncorrelated;
  DIFFMAG_XX(*km, correlated);
  km->mag_replication = 0;
  DIFFMAG_XX(*km, uncorrelated);
  for (int si = -1; si <= 1; si += 2)
    for (int so = -1; so <= 1; so += 2) {
      EXPECT_NEAR(correlated(si, so).real(), uncorrelated(si, so).real(),
                  1e-12 * std::fabs(uncorrelated(si, so).real()));
    }
  EXPECT_NE(uncorrelated(+1, +1), cplx(0.0));
}

TEST(Drivers, MapValuesAndGrid) {
  struct Case {
    double intensity, value;
  };
  const Case cases[] = {{0.0, -10.0},   {-3.0, -10.0}, {9.99e-11, -10.0},
                        {1e-10, -10.0}, {1.0, 0.0},    {100.0, 2.0}};
  // Intensities at or below 1e-10, including 0 and negatives, map to -10; above that the value is
  // log10, so 100 gives 2. A NaN passes through as NaN.
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(MapValue(c.intensity), c.value) << c.intensity;
  EXPECT_TRUE(std::isnan(MapValue(std::nan(""))));
  // GridAngle gives min + (max - min) * i / n: 40 * 1 / 100 = 0.4. It does not clamp, so i = -2
  // gives -0.8.
  EXPECT_DOUBLE_EQ(GridAngle(0.0, 40.0, 100, 1), 0.4);
  EXPECT_EQ(GridAngle(0.0, 40.0, 100, 100), 40.0);
  EXPECT_EQ(GridAngle(3.0, 7.0, 1, 1), 7.0);
  EXPECT_EQ(GridAngle(0.0, 40.0, 100, -2), -0.8);
}

TEST(Drivers, MapIsTheSameOnOneThreadAndOnMany) {
  auto km = MagneticStack(6);
  km->nn_i = 13;
  km->nn_f = 11;
  std::vector<DiffusePoint> single, many;
  SetKernelThreads(1);
  DiffuseMap(*km, DiffuseTerms::All, single);
  SetKernelThreads(4);
  DiffuseMap(*km, DiffuseTerms::All, many);
  // Resets the count, so later tests do not inherit 4 threads.
  SetKernelThreads(0);
  // The grid has 13 * 11 = 143 points.
  ASSERT_EQ(single.size(), 143u);
  ASSERT_EQ(many.size(), single.size());
  // Comparing bytes requires the threads to produce bit-identical values, not merely close ones.
  EXPECT_EQ(std::memcmp(single.data(), many.data(), single.size() * sizeof(DiffusePoint)), 0);
  EXPECT_GT(single[5].total[0], 0.0);

  // The list and wavelength drivers give the point of the map.
  const int i = 4, f = 7;
  // The list driver takes angles in mrad, hence the factor 1000.
  const double ai = GridAngle(km->alphai_min, km->alphai_max, km->nn_i, i) * 1000;
  const double af = GridAngle(km->alphaf_min, km->alphaf_max, km->nn_f, f) * 1000;
  std::vector<DiffusePoint> list;
  DiffuseList(*km, DiffuseTerms::All, 1, &ai, &af, list);
  // f is the outer index and i the inner, both starting at 1: (7 - 1) * 13 + (4 - 1) = 81.
  const DiffusePoint& p = single[static_cast<std::size_t>((f - 1) * km->nn_i + (i - 1))];
  for (int c = 0; c < 4; ++c) {
    EXPECT_NEAR(list[0].total[c], p.total[c], 1e-9 * std::fabs(p.total[c]));
    EXPECT_NEAR(list[0].magyy[c], p.magyy[c], 1e-9 * std::fabs(p.magyy[c]));
  }
}

TEST(Drivers, BeamAngleZeroGivesIntensityZero) {
  auto km = MagneticStack(2);
  km->alphai_min = -0.01;
  km->alphai_max = 0.01;
  km->nn_i = 2;  // angles 0 and 0.01
  km->nn_f = 1;
  std::vector<DiffusePoint> out;
  DiffuseMap(*km, DiffuseTerms::All, out);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(out[0].total[c], 0.0);
    EXPECT_EQ(out[0].rough[c], 0.0);
    // MapValue(0) is the floor of -10.
    EXPECT_EQ(MapValue(out[0].total[c]), -10.0);
  }
  // out[1] is the second incident angle, 0.01, which scatters.
  EXPECT_GT(out[1].rough[0], 0.0);

  // Wavelength map at incidence angle 0.
  km->alphai_min = 0.0;
  DiffuseMapTof(*km, 2.0, 6.0, out);
  for (const DiffusePoint& p : out) EXPECT_EQ(p.rough[0], 0.0);
}
