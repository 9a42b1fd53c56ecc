// The checks that keep infinite and NaN results out of the stored curves.
#include "simulation/FiniteResults.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "platform/NumberText.h"
#include "reflectivity/CalculReflec.h"

namespace {

using Vec = std::vector<double>;
using Cplx = std::complex<double>;
using modelconst::kC1;
using modelconst::kC2;

constexpr double kInf = std::numeric_limits<double>::infinity();
// The kernels take the root of k^2 = x + i y through sqrt(x^2 + y^2): a wave
// vector beyond this (m-1) has a k^2 whose square lies outside the range of
// numbers, and the kernels' wave vector is infinite.
constexpr double kLargestWaveVector = 1e77;
// A layer is named as the cause only when one of its factors at the refused
// point reaches exp(30): smaller factors cannot take a result out of range.
constexpr double kSmallestCauseExponent = 30.0;
// A factor below exp(300) keeps a product of a few of them in range.
constexpr double kHarmlessExponent = 300.0;

std::string Num(double v) { return numtext::General(v, 4); }

// The layer vectors a calculation reads: the stack the specular calculation
// forms (the expanded one while the repetition is active), or the model's
// own rows, which the amplitude, wave-function, diffraction and map commands
// read.
struct TStackRef {
  const TMultiLayer& m;
  const TLayerVectors& L;
  bool expanded;
};

TStackRef Calculated(const TMultiLayer& m) {
  if (m.RepetitionActive) return {m, m.Expanded, true};
  return {m, m, false};
}

TStackRef Plain(const TMultiLayer& m) { return {m, m, false}; }

TStackRef Source(const TMultiLayer& m, TLayerSource source) {
  return source == TLayerSource::Plain ? Plain(m) : Calculated(m);
}

bool Neutrons(const TExperimentalParameters& p) { return p.Particles == "neutrons"; }
bool SpinFlip(const std::string& mode) { return mode == "with spin-flip"; }
bool HighField(const std::string& mode) { return mode == "with SF high field"; }
// The spin-flip kernel has no roughness.
bool UsesSigma(const std::string& mode) { return !SpinFlip(mode); }

// A potential the kernels of the mode read, with its name for messages.
struct TPotential {
  const Vec* V;
  const char* name;
  bool magnetic;
};

std::vector<TPotential> Potentials(const TExperimentalParameters& p, const TLayerVectors& L) {
  if (p.Polarisation == "non polarised") return {{&L.PotentialRe, "potential", false}};
  return {{&L.PotentialUp, "spin-up potential", true},
          {&L.PotentialDown, "spin-down potential", true}};
}

// "table row 3 ("Ni")", with the repetition of a repeated layer and the
// table's name when it is not the first; j counts the layers of the
// calculated stack.
std::string LayerText(const TStackRef& stack, std::size_t j, const std::string& table) {
  const TMultiLayer& m = stack.m;
  TMultiLayer::TExpandedSource s{j, 0};
  if (stack.expanded) {
    if (j >= m.ExpandedSource.size())
      return "layer " + std::to_string(j + 1) + " of the calculated stack";
    s = m.ExpandedSource[j];
  }
  if (s.layer >= m.GridRow.size() || s.layer >= m.Description.size())
    return "layer " + std::to_string(j + 1) + " of the calculated stack";
  std::string text = table.empty() ? "table row " : table + " row ";
  text += std::to_string(m.GridRow[s.layer]) + " (\"" + m.Description[s.layer] + "\"";
  if (s.repetition > 0) text += ", repetition " + std::to_string(s.repetition);
  return text + ")";
}

// The table values a potential of layer j comes from, in the table's units.
std::string CellsOf(const TExperimentalParameters& p, const TLayerVectors& L, std::size_t j,
                    bool magnetic) {
  const double rho = L.Density.at(j);
  std::string text = "Density " + Num(rho * 1e-28);
  if (Neutrons(p)) {
    text += ", b " + Num(L.B.at(j) * 1e15) + ", bi " + Num(L.Bi.at(j) * 1e15);
    if (magnetic) {
      const double M = L.Magnetisation.at(j);
      text +=
          rho != 0.0 ? ", M " + Num(M / (rho * modelconst::kMu0MuB)) : ", mu0 M " + Num(M) + " T";
    }
  } else {
    text += ", f " + Num(L.F.at(j)) + ", fi " + Num(L.Fi.at(j));
  }
  return text;
}

bool Finite(double v) { return std::isfinite(v); }

// The vectors the mode reads must be as long as the thicknesses; otherwise
// the calculation itself reports the mismatch.
bool Complete(const TExperimentalParameters& p, const TLayerVectors& L) {
  const std::size_t n = L.Thickness.size();
  std::vector<const Vec*> used = {&L.PotentialIm};
  for (const TPotential& v : Potentials(p, L)) used.push_back(v.V);
  if (UsesSigma(p.Polarisation)) used.push_back(&L.Sigma);
  if (SpinFlip(p.Polarisation)) used.push_back(&L.Phi);
  if (HighField(p.Polarisation)) {
    used.insert(used.end(), {&L.TotalInduction, &L.TotalInductionTheta, &L.TotalInductionPhi});
  }
  for (const Vec* v : used) {
    if (v->size() < n) return false;
  }
  return L.Density.size() >= n && L.B.size() >= n && L.Bi.size() >= n && L.F.size() >= n &&
         L.Fi.size() >= n && L.Magnetisation.size() >= n;
}

// ---------------------------------------------------------------- zero wave vectors

// Whether the wave vector of some layer is exactly 0 at `q`: there the
// kernels divide by 0 and the point is NaN as the calculation has it.
class TZeroWaveVectors {
 public:
  TZeroWaveVectors(const TExperimentalParameters& p, const TLayerVectors& L, bool lossFree)
      : potentials_(Potentials(p, L)), W_(L.PotentialIm), lossFree_(lossFree) {}

