// Scan grids, resolution grids, the fast grid, range restriction and copies.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelErrors.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kSqrt2Ln2 = std::sqrt(2 * std::log(2.0));

TExperimentalParameters Scan(double min, double step, double max) {
  TExperimentalParameters p;
  p.AbscissaUnits = "deg";
  p.Polarisation = "non polarised";
  p.Particles = "neutrons";
  p.ConvolutionCalculation = "QzGaussian";
  p.DistributionMode = "gaussian";
  p.CentralLambda = 0.4e-9;
  p.DeltaLambda = 0.02e-9;
  p.DeltaTheta = 0.01 * kPi / 180;
  p.NrLambdaPoints = 5;
  p.NrThetaPoints = 5;
  p.LambdaWidthMultiplier = 2;
  p.ThetaWidthMultiplier = 2;
  p.NrPointsInDQz = 11;
  p.QzWidthMultiplier = 2;
  p.ScanRangeMin = min;
  p.ScanRangeStep = step;
  p.ScanRangeMax = max;
  return p;
}

TEST(ScanGrid, CountIsFormedInExtendedPrecision) {
  TDataReflectivity c;
  c.PrepareOnScanRange(Scan(0.1, 0.01, 2));
  ASSERT_EQ(c.Abscissa.size(), 190u);
  EXPECT_NEAR(c.Abscissa.back(), 1.99, 1e-12);
  // The abscissa is a running sum from the minimum.
  double x = 0.1;
  for (int i = 1; i < 190; ++i) x += 0.01;
  EXPECT_EQ(c.Abscissa.back(), x);
  EXPECT_DOUBLE_EQ(c.Theta[0], 0.1 * kPi / 180);
  EXPECT_DOUBLE_EQ(c.Qz[0], 4 * kPi / 0.4e-9 * std::sin(0.1 * kPi / 180));
  EXPECT_EQ(c.Particles, "neutrons");
  EXPECT_EQ(c.ConvolutionCalculation, "QzGaussian");
}

struct CountCase {
  double min, step, max;
  std::size_t points;
};

TEST(ScanGrid, PointCounts) {
  const CountCase cases[] = {{0.5, 0.1, 0.5, 1}, {0.5, 0, 1, 0},        {1, 0.1, 0.5, 0},
                             {1, -0.25, 0, 5},   {0.1, 0.01, 0.095, 0}, {0.1, 0.01, 0.05, 0}};
  for (const CountCase& k : cases) {
    TDataReflectivity c;
    c.BuildScanGrid(Scan(k.min, k.step, k.max));
    EXPECT_EQ(c.Abscissa.size(), k.points) << k.min << " " << k.step << " " << k.max;
  }
  TDataReflectivity c;
  c.BuildScanGrid(Scan(1, -0.25, 0));
  EXPECT_EQ(c.Abscissa, (std::vector<double>{1, 0.75, 0.5, 0.25, 0}));
}

TEST(ScanGrid, InverseNanometres) {
  TExperimentalParameters p = Scan(0.5, 0.01, 0.5);
  p.AbscissaUnits = "nm-1";
  p.CentralLambda = 0.43e-9;
  TDataReflectivity c;
  c.PrepareOnScanRange(p);
  ASSERT_EQ(c.Qz.size(), 1u);
  EXPECT_EQ(c.Qz[0], 5e8);
  EXPECT_DOUBLE_EQ(c.Theta[0], std::asin(5e8 * 0.43e-9 / (4 * kPi)));
  EXPECT_EQ(c.Abscissa[0], 0.5);
}

TEST(ScanGrid, DataAbscissaeAreKept) {
  TDataReflectivity c;
  c.Abscissa = {0.3, 0.6};
  c.AbscissaUnits = "deg";
  c.PrepareOnDataAbscissae(Scan(0.1, 0.01, 2));
  EXPECT_EQ(c.Abscissa, (std::vector<double>{0.3, 0.6}));
  EXPECT_DOUBLE_EQ(c.Qz[1], 4 * kPi / 0.4e-9 * std::sin(0.6 * kPi / 180));
}

