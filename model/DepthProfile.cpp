/*
 * Samples a layer stack's density every 0.1 nm for the profile plot, once as steps and once with
 * error-function interfaces. SampleDepthProfile first turns each layer into one entry per density
 * column (nuclear or electron, spin up, spin down), an interface width and an angle. It then walks
 * three runs of samples: half the stack's thickness in the bottom medium, each inner layer by its
 * own thickness, and half the thickness in the top medium. Every smoothed sample calls Erf, which
 * goes through GammaP; GammaP picks the series or the continued fraction.
 */
#include "model/DepthProfile.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/MultiLayer.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;     // 2^-52
// Floor for the Lentz denominators, so a vanishing d or c becomes a huge finite value instead of a
// division by zero.
constexpr double kFpMin = 2.225073858507202e-308;  // just above the smallest normal double
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// mu_n m_n / (2 pi hbar^2): the spin-dependent part of a density per tesla,
// in m-2 before the scaling to the table's units.
constexpr double kTwoPiHbar2 = 6.98804032343395e-68;
constexpr double kMagneticDensityPerTesla =
    modelconst::kMuN * modelconst::kNeutronMass / kTwoPiHbar2;
// Density (1e28 m-3) times b (fm): 1e-28 x 1e15.
constexpr double kTableUnits = 1e-28 * 1e15;

// The integer nearest to v, halves to the even neighbour.
long long RoundEven(double v) { return static_cast<long long>(std::nearbyint(v)); }

struct TLayerDensities {
  std::vector<double> S, Up, Down, Width, PhiDeg;
};

}  // namespace

// Sums x^n / (a (a+1) ... (a+n)) and multiplies the sum by x^a e^-x / Gamma(a), formed through exp
// and lgamma so the prefactor does not overflow for large a or x.
double GammaSeries(double x, double a) {
  double sum = 1.0 / a;
  double term = sum;
  double ap = a;
  for (int i = 0; i < kGammaIterationLimit; ++i) {
    ap += 1.0;
    term = term * x / ap;
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * kEps) {
      return sum * std::exp(a * std::log(x) - x - std::lgamma(a));
    }
  }
  return kNaN;
}

// c starts at 1 / kFpMin, standing for an infinite first quotient; the product h converges to the
// fraction, and the same prefactor turns it into 1 - P(a, x).
double GammaContinuedFraction(double x, double a) {
  double b = x + 1.0 - a;
  double c = 1.0 / kFpMin;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i <= kGammaIterationLimit; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kFpMin) d = kFpMin;
    c = b + an / c;
    if (std::fabs(c) < kFpMin) c = kFpMin;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) < kEps) return std::exp(a * std::log(x) - x - std::lgamma(a)) * h;
  }
  return kNaN;
}

double GammaP(double x, double a) {
  if (a <= 0.0 || x <= 0.0) return 0.0;
  // Each method converges fast only on its own side of a + 1: Erf(1) asks for P(0.5, 1) and takes
  // the series, while Erf(2) asks for P(0.5, 4) and takes 1 minus the continued fraction.
  if (x < a + 1.0) return GammaSeries(x, a);
  return 1.0 - GammaContinuedFraction(x, a);
}

double Erf(double x) {
  // Erf(0) asks for P(0.5, 0), which GammaP returns as 0.
  if (x >= 0.0) return GammaP(x * x, 0.5);
  if (x < 0.0) return -GammaP(x * x, 0.5);
  return kNaN;  // NaN in, NaN out
}