  bool At(double q) const {
    if (q == 0.0) return true;
    const double h = q / 2.0;
    const double base = kC1 * (h * h);
    for (const TPotential& v : potentials_) {
      const Vec& V = *v.V;
      for (std::size_t j = 0; j < V.size(); ++j) {
        if (base - V[j] == 0.0 && (lossFree_ || W_[j] == 0.0)) return true;
      }
    }
    return false;
  }

 private:
  std::vector<TPotential> potentials_;
  const Vec& W_;
  bool lossFree_;
};

// Whether the folding of point i evaluates the kernel at a Qz where a wave
// vector is exactly 0: the point's own Qz, its shifted grids ("QzGaussian"),
// its angle and wavelength spread ("full") or the fast-grid points its
// interpolation reaches ("QzFast").
class TZeroPoints {
 public:
  TZeroPoints(const TDataReflectivity& c, const TZeroWaveVectors& zero, bool ownQzOnly)
      : c_(c), zero_(zero), ownQzOnly_(ownQzOnly) {
    if (ownQzOnly_) return;
    for (std::size_t f = 0; f < c.FastQz.size(); ++f) {
      if (zero.At(c.FastQz[f])) fastZeros_.push_back(f);
    }
  }

  bool At(std::size_t i) const {
    const TDataReflectivity& c = c_;
    if (i < c.Qz.size() && zero_.At(c.Qz[i])) return true;
    if (ownQzOnly_) return false;
    if (c.ConvolutionCalculation == "QzGaussian") {
      const std::size_t G = std::min<std::size_t>(c.QzWeights.size(), c.QzGrids.size());
      for (std::size_t g = 0; g < G; ++g) {
        if (i < c.QzGrids[g].size() && zero_.At(c.QzGrids[g][i])) return true;
      }
      return false;
    }
    if (c.ConvolutionCalculation == "full") {
      if (i >= c.Theta.size()) return false;
      const std::size_t nt = std::min(c.ThetaValues.size(), c.ThetaWeights.size());
      const std::size_t nl = std::min(c.LambdaValues.size(), c.LambdaWeights.size());
      for (std::size_t g = 0; g < nt; ++g) {
        const double theta = c.Theta[i] + c.ThetaValues[g];
        for (std::size_t h = 0; h < nl; ++h) {
          // As the folding forms it.
          const double inv = 1.0 / c.LambdaValues[h];
          if (zero_.At(12.5664 * std::sin(theta) * inv)) return true;
        }
      }
      return false;
    }
    if (fastZeros_.empty() || i >= c.Qz.size() || i >= c.DQz.size()) return false;
    // The interpolation reaches QzWidthMultiplier x DQz x sqrt(2 ln 2) on
    // either side, and one grid point beyond.
    const double reach = std::fabs(c.QzWidthMultiplier * c.DQz[i]) * std::sqrt(2.0 * std::log(2.0));
    const Vec& F = c.FastQz;
    const auto lo = std::lower_bound(F.begin(), F.end(), c.Qz[i] - reach);
    const auto hi = std::upper_bound(F.begin(), F.end(), c.Qz[i] + reach);
    const std::size_t a = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, lo - F.begin() - 1));
    const std::size_t b = static_cast<std::size_t>(hi - F.begin());
    for (std::size_t f : fastZeros_) {
      if (f >= a && f <= b) return true;
    }
    return false;
  }

 private:
  const TDataReflectivity& c_;
  const TZeroWaveVectors& zero_;
  bool ownQzOnly_;
  std::vector<std::size_t> fastZeros_;
};

