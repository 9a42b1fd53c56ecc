// Scan grids, resolution grids and the fast grid of a set of curves.
#include "model/DataReflectivity.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "platform/Rounding.h"

using modelconst::kPi;

namespace {

// A scan this long is a typing error, not a measurement.
constexpr long long kMaxScanPoints = 10'000'000;

const double kSqrt2Ln2 = std::sqrt(2.0 * std::log(2.0));

// The Qz resolution takes 1 to 99 points, an odd number.
void CheckNrPointsInDQz(int n) {
  if (n > TDataReflectivity::kMaxQzGrids) {
    throw ERangeError(std::string(kRangeCheckError) + ": " + std::to_string(n) +
                      " points in DQz, at most 99 resolution grids are possible");
  }
  if (n < 1 || n % 2 == 0) {
    throw ERangeError(std::string(kIndexError) +
                      ": the number of points in DQz must be odd and "
                      "at least 1 (got " +
                      std::to_string(n) + ")");
  }
}

// (spread / value)^2, 0 for a spread of 0 whatever the value.
double RelativeSquare(double spread, double value) {
  if (spread == 0.0) return 0.0;
  const double r = spread / value;
  return r * r;
}

void AngleAndQz(const std::string& units, double lambda, double x, double& theta, double& qz) {
  if (units == "deg") {
    theta = x * kPi / 180.0;
    qz = 4.0 * kPi / lambda * std::sin(theta);
  } else if (units == "nm-1") {
    qz = x * 1e9;
    theta = std::asin(x * 1e9 * lambda / 4.0 / kPi);
  }
}

}  // namespace

namespace {

// The preparation of the curves for the settings p: the settings copied, the
// points' angles and Qz made by `points`, then the resolution and fast grids.
// All of it happens on a copy, so an error leaves the curves as they were.
void Prepare(TDataReflectivity& curves, const TExperimentalParameters& p,
             void (TDataReflectivity::*points)(const TExperimentalParameters&)) {
  CheckNrPointsInDQz(p.NrPointsInDQz);
  TDataReflectivity c = curves;
  c.Comment = p.Comment;
  c.Particles = p.Particles;
  c.Polarisation = p.Polarisation;
  c.TimeOfFlight = p.TimeOfFlight;
  c.AbscissaUnits = p.AbscissaUnits;
  c.DistributionMode = p.DistributionMode;
  c.ConvolutionCalculation = p.ConvolutionCalculation;
  c.LambdaValues = p.LambdaValues;
  c.LambdaWeights = p.LambdaWeights;
  c.ThetaValues = p.ThetaValues;
  c.ThetaWeights = p.ThetaWeights;
  (c.*points)(p);
  c.BuildResolutionGrids(p);
  // Only the "QzFast" folding uses the fast grid; the other foldings skip it
  // (a fit prepares its curves on every call) and keep what it is built from.
  if (c.ConvolutionCalculation == "QzGaussian" || c.ConvolutionCalculation == "full") {
    c.FastQz.clear();
    c.FastIndex.clear();
    c.FastIndex2.clear();
    c.FastGridProblem.clear();
    c.SkippedFastGrid = TDataReflectivity::TFastGridSettings{
        p.CentralLambda,        p.DeltaLambda,          p.DeltaTheta,    p.IncidenceAngle,
        p.NrPointsInDQz,        p.NrLambdaPoints,       p.NrThetaPoints, p.QzWidthMultiplier,
        p.ThetaWidthMultiplier, p.LambdaWidthMultiplier};
  } else {
    c.PrepareQzFastGrid(p);
  }
  curves = std::move(c);
}

}  // namespace

void TDataReflectivity::PrepareOnScanRange(const TExperimentalParameters& p) {
  Prepare(*this, p, &TDataReflectivity::BuildScanGrid);
}

void TDataReflectivity::PrepareOnDataAbscissae(const TExperimentalParameters& p) {
  Prepare(*this, p, &TDataReflectivity::ConvertAbscissae);
}

