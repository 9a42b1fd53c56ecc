// The wave-packet simulator's models without the window: parameters and
// samples, the vacuum packet, the fields at an interface, the finite sample,
// the spin-flip amplitudes and reflectivities, and the domain patterns.
#include "graphs/core/WavePacket.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Random.h"
#include "spectra/Spectrum.h"

using namespace wavepacket;

namespace {

// Pi to double precision, for the angle conversions and the direct formulas below.
constexpr double kPi = 3.14159265358979323846;

class WavePacketTest : public ::testing::Test {
 protected:
  // A fixed seed of 7 makes any random draws repeat between runs. The destructor unsets the
  // generator and empties the stores again.
  WavePacketTest() {
    Spectres1D.Clear();
    Spectres2D.Clear();
    SetRandomGenerator(std::make_unique<MersenneRandom>(7));
  }
  ~WavePacketTest() override {
    Spectres1D.Clear();
    Spectres2D.Clear();
    SetRandomGenerator(nullptr);
  }
  // A small grid in nm around the interface.
  static TWavePacketBoxes Small() {
    // x runs -20..20 by 4 and y runs -10..40 by 5, giving 11 points on each axis. Columns 0..2 are
    // x = -20, -16, -12.
    TWavePacketBoxes b;
    b.UnitX = 0;
    b.Xmin = -20;
    b.Xstep = 4;
    b.Xmax = 20;
    b.Ymin = -10;
    b.Ystep = 5;
    b.Ymax = 40;
    b.CutX = 0;
    b.CutY = 40;
    b.NbPtsTheta = 5;
    b.NbPtsLambda = 3;
    return b;
  }
  // Throws with the name, so a missing map fails the test with a message instead of a null
  // dereference.
  static const spectre& Map(const std::string& name) {
    const spectre* s = GetSpectrum(Spectres2D, name);
    if (s == nullptr) throw std::runtime_error("no map " + name);
    return *s;
  }
  static const spectre& Curve(const std::string& name) {
    const spectre* s = GetSpectrum(Spectres1D, name);
    if (s == nullptr) throw std::runtime_error("no curve " + name);
    return *s;
  }
};

TEST_F(WavePacketTest, ParametersAndSamples) {
  const WavePacketParameters p = initParameters(TWavePacketBoxes());
  EXPECT_EQ(p.NX, 201);  // "µm": -30000 .. 30000 nm by 300
  EXPECT_DOUBLE_EQ(p.Xmin, -30000);
  EXPECT_EQ(p.NY, 351);
  EXPECT_EQ(p.NC, 300);
  EXPECT_NEAR(p.k0, 2 * kPi, 1e-15);
  TWavePacketBoxes b;
  b.NbPtsTheta = 20;
  // Asking for 20 angle samples yields 21, and their weights sum to 1.
  TDistributions d = GenerateDistributions(initParameters(b));
  EXPECT_EQ(d.Theta.size(), 21u);
  double sum = 0;
  for (double w : d.ThetaWeights) sum += w;
  EXPECT_NEAR(sum, 1.0, 1e-15);
  b.NbPtsTheta = 1;
  d = GenerateDistributions(initParameters(b));
  ASSERT_EQ(d.Theta.size(), 1u);
  // A single sample takes all the weight at 1 degree, kPi / 180 in radians.
  EXPECT_EQ(d.ThetaWeights[0], 1.0);
  EXPECT_DOUBLE_EQ(d.Theta[0], kPi / 180);
  // A spread of 0 puts all the weight on the central sample.
  b.NbPtsTheta = 19;
  b.dTheta = 0;
  d = GenerateDistributions(initParameters(b));
  // Index 9 is the middle of 19 samples.
  EXPECT_EQ(d.ThetaWeights[9], 1.0);
  EXPECT_EQ(d.ThetaWeights[0], 0.0);
  EXPECT_EQ(NeutronSpeedText(1), "396");
  EXPECT_EQ(CriticalAngleText(155), "1.009000");
}

TEST_F(WavePacketTest, BadBoxesAreRefusedNamingTheBox) {
  struct Case {
    void (*set)(TWavePacketBoxes&);
    const char* box;
  };
  // Each case breaks one box, and the error text must contain the expected fragment.
  const Case cases[] = {
      {[](TWavePacketBoxes& b) { b.Xstep = 0; }, "XstepBox"},
      {[](TWavePacketBoxes& b) { b.Ystep = -1; }, "YstepBox"},
      {[](TWavePacketBoxes& b) { b.Xmax = -1000; }, "XmaxBox"},
      {[](TWavePacketBoxes& b) { b.Ystep = NAN; }, "YstepBox"},
      {[](TWavePacketBoxes& b) { b.NbPtsTheta = 0; }, "NbPtsThetaBox"},
      // A tiny step asks for more map points than allowed: refused before allocating.
      {[](TWavePacketBoxes& b) { b.Xstep = 1e-5; }, "XstepBox, YstepBox: "},
      {[](TWavePacketBoxes& b) { b.Ystep = 1e-4; }, "are more than the limit of "},
  };
  for (const Case& c : cases) {
    TWavePacketBoxes b;
    c.set(b);
    try {
      initParameters(b);
      ADD_FAILURE() << c.box;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.box), std::string::npos) << e.what();
    }
  }
  TWavePacketBoxes b;
  b.Tstep = 0;
  // A zero time step is accepted until a time series is asked for by the second argument.
  EXPECT_NO_THROW(initParameters(b));
  EXPECT_THROW(initParameters(b, true), std::invalid_argument);
  // A time series refused for its size names the frames the boxes ask for,
  // not only the 999 the store could keep.
  b.Tmin = -8e8;
  // (8e8 - (-8e8)) / 1e5 + 1 = 16001 frames.
  b.Tmax = 8e8;
  b.Tstep = 1e5;
  try {
    initParameters(b, true);
    ADD_FAILURE() << "16001 frames not refused";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()).rfind("TstepBox: 16001 maps of 201 x 351 points are more "
                                          "than the limit of ",
                                          0),
              0u)
        << e.what();
  }
  // A negative cut is refused where it is used.
  b = Small();
  // initParameters accepts a negative cut; only CutInVacuum refuses it.
  b.CutY = -10;
  const WavePacketParameters p = initParameters(b);
  EXPECT_THROW(CutInVacuum(p, GenerateDistributions(p)), std::invalid_argument);
}