// ---------------------------------------------------------------- naming the cause

enum class TCauseKind { None, WaveVector, Thickness, Roughness };

struct TCause {
  TCauseKind kind = TCauseKind::None;
  // The wave vector of the layer is named as the cause, through this factor
  // (None: its square alone is out of range).
  TCauseKind through = TCauseKind::None;
  double exponent = 0.0;  // the largest factor is exp(exponent)
  std::size_t layer = 0;
  const TPotential* potential = nullptr;
  double k = 0.0, kAbove = 0.0;    // |k| of the layer and of the layer above
  std::size_t roughnessLayer = 0;  // the interface of a factor through the roughness
};

double Exponent(double v) { return std::isfinite(v) ? std::fabs(v) : kInf; }

// The largest of the roughness exponents sigma^2/2 (a -+ b)^2 and of their
// difference 2 sigma^2 a b, the factor the kernels form for the second one
// (formed from a b directly, it keeps its digits where a and b differ by
// many orders of magnitude and the squares lose them).
double RoughnessExponent(double sigma, Cplx a, Cplx b) {
  const double c = sigma * sigma / 2.0;
  return std::max({Exponent(c * ((a - b) * (a - b)).real()),
                   Exponent(c * ((a + b) * (a + b)).real()),
                   Exponent(4.0 * c * (a.real() * b.real() - a.imag() * b.imag()))});
}

