// The wave-function command, the amplitude curves of one layer and the
// propagation angles.
#include "simulation/WaveFunctionCommands.h"

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "platform/NumberText.h"
#include "platform/Services.h"
#include "reflectivity/CalculReflec.h"
#include "reflectivity/CalculationHost.h"
#include "simulation/Analyses.h"
#include "simulation/CalculateCommands.h"
#include "simulation/DiffractionCommands.h"
#include "simulation/FiniteResults.h"
#include "spectra/Spectrum.h"

namespace simcmd {

namespace {

using C = std::complex<double>;
using modelconst::kPi;

// pi / 180 as the amplitude curves take it.
constexpr double kRadPerDeg = 0.017453292519943295;
// The most angles of one amplitude curve.
constexpr long double kMaxAngles = 10000000.0L;

// Copies the first n values of a per-layer vector and refuses a vector shorter than n, naming it
// in the message. A longer vector is cut to n values, so trailing entries never reach
// LayerAmplitudes.
std::vector<double> Layers(const std::vector<double>& v, std::size_t n, const char* name) {
  if (v.size() < n) {
    throw EModelError(std::string("The layer vector ") + name + " holds " +
                      std::to_string(v.size()) + " values for " + std::to_string(n) + " layers");
  }
  return std::vector<double>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
}

// The amplitudes of every layer at one Qz for one potential.
struct TAmplitudes {
  // Thickness, imaginary potential and roughness are cut to LayerCount once, in the constructor.
  // At then reuses them for every Qz of a command.
  std::vector<double> d, w, sigma;
  // K, Y and X are overwritten by each call of At, so callers read Y[idx] and X[idx] right after
  // the call for that point.
  TComplexVector K, Y, X;

  explicit TAmplitudes(const TMultiLayer& m) {
    d = Layers(m.Thickness, m.LayerCount, "Thickness");
    w = Layers(m.PotentialIm, m.LayerCount, "PotentialIm");
    sigma = Layers(m.Sigma, m.LayerCount, "Sigma");
  }
  void At(const std::vector<double>& v, double Qz) { LayerAmplitudes(d, v, w, Qz, sigma, K, Y, X); }
};

// Returns a reference into the model, not a copy, so the model must outlive the use of the result.
// Any suffix other than the three is refused.
const std::vector<double>& SuffixPotential(const TMultiLayer& m, const std::string& suffix) {
  if (suffix == "NP") return m.PotentialRe;
  if (suffix == "UP") return m.PotentialUp;
  if (suffix == "DO") return m.PotentialDown;
  throw EModelError("Unknown spin state \"" + suffix + "\" (NP, UP or DO)");
}

// Only names not yet in the store are counted as needing a free slot. Example: two new names with
// one free slot throws before any curve is built.
void CheckSlots(spectlist& store, const std::vector<std::string>& names) {
  int missing = 0;
  for (const std::string& n : names)
    if (FindSpectrumByName(store, n) < 0) ++missing;
  if (spectlist::kSlots - store.Count() < missing)
    throw EModelError("The spectrum store is full: the results cannot be stored");
}

// The curves of a command, stored under their names together at the end.
class TCurves {
 public:
  // The room in Spectres1D is checked before any curve is allocated. Each curve gets n points,
  // reset, in the order of `names`.
  TCurves(const std::vector<std::string>& names, int n) {
    CheckSlots(Spectres1D, names);
    for (const std::string& name : names) {
      spectre s;
      s.Name = name;
      s.Allocate(n, 1, 1);
      ResetSpectrumPoints(s);
      curves_.push_back(std::move(s));
    }
  }
  // k is the position of the curve in the constructor's `names`, and i is the point index, below
  // n.
  void Set(std::size_t k, int i, double x, double value) {
    TSpectrumPoint& pt = curves_[k].Points(i, 0, 0);
    pt.X = x;
    pt.Value = value;
  }
  // AllocateSpectrum returning a slot below 1 means there was no room for that name. The curves
  // are moved into their slots and the list is cleared, so a second Store stores nothing.
  void Store() {
    for (spectre& s : curves_) {
      const std::string name = s.Name;
      const int slot = AllocateSpectrum(Spectres1D, name, 0, 0, 0);
      if (slot < 1) throw EModelError("The spectrum store is full: \"" + name + "\" not stored");
      *Spectres1D.Slot(slot) = std::move(s);
    }
    curves_.clear();
  }

