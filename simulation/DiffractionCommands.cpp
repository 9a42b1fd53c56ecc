// The diffraction commands: the maps over incident and exit angle (the pair
// sums of every pair of angles computed once, the resolution windows summed
// from them), their recombination, the curves over exit angle and the
// critical angles.
#include "simulation/DiffractionCommands.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <utility>
#include <vector>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "platform/NumberText.h"
#include "reflectivity/CalculReflec.h"
#include "reflectivity/CalculationHost.h"
#include "simulation/Analyses.h"
#include "simulation/CalculateCommands.h"
#include "simulation/FiniteResults.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumArithmetic.h"

namespace simcmd {

namespace {

using C = std::complex<double>;
using modelconst::kPi;

constexpr double kDegreesPerRadian = 57.29577951308232;

// The first n values of a layer vector.
std::vector<double> Layers(const std::vector<double>& v, std::size_t n, const char* name) {
  if (v.size() < n) {
    throw EModelError(std::string("The layer vector ") + name + " holds " +
                      std::to_string(v.size()) + " values for " + std::to_string(n) + " layers");
  }
  return std::vector<double>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
}

double LayerValue(const std::vector<double>& v, int k) {
  if (k < 0 || static_cast<std::size_t>(k) >= v.size()) throw EModelError(kNoSuchLayerText);
  return v[static_cast<std::size_t>(k)];
}

// Refuses a stack of fewer than two layers and an index outside it.
void CheckLayer(const TMultiLayer& m, int k) {
  const int N = static_cast<int>(m.LayerCount);
  if (N < 2 || k < 0 || k >= N) throw EModelError(kNoSuchLayerText);
}

// The waves of one potential at +Qz.
struct TStackVectors {
  std::vector<double> d, vRe, vUp, vDown, w, sigma;
};

TStackVectors StackVectors(const TMultiLayer& m) {
  const std::size_t n = m.LayerCount;
  TStackVectors s;
  s.d = Layers(m.Thickness, n, "Thickness");
  s.vRe = Layers(m.PotentialRe, n, "PotentialRe");
  s.vUp = Layers(m.PotentialUp, n, "PotentialUp");
  s.vDown = Layers(m.PotentialDown, n, "PotentialDown");
  s.w = Layers(m.PotentialIm, n, "PotentialIm");
  s.sigma = Layers(m.Sigma, n, "Sigma");
  return s;
}

TLayerWaves Waves(const TStackVectors& s, const std::vector<double>& v, double Qz) {
  return LayerWavesAt(s.d, v, s.w, Qz, s.sigma);
}

double QzOf(double theta, double lambda) { return 4.0 * kPi * std::sin(theta) / lambda; }

bool Finite(std::complex<double> z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

// The experiment's settings with the mode whose potentials a command reads,
// for the checks of the layer values and of the kernels' results.
TExperimentalParameters KernelMode(const TExperimentalParameters& p, const char* mode) {
  TExperimentalParameters k = p;
  k.Polarisation = mode;
  return k;
}

std::string AngleText(const char* axis, double radians) {
  return std::string(axis) + " " + numtext::FloatToStr(radians * kDegreesPerRadian) + " deg";
}

// Spectra built outside the store and put there together at the end, so a
// failure leaves the store as it was.
void StoreAll(spectlist& store, std::vector<spectre>& spectra) {
  int missing = 0;
  for (const spectre& s : spectra)
    if (FindSpectrumByName(store, s.Name) < 0) ++missing;
  if (spectlist::kSlots - store.Count() < missing)
    throw EModelError("The spectrum store is full: the results cannot be stored");
  for (spectre& s : spectra) {
    const std::string name = s.Name;
    const int slot = AllocateSpectrum(store, name, 0, 0, 0);
    if (slot < 1) throw EModelError("The spectrum store is full: \"" + name + "\" not stored");
    *store.Slot(slot) = std::move(s);
  }
}

spectre NewSpectrum(const std::string& name, int nx, int ny) {
  spectre s;
  s.Name = name;
  s.Allocate(nx, ny, 1);
  ResetSpectrumPoints(s);
  return s;
}

// Holds the window's commands while a map pumps events.
class TLongCommand {
 public:
  explicit TLongCommand(ISimulationWindow& w) : w_(w) { w_.SetFitRunning(true); }
  ~TLongCommand() { w_.SetFitRunning(false); }
  TLongCommand(const TLongCommand&) = delete;
  TLongCommand& operator=(const TLongCommand&) = delete;

 private:
  ISimulationWindow& w_;
};

// ---------------------------------------------------------------- resolution

// One axis of the resolution average: g = 2 Re k of the ambient up wave, the
// spread s of every angle and its half-width in points; an inactive angle
// averages nothing along the axis.
struct TAxisResolution {
  std::vector<double> g, s;
  std::vector<int> half;
  std::vector<bool> active;
};

TAxisResolution AxisResolution(const std::vector<TLayerWaves>& up, const TGIDAxis& axis,
                               const TGIDMapInput& in) {
  const int n = axis.Count;
  const std::size_t top = in.Model.LayerCount - 1;
  TAxisResolution r;
  r.g.resize(n);
  r.s.resize(n);
  r.half.assign(n, 0);
  r.active.assign(n, false);
  for (int k = 0; k < n; ++k) r.g[k] = 2.0 * up[k].K[top].real();
  for (int k = 0; k < n; ++k) {
    const double theta = axis.Angle(k);
    const double Qz = QzOf(theta, in.Lambda);
    const double dt = in.DeltaTheta / theta;
    const double dl = in.DeltaLambda / in.Lambda;
    r.s[k] = Qz * std::sqrt(dt * dt + dl * dl) / 2.0;
    if (n < 2) continue;
    const double d = k < n - 1 ? std::fabs(r.g[k + 1] - r.g[k]) : std::fabs(r.g[k] - r.g[k - 1]);
    if (!(d > 0.0) || !std::isfinite(d) || !(r.s[k] > 0.0) || !std::isfinite(r.s[k])) continue;
    r.active[k] = true;
    // Clamped to the axis before it becomes an integer.
    double w = r.s[k] / d * in.QzWidthMultiplier;
    if (!(w > 0.0)) w = 0.0;
    if (w > n - 1) w = n - 1;
    r.half[k] = static_cast<int>(std::nearbyint(w));
  }
  return r;
}

// The Gaussian weight of angle k in the window around angle c of an axis.
double AxisWeight(const TAxisResolution& r, int k, int c) {
  if (!r.active[c]) return 1.0;
  const double dg = r.g[k] - r.g[c];
  const double s = r.s[c];
  return std::exp(-(dg * dg) / (2.0 * s * s)) / (std::sqrt(2.0 * kPi) * s);
}

// ---------------------------------------------------------------- pair sums

// What the pair sums need of one wave at one angle, computed once: per film j
// the phase K_j d_j, K_j a, and the reflected amplitude of the diffracting
// layer times exp(i K_j d_j); the incident-direction amplitude of the layer.
// The amplitudes keep their scales (thick layers).
struct TAngleTerms {
  std::vector<C> Phase, Lattice;
  std::vector<TGIDFactor> RPhase;
  TGIDFactor T;
};

TAngleTerms AngleTerms(const TLayerWaves& w, const TGIDMapInput& in) {
  const int N = static_cast<int>(in.Model.LayerCount);
  TAngleTerms t;
  t.Phase.resize(N);
  t.Lattice.resize(N);
  t.RPhase.resize(N);
  const TScaledAmplitude Y = GIDReflectedAmplitude(w, in.L);
  for (int j = 1; j <= N - 2; ++j) {
    t.Phase[j] = w.K[j] * in.Model.Thickness[j];
    t.Lattice[j] = w.K[j] * in.a;
    t.RPhase[j] = GIDFactor(GIDTimesPhase(Y, t.Phase[j]));
  }
  t.T = GIDFactor(GIDIncidentAmplitude(w, in.L));
  return t;
}

// The intensity of one channel at one pair of angles, summed in the order and
// with the operations of GIDLayerPairSums.
double PairSum(const TAngleTerms& win, const TAngleTerms& wout, const std::vector<double>& d,
               double a, int N, int terms) {
  double I = 0.0;
  if (terms < kGIDTermsTT || terms > kGIDTermsAll) return I;
  for (int j = N - 2; j >= 1; --j) {
    for (int l = N - 2; l >= 1; --l) {
      I += GIDPairIntensity(terms, win.T, win.RPhase[j], wout.T, wout.RPhase[l], win.Phase[j],
                            wout.Phase[l], win.Lattice[j], wout.Lattice[l], d[l], a);
    }
  }
  return I;
}

// ---------------------------------------------------------------- checks

// The names of the maps "CalcGID" stores: the four intensities, then what the
// recombination makes of them.
const char* const kIntensityMapNames[4] = {"StUPUP", "StDODO", "StDOUP", "StUPDO"};
const char* const kRecombinedMapNames[9] = {"SUPUP", "SUPDO", "SUP",  "SDODO", "SDOUP",
                                            "SDO",   "SqUP",  "SqDO", "Sq"};

// "table row 3 ("Ni")" for layer k of the model's own rows.
std::string RowText(const TMultiLayer& m, int k) {
  const std::size_t j = static_cast<std::size_t>(k);
  if (j >= m.GridRow.size() || j >= m.Description.size()) return "layer " + std::to_string(k + 1);
  return "table row " + std::to_string(m.GridRow[j]) + " (\"" + m.Description[j] + "\")";
}

std::string AnglePairText(const TGIDAxis& in, int i, const TGIDAxis& out, int f) {
  return AngleText("Theta in", in.Angle(i)) + ", " + AngleText("Theta out", out.Angle(f));
}

// The values of a map that are not finite: how many, and the first one's
// incident and exit index.
struct TNonFinite {
  std::size_t count = 0;
  int i = -1, f = -1;
};

TNonFinite NonFinite(const spectre& s, int rows) {
  TNonFinite r;
  for (int i = 0; i < std::min(rows, s.Nx); ++i) {
    for (int f = 0; f < s.Ny; ++f) {
      if (std::isfinite(s.Points(i, f, 0).Value)) continue;
      if (r.count++ == 0) {
        r.i = i;
        r.f = f;
      }
    }
  }
  return r;
}

[[noreturn]] void RefuseMap(const std::string& name, const TNonFinite& bad, std::size_t points,
                            const std::string& where, const std::string& cause) {
  throw EModelError("No finite diffraction intensity at " + std::to_string(bad.count) + " of " +
                    std::to_string(points) + " points of \"" + name + "\" (the first at " + where +
                    "): " + cause + ". Nothing was stored.");
}

// Why the pair sums of the incident angle ii and the exit angle ff are not
// finite: the lattice sum of a pair of films whose wave vectors cancel in
// its denominator while its phase does not vanish (films of equal potential
// and different thickness, at equal angles), whose value is infinite; a
// lattice parameter of 0; otherwise no value can be named.
std::string PairSumCause(const TGIDMapInput& in, int ii, int ff) {
  const TLayerWaves* incident[4] = {&in.InUp[ii], &in.InDown[ii], &in.InUp[ii], &in.InDown[ii]};
  const TLayerWaves* exit[4] = {&in.OutUp[ff], &in.OutDown[ff], &in.OutDown[ff], &in.OutUp[ff]};
  const int N = static_cast<int>(in.Model.LayerCount);
  const std::vector<double>& d = in.Model.Thickness;
  const std::string angles = "at " + AnglePairText(in.In, ii, in.Out, ff);
  if (in.a == 0.0) return angles + " the lattice parameter 0 nm gives lattice sums of 0 / 0";
  for (int c = 0; c < 4; ++c) {
    for (int j = N - 2; j >= 1; --j) {
      for (int l = N - 2; l >= 1; --l) {
        const C kin = incident[c]->K[j], kout = exit[c]->K[l];
        for (const double sign : {1.0, -1.0}) {
          if (sign < 0.0 && in.Terms == kGIDTermsTT) continue;
          const C den = (kout + sign * kin) * in.a;
          const C phase = kout * d[l] + sign * (kin * d[j]);
          if (den != 0.0 || phase == 0.0) continue;
          return angles + " the lattice sum of " + RowText(in.Model, j) + " and " +
                 RowText(in.Model, l) + " divides by 0: their wave vectors " +
                 numtext::General(std::abs(kin), 4) + " m-1 " +
                 (sign > 0.0 ? "add up to 0" : "are equal") + ", but their thicknesses " +
                 numtext::General(d[j] * 1e9, 4) + " and " + numtext::General(d[l] * 1e9, 4) +
                 " nm differ, so its value is infinite";
        }
      }
    }
  }
  // A term of one pair beyond the range of numbers (thick films: the number
  // of planes d / a alone can be), or their sum.
  for (int c = 0; c < 4; ++c) {
    const TLayerWaves& win = *incident[c];
    const TLayerWaves& wout = *exit[c];
    const TGIDFactor Tin = GIDFactor(GIDIncidentAmplitude(win, in.L));
    const TGIDFactor Tout = GIDFactor(GIDIncidentAmplitude(wout, in.L));
    for (int j = N - 2; j >= 1; --j) {
      for (int l = N - 2; l >= 1; --l) {
        const C P = win.K[j] * d[j], Q = wout.K[l] * d[l];
        const double term = GIDPairIntensity(
            in.Terms, Tin, GIDFactor(GIDTimesPhase(GIDReflectedAmplitude(win, in.L), P)), Tout,
            GIDFactor(GIDTimesPhase(GIDReflectedAmplitude(wout, in.L), Q)), P, Q, win.K[j] * in.a,
            wout.K[l] * in.a, d[l], in.a);
        if (std::isfinite(term)) continue;
        return angles + " the term of " + RowText(in.Model, j) + " and " + RowText(in.Model, l) +
               " (thicknesses " + numtext::General(d[j] * 1e9, 4) + " and " +
               numtext::General(d[l] * 1e9, 4) + " nm, lattice parameter " +
               numtext::General(in.a * 1e9, 4) + " nm) leaves the range of numbers";
      }
    }
  }
  return angles + " the sum of the finite terms of the pairs of films leaves the range of numbers";
}

// The first incident and exit angle within the resolution window of the map
// point (i, f) whose pair sums are not finite (the point itself without
// resolution), or (-1, -1).
std::pair<int, int> NonFinitePairSums(const TGIDMapInput& in, int i, int f) {
  int wIn = 0, wOut = 0;
  if (in.Resolution) {
    wIn = AxisResolution(in.InUp, in.In, in).half[i];
    wOut = AxisResolution(in.OutUp, in.Out, in).half[f];
  }
  const TExperimentalParameters unused;
  for (int ii = std::max(0, i - wIn); ii <= std::min(in.In.Count - 1, i + wIn); ++ii) {
    for (int ff = std::max(0, f - wOut); ff <= std::min(in.Out.Count - 1, f + wOut); ++ff) {
      double I[4];
      GIDLayerPairSums(in.L, in.Terms, in.a, in.InUp[ii], in.InDown[ii], in.OutUp[ff],
                       in.OutDown[ff], in.Model, unused, I[0], I[1], I[2], I[3]);
      for (double v : I)
        if (!std::isfinite(v)) return {ii, ff};
    }
  }
  return {-1, -1};
}

// Every intensity of the four maps must be finite.
void RequireFiniteIntensityMaps(const TGIDMapInput& in, const std::vector<spectre>& maps,
                                int rows) {
  for (const spectre& s : maps) {
    const TNonFinite bad = NonFinite(s, rows);
    if (bad.count == 0) continue;
    const auto [ii, ff] = NonFinitePairSums(in, bad.i, bad.f);
    RefuseMap(s.Name, bad, static_cast<std::size_t>(s.Nx) * s.Ny,
              AnglePairText(in.In, bad.i, in.Out, bad.f),
              ii < 0 ? "the resolution average of finite intensities leaves the range of numbers"
                     : PairSumCause(in, ii, ff));
  }
}

// Below this many complex pair terms a batch of rows runs on one thread.
constexpr long long kParallelPairTerms = 4096;
// The pair sums are computed in batches of rows of about this many terms
// (a fraction of a second on one core): large enough that the threads meet
// rarely, small enough that events are handled often on large maps.
constexpr long long kBatchPairTerms = 1LL << 21;

}  // namespace

// ---------------------------------------------------------------- the maps

TGIDAxis MakeGIDAxis(double minDeg, double stepDeg, double maxDeg, const std::string& group) {
  if (stepDeg == 0.0) throw EModelError("\"" + group + "\": the step is 0.");
  TGIDAxis axis;
  axis.Min = minDeg * kPi / 180.0;
  axis.Step = stepDeg * kPi / 180.0;
  const double max = maxDeg * kPi / 180.0;
  const long double q =
      (static_cast<long double>(max) - static_cast<long double>(axis.Min)) / axis.Step;
  if (!std::isfinite(q) || std::nearbyintl(q) + 1.0L < 1.0L) {
    throw EModelError("\"" + group + "\" gives no angle: from " + numtext::Shortest(minDeg) +
                      " to " + numtext::Shortest(maxDeg) + " by " + numtext::Shortest(stepDeg) +
                      " degrees.");
  }
  const long double n = std::nearbyintl(q) + 1.0L;
  if (n > kMaxGIDAngles) {
    throw EModelError("\"" + group + "\" gives " + numtext::Shortest(static_cast<double>(n)) +
                      " angles; at most " + std::to_string(kMaxGIDAngles) + " are allowed.");
  }
  axis.Count = static_cast<int>(n);
  return axis;
}

TGIDMapInput PrepareGIDMaps(const TGIDControls& c, const TMultiLayer& model,
                            const TExperimentalParameters& p) {
  TGIDMapInput in;
  CheckLayer(model, c.LayerIdxBox - 1);
  in.L = c.LayerIdxBox - 1;
  in.In = MakeGIDAxis(c.ThetainGIDmin, c.thetaInGIDStep, c.ThetaInGIDMax, "Theta in");
  in.Out = MakeGIDAxis(c.ThetafMin, c.ThetafStep, c.ThetafMax, "Theta out");
  in.Model.CopyFrom(model);
  in.Terms = c.GIDTermsGroup;
  in.a = c.LatticeParameterBox * 1e-9;
  in.Lambda = p.CentralLambda;
  in.Resolution = c.ResolutionGID;
  in.DeltaTheta = p.DeltaTheta;
  in.DeltaLambda = p.DeltaLambda;
  in.QzWidthMultiplier = p.QzWidthMultiplier;
  const TStackVectors s = StackVectors(model);
  for (int i = 0; i < in.In.Count; ++i) {
    const double Qin = QzOf(in.In.Angle(i), in.Lambda);
    in.InUp.push_back(Waves(s, s.vUp, Qin));
    in.InDown.push_back(Waves(s, s.vDown, Qin));
  }
  for (int f = 0; f < in.Out.Count; ++f) {
    const double Qout = QzOf(in.Out.Angle(f), in.Lambda);
    in.OutUp.push_back(Waves(s, s.vUp, Qout));
    in.OutDown.push_back(Waves(s, s.vDown, Qout));
  }
  return in;
}

TGIDMaps ComputeGIDMaps(const TGIDMapInput& in, TCalculationHost* host,
                        const std::function<void(int)>& row) {
  const int nIn = in.In.Count, nOut = in.Out.Count;
  const int N = static_cast<int>(in.Model.LayerCount);
  TGIDMaps maps;
  maps.nIn = nIn;
  maps.nOut = nOut;
  const std::size_t size = static_cast<std::size_t>(nIn) * nOut;
  for (auto* m : {&maps.UpUp, &maps.DownDown, &maps.UpDown, &maps.DownUp}) m->assign(size, 0.0);
  if (size == 0) return maps;

  // Channel order: (up, up), (down, down), (up, down), (down, up), incident
  // state first.
  std::vector<TAngleTerms> inUp, inDown, outUp, outDown;
  for (int i = 0; i < nIn; ++i) {
    inUp.push_back(AngleTerms(in.InUp[i], in));
    inDown.push_back(AngleTerms(in.InDown[i], in));
  }
  for (int f = 0; f < nOut; ++f) {
    outUp.push_back(AngleTerms(in.OutUp[f], in));
    outDown.push_back(AngleTerms(in.OutDown[f], in));
  }
  const std::vector<TAngleTerms>* incident[4] = {&inUp, &inDown, &inUp, &inDown};
  const std::vector<TAngleTerms>* exit[4] = {&outUp, &outDown, &outDown, &outUp};

  // The pair sums of every pair of angles, rows computed when first needed.
  std::vector<double> pairs[4];
  for (auto& p : pairs) p.assign(size, 0.0);
  int rowsComputed = 0;
  const long long films = std::max(N - 2, 0);
  const long long rowTerms = std::max(1LL, static_cast<long long>(nOut) * films * films * 4);
  const int batchRows =
      static_cast<int>(std::clamp(kBatchPairTerms / rowTerms, 1LL, static_cast<long long>(nIn)));
  auto computeRows = [&](int need) {
    if (need <= rowsComputed) return;
    const int to = std::min(nIn, std::max(need, rowsComputed + batchRows));
    const int from = rowsComputed;
    const long long points = static_cast<long long>(to - from) * nOut;
    const bool parallel = points * films * films * 4 >= kParallelPairTerms;
#pragma omp parallel for schedule(dynamic, 4) if (parallel)
    for (long long k = 0; k < points; ++k) {
      const int ii = from + static_cast<int>(k / nOut);
      const int ff = static_cast<int>(k % nOut);
      const std::size_t at = static_cast<std::size_t>(ii) * nOut + ff;
      for (int c = 0; c < 4; ++c)
        pairs[c][at] =
            PairSum((*incident[c])[ii], (*exit[c])[ff], in.Model.Thickness, in.a, N, in.Terms);
    }
    rowsComputed = to;
  };

  TAxisResolution rin, rout;
  if (in.Resolution) {
    rin = AxisResolution(in.InUp, in.In, in);
    rout = AxisResolution(in.OutUp, in.Out, in);
  }
  std::vector<double>* result[4] = {&maps.UpUp, &maps.DownDown, &maps.UpDown, &maps.DownUp};
  std::vector<double> fin(nIn), fout;
  for (int i = 0; i < nIn; ++i) {
    if (row) row(i);
    const int wIn = in.Resolution ? rin.half[i] : 0;
    computeRows(std::min(nIn - 1, i + wIn) + 1);
    if (in.Resolution) {
      for (int ii = std::max(0, i - wIn); ii <= std::min(nIn - 1, i + wIn); ++ii)
        fin[ii] = AxisWeight(rin, ii, i);
    }
    for (int f = 0; f < nOut; ++f) {
      const std::size_t at = static_cast<std::size_t>(i) * nOut + f;
      const int wOut = in.Resolution ? rout.half[f] : 0;
      if (wIn == 0 && wOut == 0) {
        for (int c = 0; c < 4; ++c) (*result[c])[at] = pairs[c][at];
        continue;
      }
      const int f0 = std::max(0, f - wOut), f1 = std::min(nOut - 1, f + wOut);
      fout.resize(nOut);
      for (int ff = f0; ff <= f1; ++ff) fout[ff] = AxisWeight(rout, ff, f);
      double sum[4] = {0.0, 0.0, 0.0, 0.0};
      double weights = 0.0;
      for (int ii = std::max(0, i - wIn); ii <= std::min(nIn - 1, i + wIn); ++ii) {
        for (int ff = f0; ff <= f1; ++ff) {
          const double w = fin[ii] * fout[ff];
          const std::size_t k = static_cast<std::size_t>(ii) * nOut + ff;
          for (int c = 0; c < 4; ++c) sum[c] += w * pairs[c][k];
          weights += w;
        }
      }
      for (int c = 0; c < 4; ++c) (*result[c])[at] = sum[c] / weights;
    }
    maps.RowsDone = i + 1;
    if (host != nullptr) {
      host->ProcessPendingEvents();
      if (host->FitStopRequested) break;
    }
  }
  return maps;
}

TGIDMaps GIDMapsTranscription(const TGIDMapInput& in) {
  const int nIn = in.In.Count, nOut = in.Out.Count;
  TGIDMaps maps;
  maps.nIn = nIn;
  maps.nOut = nOut;
  const std::size_t size = static_cast<std::size_t>(nIn) * nOut;
  for (auto* m : {&maps.UpUp, &maps.DownDown, &maps.UpDown, &maps.DownUp}) m->assign(size, 0.0);
  const TExperimentalParameters unused;
  auto sums = [&](int i, int f, double I[4]) {
    // I++, I--, I-+, I+- as GIDLayerPairSums gives them.
    double pp = 0, mm = 0, mp = 0, pm = 0;
    GIDLayerPairSums(in.L, in.Terms, in.a, in.InUp[i], in.InDown[i], in.OutUp[f], in.OutDown[f],
                     in.Model, unused, pp, mm, mp, pm);
    I[0] = pp;
    I[1] = mm;
    I[2] = pm;
    I[3] = mp;
  };
  TAxisResolution rin, rout;
  if (in.Resolution) {
    rin = AxisResolution(in.InUp, in.In, in);
    rout = AxisResolution(in.OutUp, in.Out, in);
  }
  std::vector<double>* result[4] = {&maps.UpUp, &maps.DownDown, &maps.UpDown, &maps.DownUp};
  for (int i = 0; i < nIn; ++i) {
    for (int f = 0; f < nOut; ++f) {
      const std::size_t at = static_cast<std::size_t>(i) * nOut + f;
      const int wIn = in.Resolution ? rin.half[i] : 0;
      const int wOut = in.Resolution ? rout.half[f] : 0;
      double I[4];
      if (wIn == 0 && wOut == 0) {
        sums(i, f, I);
        for (int c = 0; c < 4; ++c) (*result[c])[at] = I[c];
        continue;
      }
      double sum[4] = {0.0, 0.0, 0.0, 0.0};
      double weights = 0.0;
      for (int ii = std::max(0, i - wIn); ii <= std::min(nIn - 1, i + wIn); ++ii) {
        for (int ff = std::max(0, f - wOut); ff <= std::min(nOut - 1, f + wOut); ++ff) {
          sums(ii, ff, I);
          const double w = AxisWeight(rin, ii, i) * AxisWeight(rout, ff, f);
          for (int c = 0; c < 4; ++c) sum[c] += w * I[c];
          weights += w;
        }
      }
      for (int c = 0; c < 4; ++c) (*result[c])[at] = sum[c] / weights;
    }
    maps.RowsDone = i + 1;
  }
  return maps;
}

namespace {

// The four intensity maps of "CalcGID", computed and checked, not stored.
std::vector<spectre> IntensityMaps(ISimulationWindow& w, TSimulationObjects& o,
                                   const TGIDControls& c, IDiffractionTab& tab) {
  const double lambda = o.Parameters.CentralLambda;
  w.FitStopRequested = false;
  w.UpdateVarExperimentalParameters(o.Parameters);
  w.ReadMultiLayerGrid(o.MultiLayer, o.Parameters);
  const TExperimentalParameters mode = KernelMode(o.Parameters, "polarised");
  RequireFiniteLayerValues(mode, o.MultiLayer, "", TLayerSource::Plain);
  RequireCalculableModel(mode, o.MultiLayer, o.CalculatedCurves);
  TGIDMapInput in = PrepareGIDMaps(c, o.MultiLayer, o.Parameters);
  if (in.Lambda != lambda) {
    // The wavelength of the moment the routine started.
    TExperimentalParameters p = o.Parameters;
    p.CentralLambda = lambda;
    in = PrepareGIDMaps(c, o.MultiLayer, p);
  }
  {
    // The waves of both spin states at every incident and exit angle, and the
    // stack's reflectivities there, as the calculate commands check them.
    const std::size_t nIn = static_cast<std::size_t>(in.In.Count);
    auto angle = [&](std::size_t i) {
      return i < nIn ? in.In.Angle(static_cast<int>(i)) : in.Out.Angle(static_cast<int>(i - nIn));
    };
    RequireFiniteAmplitudes(
        mode, o.MultiLayer, nIn + static_cast<std::size_t>(in.Out.Count),
        [&](std::size_t i) { return std::vector<double>{QzOf(angle(i), in.Lambda)}; },
        [&](std::size_t i) { return AngleText(i < nIn ? "Theta in" : "Theta out", angle(i)); },
        "wave amplitude");
  }
  tab.SetProgress(0, in.In.Count);
  TGIDMaps maps;
  {
    TLongCommand hold(w);
    maps = ComputeGIDMaps(in, &w, [&](int i) { tab.SetProgress(i + 1, in.In.Count); });
  }
  const std::vector<double>* values[4] = {&maps.UpUp, &maps.DownDown, &maps.UpDown, &maps.DownUp};
  std::vector<spectre> spectra;
  for (int q = 0; q < 4; ++q) {
    spectre s = NewSpectrum(kIntensityMapNames[q], maps.nIn, maps.nOut);
    s.TypeX = "deg";
    s.TypeY = "deg";
    for (int i = 0; i < maps.RowsDone; ++i) {
      for (int f = 0; f < maps.nOut; ++f) {
        TSpectrumPoint& pt = s.Points(i, f, 0);
        pt.X = in.In.Angle(i) * kDegreesPerRadian;
        pt.Y = in.Out.Angle(f) * kDegreesPerRadian;
        pt.Value = (*values[q])[static_cast<std::size_t>(i) * maps.nOut + f];
      }
    }
    spectra.push_back(std::move(s));
  }
  RequireFiniteIntensityMaps(in, spectra, maps.RowsDone);
  return spectra;
}

// The recombination of the four maps in `st` into the nine others.
void RecombineInto(spectlist& st, const TGIDControls& c, const TMultiLayer& model) {
  const int L = c.LayerIdxBox - 1;
  CheckLayer(model, L);
  const double p = (LayerValue(model.PotentialUp, L) - LayerValue(model.PotentialRe, L)) /
                   (LayerValue(model.Density, L) * kGIDMagneticConstant);
  const double b = LayerValue(model.B, L);
  const double cs = std::cos(c.angleBQ * kPi / 180.0);
  const double cc = cs * cs;
  const double s = 1.0 - cc;
  const double F = c.FormFactorBox;
  const double u = F * p * s;
  const double v = F * p * cc;
  const double P = c.polarisationBox;
  MultiplySpectrumByScalar(st, "StUPUP", "SUPUP", (b - v) * (b - v));
  MultiplySpectrumByScalar(st, "StUPDO", "SUPDO", u * v);
  AddSpectra(st, "SUPUP", "SUPDO", "SUP");
  MultiplySpectrumByScalar(st, "StDODO", "SDODO", (b + v) * (b + v));
  MultiplySpectrumByScalar(st, "StDOUP", "SDOUP", u * v);
  AddSpectra(st, "SDODO", "SDOUP", "SDO");
  MultiplySpectrumByScalar(st, "SUP", "SqUP", 1.0 + P);
  MultiplySpectrumByScalar(st, "SDO", "SqDO", 1.0 - P);
  AddSpectra(st, "SqUP", "SqDO", "Sq");
}

// The recombined maps must be finite where the four maps are.
void RequireFiniteRecombination(const spectlist& st, const TGIDControls& c,
                                const TMultiLayer& model) {
  for (const char* name : kRecombinedMapNames) {
    const spectre* s = GetSpectrum(st, name);
    if (s == nullptr) continue;
    const TNonFinite bad = NonFinite(*s, s->Nx);
    if (bad.count == 0) continue;
    const TSpectrumPoint& pt = s->Points(bad.i, bad.f, 0);
    const std::string where = "Theta in " + numtext::FloatToStr(pt.X) + " deg, Theta out " +
                              numtext::FloatToStr(pt.Y) + " deg";
    std::string cause;
    for (const char* source : kIntensityMapNames) {
      const spectre* m = GetSpectrum(st, source);
      if (m != nullptr && bad.i < m->Nx && bad.f < m->Ny &&
          !std::isfinite(m->Points(bad.i, bad.f, 0).Value)) {
        cause = std::string("the map \"") + source + "\" it is made from is not finite there";
        break;
      }
    }
    if (cause.empty()) {
      const int L = c.LayerIdxBox - 1;
      cause = "the recombination of finite intensities with the b " +
              numtext::General(LayerValue(model.B, L) * 1e15, 4) + " fm of " + RowText(model, L) +
              ", Form factor " + numtext::General(c.FormFactorBox, 4) + ", Angle (B,Q) " +
              numtext::General(c.angleBQ, 4) + " deg and Polarisation " +
              numtext::General(c.polarisationBox, 4) + " leaves the range of numbers";
    }
    RefuseMap(name, bad, static_cast<std::size_t>(s->Nx) * s->Ny, where, cause);
  }
}

// The maps of `names` taken out of `st`, for StoreAll.
std::vector<spectre> Take(spectlist& st, const std::vector<const char*>& names) {
  std::vector<spectre> taken;
  for (const char* name : names) {
    spectre* s = GetSpectrum(st, name);
    if (s != nullptr) taken.push_back(std::move(*s));
  }
  return taken;
}

}  // namespace

void GenerateGIDSpectres(ISimulationWindow& w, TSimulationObjects& o, const TGIDControls& c,
                         IDiffractionTab& tab) {
  std::vector<spectre> maps = IntensityMaps(w, o, c, tab);
  StoreAll(Spectres2D, maps);
}

void RecombineGIDMaps(const TGIDControls& c, const TMultiLayer& model) {
  // Recombined aside from copies: a refusal keeps the stored maps.
  spectlist st;
  for (const char* name : kIntensityMapNames)
    if (const spectre* s = GetSpectrum(Spectres2D, name)) StoreSpectrumCopy(st, *s);
  for (const char* name : kRecombinedMapNames)
    if (const spectre* s = GetSpectrum(Spectres2D, name)) StoreSpectrumCopy(st, *s);
  RecombineInto(st, c, model);
  RequireFiniteRecombination(st, c, model);
  std::vector<spectre> recombined = Take(
      st, std::vector<const char*>(std::begin(kRecombinedMapNames), std::end(kRecombinedMapNames)));
  StoreAll(Spectres2D, recombined);
}

void CalculTresselButtonClick(ISimulationWindow& w, TSimulationObjects& o, const TGIDControls& c,
                              IDiffractionTab& tab) {
  w.UpdateVarExperimentalParameters(o.Parameters);
  w.ReadMultiLayerGrid(o.MultiLayer, o.Parameters);
  // The layer and the axes are checked before anything changes.
  RequireLayers(o.MultiLayer);
  CheckLayer(o.MultiLayer, c.LayerIdxBox - 1);
  MakeGIDAxis(c.ThetainGIDmin, c.thetaInGIDStep, c.ThetaInGIDMax, "Theta in");
  MakeGIDAxis(c.ThetafMin, c.ThetafStep, c.ThetafMax, "Theta out");
  o.CalculatedCurves.PrepareOnScanRange(o.Parameters);
  // The four maps and their recombination are checked before any is stored.
  spectlist st;
  for (spectre& s : IntensityMaps(w, o, c, tab)) StoreNewSpectrum(st, std::move(s));
  RecombineInto(st, c, o.MultiLayer);
  RequireFiniteRecombination(st, c, o.MultiLayer);
  std::vector<const char*> names(std::begin(kIntensityMapNames), std::end(kIntensityMapNames));
  names.insert(names.end(), std::begin(kRecombinedMapNames), std::end(kRecombinedMapNames));
  std::vector<spectre> maps = Take(st, names);
  StoreAll(Spectres2D, maps);
  tab.SetProgress(0, -1);
  RedrawAllGraphs();
}

void UpdateGIDSetup(ISimulationWindow& w, TSimulationObjects& o, const TGIDControls& c) {
  if (FindSpectrumByName(Spectres2D, "Stupup") >= 0)
    w.UpdateVarExperimentalParameters(o.Parameters);
  w.ReadMultiLayerGrid(o.MultiLayer, o.Parameters);
  const int L = c.LayerIdxBox - 1;
  const int N = static_cast<int>(o.MultiLayer.LayerCount);
  if (N >= 2 && L >= 0 && L < N) RecombineGIDMaps(c, o.MultiLayer);
  RedrawAllGraphs();
}

void StopGIDCalcClick(TCalculationHost& host, IDiffractionTab& tab) {
  host.FitStopRequested = true;
  tab.SetProgress(0, -1);
}

// ---------------------------------------------------------------- the curves

namespace {

// What both curve commands share: the model read, the incident angle, the
// exit angles and the optical constants of the top film.
struct TCurveSetup {
  int N = 0;
  double lambda = 0.0, thetaI = 0.0, Qin = 0.0, delta = 0.0, beta = 0.0, thetaC = 0.0;
  double nx = 0.0, a = 0.0;
  TGIDAxis Out;