// The layer whose factor at Qz = q lies farthest out: its roughness factors
// exp(-sigma^2/2 (k -+ k_above)^2), or a wave vector whose square is out of
// range. A roughness factor that would be in range between two layers of
// vacuum is laid to the potential of the layer with the larger wave vector.
// The growth or decay exp(|Im k| d) over a layer's thickness is never the
// cause where one potential per layer is calculated: those kernels rescale as
// they go and hold any thickness. The spin-flip kernels cross a thick layer
// in its eigenmodes and hold any growth that is a number, so there a growth
// beyond the range of numbers (an infinite |Im k| d) is named when nothing
// else can be.
TCause FindCause(const TExperimentalParameters& p, const TLayerVectors& L,
                 const std::vector<TPotential>& potentials, double q, bool lossFree) {
  TCause best, thickness;
  const bool stepped = SpinFlip(p.Polarisation) || HighField(p.Polarisation);
  const std::size_t N = L.Thickness.size();
  const bool sigma = UsesSigma(p.Polarisation) && !lossFree;
  const double h = q / 2.0;
  const Cplx vacuum = -std::sqrt(kC2 * Cplx(kC1 * (h * h), 0.0));
  std::vector<Cplx> k(N);
  auto consider = [&](TCauseKind kind, TCauseKind through, double exponent, std::size_t j,
                      const TPotential& v) {
    if (!(exponent > best.exponent)) return;
    best.kind = kind;
    best.through = through;
    best.exponent = exponent;
    best.layer = j;
    best.potential = &v;
    best.k = std::abs(k[j]);
    best.kAbove = j + 1 < N ? std::abs(k[j + 1]) : 0.0;
  };
  for (const TPotential& v : potentials) {
    for (std::size_t j = 0; j < N; ++j) {
      const double W = lossFree ? 0.0 : L.PotentialIm[j];
      k[j] = -std::sqrt(kC2 * Cplx(kC1 * (h * h) - (*v.V)[j], 0.0 - W));
    }
    for (std::size_t j = 0; j < N; ++j) {
      const double a = std::abs(k[j]);
      if (!std::isfinite(a) || a > kLargestWaveVector) {
        consider(TCauseKind::WaveVector, TCauseKind::None, kInf, j, v);
        continue;
      }
      if (j + 1 >= N) continue;  // the ambient has no thickness and no roughness
      const double grown = Exponent(k[j].imag() * L.Thickness[j]);
      if (stepped && grown > thickness.exponent) {
        thickness.kind = TCauseKind::Thickness;
        thickness.exponent = grown;
        thickness.layer = j;
        thickness.potential = &v;
        thickness.k = a;
      }
      if (!sigma) continue;
      const double e = RoughnessExponent(L.Sigma[j], k[j], k[j + 1]);
      if (!(e > best.exponent)) continue;
      if (RoughnessExponent(L.Sigma[j], vacuum, vacuum) >= kHarmlessExponent) {
        // Out of range even between two layers of vacuum: the roughness.
        consider(TCauseKind::Roughness, TCauseKind::None, e, j, v);
      } else {
        // Otherwise the larger wave vector of the two layers, and so its
        // potential.
        const std::size_t big = std::abs(k[j + 1]) > std::abs(k[j]) ? j + 1 : j;
        consider(TCauseKind::WaveVector, TCauseKind::Roughness, e, big, v);
        best.roughnessLayer = j;
      }
    }
  }
  if (best.exponent < kSmallestCauseExponent && thickness.exponent == kInf) {
    best = thickness;
  }
  if (best.exponent < kSmallestCauseExponent) best.kind = TCauseKind::None;
  return best;
}

std::string PotentialText(const TExperimentalParameters& p, const TLayerVectors& L,
                          const TCause& cause, bool lossFree) {
  const std::size_t j = cause.layer;
  std::string text =
      std::string("its ") + cause.potential->name + " " + Num((*cause.potential->V)[j]) + " J";
  if (!lossFree && L.PotentialIm[j] != 0.0) {
    text += " and absorption potential " + Num(L.PotentialIm[j]) + " J";
  }
  return text + " (" + CellsOf(p, L, j, cause.potential->magnetic) + ")";
}

