// The fit costs: weighted curve comparison, the cost of a data set and the
// cost of the crawling fit with its choices of channels.
#include "fitting/FitCosts.h"

#include <atomic>
#include <cmath>
#include <string>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "reflectivity/CalculReflec.h"

namespace {

// Incremented by CalculateForFit and read by FitCalculationCount; because it is atomic, increments
// from concurrent callers are not lost.
std::atomic<uint64_t> calculationCount{0};

// Only a shorter v throws; extra points are accepted and left out by the callers, which loop over
// n.
void RequireLength(const std::vector<double>& v, std::size_t n, const char* what) {
  if (v.size() < n) {
    throw ERangeError(std::string(kIndexError) + ": the " + what + " has " +
                      std::to_string(v.size()) + " points where " + std::to_string(n) +
                      " are compared");
  }
}

// Spin asymmetry (u - d) / (u + d) of both sets into their R; the cost is the
// plain sum of squared differences.
double SpinAsymmetryCost(TDataReflectivity& meas, TDataReflectivity& calc,
                         std::vector<double> TDataReflectivity::*u,
                         std::vector<double> TDataReflectivity::*d) {
  // The curves are picked by pointer to member, and R of both sets is overwritten. For u = 3, d =
  // 1 the asymmetry is 0.5.
  const std::vector<double>& cu = calc.*u;
  const std::vector<double>& cd = calc.*d;
  const std::vector<double>& mu = meas.*u;
  const std::vector<double>& md = meas.*d;
  RequireLength(cd, cu.size(), "calculated curve");
  RequireLength(md, mu.size(), "measured curve");
  calc.R.resize(cu.size());
  for (std::size_t i = 0; i < cu.size(); ++i) calc.R[i] = (cu[i] - cd[i]) / (cu[i] + cd[i]);
  meas.R.resize(mu.size());
  for (std::size_t i = 0; i < mu.size(); ++i) meas.R[i] = (mu[i] - md[i]) / (mu[i] + md[i]);
  return SumSquaredDifferences(meas.R, calc.R);
}

// The cos PHI (sin2 = false) or sin² PHI (sin2 = true) ratios against the
// reference curves w, already calculated and scaled.
double PhiRatioCost(TDataReflectivity& meas, TDataReflectivity& calc, const TDataReflectivity& w,
                    bool sin2) {
  // For cos PHI the ratio is the non-spin-flip splitting relative to that of the reference, e.g.
  // (0.4 - 0.2) / (0.5 - 0.1) = 0.5. For sin² PHI it is Rud over the reference Rud. The reference
  // must cover both the calculated and the measured lengths.
  if (!sin2) {
    RequireLength(calc.Rdd, calc.Ruu.size(), "calculated curve");
    RequireLength(w.Ruu, calc.Ruu.size(), "reference curve");
    RequireLength(w.Rdd, calc.Ruu.size(), "reference curve");
    RequireLength(meas.Rdd, meas.Ruu.size(), "measured curve");
    RequireLength(w.Ruu, meas.Ruu.size(), "reference curve");
    RequireLength(w.Rdd, meas.Ruu.size(), "reference curve");
    calc.R.resize(calc.Ruu.size());
    for (std::size_t i = 0; i < calc.R.size(); ++i)
      calc.R[i] = (calc.Ruu[i] - calc.Rdd[i]) / (w.Ruu[i] - w.Rdd[i]);
    meas.R.resize(meas.Ruu.size());
    for (std::size_t i = 0; i < meas.R.size(); ++i)
      meas.R[i] = (meas.Ruu[i] - meas.Rdd[i]) / (w.Ruu[i] - w.Rdd[i]);
  } else {
    RequireLength(calc.Rud, calc.Ruu.size(), "calculated curve");
    RequireLength(w.Rud, calc.Ruu.size(), "reference curve");
    RequireLength(meas.Rud, meas.Ruu.size(), "measured curve");
    RequireLength(w.Rud, meas.Ruu.size(), "reference curve");
    calc.R.resize(calc.Ruu.size());
    for (std::size_t i = 0; i < calc.R.size(); ++i) calc.R[i] = calc.Rud[i] / w.Rud[i];
    meas.R.resize(meas.Ruu.size());
    for (std::size_t i = 0; i < meas.R.size(); ++i) meas.R[i] = meas.Rud[i] / w.Rud[i];
  }
  return SumSquaredDifferences(meas.R, calc.R);
}

// The in-plane reference model of the high-field mode: the induction of the
// field plus the magnetisation along x (cos PHI, every layer) or along y
// (sin² PHI, every layer but the ambient).
void HighFieldReference(const TExperimentalParameters& p, TMultiLayer& w, bool sin2) {
  // The field is given in spherical angles from z: FieldTheta = pi/2, FieldPhi = 0 gives hx = h
  // and hy = bz = 0.
  const double h = p.FieldMagnitude;
  const double hx = h * std::sin(p.FieldTheta) * std::cos(p.FieldPhi);
  const double hy = h * std::sin(p.FieldTheta) * std::sin(p.FieldPhi);
  const double bz = h * std::cos(p.FieldTheta);
  // sin² leaves the last index unchanged; with LayerCount = 0 the count is -1 and no layer is
  // touched.
  const long count = sin2 ? static_cast<long>(w.LayerCount) - 1 : static_cast<long>(w.LayerCount);
  for (long i = 0; i < count; ++i) {
    const double m = w.Magnetisation.at(i);
    const double bx = sin2 ? hx : hx + m;
    const double by = sin2 ? hy + m : hy;
    const double total = std::sqrt(bx * bx + by * by + bz * bz);
    w.TotalInduction.at(i) = total;
    // A zero induction gets theta 0. The in-plane angle is taken from atan2 only when bx and by
    // are both non-zero, and is 0 otherwise.
    w.TotalInductionTheta.at(i) = total != 0.0 ? std::acos(bz / total) : 0.0;
    w.TotalInductionPhi.at(i) = (bx != 0.0 && by != 0.0) ? std::atan2(by, bx) : 0.0;
  }
}

// Needs calc to already hold the curves of model. The fitted model is copied into work so it stays
// unchanged, and work gets the reference magnetisation. Its curves are calculated and scaled with
// the same Normalisation as calc, and the ratio cost compares meas and calc against them.
double PhiCost(const TExperimentalParameters& p, TMultiLayer& model, TMultiLayer& work,
               TDataReflectivity& calc, TDataReflectivity& wcurves, TDataReflectivity& meas,
               bool sin2, bool highField) {
  work.CopyFrom(model);
  if (highField) {
    HighFieldReference(p, work, sin2);
  } else {
    const long count =
        sin2 ? static_cast<long>(work.LayerCount) - 1 : static_cast<long>(work.LayerCount);
    for (long i = 0; i < count; ++i) work.Phi.at(i) = sin2 ? 1.5707963267948966 : 0.0;
  }
  CalculateForFit(p, work, wcurves);
  wcurves.ScaleCurves(p.Normalisation);
  return PhiRatioCost(meas, calc, wcurves, sin2);
}

}  // namespace