TEST(GaussianGrids, ShiftedGridsAndWeights) {
  TDataReflectivity c;
  const TExperimentalParameters p = Scan(0.5, 0.5, 1.0);
  c.PrepareOnScanRange(p);
  ASSERT_EQ(c.QzWeights.size(), 11u);
  EXPECT_NEAR(std::accumulate(c.QzWeights.begin(), c.QzWeights.end(), 0.0), 1.0, 1e-15);
  for (std::size_t i = 0; i < c.Qz.size(); ++i) {
    const double dqz = 0.5 * c.Qz[i] *
                       std::sqrt(std::pow(p.DeltaTheta / c.Theta[i], 2) +
                                 std::pow(p.DeltaLambda / p.CentralLambda, 2));
    EXPECT_NEAR(c.DQz[i], dqz, 1e-12 * dqz);
    const double d = kSqrt2Ln2 * 2 * dqz / 5;
    for (int k = -5; k <= 5; ++k) {
      EXPECT_NEAR(c.QzGrids[5 + k][i], c.Qz[i] + k * d, 1e-9 * c.Qz[i]);
    }
  }
  // Weights: Gaussian in k d / DQz, symmetric.
  const double x = kSqrt2Ln2 * 2 / 5;
  EXPECT_NEAR(c.QzWeights[6] / c.QzWeights[5], std::exp(-x * x / 2), 1e-14);
  EXPECT_DOUBLE_EQ(c.QzWeights[0], c.QzWeights[10]);
}

TEST(GaussianGrids, PointCountsInDQz) {
  TDataReflectivity c;
  TExperimentalParameters p = Scan(0.5, 0.5, 1.0);
  p.NrPointsInDQz = 1;
  c.PrepareOnScanRange(p);
  ASSERT_EQ(c.QzWeights.size(), 1u);
  EXPECT_EQ(c.QzWeights[0], 1.0);
  EXPECT_EQ(c.QzGrids[0], c.Qz);

  p.NrPointsInDQz = 99;
  c.PrepareOnScanRange(p);
  EXPECT_EQ(c.QzWeights.size(), 99u);
  EXPECT_EQ(c.QzGrids[98].size(), c.Qz.size());
  EXPECT_GT(c.QzGrids[98][0], c.QzGrids[97][0]);

  const TDataReflectivity before = c;
  for (int n : {101, 4, 0}) {
    p.NrPointsInDQz = n;
    EXPECT_THROW(c.PrepareOnScanRange(p), ERangeError) << n;
    EXPECT_EQ(c.QzWeights, before.QzWeights);
    EXPECT_EQ(c.Qz, before.Qz);
  }
  p.NrPointsInDQz = 4;
  try {
    c.PrepareOnScanRange(p);
  } catch (const ERangeError& e) {
    EXPECT_NE(std::string(e.what()).find("Indx > Length-1"), std::string::npos);
  }
}

TEST(GaussianGrids, ZeroSpreadsGivePerfectResolution) {
  TExperimentalParameters p = Scan(0.5, 0.5, 1.0);
  p.DeltaLambda = 0;
  p.DeltaTheta = 0;
  TDataReflectivity c;
  c.PrepareOnScanRange(p);
  for (std::size_t g = 0; g < c.QzWeights.size(); ++g) {
    EXPECT_TRUE(std::isfinite(c.QzWeights[g]));
    EXPECT_EQ(c.QzGrids[g], c.Qz);
  }
  EXPECT_TRUE(c.FastQz.empty());  // no fast grid is needed
  EXPECT_TRUE(c.FastGridProblem.empty());
}

TEST(GaussianGrids, TimeOfFlightUsesEachPointsWavelength) {
  TExperimentalParameters p = Scan(0.1, 0.1, 0.5);
  p.AbscissaUnits = "nm-1";
  p.TimeOfFlight = true;
  p.IncidenceAngle = 1.0 * kPi / 180;
  p.ConvolutionCalculation = "QzFast";  // with the fast grid too
  TDataReflectivity c;
  c.PrepareOnScanRange(p);
  for (std::size_t i = 0; i < c.Qz.size(); ++i) {
    const double lambda = 4 * kPi * std::sin(p.IncidenceAngle) / c.Qz[i];
    const double dqz = 0.5 * c.Qz[i] *
                       std::sqrt(std::pow(p.DeltaTheta / p.IncidenceAngle, 2) +
                                 std::pow(p.DeltaLambda / lambda, 2));
    EXPECT_NEAR(c.DQz[i], dqz, 1e-12 * dqz);
  }
  ASSERT_FALSE(c.FastQz.empty());
  EXPECT_LT(c.FastQz.back(), c.Qz.back() + kSqrt2Ln2 * 3 * c.DQz.back());
}

