// Wave functions inside the stack from the layer amplitudes: the depth grid,
// the walk through its sections, and the profile and map routines.
#include "reflectivity/WaveFunctions.h"

#include <climits>
#include <cmath>
#include <complex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "reflectivity/CalculReflec.h"
#include "reflectivity/CalculationHost.h"
#include "reflectivity/ScaledAmplitudes.h"
#include "spectra/Spectrum.h"

namespace {

using C = std::complex<double>;
using modelconst::kPi;

// Incidence angle in degrees and wavelength in m to Qz in m-1.
double QzOf(double thetaDegrees, double lambda) {
  return 4.0 * kPi * std::sin(thetaDegrees * kPi / 180.0) / lambda;
}

// A count from a quotient, rounded halves to even; refused when it is not a
// number or does not fit a spectrum's size.
long long RoundCount(long double x, const std::string& what) {
  if (!std::isfinite(x) || std::fabs(x) > static_cast<long double>(INT_MAX)) {
    throw ERangeError("The " + what + " gives no usable number of points");
  }
  return static_cast<long long>(std::nearbyintl(x));
}

// The layers the routines work on, LayerCount of each vector, with the
// substrate's thickness set to 0 so that its waves are referred to its
// surface (the reflectivity does not depend on it).
struct TStack {
  int N = 0;
  std::vector<double> d, v, vdown, w, sigma, phi;
};

std::vector<double> Layers(const std::vector<double>& v, std::size_t n, const char* name) {
  if (v.size() < n) {
    throw EModelError(std::string("The layer vector ") + name + " holds " +
                      std::to_string(v.size()) + " values for " + std::to_string(n) + " layers");
  }
  return std::vector<double>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
}

void CheckLayerCount(const TMultiLayer& m) {
  if (m.LayerCount < 2) {
    throw ERangeError(
        "The wave function needs a substrate and an ambient medium; the stack holds " +
        std::to_string(m.LayerCount) + " layer(s)");
  }
}

// The potential of a spin state: "NP", "UP" or "DO".
const std::vector<double>& SuffixPotential(const TMultiLayer& m, const std::string& suffix) {
  if (suffix == "NP") return m.PotentialRe;
  if (suffix == "UP") return m.PotentialUp;
  if (suffix == "DO") return m.PotentialDown;
  throw EModelError("Unknown spin state \"" + suffix + "\" (NP, UP or DO)");
}

TStack OneStateStack(const TMultiLayer& m, const std::vector<double>& potential) {
  CheckLayerCount(m);
  const std::size_t n = m.LayerCount;
  TStack s;
  s.N = static_cast<int>(n);
  s.d = Layers(m.Thickness, n, "Thickness");
  s.v = Layers(potential, n, "of the potential");
  s.w = Layers(m.PotentialIm, n, "PotentialIm");
  s.sigma = Layers(m.Sigma, n, "Sigma");
  s.d[0] = 0.0;
  return s;
}

TStack SpinFlipStack(const TMultiLayer& m) {
  CheckLayerCount(m);
  const std::size_t n = m.LayerCount;
  TStack s;
  s.N = static_cast<int>(n);
  s.d = Layers(m.Thickness, n, "Thickness");
  s.v = Layers(m.PotentialUp, n, "PotentialUp");
  s.vdown = Layers(m.PotentialDown, n, "PotentialDown");
  s.w = Layers(m.PotentialIm, n, "PotentialIm");
  s.phi = Layers(m.Phi, n, "Phi");
  s.d[0] = 0.0;
  return s;
}

struct TDepthGrid {
  double s = 0.0;  // nm
  long long Nstack = 0, Nout = 0, Npts = 0;
  std::vector<long long> Points;  // per layer: the points of its section
};

TDepthGrid BuildDepthGrid(const TStack& stack, double step) {
  if (!std::isfinite(step) || step <= 0.0) {
    throw ERangeError("The depth step must be a positive number of nm");
  }
  TDepthGrid g;
  g.s = step;
  g.Points.assign(stack.N, 0);
  long double total = 0.0L;
  for (int j = 1; j + 1 < stack.N; ++j) {
    const double d = stack.d[j];
    if (!std::isfinite(d) || d < 0.0) {
      throw ERangeError("Layer " + std::to_string(j) +
                        " has a thickness that is negative or not a number");
    }
    const long double nm = static_cast<long double>(d) * 1e9L;
    total += nm;
    g.Points[j] = RoundCount(nm / step, "thickness of layer " + std::to_string(j));
  }
  g.Nstack = RoundCount(total / step, "total thickness of the films");
  g.Nout = g.Nstack != 0 ? g.Nstack / 2
                         : RoundCount(400.0L * static_cast<long double>(step), "depth step");
  g.Npts = 2 * g.Nout + g.Nstack;
  if (g.Npts > INT_MAX) throw ERangeError("The depth grid holds too many points");
  g.Points.front() = g.Nout;
  g.Points.back() = g.Nout;
  return g;
}

int ScanCount(const TWaveFunctionSettings& st) {
  const long double n =
      st.ToFCheckBox
          ? (static_cast<long double>(st.WFlambdaMax) - st.WFlambdaMin) / st.WFlambdaStep + 1.0L
          : (static_cast<long double>(st.WFthetaMax) - st.WFthetaMin) / st.WFthetaStep + 1.0L;
  const long long count =
      RoundCount(n, st.ToFCheckBox ? "wavelength range" : "incidence-angle range");
  if (count < 1) {
    throw ERangeError(std::string("The ") +
                      (st.ToFCheckBox ? "wavelength range" : "incidence-angle range") +
                      " holds no point");
  }
  return static_cast<int>(count);
}

enum class TAfterPoint { Go, EndSection, EndRoutine };

// Walks the sections of the grid: point(p, j, z, X) for every point p, with j
// the layer, z its local coordinate (m) and X its height (nm); after(), called
// after each point, may end the section or the whole walk; zero(p) marks the
// end of the substrate and of each film section.
template <class Point, class After, class Zero>
void WalkSections(const TDepthGrid& g, Point&& point, After&& after, Zero&& zero) {
  const int N = static_cast<int>(g.Points.size());
  long long p = 0;
  for (int j = 0; j < N; ++j) {
    const long long n = g.Points[j];
    for (long long c = 0; c < n && p < g.Npts; ++c) {
      const long long local = j == 0 ? c - g.Nout : c;
      const double z = static_cast<double>(local) * g.s * 1e-9;
      const double X = static_cast<double>(p - g.Nout - g.Nstack) * g.s;
      point(static_cast<int>(p), j, z, X);
      ++p;
      const TAfterPoint a = after();
      if (a == TAfterPoint::EndRoutine) return;
      if (a == TAfterPoint::EndSection) break;
    }
    if (j < N - 1 && p > 0) zero(static_cast<int>(p - 1));
  }
}

// The spectra of one routine, built outside the store (events are handled
// while they are computed) and stored under their names at the end.
class TResultSpectra {
 public:
  TResultSpectra(spectlist& store, const std::vector<std::string>& names, int nx, int ny)
      : store_(store) {
    int missing = 0;
    for (const std::string& name : names) {
      if (FindSpectrumByName(store, name) < 0) ++missing;
    }
    if (spectlist::kSlots - store.Count() < missing) {
      throw EModelError("The spectrum store is full: the wave functions cannot be stored");
    }
    try {
      spectra_.resize(names.size());
      for (std::size_t q = 0; q < names.size(); ++q) {
        spectra_[q].Name = names[q];
        spectra_[q].Allocate(nx, ny, 1);
        ResetSpectrumPoints(spectra_[q]);
      }
    } catch (const std::bad_alloc&) {
      throw ERangeError("Not enough memory for wave-function spectra of " + std::to_string(nx) +
                        " x " + std::to_string(ny) + " points");
    } catch (const std::length_error&) {
      throw ERangeError("Not enough memory for wave-function spectra of " + std::to_string(nx) +
                        " x " + std::to_string(ny) + " points");
    }
  }