 private:
  std::vector<spectre> curves_;
};

// Valid indices run from 0 to LayerCount - 1. A negative index is refused too, before the unsigned
// comparison could wrap it.
void CheckLayerIndex(const TMultiLayer& m, int k) {
  if (k < 0 || static_cast<std::size_t>(k) >= m.LayerCount) throw EModelError(kNoSuchLayerText);
}

// Shows "Idle" when the command ends, whichever way.
class TStatusRunning {
 public:
  // The status is set on construction, so any throw later in the command still ends with "Idle"
  // through the destructor.
  explicit TStatusRunning(IWaveFunctionTab& tab) : tab_(tab) {
    tab_.SetStatus("Calculation running");
  }
  // Skipped after Idle(), so the normal path does not set the status twice.
  ~TStatusRunning() {
    if (!done_) tab_.SetStatus("Idle");
  }
  TStatusRunning(const TStatusRunning&) = delete;
  TStatusRunning& operator=(const TStatusRunning&) = delete;
  void Idle() {
    tab_.SetStatus("Idle");
    done_ = true;
  }

 private:
  IWaveFunctionTab& tab_;
  bool done_ = false;
};

// Marks a fit as running for the lifetime of the object, which holds the window's commands. The
// flag is cleared on every exit, including exceptions.
class THold {
 public:
  explicit THold(ISimulationWindow& w) : w_(w) { w_.SetFitRunning(true); }
  ~THold() { w_.SetFitRunning(false); }
  THold(const THold&) = delete;
  THold& operator=(const THold&) = delete;