  // The evanescence factor of an angle.
  double l(double theta) const {
    const double s2 = std::sin(theta) * std::sin(theta);
    const double twoBeta = 2.0 * beta;
    const double e = s2 - 2.0 * delta;
    return std::sqrt(std::sqrt(twoBeta * twoBeta + e * e) + (2.0 * delta - s2)) / std::sqrt(2.0);
  }
};

TCurveSetup CurveSetup(ISimulationWindow& w, TSimulationObjects& o, const TGIDControls& c,
                       IDiffractionTab& tab) {
  w.UpdateVarExperimentalParameters(o.Parameters);
  w.ReadMultiLayerGrid(o.MultiLayer, o.Parameters);
  const TMultiLayer& m = o.MultiLayer;
  RequireLayers(m);
  TCurveSetup s;
  s.N = static_cast<int>(m.LayerCount);
  if (s.N < 2) throw EModelError(kNoSuchLayerText);
  s.lambda = o.Parameters.CentralLambda;
  s.thetaI = c.ThetainGIDmin * kPi / 180.0;
  s.Qin = QzOf(s.thetaI, s.lambda);
  s.Out = MakeGIDAxis(c.ThetafMin, c.ThetafStep, c.ThetafMax, "Theta out");
  const int top = s.N - 2;
  const double l2 = s.lambda * s.lambda;
  s.delta = l2 * LayerValue(m.Density, top) * LayerValue(m.B, top) / (2.0 * kPi);
  s.beta = l2 * LayerValue(m.Density, top) * LayerValue(m.Bi, top) / (2.0 * kPi);
  s.thetaC = std::sqrt(2.0 * s.delta);
  tab.SetThetacValue(s.thetaC * 180.0 / kPi);
  s.nx = c.exceptlayers;
  s.a = c.LatticeParameterBox * 1e-9;
  return s;
}

double AbsSquare(C z) {
  const double m = std::abs(z);
  return m * m;
}

// The wave vectors the curves took at the exit angles must be finite.
void RequireFiniteCurvePoints(const TExperimentalParameters& mode, const TMultiLayer& m,
                              const TCurveSetup& s, const std::vector<char>& finite) {
  TKernelPoints points;
  points.Count = finite.size();
  points.Finite = [&](std::size_t f) { return finite[f] != 0; };
  points.QzOf = [&](std::size_t f) {
    return std::vector<double>{QzOf(s.Out.Angle(static_cast<int>(f)), s.lambda), s.Qin};
  };
  points.Where = [&](std::size_t f) {
    return AngleText("Theta out", s.Out.Angle(static_cast<int>(f)));
  };
  RequireFiniteResults(mode, m, TLayerSource::Plain, points, "wave vector");
}

}  // namespace

void CalculGIDClick(ISimulationWindow& w, TSimulationObjects& o, const TGIDControls& c,
                    IDiffractionTab& tab) {
  const TCurveSetup s = CurveSetup(w, o, c, tab);
  const TExperimentalParameters mode = KernelMode(o.Parameters, "non polarised");
  RequireFiniteLayerValues(mode, o.MultiLayer, "", TLayerSource::Plain);
  const TStackVectors v = StackVectors(o.MultiLayer);
  const TLayerWaves in = Waves(v, v.vRe, s.Qin);
  const int nF = s.Out.Count;
  std::vector<spectre> curves;
  for (const char* name : {"ScattDepth", "SpQ", "lSB", "SqBis", "Qr"})
    curves.push_back(NewSpectrum(name, nF, 1));
  const C i1(0.0, 1.0);
  const int top = s.N - 2;
  // The curves read the wave vectors of the top film; what they make of
  // them (a film without density, a lattice parameter 0) stays as it is.
  std::vector<char> finite(nF, 1);
  for (int f = 0; f < nF; ++f) {
    const double thetaF = s.Out.Angle(f);
    const TLayerWaves out = Waves(v, v.vRe, QzOf(thetaF, s.lambda));
    const C q = in.K[top] + out.K[top];
    finite[f] = Finite(q);
    const double Lambda = s.lambda / (2.0 * kPi * (s.l(s.thetaI) + s.l(thetaF)));
    const double r = 2.0 * Lambda / s.a * std::sin(s.a * q.real() / 2.0);
    const double values[5] = {
        Lambda * 1e9,
        (Lambda / s.a) * (Lambda / s.a) * std::exp(-2.0 * s.a * s.nx / Lambda) / (1.0 + r * r),
        s.lambda / (4.0 * kPi * s.l(thetaF)) * 1e9,
        std::exp(-2.0 * s.nx * s.a / Lambda) / AbsSquare(1.0 - std::exp(i1 * q * s.a)),
        q.real() * 1e-9};
    for (int k = 0; k < 5; ++k) {
      TSpectrumPoint& pt = curves[k].Points(f, 0, 0);
      pt.X = thetaF / s.thetaC;
      pt.Value = values[k];
    }
  }
  RequireFiniteCurvePoints(mode, o.MultiLayer, s, finite);
  StoreAll(Spectres1D, curves);
  RedrawAllGraphs();
}

void CalcGIDPolClick(ISimulationWindow& w, TSimulationObjects& o, const TGIDControls& c,
                     IDiffractionTab& tab) {
  const TCurveSetup s = CurveSetup(w, o, c, tab);
  const int nF = s.Out.Count;
  std::vector<spectre> curves;
  for (const char* name : {"SqNP", "SqUP", "SqDO"}) curves.push_back(NewSpectrum(name, nF, 1));
  const TExperimentalParameters nonPolarised = KernelMode(o.Parameters, "non polarised");
  const TExperimentalParameters polarised = KernelMode(o.Parameters, "polarised");
  RequireFiniteLayerValues(nonPolarised, o.MultiLayer, "", TLayerSource::Plain);
  RequireFiniteLayerValues(polarised, o.MultiLayer, "", TLayerSource::Plain);
  const C i1(0.0, 1.0);
  const char* channels[3] = {"np", "up", "do"};
  std::vector<char> finite(nF, 1);
  for (int f = 0; f < nF; ++f) {
    const double thetaF = s.Out.Angle(f);
    const double Qout = QzOf(thetaF, s.lambda);
    for (int k = 0; k < 3; ++k) {
      const C q = GIDAmplitude(channels[k], o.MultiLayer, s.Qin, Qout);
      if (!Finite(q)) finite[f] = 0;
      const double depth = 1.0 / std::fabs(q.imag());
      TSpectrumPoint& pt = curves[k].Points(f, 0, 0);
      pt.X = thetaF / s.thetaC;
      pt.Value = std::exp(-2.0 * s.nx * s.a / depth) / AbsSquare(1.0 - std::exp(i1 * q * s.a));
    }
  }
  RequireFiniteCurvePoints(polarised, o.MultiLayer, s, finite);
  StoreAll(Spectres1D, curves);
  RedrawAllGraphs();
}

void ThetaCLabelClick(ISimulationWindow& w, TSimulationObjects& o, const TGIDControls& c,
                      IDiffractionTab& tab) {
  w.UpdateVarExperimentalParameters(o.Parameters);
  w.ReadMultiLayerGrid(o.MultiLayer, o.Parameters);
  const TMultiLayer& m = o.MultiLayer;
  const int N = static_cast<int>(m.LayerCount);
  const double lambda = o.Parameters.CentralLambda;
  const double l = lambda / (2.0 * kPi);
  auto thetaC = [&](double V) { return std::sqrt(l * l * V / 3.3199e-42) * kDegreesPerRadian; };
  bool missing = false;
  if (c.ThetaC_LayerIndex != 0) {
    const int k = c.ThetaC_LayerIndex - 1;
    if (k < 0 || k >= N || static_cast<std::size_t>(k) >= m.PotentialRe.size() ||
        static_cast<std::size_t>(k) >= m.PotentialUp.size()) {
      missing = true;
    } else {
      const double re = thetaC(m.PotentialRe[k]);
      const double up = thetaC(m.PotentialUp[k]);
      tab.SetThetacText(numtext::General(re, 2) + " (" + numtext::General(up - re, 2) + ")");
    }
  }
  std::vector<std::string> lines;
  for (int k = 0; k <= N - 2; ++k) {
    const double re = thetaC(LayerValue(m.PotentialRe, k));
    const double up = thetaC(LayerValue(m.PotentialUp, k));
    lines.push_back(std::to_string(k + 1) + ". " + numtext::Fixed(re, 2, 2) + " (" +
                    numtext::Fixed(up - re, 2, 2) + ")");
  }
  tab.SetCriticalAngleLines(lines);
  if (missing) throw EModelError(kNoSuchLayerText);
}

}  // namespace simcmd
