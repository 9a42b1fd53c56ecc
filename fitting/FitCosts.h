// The costs the fits minimise: how far calculated reflectivity curves lie from
// measured ones. Lower is better; a cost is a plain sum over the points (never
// divided by their number) and the measured error bars never weight it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TDataReflectivity;
class TExperimentalParameters;
class TMultiLayer;

// The items of the window's "Data fitting options" box (the fit option K).
enum TFitOption : int {
  kFitAllCurves = 0,      // "all data curves"
  kFitNonSpinFlip = 1,    // "non spin-flip only"
  kFitSpinFlip = 2,       // "spin-flip only"
  kFitUpPlusDown = 3,     // "(up + do) only"
  kFitSpinAsymmetry = 4,  // "spin asymmetry"
  kFitCosPhi = 5,         // "cos PHI only"
  kFitSin2Phi = 6,        // "sin² PHI only"
};

// Sum over the measured points m (those equal to 0 or not a number are left
// out) against the calculated c of the same index: "linear" adds
// ((m - c) / (m + c))^2, "log" |log10 m - log10 c|, "log²" (log10 m -
// log10 c)^2; any other word gives 0. A calculated vector shorter than the
// measured one raises ERangeError.
double WeightedCurveCost(const std::vector<double>& measured, const std::vector<double>& calculated,
                         const std::string& weighting);

// Sum of (a_i - b_i)^2 over every element of a; b shorter than a raises
// ERangeError.
double SumSquaredDifferences(const std::vector<double>& a, const std::vector<double>& b);

// WeightedCurveCost summed over the channels of the measured curves'
// polarisation mode ("non polarised": R; "polarised": Rup, Rdo; "with
// spin-flip": Ruu, Rdd, Rud; "with SF high field": Ruu, Rdd, Rud, Rdu), with
// the weighting of the parameters. The calculated curves must hold the scaled
// calculation on the measured abscissae. Another mode word gives 0.
double DataSetCost(const TDataReflectivity& measured, const TDataReflectivity& calculated,
                   const TExperimentalParameters& parameters);

// Refuses (EModelError, naming the mode and the channel) a fit in the
// polarisation mode `mode` when a measured channel that mode compares holds
// fewer values than the curves have abscissae, or is none of the channels the
// curves' file, paste or calculation filled (TDataReflectivity::HeldChannels;
// it counts 0 values), as a ".00" file's curves in "polarised" mode: such a
// fit would report a cost from nothing. Another mode word passes. `dataSet`,
// when not empty, names the curves in the message (a data set of the
// multiple-data-set fit and its file).
void RequireMeasuredChannels(const TDataReflectivity& measured, const std::string& mode,
                             const std::string& dataSet = "");

// The cost of the crawling fit: calculates `model` into `calculated`, scales
// it by the normalisation and compares it with `measured` over the channels
// that the fit option selects. The cos PHI and sin² PHI options also calculate
// a reference (a copy of the model in `workingModel`, with the magnetisation
// turned in plane) into `workingCurves`, which must be prepared on the
// measured abscissae. The spin asymmetry and ratio options overwrite R of
// `calculated` and of `measured`. Errors of the calculation (EModelError) and
// curves of mismatched lengths (ERangeError) are raised to the caller.
double CrawlingCost(const TExperimentalParameters& parameters, TMultiLayer& model,
                    TMultiLayer& workingModel, TDataReflectivity& calculated,
                    TDataReflectivity& workingCurves, TDataReflectivity& measured, int fitOption);

// Calculates the model into the curves (CalculateReflectivity) and counts the
// calculation; every fit cost goes through here.
void CalculateForFit(const TExperimentalParameters& parameters, TMultiLayer& model,
                     TDataReflectivity& curves);
// The number of reflectivity calculations the fit costs have made in this run
// (for timing the fits).
uint64_t FitCalculationCount();

// The number of iterations of a crawling fit of N iterations at randomness R
// (percent, 0 to 99): N / (100 - R) x 100 rounded to the nearest integer,
// halves to even. A randomness outside 0..99 raises EModelError.
long long CrawlingIterationCount(int N, int R);

// The trial of the polydomain and multiple-data-set fits: both steps of a
// parameter of value v and step s are computed (set(v - s), cost; set(v + s),
// cost); the minus step is kept when its cost is strictly lower than the best
// cost, otherwise the plus step when its cost is, otherwise the old value
// returns. A cost that is not a number never counts as lower.
template <typename Cost, typename Set>
void TryBothSteps(double& best, double v, double s, Cost&& cost, Set&& set) {
  set(v - s);
  const double c1 = cost();
  set(v + s);
  const double c2 = cost();
  if (c1 < best) {
    set(v - s);
    best = c1;
  } else if (c2 < best) {
    set(v + s);
    best = c2;
  } else {
    set(v);
  }
}