TEST_F(WavePacketTest, VacuumPacketFastSumsEqualTheDirectFormula) {
  TWavePacketBoxes b = Small();
  // Shifts in time and position, so the direct formula below must apply X0, Y0 and T0 as the fast
  // sums do.
  b.T0 = 3;
  b.X0 = 2;
  b.Y0 = -4;
  const WavePacketParameters p = initParameters(b);
  const TDistributions d = GenerateDistributions(p);
  PlotInVacuumAtT0(p, d, nullptr);
  // The phase from T0: k0 squared times kHbar times T0 over kNeutronMass, with k0 scaled by 1e9
  // and T0 by 1e-9.
  const double phi0 = std::pow(p.k0 * 1e9, 2) * kHbar * (p.T0 * 1e-9) / kNeutronMass;
  // Only every third column and second row are checked, to keep the direct double sum short.
  for (long long i = 0; i < p.NX; i += 3)
    for (long long j = 0; j < p.NY; j += 2) {
      const double x = p.Xmin + i * p.Xstep, y = p.Ymin + j * p.Ystep;
      double re = 0, im = 0;
      for (std::size_t a = 0; a < d.Theta.size(); ++a)
        for (std::size_t k = 0; k < d.K.size(); ++k) {
          // The weighted sum over every angle and wave-number sample, built independently of the
          // fast path; the imaginary part is accumulated with a minus sign.
          const double psi =
              d.K[k] * (std::cos(d.Theta[a]) * (x - p.X0) + std::sin(d.Theta[a]) * (y - p.Y0)) -
              phi0;
          re += d.ThetaWeights[a] * d.KWeights[k] * std::cos(psi);
          im -= d.ThetaWeights[a] * d.KWeights[k] * std::sin(psi);
        }
      const auto& mod = Map("Phi_mod").Points(i, j);
      // The modulus map holds re squared plus im squared, and the argument map holds atan2 in
      // degrees.
      EXPECT_NEAR(mod.Value, re * re + im * im, 1e-12);
      EXPECT_NEAR(Map("Phi_arg").Points(i, j).Value, std::atan2(im, re) * 180 / kPi, 1e-8);
      EXPECT_DOUBLE_EQ(mod.X, x);
    }
}