// Points whose measurement is zero or NaN are skipped, and an unknown weighting leaves the sum at
// 0. For m = 2, c = 1 the linear form adds (1/3)², about 0.111; for m = 100, c = 10 both log forms
// add 1.
double WeightedCurveCost(const std::vector<double>& measured, const std::vector<double>& calculated,
                         const std::string& weighting) {
  RequireLength(calculated, measured.size(), "calculated curve");
  const std::size_t n = measured.size();
  double sum = 0.0;
  if (weighting == "linear") {
    for (std::size_t i = 0; i < n; ++i) {
      const double m = measured[i], c = calculated[i];
      // Skipping a zero measurement keeps log10 away from minus infinity and keeps the linear
      // ratio defined when c is also 0.
      if (m == 0.0 || std::isnan(m)) continue;
      const double q = (m - c) / (m + c);
      sum += q * q;
    }
  } else if (weighting == "log") {
    for (std::size_t i = 0; i < n; ++i) {
      const double m = measured[i];
      if (m == 0.0 || std::isnan(m)) continue;
      sum += std::fabs(std::log10(m) - std::log10(calculated[i]));
    }
  } else if (weighting == "log²") {
    for (std::size_t i = 0; i < n; ++i) {
      const double m = measured[i];
      if (m == 0.0 || std::isnan(m)) continue;
      const double q = std::log10(m) - std::log10(calculated[i]);
      sum += q * q;
    }
  }
  return sum;
}