void TDataReflectivity::BuildScanGrid(const TExperimentalParameters& p) {
  const long double q =
      (static_cast<long double>(p.ScanRangeMax) - static_cast<long double>(p.ScanRangeMin)) /
      static_cast<long double>(p.ScanRangeStep);
  long long n = 0;
  if (p.ScanRangeStep != 0.0 && std::isfinite(q)) {
    const long double count = std::floor(q) + 1.0L;
    if (count > static_cast<long double>(kMaxScanPoints)) {
      throw ERangeError(std::string(kRangeCheckError) + ": the scan range asks for more than " +
                        std::to_string(kMaxScanPoints) + " points");
    }
    n = count >= 1.0L ? static_cast<long long>(count) : 0;
  }
  Theta.assign(n, 0.0);
  Qz.assign(n, 0.0);
  Abscissa.assign(n, 0.0);
  double x = p.ScanRangeMin;
  for (long long i = 0; i < n; ++i) {
    if (i > 0) x += p.ScanRangeStep;
    Abscissa[i] = x;
    AngleAndQz(AbscissaUnits, p.CentralLambda, x, Theta[i], Qz[i]);
  }
}

void TDataReflectivity::ConvertAbscissae(const TExperimentalParameters& p) {
  Theta.assign(Abscissa.size(), 0.0);
  Qz.assign(Abscissa.size(), 0.0);
  for (std::size_t i = 0; i < Abscissa.size(); ++i) {
    AngleAndQz(AbscissaUnits, p.CentralLambda, Abscissa[i], Theta[i], Qz[i]);
  }
}

void TDataReflectivity::BuildResolutionGrids(const TExperimentalParameters& p) {
  if (!TimeOfFlight) {
    DistributionMode = p.DistributionMode;
    BuildQzGaussianGrids(p);
  } else {
    BuildQzGaussianGridsToF(p);
  }
}

namespace {

// The shared part of the two Gaussian grid builders; width(i) gives the
// standard deviation of point i.
template <class Width>
void BuildGaussianGrids(TDataReflectivity& c, const TExperimentalParameters& p, Width width) {
  CheckNrPointsInDQz(p.NrPointsInDQz);
  c.LambdaValues = p.LambdaValues;
  c.LambdaWeights = p.LambdaWeights;
  c.ThetaValues = p.ThetaValues;
  c.ThetaWeights = p.ThetaWeights;
  c.NrPointsInDQz = p.NrPointsInDQz;
  c.QzWidthMultiplier = p.QzWidthMultiplier;
  const std::size_t points = c.Qz.size();
  const int n = c.NrPointsInDQz / 2;
  c.DQz.assign(points, 0.0);
  c.QzWeights.assign(c.NrPointsInDQz, 0.0);
  for (int g = 0; g < c.NrPointsInDQz; ++g) c.QzGrids[g].assign(points, 0.0);
  for (std::size_t i = 0; i < points; ++i) {
    const double dqz = width(i);
    c.DQz[i] = dqz;
    const double d = n > 0 ? kSqrt2Ln2 * c.QzWidthMultiplier * dqz / n : 0.0;
    for (int k = -n; k <= n; ++k) c.QzGrids[n + k][i] = c.Qz[i] + k * d;
  }
  // The weights depend only on k d / DQz, the same for every point; computed
  // in those units they stay defined when a point's width is 0 (its grids then
  // all sit on its own Qz: perfect resolution).
  const double unit = n > 0 ? kSqrt2Ln2 * c.QzWidthMultiplier / n : 0.0;
  double sum = 0.0;
  for (int k = -n; k <= n; ++k) {
    const double x = k * unit;
    c.QzWeights[n + k] = std::exp(-(x * x) / 2.0) / std::sqrt(2.0 * kPi);
    sum += c.QzWeights[n + k];
  }
  for (double& w : c.QzWeights) w /= sum;
}

}  // namespace