// Every bin b of 0.001 nm-1 from the grid's start lies in the interval its
// index names.
void ExpectBinInvariant(const TDataReflectivity& c) {
  ASSERT_GE(c.FastQz.size(), 2u);
  for (std::size_t j = 1; j < c.FastQz.size(); ++j) ASSERT_GT(c.FastQz[j], c.FastQz[j - 1]);
  ASSERT_EQ(c.FastIndex.size(), c.FastIndex2.size());
  const double q0 = c.FastQz.front() * 1e-9;
  const std::size_t bins = c.FastIndex.size();
  EXPECT_GE(q0 + (bins + 1) * 0.001, c.FastQz.back() * 1e-9 - 1e-9);
  for (std::size_t b = 1; b < bins; ++b) {
    const double q = (q0 + b * 0.001) * 1e9;
    const int j = c.FastIndex[b];
    ASSERT_LT(static_cast<std::size_t>(j) + 1, c.FastQz.size());
    EXPECT_LE(c.FastQz[j], q * (1 + 1e-12)) << b;
    EXPECT_LT(q * (1 - 1e-12), c.FastQz[j + 1]) << b;
    EXPECT_EQ(c.FastIndex2[b], j + 1);
  }
}

// The settings of Scan with the folding that uses the fast grid.
TExperimentalParameters FastScan(double min, double step, double max) {
  TExperimentalParameters p = Scan(min, step, max);
  p.ConvolutionCalculation = "QzFast";
  return p;
}

TEST(FastGrid, CoversTheScanWithItsBinTables) {
  TExperimentalParameters p = FastScan(0.2, 0.01, 2);
  TDataReflectivity c;
  c.PrepareOnScanRange(p);
  ASSERT_TRUE(c.FastGridProblem.empty()) << c.FastGridProblem;
  ExpectBinInvariant(c);
  EXPECT_LE(c.FastQz.front(), c.Qz.front());
  // The grid ends with the first point whose angle exceeds the upper limit.
  const double qhigh = c.Qz.back() + kSqrt2Ln2 * 3 * c.DQz.back();
  EXPECT_GT(c.FastQz.back(), qhigh);
  EXPECT_LE(c.FastQz[c.FastQz.size() - 2], qhigh);
  // The relative step follows the resolution.
  const double K = 4 * kPi / p.CentralLambda;
  const double th = std::asin(c.FastQz[10] / K);
  const double dtheta = kSqrt2Ln2 * 2 * p.DeltaTheta / 4;
  const double dlambda = kSqrt2Ln2 * 2 * p.DeltaLambda / 4;
  EXPECT_NEAR(c.FastQz[11] - c.FastQz[10],
              (dtheta / th + dlambda / p.CentralLambda) * c.FastQz[10] * 2 / 11 / 2,
              1e-9 * c.FastQz[10]);
}

// The time-of-flight grid starts at Qlow, grows by a relative step divided by
// half the point count (not by the count and by 2 as the angle scan's grid
// does), and ends with its last point below Qhigh.
TEST(FastGrid, TimeOfFlightGridStepsAsWritten) {
  TExperimentalParameters p = FastScan(0.1, 0.01, 0.6);
  p.AbscissaUnits = "nm-1";
  p.TimeOfFlight = true;
  p.IncidenceAngle = 1.0 * kPi / 180;
  TDataReflectivity c;
  c.PrepareOnScanRange(p);
  ASSERT_TRUE(c.FastGridProblem.empty()) << c.FastGridProblem;
  ExpectBinInvariant(c);
  const double qlow = c.Qz.front() - kSqrt2Ln2 * 3 * c.DQz.front();
  const double qhigh = c.Qz.back() + kSqrt2Ln2 * 3 * c.DQz.back();
  ASSERT_GT(qlow, 0.0);
  EXPECT_DOUBLE_EQ(c.FastQz.front(), qlow);
  EXPECT_LT(c.FastQz.back(), qhigh);
  const double theta0 = p.IncidenceAngle;
  const double dtheta = kSqrt2Ln2 * 2 * p.DeltaTheta / 4;
  const double dlambda = kSqrt2Ln2 * 2 * p.DeltaLambda / 4;
  const auto next = [&](double q) {
    const double lambda = 4 * kPi * std::sin(theta0) / q;
    return q + (std::fabs(dtheta / theta0) + std::fabs(dlambda / lambda)) * q * 2 / 5;
  };
  for (std::size_t j = 0; j + 1 < c.FastQz.size(); ++j)
    EXPECT_NEAR(c.FastQz[j + 1], next(c.FastQz[j]), 1e-12 * c.FastQz[j]) << j;
  EXPECT_GE(next(c.FastQz.back()), qhigh);
}