std::string CauseText(const TExperimentalParameters& p, const TStackRef& m, const TCause& cause,
                      bool lossFree, const std::string& table) {
  const TLayerVectors& L = m.L;
  const std::string layer = LayerText(m, cause.layer, table);
  const std::string factor = Num(cause.exponent);
  switch (cause.kind) {
    case TCauseKind::WaveVector: {
      std::string text = "at that point " + layer + " has the wave vector " + Num(cause.k) +
                         " m-1 from " + PotentialText(p, L, cause, lossFree);
      if (cause.through == TCauseKind::Roughness) {
        const std::size_t r = cause.roughnessLayer;
        text += ", which with " + (r == cause.layer ? std::string("its") : "the") +
                " roughness Sigma " + Num(L.Sigma[r] * 1e9) + " nm" +
                (r == cause.layer ? std::string() : " of " + LayerText(m, r, table)) +
                " gives a factor exp(+-" + factor + "), outside the range of numbers";
      } else {
        text += ", outside the range the calculation holds";
      }
      return text;
    }
    case TCauseKind::Thickness:
      return "at that point " + layer + " has the wave vector " + Num(cause.k) + " m-1 from " +
             PotentialText(p, L, cause, lossFree) + ", which over its thickness " +
             Num(L.Thickness[cause.layer] * 1e9) + " nm gives a factor exp(" + factor +
             "), outside the range of numbers";
    case TCauseKind::Roughness:
      return "at that point the roughness Sigma " + Num(L.Sigma[cause.layer] * 1e9) + " nm of " +
             layer + " with the wave vectors " + Num(cause.k) + " and " + Num(cause.kAbove) +
             " m-1 (" + PotentialText(p, L, cause, lossFree) + ") gives a factor exp(+-" + factor +
             "), outside the range of numbers";
    case TCauseKind::None:
      break;
  }
  return "the model gives no finite result there, and no layer value can be named as the cause";
}

std::string AbscissaText(const TDataReflectivity& c, std::size_t i) {
  if (i < c.Abscissa.size()) {
    return numtext::FloatToStr(c.Abscissa[i]) + (c.AbscissaUnits.empty() ? "" : " ") +
           c.AbscissaUnits;
  }
  return "Qz " + Num(c.Qz.at(i) * 1e-9) + " nm-1";
}

// Whether no angle of incidence reaches the Qz of point i at the wavelength:
// |Qz| > 4 pi / lambda (a measured scan in nm-1 taken at another wavelength,
// or a Qz scan set too far), where the point's angle is not a number. Its
// value means nothing whatever the folding makes of it: NaN where the
// resolution is taken from the angle, a number where the kernel is called at
// the Qz alone (one DQz point, no resolution). Time-of-flight points are
// never beyond: each has its own wavelength 4 pi sin(theta0) / Qz, which
// reaches it.
bool BeyondTheReach(const TExperimentalParameters& p, const TDataReflectivity& c, std::size_t i) {
  if (c.TimeOfFlight || i >= c.Qz.size() || !std::isfinite(c.Qz[i])) return false;
  const double reach = 4.0 * modelconst::kPi / p.CentralLambda;
  // The angle as the preparation formed it is the test at the very edge.
  return std::fabs(c.Qz[i]) > reach || (i < c.Theta.size() && std::isnan(c.Theta[i]));
}

// Why point i has no angle (BeyondTheReach), for the messages.
std::string BeyondTheWavelength(const TExperimentalParameters& p, const TDataReflectivity& c,
                                std::size_t i) {
  const double reach = 4.0 * modelconst::kPi / p.CentralLambda;
  return "at that point Qz " + Num(c.Qz[i] * 1e-9) +
         " nm-1 lies beyond 4π/λ = " + Num(reach * 1e-9) +
         " nm-1, which no angle of incidence reaches at the wavelength " +
         Num(p.CentralLambda * 1e9) + " nm";
}

// The refusal of the points of a result: `refused` of `count` points hold a
// value out of range, the first at `where`, where the kernels took `qz`.
[[noreturn]] void Refuse(const TExperimentalParameters& p, const TStackRef& stack,
                         std::size_t refused, std::size_t count, double qz,
                         const std::string& where, const std::string& what, bool lossFree,
                         const std::string& table) {
  const std::vector<TPotential> potentials = Potentials(p, stack.L);  // the cause points into it
  const TCause cause = FindCause(p, stack.L, potentials, qz, lossFree);
  throw EModelError("No finite " + what + " at " + std::to_string(refused) + " of " +
                    std::to_string(count) + " points (the first at " + where +
                    "): " + CauseText(p, stack, cause, lossFree, table) + ". Nothing was stored.");
}