void TDataReflectivity::BuildQzGaussianGrids(const TExperimentalParameters& p) {
  BuildGaussianGrids(*this, p, [&](std::size_t i) {
    return 0.5 * Qz[i] *
           std::sqrt(RelativeSquare(p.DeltaTheta, Theta[i]) +
                     RelativeSquare(p.DeltaLambda, p.CentralLambda));
  });
}

void TDataReflectivity::BuildQzGaussianGridsToF(const TExperimentalParameters& p) {
  const double theta0 = p.IncidenceAngle;
  BuildGaussianGrids(*this, p, [&](std::size_t i) {
    const double lambda = 4.0 * kPi * std::sin(theta0) / Qz[i];
    return 0.5 * Qz[i] *
           std::sqrt(RelativeSquare(p.DeltaTheta, theta0) + RelativeSquare(p.DeltaLambda, lambda));
  });
}

void TDataReflectivity::PrepareQzFastGrid(const TExperimentalParameters& p) {
  SkippedFastGrid.reset();
  if (!TimeOfFlight) {
    BuildQzFastGrid(p);
  } else {
    BuildQzFastGridToF(p);
  }
}

void TDataReflectivity::BuildSkippedFastGrid() {
  if (!SkippedFastGrid) return;
  const TFastGridSettings& s = *SkippedFastGrid;
  TExperimentalParameters p;
  p.CentralLambda = s.CentralLambda;
  p.DeltaLambda = s.DeltaLambda;
  p.DeltaTheta = s.DeltaTheta;
  p.IncidenceAngle = s.IncidenceAngle;
  p.NrPointsInDQz = s.NrPointsInDQz;
  p.NrLambdaPoints = s.NrLambdaPoints;
  p.NrThetaPoints = s.NrThetaPoints;
  p.QzWidthMultiplier = s.QzWidthMultiplier;
  p.ThetaWidthMultiplier = s.ThetaWidthMultiplier;
  p.LambdaWidthMultiplier = s.LambdaWidthMultiplier;
  PrepareQzFastGrid(p);
}