// A preparation for another folding skips the grid but keeps what it is
// built from: built on demand afterwards, it is the grid the fast folding
// builds, for angle scans and time of flight alike, whatever the settings
// have become since.
TEST(FastGrid, ASkippedGridIsBuiltOnDemandAsTheFastFoldingBuildsIt) {
  TExperimentalParameters angles = FastScan(0.2, 0.01, 2);
  TExperimentalParameters tof = FastScan(0.1, 0.01, 0.6);
  tof.AbscissaUnits = "nm-1";
  tof.TimeOfFlight = true;
  tof.IncidenceAngle = 1.0 * kPi / 180;
  for (TExperimentalParameters p : {angles, tof}) {
    TDataReflectivity fast;
    fast.PrepareOnScanRange(p);
    ASSERT_TRUE(fast.FastGridProblem.empty()) << fast.FastGridProblem;
    EXPECT_FALSE(fast.SkippedFastGrid.has_value());
    for (const char* mode : {"QzGaussian", "full"}) {
      p.ConvolutionCalculation = mode;
      TDataReflectivity c;
      c.PrepareOnScanRange(p);
      ASSERT_TRUE(c.FastQz.empty()) << mode;
      ASSERT_TRUE(c.SkippedFastGrid.has_value()) << mode;
      TDataReflectivity copy;
      copy.CopyFrom(c);
      copy.BuildSkippedFastGrid();
      EXPECT_EQ(copy.FastQz, fast.FastQz) << mode;
      EXPECT_EQ(copy.FastIndex, fast.FastIndex) << mode;
      EXPECT_EQ(copy.FastIndex2, fast.FastIndex2) << mode;
      EXPECT_FALSE(copy.SkippedFastGrid.has_value()) << mode;
      const std::vector<double> built = copy.FastQz;
      copy.BuildSkippedFastGrid();  // built once: nothing more to do
      EXPECT_EQ(copy.FastQz, built) << mode;
    }
  }
  // A grid built without a preparation is not replaced by an older skipped one.
  TExperimentalParameters p = Scan(0.2, 0.01, 2);
  TDataReflectivity c;
  c.PrepareOnScanRange(p);
  p.DeltaTheta *= 3;
  c.PrepareQzFastGrid(p);
  const std::vector<double> coarse = c.FastQz;
  ASSERT_FALSE(coarse.empty());
  c.BuildSkippedFastGrid();
  EXPECT_EQ(c.FastQz, coarse);
}

TEST(FastGrid, OneAxisWithoutSpreadStillBuildsTheGrid) {
  TExperimentalParameters p = FastScan(0.2, 0.01, 2);
  p.NrThetaPoints = 1;
  TDataReflectivity c;
  c.PrepareOnScanRange(p);
  ASSERT_TRUE(c.FastGridProblem.empty()) << c.FastGridProblem;
  ExpectBinInvariant(c);
  // A rebuild without any spread leaves no stale grid behind.
  p.NrLambdaPoints = 1;
  c.PrepareOnScanRange(p);
  EXPECT_TRUE(c.FastQz.empty());
  EXPECT_TRUE(c.FastIndex.empty());
  EXPECT_TRUE(c.FastGridProblem.empty());
}

// The grid and its bin tables serve only the "QzFast" folding: the other
// modes go without them. A rebuild on a changed grid never keeps stale
// tables, whether the mode changes or the resolution does.
TEST(FastGrid, OnlyForTheFastFoldingAndRebuiltWhenTheGridChanges) {
  TExperimentalParameters p = FastScan(0.2, 0.01, 2);
  TDataReflectivity c;
  c.PrepareOnScanRange(p);
  ExpectBinInvariant(c);
  for (const char* mode : {"QzGaussian", "full"}) {
    p.ConvolutionCalculation = mode;
    c.PrepareOnScanRange(p);
    EXPECT_TRUE(c.FastQz.empty()) << mode;
    EXPECT_TRUE(c.FastIndex.empty()) << mode;
    EXPECT_TRUE(c.FastIndex2.empty()) << mode;
    EXPECT_TRUE(c.FastGridProblem.empty()) << mode;
  }
  p.ConvolutionCalculation = "QzFast";
  c.PrepareOnScanRange(p);
  ExpectBinInvariant(c);
  const std::vector<double> grid = c.FastQz;
  const std::vector<int32_t> index = c.FastIndex;
  c.PrepareOnDataAbscissae(p);  // the same grid: the same tables
  EXPECT_EQ(c.FastQz, grid);
  EXPECT_EQ(c.FastIndex, index);
  p.DeltaTheta *= 3;  // a coarser grid with fewer bins per interval
  c.PrepareOnDataAbscissae(p);
  ASSERT_NE(c.FastQz, grid);
  ExpectBinInvariant(c);
  p.DeltaTheta /= 3;
  p.ScanRangeMax = 3;  // a longer grid
  c.PrepareOnScanRange(p);
  ExpectBinInvariant(c);
  EXPECT_GT(c.FastIndex.size(), index.size());
}

