// The resolution distributions of the experiment settings.
#include "model/ExperimentalParameters.h"

#include <cmath>
#include <string>

#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "platform/CellTable.h"

namespace {

// Rows 1 to 99 of a spectrum table whose column 0 is not 0: column 1 times
// factor as value, column 2 as typed as weight, packed in row order.
void ReadSpectrumTable(const CellTable& grid, double factor, std::vector<double>& values,
                       std::vector<double>& weights) {
  values.clear();
  weights.clear();
  for (int r = 1; r <= 99; ++r) {
    if (grid.Float(0, r) != 0.0) {
      values.push_back(grid.Float(1, r) * factor);
      weights.push_back(grid.Float(2, r));
    }
  }
}

}  // namespace

void BuildGaussianDistribution(int n, double delta, double multiplier, double centre, double offset,
                               std::vector<double>& values, std::vector<double>& weights) {
  if (n < 1 || n % 2 == 0) {
    throw ERangeError(std::string(kIndexError) +
                      ": a Gaussian distribution needs an odd number "
                      "of points (got " +
                      std::to_string(n) + ")");
  }
  const int half = n / 2;
  const double sigma = delta / 2.0;
  const double d = n >= 2 ? std::sqrt(2.0 * std::log(2.0)) * multiplier * delta / (n - 1) : 0.0;
  values.assign(n, 0.0);
  weights.assign(n, 0.0);
  for (int k = -half; k <= half; ++k) {
    const double x = k * d;
    values[half + k] = centre + x + offset;
    if (sigma != 0.0) {
      weights[half + k] =
          std::exp(-(x * x) / (2.0 * sigma * sigma)) / (sigma * std::sqrt(2.0 * modelconst::kPi));
    }
  }
  // A spread of 0 is perfect resolution: the limit of a vanishing Gaussian
  // puts all weight on the centre point.
  if (sigma == 0.0) weights[half] = 1.0;
  double sum = 0.0;
  for (double w : weights) sum += w;
  for (double& w : weights) w /= sum;
}

void TExperimentalParameters::BuildDistributions(const CellTable& lambdaGrid,
                                                 const CellTable& thetaGrid) {
  const double degToRad = modelconst::kPi / 180.0;
  const bool gaussian = DistributionMode == "gaussian";
  const bool fullTheta = DistributionMode == "full theta";
  const bool fullLambda = DistributionMode == "full lambda";
  const bool fullBoth = DistributionMode == "full theta & lambda";
  if (!gaussian && !fullTheta && !fullLambda && !fullBoth) return;

  // Everything is built aside first, so that an error leaves the old
  // distributions in place.
  std::vector<double> lv, lw, tv, tw;
  if (gaussian || fullLambda) {
    BuildGaussianDistribution(NrThetaPoints, DeltaTheta, ThetaWidthMultiplier, 0.0, 1e-6, tv, tw);
  } else {
    ReadSpectrumTable(thetaGrid, degToRad, tv, tw);
  }
  if (gaussian || fullTheta) {
    BuildGaussianDistribution(NrLambdaPoints, DeltaLambda, LambdaWidthMultiplier, CentralLambda,
                              0.0, lv, lw);
  } else {
    ReadSpectrumTable(lambdaGrid, 1e-9, lv, lw);
  }
  LambdaValues = std::move(lv);
  LambdaWeights = std::move(lw);
  ThetaValues = std::move(tv);
  ThetaWeights = std::move(tw);
}