namespace {

// Spacing of a Gaussian distribution of `count` points; 0 below two points.
double DistributionSpacing(int count, double multiplier, double delta) {
  return count >= 2 ? kSqrt2Ln2 * multiplier * delta / (count - 1) : 0.0;
}

// Ends a fast-grid build that cannot go on: no grid, and the reason kept for
// the "QzFast" calculation.
void FastGridFails(TDataReflectivity& c, const std::string& why) {
  c.FastQz.clear();
  c.FastIndex.clear();
  c.FastIndex2.clear();
  c.FastGridProblem = "The fast Qz grid cannot be built: " + why;
}

// Appends the next fast-grid point after `last` with the relative step
// `relative`; false (with the grid failed) when it cannot.
bool AppendFastPoint(TDataReflectivity& c, std::vector<double>& grid, double relative) {
  const double last = grid.back();
  const double next = last + relative;
  if (!(next > last) || !std::isfinite(next)) {
    FastGridFails(c, "its step is not positive at Qz = " + std::to_string(last) + " m-1");
    return false;
  }
  if (grid.size() >= static_cast<std::size_t>(TDataReflectivity::kMaxFastPoints)) {
    FastGridFails(c, std::string(kRangeCheckError) + ", it needs more than 5000 points");
    return false;
  }
  grid.push_back(next);
  return true;
}

// A fast grid with its bin tables, as the curves held them before a rebuild.
struct FastTables {
  std::vector<double> grid;
  std::vector<int32_t> index, index2;
};

// The bin tables of 0.001 nm-1 over the grid. `previous` holds the grid and
// tables the curves had before: when the new grid is the same, its tables are
// taken over instead of being built again (a fit prepares the same curves
// over and over).
void BuildFastIndex(TDataReflectivity& c, std::vector<double>& grid, FastTables& previous) {
  if (!previous.index.empty() && previous.grid == grid) {
    c.FastQz = std::move(grid);
    c.FastIndex = std::move(previous.index);
    c.FastIndex2 = std::move(previous.index2);
    c.FastGridProblem.clear();
    return;
  }
  const double q0 = *std::min_element(grid.begin(), grid.end()) * 1e-9;  // nm-1
  const double qmax = *std::max_element(grid.begin(), grid.end());       // m-1
  // Refuse a grid whose bins cannot be stepped: a bin width that vanishes
  // against the values (far out Qz) or more bins than the tables hold.
  if (!(q0 + 0.001 > q0) || !std::isfinite(qmax)) {
    FastGridFails(c, "its bins of 0.001 nm-1 vanish against Qz = " + std::to_string(qmax) + " m-1");
    return;
  }
  const long double span = (static_cast<long double>(qmax) * 1e-9L - q0) / 0.001L;
  if (span > TDataReflectivity::kMaxFastBins + 1) {
    FastGridFails(c, std::string(kRangeCheckError) + ", it spans more than 50000 bins");
    return;
  }
  std::vector<int32_t> index(TDataReflectivity::kMaxFastBins, 0);
  std::vector<int32_t> index2(TDataReflectivity::kMaxFastBins, 0);
  long long lastBin = 0;
  double q = q0 + 0.001;
  std::size_t j = 0;
  // Each step moves either to the next bin or to the next grid interval.
  const std::size_t maxSteps = grid.size() + TDataReflectivity::kMaxFastBins + 2;
  for (std::size_t step = 0; q * 1e9 < qmax; ++step) {
    if (j + 1 >= grid.size()) break;
    if (step >= maxSteps) {
      FastGridFails(
          c, "its bins of 0.001 nm-1 vanish against Qz = " + std::to_string(q * 1e9) + " m-1");
      return;
    }
    if (grid[j] <= q * 1e9 && q * 1e9 < grid[j + 1]) {
      const long long b = rounding::RoundEven((q - q0) / 0.001);
      if (b >= TDataReflectivity::kMaxFastBins) {
        FastGridFails(c, std::string(kRangeCheckError) + ", it spans more than 50000 bins");
        return;
      }
      index[b] = static_cast<int32_t>(j);
      index2[b] = static_cast<int32_t>(j + 1);
      lastBin = std::max(lastBin, b);
      const double next = q + 0.001;
      if (!(next > q)) {
        FastGridFails(
            c, "its bins of 0.001 nm-1 vanish against Qz = " + std::to_string(q * 1e9) + " m-1");
        return;
      }
      q = next;
    } else {
      ++j;
    }
  }
  index.resize(lastBin + 1);
  index2.resize(lastBin + 1);
  c.FastQz = std::move(grid);
  c.FastIndex = std::move(index);
  c.FastIndex2 = std::move(index2);
  c.FastGridProblem.clear();
}

// The start of both fast grids: the old grid dropped, then the Qz range the
// new one must cover. False when there is nothing to build: no points, or no
// resolution grids (recorded as the problem).
bool StartFastGrid(TDataReflectivity& c, double& qlow, double& qhigh, FastTables& previous) {
  previous.grid = std::move(c.FastQz);
  previous.index = std::move(c.FastIndex);
  previous.index2 = std::move(c.FastIndex2);
  c.FastQz.clear();
  c.FastIndex.clear();
  c.FastIndex2.clear();
  c.FastGridProblem.clear();
  if (c.Qz.empty()) return false;
  if (c.DQz.size() != c.Qz.size()) {
    FastGridFails(c, "the resolution grids are not built");
    return false;
  }
  const std::vector<double>& Qz = c.Qz;
  const double m = c.QzWidthMultiplier;
  // The grid spans the scan from its smallest to its largest Qz (the first
  // and the last point of an ascending scan; a descending scan is valid too).
  const auto [lo, hi] = std::minmax_element(Qz.begin(), Qz.end());
  const std::size_t first = lo - Qz.begin(), last = hi - Qz.begin();
  qlow = Qz[first] - kSqrt2Ln2 * (m + 1.0) * c.DQz[first];
  if (!(qlow > 0.0)) qlow = Qz[first];
  qhigh = Qz[last] + kSqrt2Ln2 * (m + 1.0) * c.DQz[last];
  return true;
}

}  // namespace