  TSpectrumPoint& At(std::size_t q, int i, int j) { return spectra_[q].Points(i, j, 0); }
  std::size_t Count() const { return spectra_.size(); }

  // Moves every spectrum into the store, replacing one of the same name.
  void Store() {
    for (spectre& s : spectra_) {
      const std::string name = s.Name;
      const int slot = AllocateSpectrum(store_, name, 0, 0, 0);
      if (slot < 1) throw EModelError("The spectrum store is full: \"" + name + "\" not stored");
      *store_.Slot(slot) = std::move(s);
    }
    spectra_.clear();
  }

 private:
  spectlist& store_;
  std::vector<spectre> spectra_;
};

std::vector<std::string> OneStateNames(const std::string& suffix) {
  return {"WFmodule" + suffix, "WFmoduleT_" + suffix, "WFmoduleR_" + suffix, "WFphase" + suffix};
}

// The four quantities of one spin state at one point of layer j.
struct TWaveValues {
  double modulus, incident, reflected, phase;
};

// T exp(i K z) + R exp(-i K z) with the amplitudes kept scaled: each part is
// formed in one exponential, so a wave that grows by more than the range of
// doubles across a thick layer from an amplitude below that range comes out
// right wherever its value is a double.
TWaveValues WaveAt(C K, const TScaledAmplitude& T, const TScaledAmplitude& R, double z) {
  const C i1(0.0, 1.0);
  const C t = T.TimesExp(i1 * K * z);
  const C r = R.TimesExp(-i1 * K * z);
  const C psi = t + r;
  const double a = std::abs(psi), at = std::abs(t), ar = std::abs(r);
  return {a * a, at * at, ar * ar, std::atan2(psi.imag(), psi.real())};
}

// Both amplitude vectors times the square root of a distribution weight.
void Weigh(TScaledVector& v, double factor) {
  for (TScaledAmplitude& x : v) x.Mantissa *= factor;
}

// The distributions of the curves, checked and copied.
struct TDistributions {
  std::vector<double> lambda, lambdaWeight, theta, thetaWeight;
};

TDistributions Distributions(const TDataReflectivity& curves) {
  if (curves.LambdaValues.size() != curves.LambdaWeights.size() ||
      curves.ThetaValues.size() != curves.ThetaWeights.size()) {
    throw EModelError(
        "The wavelength or angle distribution holds a different number of values and weights");
  }
  return {curves.LambdaValues, curves.LambdaWeights, curves.ThetaValues, curves.ThetaWeights};
}

}  // namespace