 private:
  ISimulationWindow& w_;
};

// Incidence angle in degrees and wavelength in m to Qz in m-1, as the wave
// functions form it.
double WaveQz(double thetaDegrees, double lambda) {
  // Example: 1 degree at 5e-10 m gives 4 pi sin(0.017452) / 5e-10, about 4.39e8 m-1.
  return 4.0 * kPi * std::sin(thetaDegrees * kPi / 180.0) / lambda;
}

std::string DegreesText(double theta) { return "theta " + numtext::FloatToStr(theta) + " deg"; }

// The Qz values of each column of the wave-function maps (the angle or
// wavelength of the column, with the distributions of `curves` over angle),
// or nothing when the routine will refuse the boxes itself.
std::vector<std::vector<double>> WaveFunctionColumns(const TDataReflectivity& curves,
                                                     const TWaveFunctionSettings& st,
                                                     std::vector<std::string>& where) {
  // In ToF mode the columns step over wavelength (nm); otherwise they step over the incidence
  // angle (degrees).
  const bool tof = st.ToFCheckBox;
  const long double n =
      tof ? (static_cast<long double>(st.WFlambdaMax) - st.WFlambdaMin) / st.WFlambdaStep + 1.0L
          : (static_cast<long double>(st.WFthetaMax) - st.WFthetaMin) / st.WFthetaStep + 1.0L;
  // A step of 0 makes n infinite. That, a count rounding below 1, or more than kMaxAngles returns
  // no columns, which skips the check here.
  if (!std::isfinite(n) || std::nearbyintl(n) < 1.0L || n > kMaxAngles) return {};
  // Value and weight lists of different lengths also skip the check.
  if (curves.LambdaValues.size() != curves.LambdaWeights.size() ||
      curves.ThetaValues.size() != curves.ThetaWeights.size()) {
    return {};
  }
  const int count = static_cast<int>(std::nearbyintl(n));
  std::vector<std::vector<double>> qz(count);
  where.assign(count, "");
  for (int col = 0; col < count; ++col) {
    if (tof) {
      const double y = st.WFlambdaMin + col * st.WFlambdaStep;
      // One Qz per ToF column, at the fixed ThetaBox angle. The wavelength is converted from nm to
      // m, and Qz is negated as LayerAmplitudes takes it in this file.
      qz[col].push_back(-WaveQz(st.ThetaBox, y * 1e-9));
      where[col] = "the wavelength " + numtext::FloatToStr(y) + " nm";
      continue;
    }
    const double y = st.WFthetaMin + col * st.WFthetaStep;
    // Each angle column takes every pairing of a theta offset (radians, turned into degrees) with
    // a wavelength. That gives ThetaValues.size() * LambdaValues.size() Qz values.
    for (double dt : curves.ThetaValues) {
      for (double lambda : curves.LambdaValues) {
        qz[col].push_back(-WaveQz(y + dt * 180.0 / kPi, lambda));
      }
    }
    where[col] = DegreesText(y);
  }
  return qz;
}

// The amplitudes inside the stack must be finite at every Qz a command takes
// them: `qz` holds the Qz values of each point, `where` names the points.
void RequireFiniteWaves(const TExperimentalParameters& p, const TMultiLayer& m,
                        const std::vector<std::vector<double>>& qz,
                        const std::vector<std::string>& where, const std::string& what,
                        bool substrateAtSurface) {
  // Adapts the per-point vectors to RequireFiniteAmplitudes. The lambdas capture by reference and
  // are only used during this call.
  RequireFiniteAmplitudes(
      p, m, qz.size(), [&](std::size_t i) { return qz.at(i); },
      [&](std::size_t i) { return where.at(i); }, what, substrateAtSurface);
}

// The same over angles: Qz(i) of angle i (degrees, theta(i)).
void RequireFiniteWavesOverAngles(const TExperimentalParameters& p, const TMultiLayer& m, int n,
                                  const std::function<double(int)>& qz,
                                  const std::function<double(int)>& theta) {
  // Each angle contributes a single Qz, and its label is the angle in degrees.
  RequireFiniteAmplitudes(
      p, m, static_cast<std::size_t>(n),
      [&](std::size_t i) { return std::vector<double>{qz(static_cast<int>(i))}; },
      [&](std::size_t i) { return DegreesText(theta(static_cast<int>(i))); }, "wave amplitude");
}

}  // namespace

// Example: q = 2.5 gives nearbyintl(2.5) + 1 = 3 when plusOneInside is false, but nearbyintl(3.5)
// = 4 when true. A step pointing away from max makes n below 1 and is refused.
int AngleCount(double min, double step, double max, bool plusOneInside, const std::string& boxes) {
  if (step == 0.0) throw EModelError("\"" + boxes + "\": the step is 0.");
  const long double q = (static_cast<long double>(max) - min) / step;
  const long double n = plusOneInside ? std::nearbyintl(q + 1.0L) : std::nearbyintl(q) + 1.0L;
  if (!std::isfinite(n) || n < 1.0L) {
    throw EModelError("\"" + boxes + "\" gives no angle: from " + numtext::Shortest(min) + " to " +
                      numtext::Shortest(max) + " by " + numtext::Shortest(step) + ".");
  }
  if (n > kMaxAngles) {
    throw EModelError("\"" + boxes + "\" gives " + numtext::Shortest(static_cast<double>(n)) +
                      " angles, too many to store.");
  }
  // The cast cannot overflow, since n is at most kMaxAngles here.
  return static_cast<int>(n);
}

void WaveFunction1Click(ISimulationWindow& w, TSimulationObjects& o,
                        const TWaveFunctionSettings& settings, int dimension,
                        IWaveFunctionTab& tab) {
  // Created first, so every refusal below still leaves the status at "Idle".
  TStatusRunning status(tab);
  w.UpdateVarExperimentalParameters(o.Parameters);
  w.ReadMultiLayerGrid(o.MultiLayer, o.Parameters);
  RequireLayers(o.MultiLayer);
  const std::string mode = o.Parameters.Polarisation;
  // The amplitudes the routines take are checked before any of them runs,
  // after the check of "Calculate Reflectivity" on the same model.
  if (mode != "with SF high field" && (dimension == 0 || dimension == 1)) {
    // The reflectivity check runs before the amplitude check, so its message wins on a model both
    // would refuse.
    RequireCalculableModel(o.Parameters, o.MultiLayer, o.CalculatedCurves);
    std::vector<std::vector<double>> qz;
    std::vector<std::string> where;
    if (dimension == 0) {
      // The profile takes one point, at WFthetaMin and the central wavelength.
      qz = {{-WaveQz(settings.WFthetaMin, o.Parameters.CentralLambda)}};
      where = {DegreesText(settings.WFthetaMin)};
    } else {
      // May return nothing. In that case no amplitude is checked here and the map routine handles
      // the boxes.
      qz = WaveFunctionColumns(o.CalculatedCurves, settings, where);
    }
    if (dimension == 0 && mode == "with spin-flip") qz.clear();  // no profile in that mode
    RequireFiniteWaves(o.Parameters, o.MultiLayer, qz, where, "wave function", true);
  }
  // In modes other than "non polarised" and "polarised", the 1D branch computes nothing.
  if (dimension == 0) {
    if (mode == "non polarised") {
      WaveFunctionProfile("NP", o.MultiLayer, o.Parameters, settings);
    } else if (mode == "polarised") {
      WaveFunctionProfile("UP", o.MultiLayer, o.Parameters, settings);
      WaveFunctionProfile("DO", o.MultiLayer, o.Parameters, settings);
    }
  } else if (dimension == 1) {
    // The maps pump events: the model they read is a copy, and the commands
    // that would change the model or start a calculation are held.
    const TMultiLayer model = o.MultiLayer;
    const TDataReflectivity curves = o.CalculatedCurves;
    // Declared inside this branch, so the hold is released when the maps end, before Idle and the
    // redraw.
    THold hold(w);
    if (mode == "non polarised") {
      WaveFunctionMap(curves, "NP", model, o.Parameters, settings, w);
    } else if (mode == "polarised") {
      WaveFunctionMap(curves, "UP", model, o.Parameters, settings, w);
      WaveFunctionMap(curves, "DO", model, o.Parameters, settings, w);
    } else if (mode == "with spin-flip") {
      WaveFunctionSpinFlip(curves, model, o.Parameters, settings, w);
    }
  }
  // Reached for any dimension, including values other than 0 and 1, which compute nothing but
  // still idle and redraw.
  status.Idle();
  RedrawAllGraphs();
  if (mode == "with SF high field")
    Messages().Show(MsgKind::Information, kWaveFunctionHighFieldText);
}

// Only sets the flag; the maps poll it while they run.
void STOPWaveFunctionButtonClick(TCalculationHost& host) { host.FitStopRequested = true; }

void RTvsdepth1Click(ISimulationWindow& w, TSimulationObjects& o,
                     const TWaveFunctionSettings& settings, int idx, IWaveFunctionTab& tab) {
  TStatusRunning status(tab);
  w.UpdateVarExperimentalParameters(o.Parameters);
  w.ReadMultiLayerGrid(o.MultiLayer, o.Parameters);
  RequireLayers(o.MultiLayer);
  const std::string& mode = o.Parameters.Polarisation;
  // The checks run only in the two modes that compute curves. Other modes fall through, storing
  // nothing.
  if (mode == "non polarised" || mode == "polarised") {
    // Both spin states are checked before either is stored.
    CheckLayerIndex(o.MultiLayer, idx);
    RequireCalculableModel(o.Parameters, o.MultiLayer, o.CalculatedCurves);
    // Same count and flag as CalculateRTvsInterface, so the check covers exactly the angles it
    // computes.
    const int n = AngleCount(settings.WFthetaMin, settings.WFthetaStep, settings.WFthetaMax, true,
                             "Theta In (deg)");
    // The angles as the curves accumulate them.
    std::vector<double> theta(n);
    // Angles are accumulated by repeated addition, as in CalculateRTvsInterface's loop. This makes
    // the checked Qz values equal the computed ones bit for bit.
    double t = settings.WFthetaMin * kRadPerDeg;
    const double step = settings.WFthetaStep * kRadPerDeg;
    for (int i = 0; i < n; ++i, t += step) theta[i] = t;
    const double lambda = o.Parameters.CentralLambda;
    RequireFiniteWavesOverAngles(
        o.Parameters, o.MultiLayer, n,
        [&](int i) { return -(4.0 * kPi * std::sin(theta[i]) / lambda); },
        [&](int i) { return theta[i] / kRadPerDeg; });
  }
  if (mode == "non polarised") {
    CalculateRTvsInterface("NP", idx, o.MultiLayer, o.Parameters, settings);
  } else if (mode == "polarised") {
    CalculateRTvsInterface("UP", idx, o.MultiLayer, o.Parameters, settings);
    CalculateRTvsInterface("DO", idx, o.MultiLayer, o.Parameters, settings);
  }
  status.Idle();
  RedrawAllGraphs();
}

void CalculateRTvsInterface(const std::string& suffix, int idx, const TMultiLayer& multilayer,
                            const TExperimentalParameters& parameters,
                            const TWaveFunctionSettings& settings) {
  // The suffix is resolved first, so an unknown spin state is refused before any count or
  // allocation.
  const std::vector<double>& potential = SuffixPotential(multilayer, suffix);
  // Checked again here because this function is also callable without RTvsdepth1Click.
  CheckLayerIndex(multilayer, idx);
  const int n = AngleCount(settings.WFthetaMin, settings.WFthetaStep, settings.WFthetaMax, true,
                           "Theta In (deg)");
  TAmplitudes amp(multilayer);
  const std::vector<double> v = Layers(potential, multilayer.LayerCount, "of the potential");
  // The slot check for both names happens here, before the loop, so a full store changes nothing.
  TCurves curves({"R_" + suffix, "T_" + suffix}, n);
  double theta = settings.WFthetaMin * kRadPerDeg;
  const double step = settings.WFthetaStep * kRadPerDeg;
  for (int i = 0; i < n; ++i) {
    const double Qz = 4.0 * kPi * std::sin(theta) / parameters.CentralLambda;
    amp.At(v, -Qz);
    const double x = theta / kRadPerDeg;
    // Curve 0 ("R_") takes Y, and curve 1 ("T_") takes X, both at the requested layer.
    curves.Set(0, i, x, std::abs(amp.Y[idx]));
    curves.Set(1, i, x, std::abs(amp.X[idx]));
    theta += step;
  }
  // Stored only after all n points are filled, so a failure in the loop stores no partial curve.
  curves.Store();
}

void CalculateIntermediateRTClick(ISimulationWindow& w, TSimulationObjects& o,
                                  const TIntermediateRTControls& c) {
  // Unlike the wave-function commands, there is no status label or redraw here.
  w.UpdateVarExperimentalParameters(o.Parameters);
  w.ReadMultiLayerGrid(o.MultiLayer, o.Parameters);
  const TMultiLayer& m = o.MultiLayer;
  RequireLayers(m);
  const std::string& mode = o.Parameters.Polarisation;
  // Each entry pairs the name infix with a pointer to that state's potential in the model.
  std::vector<std::pair<std::string, const std::vector<double>*>> states;
  if (mode == "non polarised") {
    states.push_back({"", &m.PotentialRe});
  } else if (mode == "polarised") {
    states.push_back({"u", &m.PotentialUp});
    states.push_back({"d", &m.PotentialDown});
  } else {
    // Other modes return after reading the grid, before any check, storing nothing.
    return;
  }
  // LayerNr counts from 1, so LayerNr 1 is index 0.
  const int layer = c.LayerNr - 1;
  CheckLayerIndex(m, layer);
  RequireCalculableModel(o.Parameters, m, o.CalculatedCurves);
  // plusOneInside is false: the count is rounded first and then 1 is added.
  const int n = AngleCount(c.ThetadiffMin, c.thetadiffstep, c.thetadiffmax, false,
                           "Theta (R and T amplitudes)");
  const double lambda = o.Parameters.CentralLambda;
  // Angles here are min + i * step, not accumulated, matching the loop below.
  auto thetaOf = [&](int i) { return c.ThetadiffMin + i * c.thetadiffstep; };
  RequireFiniteWavesOverAngles(
      o.Parameters, m, n,
      [&](int i) { return -((4.0 * kPi / lambda) * std::sin(thetaOf(i) * kPi / 180.0)); }, thetaOf);
  const std::string number = std::to_string(c.LayerNr);
  std::vector<std::string> names;
  for (const auto& s : states) {
    // Names are pushed as R then T for each state, so state k owns curves 2k and 2k + 1. Example:
    // polarised, LayerNr 3 gives Ru3, Tu3, Rd3, Td3.
    names.push_back("R" + s.first + number);
    names.push_back("T" + s.first + number);
  }
  TAmplitudes amp(m);
  TCurves curves(names, n);
  for (std::size_t k = 0; k < states.size(); ++k) {
    const std::vector<double> v = Layers(*states[k].second, m.LayerCount, "of the potential");
    for (int i = 0; i < n; ++i) {
      const double theta = c.ThetadiffMin + i * c.thetadiffstep;
      const double Qz = (4.0 * kPi / o.Parameters.CentralLambda) * std::sin(theta * kPi / 180.0);
      amp.At(v, -Qz);
      curves.Set(2 * k, i, theta, std::abs(amp.Y[layer]));
      curves.Set(2 * k + 1, i, theta, std::abs(amp.X[layer]));
    }
  }
  curves.Store();
}

std::vector<std::string> CalculAlphaButtonClick(const TExperimentalParameters& parameters,
                                                const TMultiLayer& multilayer, double WFthetaIn) {
  std::vector<std::string> lines;
  lines.push_back("Propagation angles inside the layers for Theta in = " +
                  numtext::Shortest(WFthetaIn));
  // k0 is the vacuum wavenumber at the central wavelength.
  const double k0 = 2.0 * kPi / parameters.CentralLambda;
  // E is formed from k0 with the constants as written, and it is the scale each layer's real
  // potential is compared against.
  const double E = k0 * (k0 * 1.1121811600000002e-68) / 2.0 / 1.675e-27;
  // kx is the in-plane component of the wave vector, used unchanged for every layer.
  const double kx = k0 * std::cos(WFthetaIn * kPi / 180.0);
  auto text = [](double v) { return numtext::Fixed(v, 5, 3); };
  const std::size_t n = multilayer.LayerCount;
  for (std::size_t layer = 1; layer <= n; ++layer) {
    // Stops early if PotentialRe holds fewer values than LayerCount.
    if (layer - 1 >= multilayer.PotentialRe.size()) break;
    const double V = multilayer.PotentialRe[layer - 1];
    const double q = 1.0 - V / E;
    const double Tc = std::acos(std::sqrt(q)) * 57.29577951308232;
    // kz2 is the squared normal component inside the layer. A negative value means no propagating
    // wave.
    const double kz2 = q * k0 * k0 - kx * kx;
    std::string line = "Layer " + std::to_string(layer) + " : Tc = " + text(Tc);
    if (kz2 >= 0.0) {
      // Example: V = 0 gives q = 1 and kz2 = k0^2 sin^2(theta), so the printed angle equals Theta
      // in and Tc is 0.
      line += " : Angle = " + text(std::atan(std::sqrt(kz2) / kx) * 180.0 / kPi);
    } else {
      line += " : evanescent wave.";
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace simcmd