void CheckPoints(const TExperimentalParameters& p, const TMultiLayer& m, const TDataReflectivity& c,
                 const std::vector<const Vec*>& values, const std::string& what, bool lossFree,
                 bool ownQzOnly, const std::string& table) {
  const std::size_t P = c.Qz.size();
  // Points beyond 4 pi / lambda are refused in every folding, finite or not.
  std::size_t beyond = 0, firstBeyond = P;
  for (std::size_t i = 0; i < P; ++i) {
    if (!BeyondTheReach(p, c, i)) continue;
    if (beyond++ == 0) firstBeyond = i;
  }
  if (beyond > 0) {
    // Not "No finite": with one DQz point or no resolution the folding gives
    // a number there, which still belongs to no angle.
    throw EModelError("No " + what + " at " + std::to_string(beyond) + " of " +
                      std::to_string(P) + " points (the first at " + AbscissaText(c, firstBeyond) +
                      "): " + BeyondTheWavelength(p, c, firstBeyond) + ". Nothing was stored.");
  }
  // The common case costs one pass over the values.
  bool allFinite = true;
  for (const Vec* v : values) {
    const std::size_t n = std::min(P, v->size());
    for (std::size_t i = 0; i < n && allFinite; ++i) allFinite = std::isfinite((*v)[i]);
    if (!allFinite) break;
  }
  if (allFinite) return;

  const TStackRef stack = Calculated(m);
  const TZeroWaveVectors zero(p, stack.L, lossFree);
  const TZeroPoints zeroPoints(c, zero, ownQzOnly);
  std::size_t refused = 0, first = P;
  for (std::size_t i = 0; i < P; ++i) {
    bool finite = true;
    for (const Vec* v : values) {
      if (i < v->size() && !std::isfinite((*v)[i])) finite = false;
    }
    if (finite || zeroPoints.At(i)) continue;
    if (refused++ == 0) first = i;
  }
  if (refused == 0) return;
  Refuse(p, stack, refused, P, c.Qz[first], AbscissaText(c, first), what, lossFree, table);
}

// The reflectivity channels a mode computes ("with SF high field": the
// reflectivities only, that kernel computes no transmissions).
std::vector<const Vec*> ModeChannels(const std::string& mode, const TDataReflectivity& curves) {
  if (mode == "non polarised") return {&curves.R, &curves.T};
  if (mode == "polarised") return {&curves.Rup, &curves.Rdo, &curves.Tup, &curves.Tdo};
  if (SpinFlip(mode)) {
    return {&curves.Ruu, &curves.Rdd, &curves.Rud, &curves.Rdu,
            &curves.Tuu, &curves.Tdd, &curves.Tud, &curves.Tdu};
  }
  return {&curves.Ruu, &curves.Rdd, &curves.Rud, &curves.Rdu};
}

bool AllFinite(const std::vector<Cplx>& v) {
  for (const Cplx& z : v) {
    if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) return false;
  }
  return true;
}

// The first n values of v; a shorter vector is left to the kernels, which
// report it themselves.
Vec Rows(const Vec& v, std::size_t n) {
  return Vec(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
}

}  // namespace

void RequireLayers(const TMultiLayer& model, const std::string& table) {
  if (model.LayerCount > 0) return;
  std::string text = kNoLayerText;
  if (!table.empty()) text.insert(text.size() - 1, " (" + table + ")");
  throw EModelError(text);
}