TEST_F(WavePacketTest, OneAngleAndOneWaveNumberIsAPlaneWave) {
  TWavePacketBoxes b = Small();
  // One sample of weight 1 gives a single unit-amplitude wave, so the modulus is 1 everywhere.
  b.NbPtsTheta = 1;
  b.NbPtsLambda = 1;
  const WavePacketParameters p = initParameters(b);
  PlotInVacuumAtT0(p, GenerateDistributions(p), nullptr);
  const spectre& m = Map("Phi_mod");
  for (std::size_t k = 0; k < m.Points.size(); ++k)
    EXPECT_NEAR(m.Points.data()[k].Value, 1.0, 1e-14);
}

TEST_F(WavePacketTest, StopLeavesTheLaterColumnsAtZero) {
  const WavePacketParameters p = initParameters(Small());
  PlotInVacuumAtT0(p, GenerateDistributions(p),
                   [](long long done, long long) { return done == 1; });
  const spectre& m = Map("Phi_mod");
  EXPECT_GT(m.Points(0, 3).Value, 0.0);
  for (long long i = 1; i < p.NX; ++i)
    for (long long j = 0; j < p.NY; ++j) EXPECT_EQ(m.Points(i, j).Value, 0.0);
}

// The default map is large enough to be spread over threads: the values do
// not depend on their number, and a STOP still ends after its column.
TEST_F(WavePacketTest, ThreadsChangeNoValueAndStopStaysPerColumn) {
  // The default boxes give 201 x 351 points.
  const WavePacketParameters p = initParameters(TWavePacketBoxes());
  const TDistributions d = GenerateDistributions(p);
  const int before = omp_get_max_threads();
  std::vector<std::vector<TSpectrumPoint>> runs;
  // The maps must be bitwise equal for 1, 3 and 4 threads, so any dependence on summation order
  // would show. WaveReflection is run for each count under names R1, R3 and R4.
  for (int threads : {1, 3, 4}) {
    omp_set_num_threads(threads);
    PlotInVacuumAtT0(p, d, nullptr);
    runs.push_back(Map("Phi_mod").Points.raw());
    TWavePacketBoxes b = Small();
    const WavePacketParameters q = initParameters(b);
    WaveReflection(q, GenerateDistributions(q), "R" + std::to_string(threads), q.n, nullptr);
  }
  for (std::size_t r = 1; r < runs.size(); ++r)
    for (std::size_t k = 0; k < runs[0].size(); ++k) ASSERT_EQ(runs[r][k].Value, runs[0][k].Value);
  omp_set_num_threads(4);
  long long calls = 0;
  // With 4 threads a stop at 2 must still end after column 1: exactly two callback calls and zeros
  // from column 2 on.
  PlotInVacuumAtT0(p, d, [&](long long done, long long) {
    ++calls;
    return done == 2;
  });
  // The thread count is restored before the assertions, so a failing ASSERT cannot return early
  // and leave it changed.
  omp_set_num_threads(before);
  EXPECT_EQ(calls, 2);
  const spectre& m = Map("Phi_mod");
  EXPECT_GT(m.Points(1, 100).Value, 0.0);
  for (long long i = 2; i < p.NX; ++i) ASSERT_EQ(m.Points(i, 100).Value, 0.0) << i;
}

TEST_F(WavePacketTest, CutsStartAtZeroHeight) {
  TWavePacketBoxes b;  // Yc 600, Ystep 2
  const WavePacketParameters p = initParameters(b);
  CutInVacuum(p, GenerateDistributions(p));
  const spectre& c = Curve("Phi_mod");
  ASSERT_EQ(c.Nx, 300);
  // 300 points from height 0 by the default step 2 end at 299 * 2 = 598.
  EXPECT_EQ(c.Points(0, 0).X, 0);
  EXPECT_EQ(c.Points(299, 0).X, 598);
  EXPECT_NE(GetSpectrum(Spectres1D, "Phi_arg"), nullptr);
}