void TDataReflectivity::BuildQzFastGrid(const TExperimentalParameters& p) {
  double qlow = 0.0, qhigh = 0.0;
  FastTables previous;
  if (!StartFastGrid(*this, qlow, qhigh, previous)) return;
  const double K = 4.0 * kPi / p.CentralLambda;
  const double lowAngle = std::fabs(std::asin(qlow / K));
  const double highAngle = std::fabs(std::asin(qhigh / K));

  const double dtheta = DistributionSpacing(p.NrThetaPoints, p.ThetaWidthMultiplier, p.DeltaTheta);
  const double dlambda =
      DistributionSpacing(p.NrLambdaPoints, p.LambdaWidthMultiplier, p.DeltaLambda);
  // Both spreads 0: perfect resolution, no grid is needed.
  if (dtheta == 0.0 && dlambda == 0.0) return;
  if (std::isnan(highAngle) || std::isnan(lowAngle)) {
    FastGridFails(*this, "the resolution reaches beyond Qz = 4 pi / lambda");
    return;
  }
  std::vector<double> grid;
  grid.reserve(256);
  grid.push_back(K * std::sin(lowAngle));
  for (;;) {
    const double q = grid.back();
    const double angle = std::fabs(std::asin(q / K));
    if (angle > highAngle) break;  // the first point beyond the upper limit ends the grid
    const double relative = (std::fabs(dtheta / angle) + std::fabs(dlambda / p.CentralLambda)) * q *
                            p.QzWidthMultiplier / p.NrPointsInDQz / 2.0;
    if (!AppendFastPoint(*this, grid, relative)) return;
  }
  BuildFastIndex(*this, grid, previous);
}

void TDataReflectivity::BuildQzFastGridToF(const TExperimentalParameters& p) {
  double qlow = 0.0, qhigh = 0.0;
  FastTables previous;
  if (!StartFastGrid(*this, qlow, qhigh, previous)) return;
  const double theta0 = p.IncidenceAngle;
  const double dtheta = DistributionSpacing(p.NrThetaPoints, p.ThetaWidthMultiplier, p.DeltaTheta);
  const double dlambda =
      DistributionSpacing(p.NrLambdaPoints, p.LambdaWidthMultiplier, p.DeltaLambda);
  const int n = p.NrPointsInDQz / 2;
  // Both spreads 0, or a single resolution point: each point is its own Qz.
  if ((dtheta == 0.0 && dlambda == 0.0) || n == 0) return;
  std::vector<double> grid;
  grid.reserve(256);
  grid.push_back(qlow);
  while (grid.back() < qhigh) {
    const double q = grid.back();
    const double lambda = 4.0 * kPi * std::sin(theta0) / q;
    const double relative =
        (std::fabs(dtheta / theta0) + std::fabs(dlambda / lambda)) * q * p.QzWidthMultiplier / n;
    if (!AppendFastPoint(*this, grid, relative)) return;
  }
  // The grid ends with the last point below Qhigh.
  if (grid.size() > 1) grid.pop_back();
  BuildFastIndex(*this, grid, previous);
}

void TDataReflectivity::ScaleCurves(double factor) {
  for (std::vector<double>* v :
       {&R, &T, &Rup, &Rdo, &Tup, &Tdo, &Ruu, &Rdd, &Rud, &Rdu, &Tuu, &Tdd, &Tdu, &Tud}) {
    for (double& x : *v) x *= factor;
  }
}