// Runs over the length of a; b may be longer but not shorter.
double SumSquaredDifferences(const std::vector<double>& a, const std::vector<double>& b) {
  RequireLength(b, a.size(), "second curve");
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double d = a[i] - b[i];
    sum += d * d;
  }
  return sum;
}

// The mode comes from the measured set's own Polarisation, not from parameters. An unknown mode
// costs 0, and the high-field mode adds Rdu to the three spin-flip channels.
double DataSetCost(const TDataReflectivity& measured, const TDataReflectivity& calculated,
                   const TExperimentalParameters& parameters) {
  const std::string& w = parameters.Weighting;
  const std::string& mode = measured.Polarisation;
  if (mode == "non polarised") return WeightedCurveCost(measured.R, calculated.R, w);
  if (mode == "polarised") {
    return WeightedCurveCost(measured.Rup, calculated.Rup, w) +
           WeightedCurveCost(measured.Rdo, calculated.Rdo, w);
  }
  if (mode == "with spin-flip" || mode == "with SF high field") {
    double sum = WeightedCurveCost(measured.Ruu, calculated.Ruu, w) +
                 WeightedCurveCost(measured.Rdd, calculated.Rdd, w) +
                 WeightedCurveCost(measured.Rud, calculated.Rud, w);
    if (mode == "with SF high field") sum += WeightedCurveCost(measured.Rdu, calculated.Rdu, w);
    return sum;
  }
  return 0.0;
}

// Each channel the mode uses must hold a value for every abscissa, and an unknown mode checks
// none. An empty dataSet makes the message name the measured curves; otherwise the message names
// the set.
void RequireMeasuredChannels(const TDataReflectivity& measured, const std::string& mode,
                             const std::string& dataSet) {
  std::vector<const char*> used;
  if (mode == "non polarised") {
    used = {"R"};
  } else if (mode == "polarised") {
    used = {"Rup", "Rdo"};
  } else if (mode == "with spin-flip") {
    used = {"Ruu", "Rdd", "Rud"};
  } else if (mode == "with SF high field") {
    used = {"Ruu", "Rdd", "Rud", "Rdu"};
  }
  const std::size_t n = measured.Abscissa.size();
  for (const char* name : used) {
    // A channel the file did not fill holds no value, whatever its length.
    const std::size_t held = measured.HeldValues(name);
    if (held < n) {
      const std::string lacks = "no \"" + mode + "\" data (" + name + " holds " +
                                std::to_string(held) + " values for " + std::to_string(n) +
                                " abscissae)";
      if (dataSet.empty()) {
        throw EModelError("No fit was run: the measured curves hold " + lacks +
                          "; choose the polarisation of the measured curves");
      }
      throw EModelError("No fit was run: " + dataSet + " holds " + lacks +
                        "; every data set must hold the curves of the polarisation chosen");
    }
  }
}