void RequireFiniteLayerValues(const TExperimentalParameters& p, const TMultiLayer& model,
                              const std::string& table, TLayerSource source) {
  RequireLayers(model, table);
  const TStackRef stack = Source(model, source);
  const TLayerVectors& L = stack.L;
  if (!Complete(p, L)) return;
  const std::size_t N = L.Thickness.size();
  const std::string& mode = p.Polarisation;
  auto refuse = [&](std::size_t j, const std::string& what) {
    throw EModelError("A layer value is outside the range of numbers: " +
                      LayerText(stack, j, table) + ": " + what + ". Nothing was calculated.");
  };
  for (std::size_t j = 0; j < N; ++j) {
    // The ambient (the last layer) has no roughness any kernel reads; its
    // thickness enters only the depths of the high-field kernel.
    const bool ambient = j + 1 == N;
    const double d = L.Thickness[j];
    if (!Finite(d) && (!ambient || HighField(mode))) {
      refuse(j, "the thickness " + Num(d * 1e9) + " nm is not finite");
    }
    if (UsesSigma(mode) && !ambient) {
      const double s = L.Sigma[j];
      if (!Finite(s * s / 2.0)) {
        refuse(j, "the roughness Sigma " + Num(s * 1e9) + " nm has a square outside the range");
      }
    }
    for (const TPotential& v : Potentials(p, L)) {
      const double V = (*v.V)[j];
      if (!Finite(kC2 * V)) {
        refuse(j, std::string("the ") + v.name + " " + Num(V) + " J (" +
                      CellsOf(p, L, j, v.magnetic) + ") is outside the range");
      }
    }
    const double W = L.PotentialIm[j];
    if (!Finite(kC2 * W)) {
      refuse(j, "the absorption potential " + Num(W) + " J (" + CellsOf(p, L, j, false) +
                    ") is outside the range");
    }
    if (SpinFlip(mode) && !Finite(L.Phi[j])) refuse(j, "the angle Phi is not finite");
    if (HighField(mode)) {
      if (!Finite(L.TotalInduction[j]) || !Finite(L.TotalInductionTheta[j]) ||
          !Finite(L.TotalInductionPhi[j])) {
        refuse(j, "the total induction " + Num(L.TotalInduction[j]) + " T is not finite");
      }
    }
  }
}

void CalculateFiniteReflectivity(const TExperimentalParameters& p, TMultiLayer& model,
                                 TDataReflectivity& curves, const std::string& table) {
  // The check reads the stack the calculation will use.
  if (model.RepetitionActive) model.ExpandRepetitions(p);
  RequireFiniteLayerValues(p, model, table);
  CalculateReflectivity(p, model, curves);
  RequireFiniteReflectivity(p, model, curves, table);
}

void RequireFiniteReflectivity(const TExperimentalParameters& p, const TMultiLayer& model,
                               const TDataReflectivity& curves, const std::string& table) {
  CheckPoints(p, model, curves, ModeChannels(p.Polarisation, curves), "reflectivity", false, false,
              table);
}

void RequireFinitePoints(const TExperimentalParameters& p, const TMultiLayer& model,
                         const TDataReflectivity& curves, const std::vector<const Vec*>& values,
                         const std::string& what, bool lossFree, const std::string& table) {
  CheckPoints(p, model, curves, values, what, lossFree, lossFree, table);
}

void RequireFiniteStart(const TExperimentalParameters& p, TMultiLayer& model,
                        const TDataReflectivity& prepared, const std::string& table) {
  TDataReflectivity trial = prepared;
  CalculateFiniteReflectivity(p, model, trial, table);
}

void RequireFiniteResults(const TExperimentalParameters& p, const TMultiLayer& model,
                          TLayerSource source, const TKernelPoints& points, const std::string& what,
                          const std::string& table) {
  std::size_t refused = 0, first = 0;
  for (std::size_t i = 0; i < points.Count; ++i) {
    if (points.Finite(i)) continue;
    if (refused++ == 0) first = i;
  }
  if (refused == 0) return;
  const TStackRef stack = Source(model, source);
  // A point whose kernel call met a wave vector of exactly 0 keeps its NaN.
  const TZeroWaveVectors zero(p, stack.L, false);
  refused = 0;
  for (std::size_t i = first; i < points.Count; ++i) {
    if (points.Finite(i)) continue;
    bool atZero = false;
    for (double q : points.QzOf(i)) atZero = atZero || zero.At(q);
    if (atZero) continue;
    if (refused++ == 0) first = i;
  }
  if (refused == 0) return;
  Refuse(p, stack, refused, points.Count, points.QzOf(first).at(0), points.Where(first), what,
         false, table);
}

