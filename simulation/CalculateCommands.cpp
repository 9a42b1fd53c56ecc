// The calculate commands of the simulation window and the publishing of
// calculated curves.
#include "simulation/CalculateCommands.h"

#include <malloc.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "fitting/FitCosts.h"
#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"
#include "platform/NumberText.h"
#include "reflectivity/CalculReflec.h"
#include "simulation/FiniteResults.h"
#include "spectra/Spectrum.h"

namespace {

using Vec = std::vector<double>;
using Channel = Vec TDataReflectivity::*;

// The second model's layer table, as messages name it.
constexpr const char* kSecondTable = "MultiLayer 2";

// Returns the one hook shared by SetRedrawAllGraphsHook and RedrawAllGraphs. The function-local
// static is created on the first call and stays empty until a hook is set.
std::function<void()>& RedrawAllGraphsHook() {
  static std::function<void()> hook;
  return hook;
}

// A scan range that gives no point would leave the charts empty without a word.
void RequireScanPoints(const TExperimentalParameters& p) {
  // The number of steps from minimum to maximum, in long double. For example, min 0.01, max 0.2
  // and step 0.01 give q = 19, so floor(q) + 1 = 20 points. Min equal to max gives q = 0, which is
  // one point.
  const long double q =
      (static_cast<long double>(p.ScanRangeMax) - static_cast<long double>(p.ScanRangeMin)) /
      static_cast<long double>(p.ScanRangeStep);
  // The range passes only when the step is non-zero, q is finite and floor(q) >= 0. A step
  // pointing away from the maximum fails: min 0.2, max 0.01 and step 0.01 give q = -19 and floor +
  // 1 = -18. A NaN bound makes q non-finite and also fails.
  if (p.ScanRangeStep != 0.0 && std::isfinite(q) && std::floor(q) + 1.0L >= 1.0L) return;
  // The message repeats the three values as the boxes show them, so the user sees which range gave
  // no point.
  const std::string range = "The scan range from " + numtext::FloatToStr(p.ScanRangeMin) + " to " +
                            numtext::FloatToStr(p.ScanRangeMax) + " with step " +
                            numtext::FloatToStr(p.ScanRangeStep) + " gives no point: ";
  // A zero step gets its own reason. Every other failure (wrong direction, NaN or infinite values)
  // is reported as a step that does not lead from the minimum to the maximum.
  throw EModelError(range + (p.ScanRangeStep == 0.0
                                 ? "the step must not be 0"
                                 : "the step must lead from the minimum to the maximum"));
}

// These are exact, case-sensitive comparisons against the four mode words. Any other text,
// including one with extra spaces, is unknown.
bool KnownMode(const std::string& mode) {
  return mode == "non polarised" || mode == "polarised" || mode == "with spin-flip" ||
         mode == "with SF high field";
}

// The same refusal the calculation itself gives, raised before a command has
// changed anything.
void RequireKnownMode(const std::string& mode) {
  // Commands call this first, so an unknown mode stops them before a table is read or a curve is
  // touched.
  if (!KnownMode(mode)) {
    throw EModelError("Unknown polarisation mode \"" + mode + "\": nothing was calculated");
  }
}

// Only a shortfall is refused; a vector longer than n passes, and callers read just its first n
// values. The message starts with kIndexError so it reads like the range error the curves would
// otherwise raise.
void RequireValues(const Vec& v, std::size_t n, const std::string& what) {
  if (v.size() < n) {
    throw ERangeError(std::string(kIndexError) + ": " + what + " holds " +
                      std::to_string(v.size()) + " values for " + std::to_string(n) + " abscissae");
  }
}

// The first n values of v (checked).
Vec Head(const Vec& v, std::size_t n, const std::string& what) {
  RequireValues(v, n, what);
  // The copy has exactly n values even when v is longer, so plotted and stored curves match the
  // abscissa length.
  return Vec(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
}

// a(i) + b(i) for i < n (checked).
Vec Sum(const Vec& a, const Vec& b, std::size_t n, const std::string& what) {
  // Both inputs are checked before anything is added. The second message names the second model so
  // the user knows which domain lacks values.
  RequireValues(a, n, "the channel " + what);
  RequireValues(b, n, "the second model's channel " + what);
  Vec s(n);
  // The result has n values even when either channel is longer.
  for (std::size_t i = 0; i < n; ++i) s[i] = a[i] + b[i];
  return s;
}

// The reflectivity channels of a mode, with their names and lower series.
struct TModeChannel {
  // A pointer to the channel member, read with curves.*values so one loop can serve every channel
  // of a mode.
  Channel values;
  const char* name;
};

// The order of the list fixes the series numbers: DifferenceCurves numbers channel j as lower
// series j+1, and the recording display draws it as upper series j+5. An unknown mode gives an
// empty list, and callers then check and draw nothing.
std::vector<TModeChannel> ReflectivityChannels(const std::string& mode) {
  using D = TDataReflectivity;
  if (mode == "non polarised") return {{&D::R, "R"}};
  if (mode == "polarised") return {{&D::Rup, "Rup"}, {&D::Rdo, "Rdo"}};
  if (mode == "with spin-flip") return {{&D::Ruu, "Ruu"}, {&D::Rdd, "Rdd"}, {&D::Rud, "Rud"}};
  if (mode == "with SF high field") {
    return {{&D::Ruu, "Ruu"}, {&D::Rdd, "Rdd"}, {&D::Rud, "Rud"}, {&D::Rdu, "Rdu"}};
  }
  return {};
}

// The measured curves must hold every channel of the mode over their abscissa.
void RequireChannels(const TDataReflectivity& curves, const std::string& mode,
                     const std::string& whose) {
  // Only the channel names of the mode are passed on; RequireCurveChannels does the counting and
  // raises the error.
  std::vector<std::string> names;
  for (const TModeChannel& c : ReflectivityChannels(mode)) names.push_back(c.name);
  RequireCurveChannels(curves, names, mode, whose);
}

// The bool result is dropped here, so a spectrum slot that cannot be allocated leaves that curve
// unstored without any error.
void Store(const Vec& x, const Vec& y, const char* name) { StoreCurveAsSpectrum(x, y, name); }

// The fourteen channel vectors the domains add.
constexpr Channel kAllChannels[] = {
    &TDataReflectivity::R,   &TDataReflectivity::T,   &TDataReflectivity::Rup,
    &TDataReflectivity::Rdo, &TDataReflectivity::Tup, &TDataReflectivity::Tdo,
    &TDataReflectivity::Ruu, &TDataReflectivity::Rdd, &TDataReflectivity::Rud,
    &TDataReflectivity::Rdu, &TDataReflectivity::Tuu, &TDataReflectivity::Tdd,
    &TDataReflectivity::Tud, &TDataReflectivity::Tdu};

// Adds the channels of b into those of a. Both were just calculated on one
// abscissa, so the channels of the mode have equal lengths; a channel of
// another mode is left over from an earlier calculation and is added only
// when both are equally long (there is no point-by-point sum otherwise).
void AddChannels(TDataReflectivity& a, const TDataReflectivity& b) {
  // Every channel is visited, whatever the mode. A pair of different lengths is skipped rather
  // than partly added. Two empty vectors count as equal length, so the loop adds nothing.
  for (Channel c : kAllChannels) {
    Vec& u = a.*c;
    const Vec& v = b.*c;
    if (u.size() != v.size()) continue;
    for (std::size_t i = 0; i < u.size(); ++i) u[i] += v[i];
  }
}

// The phase of the reflection amplitude of the stack the calculation used
// (the expanded stack when the repetition is active) for the potential V.
Vec PhaseOf(TDataReflectivity& curves, const TLayerVectors& L, const Vec& V) {
  // The amplitudes are written into the curves' own AmplitudeR and AmplitudeT, replacing what they
  // held; only AmplitudeR is turned into the phase.
  ReflectionAmplitudes(curves.Qz, L.Thickness, V, L.PotentialIm, L.Sigma, curves.AmplitudeR,
                       curves.AmplitudeT);
  return PhaseDegrees(curves.AmplitudeR);
}

// Both branches are cast to the base reference so the conditional has one type and no copy of the
// stack is made.
const TLayerVectors& CalculatedStack(const TMultiLayer& m) {
  return m.RepetitionActive ? static_cast<const TLayerVectors&>(m.Expanded)
                            : static_cast<const TLayerVectors&>(m);
}

// Zeros and NaNs are left out of plotted series and difference points; infinite values are kept.
bool Plottable(double y) { return y != 0.0 && !std::isnan(y); }

}  // namespace

// ---------------------------------------------------------------- publishing

void SetRedrawAllGraphsHook(std::function<void()> hook) { RedrawAllGraphsHook() = std::move(hook); }

// With no hook set, storing a curve redraws nothing.
void RedrawAllGraphs() {
  if (RedrawAllGraphsHook()) RedrawAllGraphsHook()();
}

bool StoreCurveAsSpectrum(const Vec& x, const Vec& y, const std::string& name) {
  // y must hold a value for every abscissa; extra y values are ignored.
  RequireValues(y, x.size(), "the curve \"" + name + "\"");
  // AllocateSpectrum takes an int count, so a curve with more points than int32 can count is
  // refused before the cast.
  if (x.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    throw ERangeError(std::string(kRangeCheckError) + ": the curve \"" + name +
                      "\" has too many points for a spectrum");
  }
  const int slot = AllocateSpectrum(Spectres1D, name, static_cast<int>(x.size()), 1, 1);
  // No slot is available: nothing is written and no redraw happens.
  if (slot < 0) return false;
  spectre& s = *Spectres1D.Slot(slot);
  // Each point goes to index (i, 0, 0), which is the single column of a 1D spectrum allocated with
  // extents 1 and 1.
  for (std::size_t i = 0; i < x.size(); ++i) {
    TSpectrumPoint& point = s.Points(static_cast<int>(i), 0, 0);
    point.X = x[i];
    point.Value = y[i];
  }
  // Graphs are redrawn after every stored curve, not once per command.
  RedrawAllGraphs();
  return true;
}

// Each mode stores its channels as spectra and draws its reflectivities in upper series 5 and up,
// plus a spin asymmetry in lower series 1 except in "non polarised". An unknown mode draws and
// stores nothing. With a second domain, the stored and upper curves are the sums of both domains.
void ShowCalculatedCurves(ICalcDisplay& display, const TExperimentalParameters& parameters,
                          const TDataReflectivity& curves, const TDataReflectivity& measured,
                          const TDataReflectivity* second) {
  const std::string& mode = parameters.Polarisation;
  const Vec& x = curves.Abscissa;
  const std::size_t n = x.size();
  // A channel as published: the sum of both domains, or the first alone.
  auto published = [&](Channel c, const char* name) {
    // Sum returns exactly n values, and Head without a second domain does too, so every published
    // channel matches x.
    return second != nullptr ? Sum(curves.*c, second->*c, n, name)
                             : Head(curves.*c, n, std::string("the channel ") + name);
  };
  auto alone = [&](Channel c, const char* name) {
    return Head(curves.*c, n, std::string("the channel ") + name);
  };

  // Here R is plotted before it is stored, while the other modes store first and plot afterwards.
  if (mode == "non polarised") {
    const Vec R = published(&TDataReflectivity::R, "R");
    const Vec T = published(&TDataReflectivity::T, "T");
    display.PlotVectorsUpper(x, R, 5);
    Store(x, R, "R");
    Store(x, T, "T");
  } else if (mode == "polarised") {
    const Vec Rup = published(&TDataReflectivity::Rup, "Rup");
    const Vec Rdo = published(&TDataReflectivity::Rdo, "Rdo");
    const Vec Tup = published(&TDataReflectivity::Tup, "Tup");
    const Vec Tdo = published(&TDataReflectivity::Tdo, "Tdo");
    Store(x, Rup, "Rup");
    Store(x, Rdo, "Rdo");
    Store(x, Tup, "Tup");
    Store(x, Tdo, "Tdo");
    display.PlotVectorsUpper(x, Rup, 5);
    display.PlotVectorsUpper(x, Rdo, 6);
    // The measured asymmetry is drawn only for a single domain and only when the measured file
    // filled both Rup and Rdo. Otherwise series 3 keeps the "-" name and no points.
    if (second == nullptr && HoldsMeasuredChannels(measured, TDataReflectivity::kChannelRup |
                                                                 TDataReflectivity::kChannelRdo)) {
      display.SetLowerGraphTitles("SPIN ASYMMETRY", "SA calc.", "-", "SA exp", "-");
      // The calculated asymmetry uses the first curves' Rup and Rdo directly, not the published
      // sums.
      display.PlotVectorsLower(x, SpinAsymmetry(curves.Rup, curves.Rdo, n), 1);
      const Vec& xm = measured.Abscissa;
      // The measured asymmetry uses the measured abscissa and its own length, which may differ
      // from the calculated one.
      display.PlotVectorsLower(xm, SpinAsymmetry(measured.Rup, measured.Rdo, xm.size()), 3);
    } else {
      display.SetLowerGraphTitles("SPIN ASYMMETRY", "SA calc.", "-", "-", "-");
      display.PlotVectorsLower(x, SpinAsymmetry(curves.Rup, curves.Rdo, n), 1);
    }
  } else if (mode == "with spin-flip" || mode == "with SF high field") {
    const bool highField = mode == "with SF high field";
    const Vec Ruu = published(&TDataReflectivity::Ruu, "Ruu");
    const Vec Rdd = published(&TDataReflectivity::Rdd, "Rdd");
    // Rud is stored under the name "Rsf".
    const Vec Rsf = published(&TDataReflectivity::Rud, "Rud");
    const Vec Tuu = published(&TDataReflectivity::Tuu, "Tuu");
    const Vec Tdd = published(&TDataReflectivity::Tdd, "Tdd");
    const Vec Tsf = published(&TDataReflectivity::Tud, "Tud");
    Store(x, Ruu, "Ruu");
    Store(x, Rdd, "Rdd");
    Store(x, Rsf, "Rsf");
    Store(x, Tuu, "Tuu");
    Store(x, Tdd, "Tdd");
    Store(x, Tsf, "Tsf");
    display.PlotVectorsUpper(x, Ruu, 5);
    display.PlotVectorsUpper(x, Rdd, 6);
    if (highField) {
      // In high field the two flip channels are shown for the first model.
      display.PlotVectorsUpper(x, second != nullptr ? alone(&TDataReflectivity::Rud, "Rud") : Rsf,
                               7);
      display.PlotVectorsUpper(x, alone(&TDataReflectivity::Rdu, "Rdu"), 8);
    } else {
      display.PlotVectorsUpper(x, Rsf, 7);
    }
    // Both spin-flip modes take their asymmetry from Ruu and Rdd of the first curves.
    display.SetLowerGraphTitles("SPIN ASYMMETRY", "SA calc.", "-", "-", "-");
    display.PlotVectorsLower(x, SpinAsymmetry(curves.Ruu, curves.Rdd, n), 1);
  }
}

// ---------------------------------------------------------------- helpers

void RequireCurveChannels(const TDataReflectivity& curves, const std::vector<std::string>& names,
                          const std::string& mode, const std::string& whose) {
  for (const std::string& name : names) {
    // A name with no channel flag is skipped instead of refused.
    if (TDataReflectivity::ChannelFlag(name) == 0) continue;
    // A channel the curves' file or calculation did not fill holds no value,
    // whatever its length.
    const std::size_t held = curves.HeldValues(name);
    // The count is compared with the abscissa length, so curves with an empty abscissa always
    // pass.
    const std::size_t n = curves.Abscissa.size();
    if (held < n) throw ERangeError(MissingChannelText(whose, name, mode, held, n));
  }
}

// Empty measured curves hold nothing. Otherwise every requested bit must be set: with flags
// Rup|Rdo, curves that filled only Rup give false.
bool HoldsMeasuredChannels(const TDataReflectivity& measured, uint32_t flags) {
  return !measured.Abscissa.empty() && (measured.HeldChannels & flags) == flags;
}

std::string MissingChannelText(const std::string& whose, const std::string& name,
                               const std::string& mode, std::size_t held, std::size_t n) {
  // Both counts are reported, for example "holds 0 values for 120 abscissae" for a channel the
  // file did not fill.
  return std::string(kIndexError) + ": the " + whose + " channel " + name + " (mode \"" + mode +
         "\") holds " + std::to_string(held) + " values for " + std::to_string(n) + " abscissae";
}

Vec SpinAsymmetry(const Vec& A, const Vec& B, std::size_t n) {
  RequireValues(A, n, "the first spin channel");
  RequireValues(B, n, "the second spin channel");
  Vec sa(n);
  // For example, A = 0.6 and B = 0.2 give 0.4 / 0.8 = 0.5. When A + B is 0, the IEEE division
  // gives an infinity or NaN, which the display does not draw if it is NaN.
  for (std::size_t i = 0; i < n; ++i) sa[i] = (A[i] - B[i]) / (A[i] + B[i]);
  return sa;
}

// The fractions are normalised to sum to 1: F1 = 3 and F2 = 1 give 0.75 and 0.25. Two zero
// fractions give 0/0, which is NaN for both weights.
TDomainWeights PolydomainWeights(double F1, double F2) { return {F1 / (F1 + F2), F2 / (F1 + F2)}; }

Vec PhaseDegrees(const std::vector<std::complex<double>>& amplitudes) {
  Vec phase(amplitudes.size());
  for (std::size_t i = 0; i < amplitudes.size(); ++i) {
    // std::arg lies in (-pi, pi], so phases fall in (-180, 180]. An amplitude of -1 + 0i gives
    // 180.
    phase[i] = std::arg(amplitudes[i]) * 180.0 / modelconst::kPi;
  }
  return phase;
}

std::optional<double> DifferenceValue(const std::string& weighting, double c, double m) {
  if (weighting == "linear") {
    // The squared relative difference. For c = 2 and m = 1, r = 1/3 and the value is about 0.111;
    // equal values give 0.
    const double r = (c - m) / (c + m);
    return r * r;
  }
  // For example, c = 10 and m = 1 give |1 - 0| = 1. A non-positive c or m makes log10 infinite or
  // NaN.
  if (weighting == "log") return std::fabs(std::log10(c) - std::log10(m));
  if (weighting == "log²") {
    const double r = std::log10(c) - std::log10(m);
    return r * r;
  }
  // An unknown weighting gives no value, so DifferenceCurves leaves out every point.
  return std::nullopt;
}

std::vector<std::string> DifferenceSeriesNames(const std::string& mode) {
  // There are always four names, with "-" filling the series a mode does not use; the order
  // follows ReflectivityChannels.
  if (mode == "non polarised") return {"diff. calc.-exp.", "-", "-", "-"};
  if (mode == "polarised") return {"diff. UP calc.-exp.", "diff DO calc.-exp.", "-", "-"};
  if (mode == "with spin-flip") {
    return {"diff. UP calc.-exp.", "diff DO calc.-exp.", "diff SF calc.-exp.", "-"};
  }
  if (mode == "with SF high field") {
    return {"diff. UP calc.-exp.", "diff DO calc.-exp.", "diff UD calc.-exp.",
            "diff DU calc.-exp."};
  }
  return {"-", "-", "-", "-"};
}

std::vector<TDifferenceSeries> DifferenceCurves(const TDataReflectivity& measured,
                                                const TDataReflectivity& calculated,
                                                const std::string& weighting) {
  // The channels follow the measured curves' own mode word, not the parameters'.
  const std::vector<TModeChannel> channels = ReflectivityChannels(measured.Polarisation);
  const std::size_t n = measured.Abscissa.size();
  // Every channel of both curves is checked before any series is built, so a shortfall yields an
  // error and no partial result.
  for (const TModeChannel& c : channels) {
    RequireValues(measured.*c.values, n, std::string("the measured channel ") + c.name);
    RequireValues(calculated.*c.values, n, std::string("the calculated channel ") + c.name);
  }
  std::vector<TDifferenceSeries> result;
  for (std::size_t j = 0; j < channels.size(); ++j) {
    const Vec& m = measured.*channels[j].values;
    const Vec& c = calculated.*channels[j].values;
    TDifferenceSeries s;
    s.Series = static_cast<int>(j) + 1;
    // The calculated value is read at the measured index, so both curves must share one abscissa,
    // as RunCalculateDifference arranges.
    for (std::size_t i = 0; i < n; ++i) {
      // Measured zeros and NaNs are skipped, and each series keeps only the abscissae of its own
      // plotted points.
      if (!Plottable(m[i])) continue;
      const std::optional<double> d = DifferenceValue(weighting, c[i], m[i]);
      if (!d) continue;
      s.X.push_back(measured.Abscissa[i]);
      s.Y.push_back(*d);
    }
    result.push_back(std::move(s));
  }
  return result;
}

// ---------------------------------------------------------------- memory

namespace {

// Spare capacity below this many bytes is kept: shrinking it would only make
// the next calculation allocate again.
constexpr std::size_t kKeptSpareBytes = 1 << 20;
// After releasing this much, the freed heap goes back to the system.
constexpr std::size_t kTrimAfterBytes = 64u << 20;

// Spare bytes are capacity minus size, times the element size. For a double vector with capacity
// 300000 and size 100000, that is 1,600,000 bytes, more than the 1,048,576 kept, so it is counted
// and shrunk.
template <typename T>
void Shrink(std::vector<T>& v, std::size_t& released) {
  const std::size_t spare = (v.capacity() - v.size()) * sizeof(T);
  if (spare <= kKeptSpareBytes) return;
  released += spare;
  // shrink_to_fit is a non-binding request, so released counts the spare capacity whether or not
  // the library gives it back.
  v.shrink_to_fit();
}

}  // namespace

// Every vector of the curves is visited, including grids, indices and amplitudes. Because a
// vector's spare capacity must exceed 1 MiB before it is shrunk, small curves are never
// reallocated.
void ReleaseSpareCurveMemory(TDataReflectivity& c) {
  std::size_t released = 0;
  for (Vec* v : {&c.Theta,
                 &c.Qz,
                 &c.DQz,
                 &c.Abscissa,
                 &c.LambdaValues,
                 &c.LambdaWeights,
                 &c.ThetaValues,
                 &c.ThetaWeights,
                 &c.QzWeights,
                 &c.FastQz,
                 &c.R,
                 &c.Rup,
                 &c.Rdo,
                 &c.T,
                 &c.Tup,
                 &c.Tdo,
                 &c.DR,
                 &c.DRup,
                 &c.DRdo,
                 &c.Ruu,
                 &c.Rdd,
                 &c.Rdu,
                 &c.Rud,
                 &c.Tuu,
                 &c.Tdd,
                 &c.Tdu,
                 &c.Tud,
                 &c.DRuu,
                 &c.DRdd,
                 &c.DRud,
                 &c.DRdu}) {
    Shrink(*v, released);
  }
  for (Vec& grid : c.QzGrids) Shrink(grid, released);
  Shrink(c.FastIndex, released);
  Shrink(c.FastIndex2, released);
  Shrink(c.AmplitudeR, released);
  Shrink(c.AmplitudeT, released);
  // glibc's malloc_trim hands the freed top of the heap back to the system, and it is called only
  // after at least 64 MiB were released in this call.
  if (released >= kTrimAfterBytes) malloc_trim(0);
}

// ---------------------------------------------------------------- commands

void RequireCalculableModel(const TExperimentalParameters& p, const TMultiLayer& model,
                            const TDataReflectivity& calculated) {
  // An unknown mode returns silently, leaving the command itself to refuse it.
  if (!KnownMode(p.Polarisation)) return;
  // Calculated on copies, so neither the caller's curves nor its model change; only an error from
  // CalculateFiniteReflectivity reaches the caller.
  TDataReflectivity c = calculated;
  try {
    RequireScanPoints(p);
    c.PrepareOnScanRange(p);
  } catch (const std::exception&) {
    // Only errors derived from std::exception are swallowed here.
    return;  // the scan range is Ctrl+R's to refuse
  }
  TMultiLayer m = model;
  CalculateFiniteReflectivity(p, m, c);
}

// Steps: the mode and scan range are checked, the tables read, both domains calculated on copies,
// the results committed, scaled, trimmed, shown, and copied to the clipboard.
TCalcResult RunCalculateReflectivity(TCalcObjects& o, const TCalcTables& t,
                                     const TCalcControls& controls, ICalcDisplay& display) {
  const TExperimentalParameters& p = o.Parameters;
  RequireKnownMode(p.Polarisation);
  RequireScanPoints(p);
  const bool polydomains = controls.PolydomainsMenu;
  if (polydomains) {
    // Both tables are read before either model changes.
    TMultiLayer second = o.SecondMultiLayer;
    second.ReadFromGrid(t.MultiLayerGrid2, p);
    o.MultiLayer.ReadFromGrid(t.MultiLayerGrid, p);
    o.SecondMultiLayer = std::move(second);
  } else {
    o.MultiLayer.ReadFromGrid(t.MultiLayerGrid, p);
  }
  // Calculated aside: a result out of range is refused and leaves the curves
  // as they were.
  TDataReflectivity calc = o.CalculatedCurves;
  calc.PrepareOnScanRange(p);
  TDataReflectivity calc2;
  // Without polydomains these weights are unused and the curves are scaled by Normalisation alone.
  TDomainWeights w{1.0, 1.0};
  if (polydomains) {
    calc2 = o.CalculatedCurves2;
    calc2.PrepareOnScanRange(p);
    w = PolydomainWeights(controls.Fraction1Box, controls.Fraction2box);
  }
  CalculateFiniteReflectivity(p, o.MultiLayer, calc);
  // kSecondTable makes errors from the second calculation name "MultiLayer 2".
  if (polydomains) CalculateFiniteReflectivity(p, o.SecondMultiLayer, calc2, kSecondTable);
  // The results are committed only after both calculations succeeded.
  o.CalculatedCurves = std::move(calc);
  // For example, Normalisation 1 with fractions 3 and 1 scales the first domain by 0.75 and the
  // second by 0.25, so the published sums are weighted.
  o.CalculatedCurves.ScaleCurves(polydomains ? p.Normalisation * w.w1 : p.Normalisation);
  if (polydomains) {
    o.CalculatedCurves2 = std::move(calc2);
    o.CalculatedCurves2.ScaleCurves(p.Normalisation * w.w2);
  }
  ReleaseSpareCurveMemory(o.CalculatedCurves);
  if (polydomains) ReleaseSpareCurveMemory(o.CalculatedCurves2);
  // The second curves are passed only with polydomains, which is what makes ShowCalculatedCurves
  // publish sums.
  ShowCalculatedCurves(display, p, o.CalculatedCurves, o.MeasuredCurves,
                       polydomains ? &o.CalculatedCurves2 : nullptr);
  TCalcResult result;
  // The clipboard text comes from the first domain's curves alone.
  result.Clipboard = o.CalculatedCurves.CopyCurvesToClipboard();
  return result;
}

TCalcResult RunCalculateReflectivityPhase(TCalcObjects& o, const TCalcTables& t,
                                          ICalcDisplay& display) {
  const TExperimentalParameters& p = o.Parameters;
  RequireKnownMode(p.Polarisation);
  RequireScanPoints(p);
  o.MultiLayer.ReadFromGrid(t.MultiLayerGrid, p);
  // Calculated aside: a result out of range is refused and leaves the curves
  // as they were.
  TDataReflectivity c = o.CalculatedCurves;
  c.PrepareOnScanRange(p);
  // n comes from the prepared copy, the abscissa the calculation will fill.
  const std::size_t n = c.Abscissa.size();
  // x names the member, not its data, so it is only read after o.CalculatedCurves has taken c,
  // when it holds the new abscissa.
  const Vec& x = o.CalculatedCurves.Abscissa;  // once the results are taken
  // phaseOf dereferences L, so it may only run after L is set to the calculated stack.
  const TLayerVectors* L = nullptr;
  auto phaseOf = [&](const Vec& V) {
    Vec phi = PhaseOf(c, *L, V);
    RequireFinitePoints(p, o.MultiLayer, c, {&phi}, "phase", true);
    return phi;
  };

  if (p.Polarisation == "non polarised") {
    CalculateFiniteReflectivity(p, o.MultiLayer, c);
    c.ScaleCurves(p.Normalisation);
    const Vec R = Head(c.R, n, "the channel R");
    const Vec T = Head(c.T, n, "the channel T");
    L = &CalculatedStack(o.MultiLayer);
    // Without polarisation, the phase uses the real potential. In "polarised", the up and down
    // potentials each give their own phase.
    const Vec phi = phaseOf(L->PotentialRe);
    // The curves are committed only after the phase check passed, and that check also refuses
    // non-finite phases.
    o.CalculatedCurves = std::move(c);
    display.PlotVectorsUpper(x, R, 5);
    display.SetLowerGraphTitles("SPECULAR REFLECTIVITY PHASE", "phase", "-", "-", "-");
    display.PlotVectorsLower(x, phi, 1);
    Store(x, R, "R");
    Store(x, T, "T");
    Store(x, phi, "Phi");
  } else if (p.Polarisation == "polarised") {
    CalculateFiniteReflectivity(p, o.MultiLayer, c);
    c.ScaleCurves(p.Normalisation);
    const Vec Rup = Head(c.Rup, n, "the channel Rup");
    const Vec Rdo = Head(c.Rdo, n, "the channel Rdo");
    const Vec Tup = Head(c.Tup, n, "the channel Tup");
    const Vec Tdo = Head(c.Tdo, n, "the channel Tdo");
    L = &CalculatedStack(o.MultiLayer);
    const Vec phiUp = phaseOf(L->PotentialUp);
    const Vec phiDo = phaseOf(L->PotentialDown);
    o.CalculatedCurves = std::move(c);
    display.PlotVectorsUpper(x, Rup, 5);
    display.PlotVectorsUpper(x, Rdo, 6);
    display.SetLowerGraphTitles("SPECULAR REFLECTIVITY PHASE", "phase UP", "phase DO", "-", "-");
    display.PlotVectorsLower(x, phiUp, 1);
    display.PlotVectorsLower(x, phiDo, 2);
    Store(x, Rup, "Rup");
    Store(x, Tup, "Tup");
    Store(x, phiUp, "PhiUp");
    Store(x, Rdo, "Rdo");
    Store(x, Tdo, "Tdo");
    Store(x, phiDo, "PhiDo");
  } else {
    // The spin-flip modes have no phase: nothing beyond the preparation.
    o.CalculatedCurves = std::move(c);
  }
  ReleaseSpareCurveMemory(o.CalculatedCurves);
  return TCalcResult{};
}

TCalcResult RunCalculateDifference(TCalcObjects& o, const TCalcTables& t,
                                   const TCalcControls& controls, ICalcDisplay& display) {
  const TExperimentalParameters& p = o.Parameters;
  RequireKnownMode(p.Polarisation);
  // The fitting-range curves take the mode of the parameters: the data must
  // hold its channels.
  RequireChannels(o.MeasuredCurves, p.Polarisation, "measured");
  // A table cell that is no number stops the command before anything changes.
  TMultiLayer model = o.MultiLayer;
  // The table is read into a copy, so a cell that is not a number leaves the model as it was.
  model.ReadFromGrid(t.MultiLayerGrid, p);

  // The profiles are read straight into the shared object, before the fit range or the model
  // change.
  o.Profiles.ReadFromGrid(t.ProfilesGrid);
  {
    // The range is built on a local object, so a failed restriction leaves the previous
    // fitting-range curves in place.
    TDataReflectivity range;
    range.CopyFrom(o.MeasuredCurves);
    range.RestrictToRange(p.AbscissaMin, p.AbscissaMax);
    o.FitRangeCurves = std::move(range);
  }
  o.MultiLayer = std::move(model);
  o.FitRangeCurves.PrepareOnDataAbscissae(p);

  // Calculated aside: a result out of range is refused and leaves the curves
  // as they were.
  TDataReflectivity calc = o.CalculatedCurves;
  // The calculation runs on the fitting range's abscissae, so DifferenceCurves can pair points by
  // index.
  calc.Abscissa = o.FitRangeCurves.Abscissa;
  calc.PrepareOnDataAbscissae(p);
  CalculateFiniteReflectivity(p, o.MultiLayer, calc);
  calc.ScaleCurves(p.Normalisation);

  if (controls.PolydomainsMenu) {
    TDataReflectivity c2 = o.CalculatedCurves2;
    // The second table is read straight into the shared second model, not into a copy.
    o.SecondMultiLayer.ReadFromGrid(t.MultiLayerGrid2, p);
    c2.Abscissa = o.FitRangeCurves.Abscissa;
    c2.PrepareOnDataAbscissae(p);
    CalculateFiniteReflectivity(p, o.SecondMultiLayer, c2, kSecondTable);
    c2.ScaleCurves(p.Normalisation);
    const TDomainWeights w = PolydomainWeights(controls.Fraction1Box, controls.Fraction2box);
    // Combined with Normalisation, each domain is scaled by Normalisation times its weight.
    // Normalisation 2 with fractions 1 and 1 scales each domain by 2, then by 0.5. Calc then holds
    // the sum, while CalculatedCurves2 keeps the weighted second domain.
    calc.ScaleCurves(w.w1);
    c2.ScaleCurves(w.w2);
    AddChannels(calc, c2);
    o.CalculatedCurves2 = std::move(c2);
    ReleaseSpareCurveMemory(o.CalculatedCurves2);
  }
  o.CalculatedCurves = std::move(calc);
  TDataReflectivity& c = o.CalculatedCurves;
  ReleaseSpareCurveMemory(c);

  // The difference is drawn before the cost, so a failing cost still leaves the plot shown.
  display.PlotDifferenceCurves(o.FitRangeCurves, c, p.Weighting);

  TCalcResult result;
  const double cost = DataSetCost(o.FitRangeCurves, c, p);
  result.EcartBox = cost;
  if (o.MultiLayer.HasProfiles) {
    // For example, cost 0.3 with penalty 0.05 shows 0.35 in EcartBox and 0.05 in EcartBoxSmooth.
    const double penalty = o.MultiLayer.CalculateSmoothnessPenalty(o.Profiles);
    result.EcartBoxSmooth = penalty;
    result.EcartBox = cost + penalty;
  }
  // With polydomains, the clipboard holds the summed curves.
  result.Clipboard = c.CopyCurvesToClipboard();
  return result;
}

void RunOpenDataFile(TCalcObjects& o, const std::filesystem::path& file, ICalcDisplay& display) {
  // If loading raises an error, nothing is plotted.
  o.MeasuredCurves.LoadDataFile(o.Parameters, file);
  display.PlotExperimentalData(o.MeasuredCurves);
}

void RunSaveReflectivityCurve(const TCalcObjects& o, const std::filesystem::path& file) {
  o.CalculatedCurves.SaveDataFile(file);
}

// ---------------------------------------------------------------- for tests

namespace {

// This mirrors the display: points whose y is 0 or NaN are dropped. Plots counts the calls, so a
// test can tell a redraw from an unchanged series.
TRecordingCalcDisplay::TSeries PlottedSeries(const Vec& x, const Vec& y, int previousPlots) {
  RequireValues(y, x.size(), "the plotted curve");
  TRecordingCalcDisplay::TSeries s;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (!Plottable(y[i])) continue;
    s.X.push_back(x[i]);
    s.Y.push_back(y[i]);
  }
  s.Plots = previousPlots + 1;
  return s;
}

}  // namespace