// Always recalculates calc from model and scales it before any choice is made; the mode here is
// p.Polarisation. K selects the channels compared, and a K the mode does not list costs 0. The
// non-polarised mode ignores K.
double CrawlingCost(const TExperimentalParameters& p, TMultiLayer& model, TMultiLayer& workingModel,
                    TDataReflectivity& calc, TDataReflectivity& workingCurves,
                    TDataReflectivity& meas, int K) {
  CalculateForFit(p, model, calc);
  calc.ScaleCurves(p.Normalisation);
  const std::string& w = p.Weighting;
  const std::string& mode = p.Polarisation;
  if (mode == "non polarised") return WeightedCurveCost(meas.R, calc.R, w);
  if (mode == "polarised") {
    switch (K) {
      case kFitAllCurves:
        return WeightedCurveCost(meas.Rup, calc.Rup, w) + WeightedCurveCost(meas.Rdo, calc.Rdo, w);
      // The mean of the two calculated curves, written into calc.R, is compared with meas.Rup.
      case kFitUpPlusDown:
        RequireLength(calc.Rdo, calc.Rup.size(), "calculated curve");
        calc.R.resize(calc.Rup.size());
        for (std::size_t i = 0; i < calc.R.size(); ++i)
          calc.R[i] = (calc.Rup[i] + calc.Rdo[i]) / 2.0;
        return WeightedCurveCost(meas.Rup, calc.R, w);
      case kFitSpinAsymmetry:
        return SpinAsymmetryCost(meas, calc, &TDataReflectivity::Rup, &TDataReflectivity::Rdo);
      default:
        return 0.0;
    }
  }
  // The high-field mode adds Rdu wherever Rud is compared.
  const bool highField = mode == "with SF high field";
  if (mode == "with spin-flip" || highField) {
    switch (K) {
      case kFitAllCurves: {
        double sum = WeightedCurveCost(meas.Ruu, calc.Ruu, w) +
                     WeightedCurveCost(meas.Rdd, calc.Rdd, w) +
                     WeightedCurveCost(meas.Rud, calc.Rud, w);
        if (highField) sum += WeightedCurveCost(meas.Rdu, calc.Rdu, w);
        return sum;
      }
      case kFitNonSpinFlip:
        return WeightedCurveCost(meas.Ruu, calc.Ruu, w) + WeightedCurveCost(meas.Rdd, calc.Rdd, w);
      case kFitSpinFlip: {
        double sum = WeightedCurveCost(meas.Rud, calc.Rud, w);
        if (highField) sum += WeightedCurveCost(meas.Rdu, calc.Rdu, w);
        return sum;
      }
      case kFitSpinAsymmetry:
        return SpinAsymmetryCost(meas, calc, &TDataReflectivity::Ruu, &TDataReflectivity::Rdd);
      // The ratio costs reuse the calc just calculated and calculate the reference curves into
      // workingCurves, which is a second counted calculation.
      case kFitCosPhi:
        return PhiCost(p, model, workingModel, calc, workingCurves, meas, false, highField);
      case kFitSin2Phi:
        return PhiCost(p, model, workingModel, calc, workingCurves, meas, true, highField);
      default:
        return 0.0;
    }
  }
  return 0.0;
}

// Every calculation the cost functions above request passes through here, so the counter measures
// the fit's model evaluations.
void CalculateForFit(const TExperimentalParameters& parameters, TMultiLayer& model,
                     TDataReflectivity& curves) {
  ++calculationCount;
  CalculateReflectivity(parameters, model, curves);
}

uint64_t FitCalculationCount() { return calculationCount.load(); }

// The randomness R, in percent, must lie between 0 and 99 so that the divisor 100 - R is at least
// 1. R = 0 returns N, and R = 99 returns 100 N.
long long CrawlingIterationCount(int N, int R) {
  if (R < 0 || R > 99) {
    throw EModelError("The randomness must lie between 0 and 99 percent (it is " +
                      std::to_string(R) + ")");
  }
  // nearbyint rounds in the current rounding mode, which is to nearest-even by default: N = 50, R
  // = 20 gives 62.5 and returns 62.
  const long double count = static_cast<long double>(N) / (100 - R) * 100;
  return static_cast<long long>(std::nearbyint(count));
}