void RequireFiniteAmplitudes(const TExperimentalParameters& p, const TMultiLayer& model,
                             std::size_t count,
                             const std::function<std::vector<double>(std::size_t)>& qzOf,
                             const std::function<std::string(std::size_t)>& where,
                             const std::string& what, bool substrateAtSurface) {
  RequireFiniteLayerValues(p, model, "", TLayerSource::Plain);
  const std::size_t n = model.LayerCount;
  const Vec& T = model.Thickness;
  if (T.size() < n || model.PotentialIm.size() < n) return;  // the command reports it
  Vec d = Rows(T, n);
  if (substrateAtSurface && !d.empty()) d[0] = 0.0;
  const Vec w = Rows(model.PotentialIm, n);
  const TZeroWaveVectors zero(p, model, false);
  // Whether the kernels give finite amplitudes at q; a wave vector of exactly
  // 0 keeps its NaN.
  std::function<bool(double)> finiteAt;
  std::vector<Cplx> a[10];
  Vec r[8];
  Vec up, down, phi, sigma, re;
  if (SpinFlip(p.Polarisation)) {
    if (model.PotentialUp.size() < n || model.PotentialDown.size() < n || model.Phi.size() < n)
      return;
    up = Rows(model.PotentialUp, n);
    down = Rows(model.PotentialDown, n);
    phi = Rows(model.Phi, n);
    finiteAt = [&](double q) {
      SpinFlipLayerAmplitudes(d, up, down, q, w, phi, a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                              a[7], a[8], a[9]);
      for (const std::vector<Cplx>& v : a) {
        if (!AllFinite(v)) return false;
      }
      // The reflectivities of the same rows at the same Qz, as the calculate
      // commands check them: a model they refuse is refused here too.
      ReflectivitySpinFlip({q}, d, up, down, w, phi, r[0], r[1], r[2], r[3], r[4], r[5], r[6],
                           r[7]);
      for (const Vec& v : r) {
        if (!std::isfinite(v.at(0))) return false;
      }
      return true;
    };
  } else {
    if (model.Sigma.size() < n) return;
    sigma = Rows(model.Sigma, n);
    std::vector<Vec> potentials;
    for (const TPotential& v : Potentials(p, model)) {
      if (v.V->size() < n) return;
      potentials.push_back(Rows(*v.V, n));
    }
    finiteAt = [&, potentials](double q) {
      for (const Vec& V : potentials) {
        LayerAmplitudes(d, V, w, q, sigma, a[0], a[1], a[2]);
        if (!AllFinite(a[0]) || !AllFinite(a[1]) || !AllFinite(a[2])) return false;
        ReflectivityNonPolarised({q}, d, V, w, sigma, r[0], r[1]);
        if (!std::isfinite(r[0].at(0)) || !std::isfinite(r[1].at(0))) return false;
      }
      return true;
    };
  }
  std::vector<char> finite(count, 1);
  for (std::size_t i = 0; i < count; ++i) {
    for (double q : qzOf(i)) {
      if (!zero.At(q) && !finiteAt(q)) {
        finite[i] = 0;
        break;
      }
    }
  }
  TKernelPoints points;
  points.Count = count;
  points.Finite = [&](std::size_t i) { return finite[i] != 0; };
  points.QzOf = [&](std::size_t i) {
    // The first Qz of the point whose amplitudes are out of range.
    const Vec qz = qzOf(i);
    for (double q : qz) {
      if (!zero.At(q) && !finiteAt(q)) return Vec{q};
    }
    return qz;
  };
  points.Where = where;
  RequireFiniteResults(p, model, TLayerSource::Plain, points, what);
}