TEST(FastGrid, TooFinePointsAreReportedNotBuilt) {
  TExperimentalParameters p = FastScan(0.2, 0.01, 2);
  p.DeltaLambda = 1e-16;
  p.DeltaTheta = 1e-12;
  TDataReflectivity c;
  c.PrepareOnScanRange(p);  // the Gaussian grids are fine
  EXPECT_EQ(c.QzWeights.size(), 11u);
  EXPECT_TRUE(c.FastQz.empty());
  EXPECT_NE(c.FastGridProblem.find("5000"), std::string::npos);
}

// Far out abscissae (a damaged or hostile data file) make the 0.001 nm-1 bin
// step vanish against Qz: the grid is refused instead of stepping forever.
TEST(FastGrid, BinsThatVanishAgainstQzAreRefused) {
  for (const double x : {1e14, 1e13, 3e20}) {
    TExperimentalParameters p = Scan(0.1, 0.01, 0.6);
    p.AbscissaUnits = "nm-1";
    p.TimeOfFlight = true;
    p.IncidenceAngle = 1.0 * kPi / 180;
    p.ConvolutionCalculation = "QzFast";  // the folding that builds the fast grid
    TDataReflectivity c;
    c.Abscissa = {x};
    c.PrepareOnDataAbscissae(p);
    EXPECT_TRUE(c.FastQz.empty()) << x;
    EXPECT_TRUE(c.FastIndex.empty()) << x;
    EXPECT_FALSE(c.FastGridProblem.empty()) << x;
  }
}

TEST(FastGrid, NoPointsNoGrid) {
  TDataReflectivity c;
  c.PrepareOnScanRange(Scan(0.5, 0, 1));
  EXPECT_TRUE(c.Qz.empty());
  EXPECT_TRUE(c.FastQz.empty());
}

class RestrictTest : public ::testing::Test {
 protected:
  RestrictTest() {
    for (int i = 2; i <= 30; ++i) {
      c.Abscissa.push_back(i / 10.0);
      c.Theta.push_back(i);
      c.Qz.push_back(i * 10);
      c.R.push_back(100 + i);
      c.DR.push_back(200 + i);
    }
    c.T = c.R;
  }
  TDataReflectivity c;
};

TEST_F(RestrictTest, KeepsThePointsOfTheRange) {
  c.RestrictToRange(0.5, 1.0);
  EXPECT_EQ(c.Abscissa, (std::vector<double>{0.5, 0.6, 0.7, 0.8, 0.9, 1.0}));
  EXPECT_EQ(c.R, (std::vector<double>{105, 106, 107, 108, 109, 110}));
  EXPECT_EQ(c.DR.front(), 205);
  EXPECT_EQ(c.Qz.back(), 100);
  EXPECT_EQ(c.Rup.size(), 6u);  // every channel cut alike
  EXPECT_EQ(c.T.size(), 29u);   // transmissions untouched
}

TEST_F(RestrictTest, LimitsAreClampedAndOnePointIsAlwaysKept) {
  c.RestrictToRange(-5, 50);
  EXPECT_EQ(c.Abscissa.size(), 29u);
  c.RestrictToRange(0.55, 0.56);
  EXPECT_EQ(c.Abscissa, (std::vector<double>{0.6}));
}

TEST_F(RestrictTest, MinimumBeyondTheDataRaisesAndKeepsThePoints) {
  EXPECT_THROW(c.RestrictToRange(4, 5), ERangeError);
  EXPECT_EQ(c.Abscissa.size(), 29u);
  EXPECT_EQ(c.R.size(), 29u);
}