TEST_F(WavePacketTest, FieldsAtTheInterface) {
  WavePacketParameters p = initParameters(TWavePacketBoxes());
  // Defaults: below the critical angle.
  const double kx = p.k0 * std::cos(p.theta0), ky = p.k0 * std::sin(p.theta0);
  // n k0 below kx means no real vertical wave number inside the medium.
  EXPECT_NEAR(p.n * p.k0, 6.28221, 1e-5);
  EXPECT_NEAR(kx, 6.28223, 1e-5);
  EXPECT_LT(p.n * p.k0, kx);
  // r = 0 when the medium is vacuum: modulus 1 above.
  EXPECT_NEAR(std::norm(FieldAboveInterface(p, 0, p.k0, ky, kx, 123, 4567)), 1.0, 1e-12);
  // Total reflection: |r| = 1, so the modulus above lies in 0 .. 4.
  for (double y = 1; y < 300; y += 7.3) {
    // With |r| = 1, incident plus reflected waves have modulus at most |1 + 1| squared = 4.
    const double m = std::norm(FieldAboveInterface(p, 0.3, p.n * p.k0, ky, kx, 11, y));
    EXPECT_GE(m, -1e-12);
    EXPECT_LE(m, 4 + 1e-12);
  }
  // Below: the decay is exp(2 kappa y), whatever Y0.
  const double kappa = std::sqrt(kx * kx - std::pow(p.n * p.k0, 2));
  const double m0 = std::norm(FieldBelowInterface(p, 0, p.n * p.k0, ky, kx, 0, -1));
  p.Y0 = 250;
  const double m1 = std::norm(FieldBelowInterface(p, 0, p.n * p.k0, ky, kx, 0, -21));
  EXPECT_NEAR(m1 / m0, std::exp(2 * kappa * -20), 1e-12);
  // Above the critical angle the wave enters: |t| as for a real coefficient.
  const double q = p.n * p.k0, steep = p.k0 * std::cos(0.05), ks = p.k0 * std::sin(0.05);
  const double qy = std::sqrt(q * q - steep * steep);
  EXPECT_NEAR(std::abs(FieldBelowInterface(p, 0, q, ks, steep, 5, -5)), 2 * ks / (ks + qy), 1e-12);
}

TEST_F(WavePacketTest, FinitePlaneWaveIsUndisturbedOutsideTheStrip) {
  TWavePacketBoxes b = Small();
  // A length of 10 gives half-width h = 5. Only points above y = 0 between the lines (x - h) tan
  // theta and (x + h) tan theta may differ from 1.
  b.Length = 10;
  b.Theta0 = 30;  // a steep beam: the reflected strip is narrow
  const WavePacketParameters p = initParameters(b);
  FiniteSizePlaneWave(p, nullptr);
  const spectre& m = Map("Phi_mod");
  const double t = std::tan(p.theta0), h = 5;
  int outside = 0;
  for (long long i = 0; i < p.NX; ++i)
    for (long long j = 0; j < p.NY; ++j) {
      const double x = p.Xmin + i * p.Xstep, y = p.Ymin + j * p.Ystep;
      if (y > 0 && (x - h) * t < y && y < (x + h) * t) continue;
      EXPECT_NEAR(m.Points(i, j).Value, 1.0, 1e-12);
      ++outside;
    }
  // Ensures the loop checked at least one point outside the strip.
  EXPECT_GT(outside, 0);
  // The transverse variant is only checked for producing Phi_arg.
  FiniteSizeTransverse(p, GenerateDistributions(p), nullptr);
  EXPECT_NE(GetSpectrum(Spectres2D, "Phi_arg"), nullptr);
}