void WaveFunctionProfile(const std::string& suffix, const TMultiLayer& multilayer,
                         const TExperimentalParameters& parameters,
                         const TWaveFunctionSettings& settings) {
  const TStack stack = OneStateStack(multilayer, SuffixPotential(multilayer, suffix));
  const TDepthGrid g = BuildDepthGrid(stack, settings.DepthStep);
  TResultSpectra out(Spectres1D, OneStateNames(suffix), static_cast<int>(g.Npts), 1);
  const double Qz = QzOf(settings.WFthetaMin, parameters.CentralLambda);
  TComplexVector K;
  TScaledVector R, T;
  LayerAmplitudesScaled(stack.d, stack.v, stack.w, -Qz, stack.sigma, K, R, T);
  WalkSections(
      g,
      [&](int p, int j, double z, double X) {
        const TWaveValues w = WaveAt(K[j], T[j], R[j], z);
        const double values[4] = {w.modulus, w.incident, w.reflected, w.phase};
        for (std::size_t q = 0; q < 4; ++q) {
          TSpectrumPoint& pt = out.At(q, p, 0);
          pt.X = X;
          pt.Value = values[q];
        }
      },
      [] { return TAfterPoint::Go; },
      [&](int p) {
        for (std::size_t q = 0; q < 4; ++q) out.At(q, p, 0).Value = 0.0;
      });
  out.Store();
}