void TDataReflectivity::RestrictToRange(double min, double max) {
  const std::size_t n = Abscissa.size();
  if (n == 0) {
    throw ERangeError(std::string(kIndexError) + ": there are no data points to restrict");
  }
  // The abscissae may come in any order (a ".00" file holds its points last
  // line first): the limits are clamped to the smallest and largest abscissa,
  // and every point between them is kept, in the order the curves hold them.
  double lowest = Abscissa[0], highest = Abscissa[0];
  for (const double x : Abscissa) {
    if (x < lowest || std::isnan(lowest)) lowest = x;
    if (x > highest || std::isnan(highest)) highest = x;
  }
  if (min < lowest) min = lowest;
  if (max > highest) max = highest;
  std::vector<std::size_t> keep;
  for (std::size_t i = 0; i < n; ++i) {
    if (Abscissa[i] >= min && Abscissa[i] <= max) keep.push_back(i);
  }
  if (keep.empty()) {
    // No point within: the nearest one above the minimum is kept alone.
    std::size_t nearest = n;
    for (std::size_t i = 0; i < n; ++i) {
      if (Abscissa[i] >= min && (nearest == n || Abscissa[i] < Abscissa[nearest])) nearest = i;
    }
    if (nearest == n) {
      throw ERangeError(std::string(kIndexError) +
                        ": the fitting range lies beyond the last data point");
    }
    keep.push_back(nearest);
  }
  std::vector<std::vector<double>*> vectors = {&Abscissa, &Theta, &Qz,   &R,    &Rup, &Rdo,
                                               &DR,       &DRup,  &DRdo, &Ruu,  &Rdd, &Rud,
                                               &Rdu,      &DRuu,  &DRdd, &DRud, &DRdu};
  for (std::size_t v = 1; v < vectors.size(); ++v) vectors[v]->resize(n);
  // keep is ascending, so each point moves to the front or stays.
  for (std::vector<double>* v : vectors) {
    for (std::size_t k = 0; k < keep.size(); ++k) (*v)[k] = (*v)[keep[k]];
    v->resize(keep.size());
  }
}

namespace {

struct TNamedChannel {
  const char* name;
  uint32_t flag;
  std::vector<double> TDataReflectivity::*values;
};

constexpr TNamedChannel kNamedChannels[] = {
    {"R", TDataReflectivity::kChannelR, &TDataReflectivity::R},
    {"Rup", TDataReflectivity::kChannelRup, &TDataReflectivity::Rup},
    {"Rdo", TDataReflectivity::kChannelRdo, &TDataReflectivity::Rdo},
    {"Ruu", TDataReflectivity::kChannelRuu, &TDataReflectivity::Ruu},
    {"Rdd", TDataReflectivity::kChannelRdd, &TDataReflectivity::Rdd},
    {"Rud", TDataReflectivity::kChannelRud, &TDataReflectivity::Rud},
    {"Rdu", TDataReflectivity::kChannelRdu, &TDataReflectivity::Rdu},
};

}  // namespace

uint32_t TDataReflectivity::ChannelFlag(const std::string& name) {
  for (const TNamedChannel& c : kNamedChannels) {
    if (name == c.name) return c.flag;
  }
  return 0;
}

uint32_t TDataReflectivity::ModeChannels(const std::string& mode) {
  if (mode == "non polarised") return kChannelR;
  if (mode == "polarised") return kChannelRup | kChannelRdo;
  if (mode == "with spin-flip" || mode == "with SF high field") {
    return kChannelRuu | kChannelRdd | kChannelRud | kChannelRdu;
  }
  return 0;
}

std::size_t TDataReflectivity::HeldValues(const std::string& name) const {
  for (const TNamedChannel& c : kNamedChannels) {
    if (name == c.name) return (HeldChannels & c.flag) != 0 ? (this->*c.values).size() : 0;
  }
  return 0;
}

void TDataReflectivity::CopyFrom(const TDataReflectivity& source) {
  if (&source != this) *this = source;
}