TEST_F(WavePacketTest, WaveFieldVsTimeStopEndsOnlyItsFrame) {
  TWavePacketBoxes b = Small();  // -8E8 .. 8E8 by 4E8: five frames
  // (8e8 - (-8e8)) / 4e8 + 1 = 5 frames.
  const WavePacketParameters p = initParameters(b, true);
  ASSERT_EQ(p.NT, 5);
  bool stop = false;
  long long frame = 0;
  ReflectionVsTime(
      p, GenerateDistributions(p),
      [&](long long f) {
        frame = f;
        stop = false;
      },
      [&](long long done, long long) {
        // Within frame 2, stopping after 3 columns leaves column 2 filled and column 3 at 0, as
        // the last two checks show.
        if (frame == 2 && done == 3) stop = true;
        return stop;
      });
  for (int f = 1; f <= 5; ++f) {
    const spectre& m = Map("Phi" + std::to_string(f) + "_mod");
    const bool lastColumnDone = m.Points(p.NX - 1, p.NY - 1).Value != 0.0;
    EXPECT_EQ(lastColumnDone, f != 2) << f;
  }
  EXPECT_EQ(Map("Phi2_mod").Points(2, p.NY - 1).Value != 0.0, true);
  EXPECT_EQ(Map("Phi2_mod").Points(3, p.NY - 1).Value, 0.0);
}

TEST_F(WavePacketTest, SpinFlipAmplitudesAndAnalyticReflectivities) {
  // Wave numbers inside for the two spin states. sin theta = 0.1 / (4 pi) gives Qz = 2 k0 sin
  // theta = 0.1.
  const double k0 = 2 * kPi, up = k0 * (1 - 255e-6), down = k0 * (1 - 55e-6);
  const double theta = std::asin(0.1 / (4 * kPi)), kx = k0 * std::cos(theta),
               ky = k0 * std::sin(theta);
  // gamma = 0: no spin-flip, the Fresnel coefficients of the two indices.
  TSpinFlipAmplitudes a = SpinFlipAmplitudes(kx, ky, up, down, 0);
  const std::complex<double> kUp = std::sqrt(std::complex<double>(up * up - kx * kx));
  EXPECT_EQ(std::abs(a.rsf), 0.0);
  EXPECT_NEAR(std::abs(a.ruu - (ky - kUp) / (ky + kUp)), 0, 1e-15);
  // 180 degrees exchanges the roles.
  TSpinFlipAmplitudes s = SpinFlipAmplitudes(kx, ky, up, down, kPi);
  EXPECT_NEAR(std::abs(s.ruu - a.rdd), 0, 1e-12);
  EXPECT_NEAR(std::abs(s.rdd - a.ruu), 0, 1e-12);
  // No magnetic part: no spin-flip at any angle, r_uu = r_dd.
  TSpinFlipAmplitudes n = SpinFlipAmplitudes(kx, ky, up, up, 1.0);
  EXPECT_EQ(std::abs(n.rsf), 0.0);
  EXPECT_NEAR(std::abs(n.ruu - n.rdd), 0, 1e-15);

  // The curves have 250 points with Qz from 0.002 to 0.5 by 0.002, so index 49 is Qz = 0.1.
  SFReflectivityAnalytic(155, 100, 90);
  const spectre& ruu = Curve("Ruu");
  ASSERT_EQ(ruu.Nx, 250);
  EXPECT_DOUBLE_EQ(ruu.Points(0, 0).X, 0.002);
  EXPECT_DOUBLE_EQ(ruu.Points(249, 0).X, 0.5);
  EXPECT_NEAR(ruu.Points(49, 0).Value, 0.769087, 5e-7);  // Qz = 0.1
  EXPECT_NEAR(Curve("Rdd").Points(49, 0).Value, 0.769087, 5e-7);
  // At that point Ruu + Rsf = 0.769087 + 0.230913 = 1.
  EXPECT_NEAR(Curve("Rsf").Points(49, 0).Value, 0.230913, 5e-7);
  // With angle 0 the spin-flip curve is 0 everywhere.
  SFReflectivityAnalytic(155, 100, 0);
  for (int i = 0; i < 250; ++i) EXPECT_EQ(Curve("Rsf").Points(i, 0).Value, 0.0);
}