// Measured curves come in any order of abscissae (a ".00" file holds its
// points last line first): the cut keeps every point within the range, in the
// order the curves hold them, with the limits clamped to the smallest and
// largest abscissa and, when no point lies within, the nearest one above.
TEST(Curves, RestrictKeepsEveryPointOfTheRangeWhateverTheOrder) {
  using V = std::vector<double>;
  const struct {
    const char* what;
    V abscissa;
    double min, max;
    V kept;
  } cases[] = {
      {"descending", {1.0, 0.8, 0.6, 0.4, 0.2}, 0.1, 2.0, {1.0, 0.8, 0.6, 0.4, 0.2}},
      {"descending, cut", {1.0, 0.8, 0.6, 0.4, 0.2}, 0.3, 0.9, {0.8, 0.6, 0.4}},
      {"unordered", {0.6, 0.2, 1.0, 0.4, 0.8}, 0.3, 0.9, {0.6, 0.4, 0.8}},
      {"unordered, limits on points", {0.6, 0.2, 1.0, 0.4, 0.8}, 0.2, 0.6, {0.6, 0.2, 0.4}},
      {"repeated abscissae", {0.4, 0.2, 0.4, 0.6}, 0.3, 0.5, {0.4, 0.4}},
      {"descending, none within", {1.0, 0.8, 0.6, 0.4, 0.2}, 0.55, 0.56, {0.6}},
      {"descending, range below the data", {1.0, 0.8, 0.6}, -2, -1, {0.6}},
      {"ascending", {0.2, 0.4, 0.6, 0.8, 1.0}, 0.3, 0.9, {0.4, 0.6, 0.8}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TDataReflectivity c;
    c.Abscissa = k.abscissa;
    for (double x : k.abscissa) {
      c.Theta.push_back(x / 10);
      c.Qz.push_back(x * 1e9);
      c.R.push_back(x + 100);
      c.DR.push_back(x + 200);
      c.Rdu.push_back(x + 300);
    }
    c.T = c.R;
    c.RestrictToRange(k.min, k.max);
    EXPECT_EQ(c.Abscissa, k.kept);
    ASSERT_EQ(c.R.size(), k.kept.size());
    for (std::size_t i = 0; i < k.kept.size(); ++i) {
      EXPECT_EQ(c.R[i], k.kept[i] + 100) << i;
      EXPECT_EQ(c.DR[i], k.kept[i] + 200) << i;
      EXPECT_EQ(c.Rdu[i], k.kept[i] + 300) << i;
      EXPECT_EQ(c.Qz[i], k.kept[i] * 1e9) << i;
      EXPECT_EQ(c.Theta[i], k.kept[i] / 10) << i;
    }
    EXPECT_EQ(c.Rup.size(), k.kept.size());  // every channel cut alike
    EXPECT_EQ(c.T.size(), k.abscissa.size());
  }
  // A range beyond the largest abscissa is refused, whatever the order.
  TDataReflectivity d;
  d.Abscissa = {1.0, 0.2, 0.6};
  d.R = {1, 2, 3};
  EXPECT_THROW(d.RestrictToRange(1.5, 2), ERangeError);
  EXPECT_EQ(d.Abscissa, (V{1.0, 0.2, 0.6}));
  EXPECT_EQ(d.R, (V{1, 2, 3}));
}

TEST(Curves, CopyHasItsOwnGridsAndScaleSparesErrors) {
  TDataReflectivity a;
  a.PrepareOnScanRange(Scan(0.5, 0.5, 1.0));
  a.R = {0.5, 0.25};
  a.DR = {0.1, 0.1};
  TDataReflectivity b;
  b.CopyFrom(a);
  EXPECT_EQ(b.QzGrids[3], a.QzGrids[3]);
  EXPECT_EQ(b.FastQz, a.FastQz);
  EXPECT_EQ(b.FastIndex, a.FastIndex);
  TExperimentalParameters p = Scan(0.5, 0.5, 1.0);
  p.QzWidthMultiplier = 3;
  b.BuildQzGaussianGrids(p);
  EXPECT_NE(b.QzGrids[0], a.QzGrids[0]);
  b.ScaleCurves(2);
  EXPECT_EQ(b.R, (std::vector<double>{1.0, 0.5}));
  EXPECT_EQ(b.DR, a.DR);
  EXPECT_EQ(a.R, (std::vector<double>{0.5, 0.25}));
}

}  // namespace