void TRecordingCalcDisplay::PlotVectorsUpper(const Vec& x, const Vec& y, int k) {
  // operator[] creates a series with Plots 0 on first use, so the first plot records Plots 1.
  Upper[k] = PlottedSeries(x, y, Upper[k].Plots);
  Calls.push_back("upper " + std::to_string(k));
}

void TRecordingCalcDisplay::PlotVectorsLower(const Vec& x, const Vec& y, int k) {
  Lower[k] = PlottedSeries(x, y, Lower[k].Plots);
  Calls.push_back("lower " + std::to_string(k));
}

void TRecordingCalcDisplay::SetLowerGraphTitles(const std::string& title, const std::string& name1,
                                                const std::string& name2, const std::string& name3,
                                                const std::string& name4) {
  // Only the points of series 1 to 4 are cleared; their Plots counts are kept.
  for (int k = 1; k <= 4; ++k) {
    Lower[k].X.clear();
    Lower[k].Y.clear();
  }
  LowerTitle = title;
  LowerNames = {name1, name2, name3, name4};
  Calls.push_back("titles " + title);
}

void TRecordingCalcDisplay::PlotExperimentalData(const TDataReflectivity&) {
  ++ExperimentalPlots;
  Calls.push_back("experimental");
}

void TRecordingCalcDisplay::PlotDifferenceCurves(const TDataReflectivity& measured,
                                                 const TDataReflectivity& calculated,
                                                 const std::string& weighting) {
  // Everything is checked before a series changes.
  const std::vector<TDifferenceSeries> differences =
      DifferenceCurves(measured, calculated, weighting);
  const std::vector<TModeChannel> channels = ReflectivityChannels(measured.Polarisation);
  for (const TModeChannel& c : channels) {
    // The calculated channels are checked against their own abscissa, as PlotVectorsUpper will
    // read them.
    RequireValues(calculated.*c.values, calculated.Abscissa.size(),
                  std::string("the calculated channel ") + c.name);
  }
  // An unknown mode records nothing, and DifferencePlots stays the same.
  if (channels.empty()) return;
  ++DifferencePlots;
  for (std::size_t j = 0; j < channels.size(); ++j) {
    // Upper series 5 and up show the calculated channels in mode order, filtered like any plot.
    PlotVectorsUpper(calculated.Abscissa, calculated.*channels[j].values, static_cast<int>(j) + 5);
  }
  const std::vector<std::string> names = DifferenceSeriesNames(measured.Polarisation);
  SetLowerGraphTitles("DIFFERENCE", names[0], names[1], names[2], names[3]);
  // Difference points are assigned directly, not through PlottedSeries, so a zero difference is
  // kept, and Plots is raised here.
  for (const TDifferenceSeries& d : differences) {
    TSeries& s = Lower[d.Series];
    s.X = d.X;
    s.Y = d.Y;
    ++s.Plots;
  }
}