TEST_F(WavePacketTest, PolarisedNeutronsWithSpinFlip) {
  TWavePacketBoxes b = Small();
  // Polar 1 sends spin up only, so the down map stays 0.
  b.Polar = 1;
  b.Mangle = 0;
  b.Phase = true;
  WavePacketParameters p = initParameters(b);
  const TDistributions d = GenerateDistributions(p);
  PolarisedNeutronsWithSF(p, d, "Phi", nullptr);
  const spectre& down = Map("PhiDO_mod");
  for (std::size_t k = 0; k < down.Points.size(); ++k) EXPECT_EQ(down.Points.data()[k].Value, 0.0);
  EXPECT_GT(Map("PhiUP_mod").Points(3, 6).Value, 0.0);
  EXPECT_NE(GetSpectrum(Spectres2D, "PhiU_arg"), nullptr);
  // Row 0 is y = -10.
  EXPECT_EQ(Map("PhiUP_mod").Points(3, 0).Value, 0.0);  // y <= 0 gets nothing
  // -1 is spin down only; outside -1 .. 1 is refused.
  p.Polar = -1;
  p.gamma = 0;
  PolarisedNeutronsWithSF(p, d, "Phi", nullptr);
  for (std::size_t k = 0; k < Map("PhiUP_mod").Points.size(); ++k)
    EXPECT_EQ(Map("PhiUP_mod").Points.data()[k].Value, 0.0);
  // A polarisation of 1.5 lies outside -1..1 and is refused.
  p.Polar = 1.5;
  EXPECT_THROW(PolarisedNeutronsWithSF(p, d, "Phi", nullptr), std::invalid_argument);
}

TEST_F(WavePacketTest, DomainPatternsAndTheirReflections) {
  TWavePacketBoxes b = Small();
  // A fixed domain size of 10 with no spread makes the pattern regular.
  b.SizeD = 10;
  b.dSizeD = 0;
  WavePacketParameters p = initParameters(b);
  GenerateUPDOWNpattern(p, "DomainsUD");
  const spectre& pat = Map("DomainsUD");
  // Columns x = -20, -16, -12 (below -10) are the first domain, +1; then -1.
  EXPECT_EQ(pat.Points(0, 0).Value, 1);
  EXPECT_EQ(pat.Points(2, 0).Value, 1);
  EXPECT_EQ(pat.Points(3, 0).Value, -1);
  // Row 5 is y = 15.
  EXPECT_EQ(pat.Points(0, 5).Value, 0);  // y > 0
  b.Phi = -30;
  b.dPhi = 0;
  GeneraterandomPattern(initParameters(b));
  // An angle of -30 with no spread gives every domain -30 + 360 = 330.
  EXPECT_EQ(Map("Domains").Points(0, 0).Value, 330);

  p.Phase = true;
  const TDistributions d = GenerateDistributions(p);
  OnDomainsUPDOWN(p, d, "DomainsUD", "Phi", nullptr);
  EXPECT_GT(Map("Phi_mod").Points(5, 8).Value, 0.0);
  EXPECT_NE(GetSpectrum(Spectres2D, "Ctrl"), nullptr);
  EXPECT_EQ(Map("Ctrl").Points(0, 0).Value, 0.0);  // no pattern value read yet
  WavePacketParameters flat = p;
  // Zero width along x is refused.
  flat.Xmax = flat.Xmin;
  EXPECT_THROW(OnDomainsUPDOWN(flat, d, "DomainsUD", "Phi", nullptr), std::invalid_argument);

  // Three cuts over identical patterns are three times one cut.
  CutAfterReflectionOnDomains(p, d, 1);
  const std::vector<TSpectrumPoint> one = Curve("Phi_mod").Points.raw();
  CutAfterReflectionOnDomains(p, d, 3);
  const spectre& three = Curve("Phi_mod");
  ASSERT_EQ(three.Points.size(), one.size());
  for (std::size_t k = 0; k < one.size(); ++k)
    EXPECT_NEAR(three.Points.data()[k].Value, 3 * one[k].Value, 1e-12);
}

}  // namespace