TDepthProfile SampleDepthProfile(const TMultiLayer& multilayer, const TExperimentalParameters& p) {
  TDepthProfile out;
  const TLayerVectors& L = multilayer.RepetitionActive
                               ? static_cast<const TLayerVectors&>(multilayer.Expanded)
                               : static_cast<const TLayerVectors&>(multilayer);
  const std::size_t layers = multilayer.RepetitionActive
                                 ? L.Thickness.size()
                                 : std::min<std::size_t>(multilayer.LayerCount, L.Thickness.size());
  const bool neutrons = p.Particles == "neutrons";
  // Set before the early return, so a stack that is too short still reports the mode, with empty
  // vectors.
  out.Polarised = neutrons && (p.Polarisation == "polarised" || p.Polarisation == "with spin-flip");
  if (layers < 2) return out;

  TLayerDensities D;
  double total = 0.0;  // nm
  for (std::size_t g = 0; g < layers; ++g) {
    const double N = L.Density[g];
    if (neutrons) {
      const double nuclear = N * L.B[g];
      const double magnetic = L.Magnetisation[g] * kMagneticDensityPerTesla;
      D.S.push_back(nuclear * kTableUnits);
      D.Up.push_back((nuclear + magnetic) * kTableUnits);
      D.Down.push_back((nuclear - magnetic) * kTableUnits);
    } else {
      D.S.push_back(N * L.F[g]);
      D.Up.push_back(0.0);
      D.Down.push_back(0.0);
    }
    // Sigma goes from m to Angstrom, the length of one sample, so Erf divides sample counts by
    // widths; the added 0.01 keeps a zero roughness from dividing by zero.
    D.Width.push_back(L.Sigma[g] * 1e10 + 0.01);
    D.PhiDeg.push_back(L.Phi[g] * 180.0 / modelconst::kPi);
    total += L.Thickness[g] * 1e9;
  }
  // Total thickness in samples, and half of it for each medium: 20 nm gives m = 200 and h = 100,
  // so the bottom medium spans X from -10 nm to -0.1 nm. Every loop stops at `allocated` samples.
  const long long m = RoundEven(10.0 * total);
  const long long h = m / 2;
  const long long allocated = m + 2 * h + static_cast<long long>(layers);
  if (allocated <= 0 || h < 0) return out;

  // One sample: the step values of layer g and the three smoothed values.
  auto add = [&](long long s, std::size_t g, double sm, double up, double down) {
    // s = h, the first sample of the first inner layer, lies at X = 0.
    out.X.push_back(static_cast<double>(s) / 10.0 - static_cast<double>(h) / 10.0);
    out.NP.push_back(D.S[g]);
    out.NPerf.push_back(sm);
    if (out.Polarised) {
      out.UP.push_back(D.Up[g]);
      out.DO.push_back(D.Down[g]);
      out.UPerf.push_back(up);
      out.DOerf.push_back(down);
      out.M.push_back((D.Up[g] - D.Down[g]) / 2.0);
      out.Phi.push_back(D.PhiDeg[g]);
    }
  };
  // The three smoothing formulas over one density column.
  auto bottom = [&](const std::vector<double>& v, double c) {
    // The step from medium 0 to layer 1 is centred at c = h, the end of the bottom run.
    return v[0] + (v[1] - v[0]) / 2.0 * (1.0 + Erf((c - h) / D.Width[0]));
  };
  // Layer g rises from layer g - 1 at its first sample and falls towards layer g + 1 at c = n, its
  // rounded thickness in samples.
  auto inner = [&](const std::vector<double>& v, std::size_t g, double c, double n) {
    return v[g - 1] + (v[g] - v[g - 1]) / 2.0 * (1.0 + Erf(c / D.Width[g - 1])) +
           (v[g + 1] - v[g]) / 2.0 * (1.0 + Erf((c - n) / D.Width[g]));
  };
  auto top = [&](const std::vector<double>& v, double c) {
    const std::size_t t = layers - 1;
    return v[t - 1] + (v[t] - v[t - 1]) / 2.0 * (1.0 + Erf(c / D.Width[t - 1]));
  };

  long long s = 0;
  for (long long c = 0; c < h && s < allocated; ++c, ++s) {
    const double cc = static_cast<double>(c);
    add(s, 0, bottom(D.S, cc), bottom(D.Up, cc), bottom(D.Down, cc));
  }
  for (std::size_t g = 1; g + 1 < layers; ++g) {
    // Each inner layer rounds its own thickness, so the runs need not add up to m.
    const long long n = RoundEven(L.Thickness[g] * 1e10);
    const double nn = static_cast<double>(n);
    for (long long c = 0; c < n && s < allocated; ++c, ++s) {
      const double cc = static_cast<double>(c);
      add(s, g, inner(D.S, g, cc, nn), inner(D.Up, g, cc, nn), inner(D.Down, g, cc, nn));
    }
  }
  for (long long c = 0; c < h && s < allocated; ++c, ++s) {
    const double cc = static_cast<double>(c);
    add(s, layers - 1, top(D.S, cc), top(D.Up, cc), top(D.Down, cc));
  }

  // The last two samples of the top medium are dropped.
  const std::size_t keep = out.X.size() >= 2 ? out.X.size() - 2 : 0;
  for (std::vector<double>* v :
       {&out.X, &out.NP, &out.NPerf, &out.UP, &out.DO, &out.UPerf, &out.DOerf, &out.M, &out.Phi}) {
    // The polarised vectors are empty when Polarised is false; their size 0 never exceeds keep, so
    // they stay untouched.
    if (v->size() > keep) v->resize(keep);
  }
  return out;
}