void WaveFunctionMap(const TDataReflectivity& curves, const std::string& suffix,
                     const TMultiLayer& multilayer, const TExperimentalParameters& /*parameters*/,
                     const TWaveFunctionSettings& settings, TCalculationHost& host) {
  const TWaveFunctionSettings st = settings;
  const TStack stack = OneStateStack(multilayer, SuffixPotential(multilayer, suffix));
  const TDistributions dist = Distributions(curves);
  const TDepthGrid g = BuildDepthGrid(stack, st.DepthStep);
  const int nScan = ScanCount(st);
  TResultSpectra out(Spectres2D, OneStateNames(suffix), static_cast<int>(g.Npts), nScan);
  host.FitStopRequested = false;

  TComplexVector K;
  TScaledVector R, T;
  // `col` and `y` name the column being walked.
  int col = 0;
  double y = 0.0;
  const auto zeroInColumn = [&](int p) {
    for (std::size_t q = 0; q < 4; ++q) out.At(q, p, col).Value = 0.0;
  };

  if (!st.ToFCheckBox) {
    const auto add = [&](int p, int j, double z, double X) {
      const TWaveValues w = WaveAt(K[j], T[j], R[j], z);
      const double values[4] = {w.modulus, w.incident, w.reflected, w.phase};
      for (std::size_t q = 0; q < 4; ++q) {
        TSpectrumPoint& pt = out.At(q, p, col);
        pt.X = X;
        pt.Y = y;
        pt.Value += values[q];
      }
    };
    const auto after = [&] {
      host.ProcessPendingEvents();
      return host.FitStopRequested ? TAfterPoint::EndSection : TAfterPoint::Go;
    };
    for (col = 0; col < nScan; ++col) {
      y = st.WFthetaMin + col * st.WFthetaStep;
      for (std::size_t k = 0; k < dist.theta.size(); ++k) {
        for (std::size_t l = 0; l < dist.lambda.size(); ++l) {
          const double angle = y + dist.theta[k] * 180.0 / kPi;
          const double Qz = QzOf(angle, dist.lambda[l]);
          LayerAmplitudesScaled(stack.d, stack.v, stack.w, -Qz, stack.sigma, K, R, T);
          const double wl = std::sqrt(dist.lambdaWeight[l]);
          const double wt = std::sqrt(dist.thetaWeight[k]);
          for (TScaledVector* v : {&R, &T}) {
            Weigh(*v, wl);
            Weigh(*v, wt);
          }
          WalkSections(g, add, after, zeroInColumn);
        }
      }
    }
  } else {
    bool stopped = false;
    const auto set = [&](int p, int j, double z, double X) {
      const TWaveValues w = WaveAt(K[j], T[j], R[j], z);
      const double values[4] = {w.modulus, w.incident, w.reflected, w.phase};
      for (std::size_t q = 0; q < 4; ++q) {
        TSpectrumPoint& pt = out.At(q, p, col);
        pt.X = X;
        pt.Y = y;
        pt.Value = values[q];
      }
    };
    const auto after = [&] {
      host.ProcessPendingEvents();
      stopped = host.FitStopRequested;
      return stopped ? TAfterPoint::EndRoutine : TAfterPoint::Go;
    };
    for (col = 0; col < nScan && !stopped; ++col) {
      y = st.WFlambdaMin + col * st.WFlambdaStep;
      const double Qz = QzOf(st.ThetaBox, y * 1e-9);
      LayerAmplitudesScaled(stack.d, stack.v, stack.w, -Qz, stack.sigma, K, R, T);
      WalkSections(g, set, after, zeroInColumn);
    }
  }
  out.Store();
}

