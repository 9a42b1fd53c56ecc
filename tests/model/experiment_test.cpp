// Resolution distributions of the experiment settings.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "model/ExperimentalParameters.h"
#include "model/ModelErrors.h"
#include "platform/CellTable.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double Sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

class DistributionsTest : public ::testing::Test {
 protected:
  DistributionsTest() : lambdaGrid(3, 120), thetaGrid(3, 120) {
    p.DistributionMode = "gaussian";
    p.CentralLambda = 0.5e-9;
    p.DeltaLambda = 0.02e-9;
    p.LambdaWidthMultiplier = 2.0;
    p.NrLambdaPoints = 5;
    p.DeltaTheta = 1e-4;
    p.ThetaWidthMultiplier = 2.0;
    p.NrThetaPoints = 3;
  }
  TExperimentalParameters p;
  CellTable lambdaGrid;
  CellTable thetaGrid;
};

TEST_F(DistributionsTest, SinglePointSitsAtTheCentreWithWeightOne) {
  p.NrLambdaPoints = 1;
  p.NrThetaPoints = 1;
  p.BuildDistributions(lambdaGrid, thetaGrid);
  ASSERT_EQ(p.LambdaValues.size(), 1u);
  EXPECT_EQ(p.LambdaValues[0], 0.5e-9);
  EXPECT_EQ(p.LambdaWeights[0], 1.0);
  ASSERT_EQ(p.ThetaValues.size(), 1u);
  EXPECT_EQ(p.ThetaValues[0], 1e-6);  // every angle offset carries 1e-6 rad
  EXPECT_EQ(p.ThetaWeights[0], 1.0);
}

TEST_F(DistributionsTest, FivePointGaussianIsSymmetricAndNormalised) {
  p.BuildDistributions(lambdaGrid, thetaGrid);
  const double d = std::sqrt(2 * std::log(2.0)) * 2.0 * 0.02e-9 / 4.0;
  ASSERT_EQ(p.LambdaValues.size(), 5u);
  for (int k = -2; k <= 2; ++k) EXPECT_NEAR(p.LambdaValues[2 + k], 0.5e-9 + k * d, 1e-24);
  EXPECT_DOUBLE_EQ(p.LambdaWeights[0], p.LambdaWeights[4]);
  EXPECT_DOUBLE_EQ(p.LambdaWeights[1], p.LambdaWeights[3]);
  EXPECT_GT(p.LambdaWeights[2], p.LambdaWeights[1]);
  EXPECT_NEAR(Sum(p.LambdaWeights), 1.0, 1e-15);
  // Ratio of neighbouring weights follows the Gaussian of sigma = delta / 2.
  const double sigma = 0.01e-9;
  EXPECT_NEAR(p.LambdaWeights[1] / p.LambdaWeights[2], std::exp(-d * d / (2 * sigma * sigma)),
              1e-12);
  // Angle offsets: k d + 1e-6, symmetric weights.
  const double dt = std::sqrt(2 * std::log(2.0)) * 2.0 * 1e-4 / 2.0;
  EXPECT_NEAR(p.ThetaValues[0], -dt + 1e-6, 1e-18);
  EXPECT_NEAR(p.ThetaValues[2], dt + 1e-6, 1e-18);
  EXPECT_NEAR(Sum(p.ThetaWeights), 1.0, 1e-15);
}

TEST_F(DistributionsTest, ZeroSpreadPutsAllWeightOnTheCentre) {
  p.DeltaLambda = 0.0;
  p.DeltaTheta = 0.0;
  p.BuildDistributions(lambdaGrid, thetaGrid);
  EXPECT_EQ(p.LambdaWeights, (std::vector<double>{0, 0, 1, 0, 0}));
  EXPECT_EQ(p.ThetaWeights, (std::vector<double>{0, 1, 0}));
  for (double v : p.LambdaValues) EXPECT_EQ(v, 0.5e-9);
}

TEST_F(DistributionsTest, EvenOrZeroCountRaisesAndKeepsTheOldDistributions) {
  p.BuildDistributions(lambdaGrid, thetaGrid);
  const auto before = p.LambdaValues;
  for (int n : {4, 0, -3}) {
    p.NrLambdaPoints = n;
    try {
      p.BuildDistributions(lambdaGrid, thetaGrid);
      ADD_FAILURE() << "no error for " << n;
    } catch (const ERangeError& e) {
      EXPECT_NE(std::string(e.what()).find("Indx > Length-1"), std::string::npos);
    }
    EXPECT_EQ(p.LambdaValues, before);
  }
}

TEST_F(DistributionsTest, TablesTakeMarkedRowsInOrderUpToRow99) {
  p.DistributionMode = "full theta & lambda";
  thetaGrid.SetCell(0, 1, "1");
  thetaGrid.SetCell(1, 1, "0.1");
  thetaGrid.SetCell(2, 1, "3");
  thetaGrid.SetCell(0, 2, "0");
  thetaGrid.SetCell(1, 2, "0.2");
  thetaGrid.SetCell(2, 2, "5");
  thetaGrid.SetCell(0, 3, "1");
  thetaGrid.SetCell(1, 3, "-0.3");
  thetaGrid.SetCell(2, 3, "7");
  thetaGrid.SetCell(0, 100, "1");  // never read
  thetaGrid.SetCell(1, 100, "9");
  lambdaGrid.SetCell(0, 5, "1");
  lambdaGrid.SetCell(1, 5, "0.43");
  lambdaGrid.SetCell(2, 5, "0.25");
  p.BuildDistributions(lambdaGrid, thetaGrid);
  ASSERT_EQ(p.ThetaValues.size(), 2u);
  EXPECT_DOUBLE_EQ(p.ThetaValues[0], 0.1 * kPi / 180);
  EXPECT_DOUBLE_EQ(p.ThetaValues[1], -0.3 * kPi / 180);
  EXPECT_EQ(p.ThetaWeights, (std::vector<double>{3, 7}));  // weights as typed
  ASSERT_EQ(p.LambdaValues.size(), 1u);
  EXPECT_DOUBLE_EQ(p.LambdaValues[0], 0.43e-9);
  EXPECT_EQ(p.LambdaWeights[0], 0.25);
}

TEST_F(DistributionsTest, MixedModesCombineTableAndGaussian) {
  thetaGrid.SetCell(0, 1, "1");
  thetaGrid.SetCell(1, 1, "0.5");
  thetaGrid.SetCell(2, 1, "1");
  p.DistributionMode = "full theta";
  p.BuildDistributions(lambdaGrid, thetaGrid);
  EXPECT_EQ(p.ThetaValues.size(), 1u);
  EXPECT_EQ(p.LambdaValues.size(), 5u);
  p.DistributionMode = "full lambda";
  p.BuildDistributions(lambdaGrid, thetaGrid);
  EXPECT_EQ(p.ThetaValues.size(), 3u);
  EXPECT_TRUE(p.LambdaValues.empty());  // no lambda row taken
}

TEST_F(DistributionsTest, UnknownModeWordLeavesDistributionsAlone) {
  p.BuildDistributions(lambdaGrid, thetaGrid);
  const auto values = p.LambdaValues;
  p.DistributionMode = "Gaussian";
  p.NrLambdaPoints = 1;
  p.BuildDistributions(lambdaGrid, thetaGrid);
  EXPECT_EQ(p.LambdaValues, values);
}

}  // namespace