void WaveFunctionSpinFlip(const TDataReflectivity& curves, const TMultiLayer& multilayer,
                          const TExperimentalParameters& /*parameters*/,
                          const TWaveFunctionSettings& settings, TCalculationHost& host) {
  const TWaveFunctionSettings st = settings;
  const TStack stack = SpinFlipStack(multilayer);
  const TDistributions dist = Distributions(curves);
  const TDepthGrid g = BuildDepthGrid(stack, st.DepthStep);
  const int nScan = ScanCount(st);
  enum { kUU, kDD, kSF, kRUP, kRDO, kTUP, kTDO, kMaps };
  TResultSpectra out(
      Spectres2D,
      {"WFmod_UU", "WFmod_DD", "WFmod_SF", "WFmod_RUP", "WFmod_RDO", "WFmod_TUP", "WFmod_TDO"},
      static_cast<int>(g.Npts), nScan);
  host.FitStopRequested = false;

  TComplexVector Kup, Kdown;
  TScaledVector bUpForUp, bDownForDown, bDownForUp, bUpForDown, aUpForUp, aDownForDown, aDownForUp,
      aUpForDown;
  int col = 0;
  double y = 0.0;
  bool accumulate = true;
  bool stopped = false;
  const C i1(0.0, 1.0);
  // Each spin state's wave in layer j is a exp(-i k z) + b exp(i k z), as
  // SpinFlipLayerAmplitudes refers its amplitudes; the down component
  // travels with k-. Each part is formed in one exponential, as in WaveAt.
  const auto point = [&](int p, int j, double z, double X) {
    const C ep = -i1 * Kup[j] * z, em = -i1 * Kdown[j] * z;
    const C tUp = aUpForUp[j].TimesExp(ep), rUp = bUpForUp[j].TimesExp(-ep);
    const C tDown = aDownForDown[j].TimesExp(em), rDown = bDownForDown[j].TimesExp(-em);
    const C flip = aDownForUp[j].TimesExp(em) + bDownForUp[j].TimesExp(-em);
    const C sums[kMaps] = {tUp + rUp, tDown + rDown, flip, rUp, rDown, tUp, tDown};
    for (int q = 0; q < kMaps; ++q) {
      const double m = std::abs(sums[q]);
      TSpectrumPoint& pt = out.At(q, p, col);
      pt.X = X;
      pt.Y = y;
      pt.Value = accumulate ? pt.Value + m * m : m * m;
    }
  };
  const auto zero = [&](int p) {
    for (int q = 0; q < kMaps; ++q) {
      if (q != kSF) out.At(q, p, col).Value = 0.0;
    }
  };
  const auto amplitudes = [&](double Qz) {
    SpinFlipLayerAmplitudesScaled(stack.d, stack.v, stack.vdown, Qz, stack.w, stack.phi, Kup, Kdown,
                                  bUpForUp, bDownForDown, bDownForUp, bUpForDown, aUpForUp,
                                  aDownForDown, aDownForUp, aUpForDown);
  };

  if (!st.ToFCheckBox) {
    const auto after = [&] {
      host.ProcessPendingEvents();
      return host.FitStopRequested ? TAfterPoint::EndSection : TAfterPoint::Go;
    };
    for (col = 0; col < nScan; ++col) {
      y = st.WFthetaMin + col * st.WFthetaStep;
      for (std::size_t k = 0; k < dist.theta.size(); ++k) {
        for (std::size_t l = 0; l < dist.lambda.size(); ++l) {
          amplitudes(QzOf(y + dist.theta[k] * 180.0 / kPi, dist.lambda[l]));
          const double wl = std::sqrt(dist.lambdaWeight[l]);
          const double wt = std::sqrt(dist.thetaWeight[k]);
          for (TScaledVector* v : {&bUpForUp, &bDownForDown, &bDownForUp, &bUpForDown, &aUpForUp,
                                   &aDownForDown, &aDownForUp, &aUpForDown}) {
            Weigh(*v, wl);
            Weigh(*v, wt);
          }
          WalkSections(g, point, after, zero);
        }
      }
    }
  } else {
    // Over wavelength at the angle ThetaBox, like the map of one spin state.
    accumulate = false;
    const auto after = [&] {
      host.ProcessPendingEvents();
      stopped = host.FitStopRequested;
      return stopped ? TAfterPoint::EndRoutine : TAfterPoint::Go;
    };
    for (col = 0; col < nScan && !stopped; ++col) {
      y = st.WFlambdaMin + col * st.WFlambdaStep;
      amplitudes(QzOf(st.ThetaBox, y * 1e-9));
      WalkSections(g, point, after, zero);
    }
  }
  out.Store();
}
