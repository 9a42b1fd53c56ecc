/*
 * Turns the model and its profile slots into stored spectra and new models. The depth profile, the
 * wavelength and angle distributions and the Qz grids go into Spectres1D as named 1D spectra.
 * BuildProfiledMultiLayer splits each profiled layer into equal sublayers whose parameter follows
 * a ramp between Value 1 and Value 2. It checks the whole layer walk first, then builds on copies
 * and writes `profiles` back only at the end, so a throw changes nothing. GenerateProfile keeps
 * the model from before the first generation in `unprofiled`, so a later generation starts from it
 * again; ReloadUnprofiled and ReloadSaved copy a kept model back.
 */
#include "simulation/ProfileCommands.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "model/DataReflectivity.h"
#include "model/DepthProfile.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"
#include "platform/NumberText.h"
#include "spectra/Spectrum.h"

namespace simcmd {

namespace {

using Vec = std::vector<double>;

// The 1D spectrum `name` with one point per element of x: X = x(i), Value =
// y(i). A full store is refused.
void StoreSpectrum(const std::string& name, const Vec& x, const Vec& y) {
  // Refused before a slot is allocated. Extra y values beyond x's length are ignored.
  if (y.size() < x.size()) {
    throw ERangeError(std::string(kIndexError) + ": \"" + name + "\" has " +
                      std::to_string(y.size()) + " values for " + std::to_string(x.size()) +
                      " points");
  }
  // A negative slot means that no slot was allocated. Each point is written at index (i, 0, 0).
  const int slot = AllocateSpectrum(Spectres1D, name, static_cast<int>(x.size()), 1, 1);
  if (slot < 0) throw EModelError("The spectrum store is full: \"" + name + "\" was not stored.");
  spectre& s = *Spectres1D.Slot(slot);
  for (std::size_t i = 0; i < x.size(); ++i) {
    TSpectrumPoint& point = s.Points(static_cast<int>(i), 0, 0);
    point.X = x[i];
    point.Value = y[i];
  }
}

Vec Scaled(const Vec& v, double factor) {
  Vec out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = v[i] * factor;
  return out;
}

bool KnownShape(const std::string& shape) {
  return shape == "linear" || shape == "smooth" || shape == "cos";
}

// The lowest slot in use that names layer number `layerNumber` (from 1), or 0.
int SlotOfLayer(const TProfiles& profiles, std::size_t layerNumber) {
  // Layer numbers above 255 return 0 before the bitset is tested. Only slots 1 to min(Count, 3)
  // are searched, and the lowest matching slot wins.
  if (layerNumber > 255 || !profiles.ProfiledLayers.test(layerNumber)) return 0;
  const int used = std::min(profiles.Count, 3);
  for (int j = 1; j <= used; ++j) {
    if (profiles.Layer[j] >= 0 && static_cast<std::size_t>(profiles.Layer[j]) == layerNumber)
      return j;
  }
  return 0;
}

std::string SlotText(int j) { return "Profile " + std::to_string(j) + ": "; }

// Copies what a plain copy of a layer carries from layer k of src into layer d
// of dst.
void CopyPlainLayer(const TMultiLayer& src, std::size_t k, TMultiLayer& dst, std::size_t d) {
  // Each .at throws std::out_of_range for an index past a vector's end.
  dst.Description.at(d) = src.Description.at(k);
  dst.Thickness.at(d) = src.Thickness.at(k);
  dst.Density.at(d) = src.Density.at(k);
  dst.B.at(d) = src.B.at(k);
  dst.Bi.at(d) = src.Bi.at(k);
  dst.F.at(d) = src.F.at(k);
  dst.Fi.at(d) = src.Fi.at(k);
  dst.Magnetisation.at(d) = src.Magnetisation.at(k);
  dst.Theta.at(d) = src.Theta.at(k);
  dst.Phi.at(d) = src.Phi.at(k);
  dst.Sigma.at(d) = src.Sigma.at(k);
  dst.Xsi.at(d) = src.Xsi.at(k);
  dst.Hurst.at(d) = src.Hurst.at(k);
  for (int kind = 0; kind <= kKindSigma; ++kind) {
    dst.FitLock[kind].at(d) = src.FitLock[kind].at(k);
    dst.FitStep[kind].at(d) = src.FitStep[kind].at(k);
    dst.FitLetter[kind].at(d) = src.FitLetter[kind].at(k);
  }
  // A plain copy is never marked profiled; BuildProfiledMultiLayer sets the number for sublayers
  // after this call.
  dst.ProfileNumber.at(d) = 0;
}

// The n profile values of slot j (table units).
Vec ProfileValues(const TProfiles& profiles, int j, int n) {
  const double v1 = profiles.Value1[j];
  const double v2 = profiles.Value2[j];
  Vec v(static_cast<std::size_t>(n));
  for (int s = 0; s < n; ++s) {
    // The cos ramp hits both ends: with n = 3, v1 = 0 and v2 = 10 it gives 0, 5, 10.
    if (profiles.Shape[j] == "cos") {
      // One sublayer takes the first value (the half period has no length).
      v[s] = n == 1 ? v1 : v1 + (v2 - v1) * 0.5 * (1.0 - std::cos(modelconst::kPi * s / (n - 1)));
    } else {
      // "linear" and "smooth" take the middle of each of n equal steps: with n = 4 from 0 to 10
      // they give 1.25, 3.75, 6.25, 8.75, never reaching the ends.
      v[s] = v1 + (v2 - v1) / n * (s + 0.5);
    }
  }
  return v;
}

// A profile value that is not finite once converted is refused, naming the
// profiles table's row and the values.
void RequireFiniteProfileValue(const TProfiles& profiles, int j, int s, double tableValue,
                               const char* quantity, double value) {
  // A non-finite table value and a non-finite converted value each get their own wording.
  if (std::isfinite(tableValue) && std::isfinite(value)) return;
  const std::string given = std::isfinite(tableValue)
                                ? "the value " + numtext::FloatToStr(tableValue) + ", whose " +
                                      quantity + " is outside the range of numbers"
                                : std::string("a value outside the range of numbers");
  throw EModelError("The values of profile row " + std::to_string(profiles.Row[j]) + " (layer " +
                    std::to_string(profiles.Layer[j]) + ", \"" + profiles.Parameter[j] +
                    "\", Value 1 = " + numtext::FloatToStr(profiles.Value1[j]) +
                    ", Value 2 = " + numtext::FloatToStr(profiles.Value2[j]) + ") give sublayer " +
                    std::to_string(s + 1) + " " + given + ". Nothing was changed.");
}

// Gives the sublayers d .. d + n - 1 the profile values of slot j (converted
// to SI units) and frees the parameter's lock of the first and last sublayer.
// A value out of range once converted is refused (EModelError).
void ApplyProfileValues(const TMultiLayer& src, std::size_t k, const TProfiles& profiles, int j,
                        std::size_t d, int n, TMultiLayer& out) {
  const std::string& word = profiles.Parameter[j];
  const Vec v = ProfileValues(profiles, j, n);
  const double degToRad = modelconst::kPi / 180.0;
  int kind = -1;
  for (int s = 0; s < n; ++s) {
    const std::size_t i = d + static_cast<std::size_t>(s);
    auto check = [&](const char* quantity, double value) {
      RequireFiniteProfileValue(profiles, j, s, v[s], quantity, value);
    };
    if (word == "rho") {
      kind = kKindDensity;
      // The table value times 1e28 gives atoms per m3.
      out.Density[i] = v[s] * 1e28;
      check("density in atoms per m3", out.Density[i]);
      // The moment per atom is kept; a source without atoms has none to keep.
      if (src.Density[k] != 0.0) {
        // Keeps the ratio M / density: with a source of 5e28 atoms per m3 and 1 T, a sublayer of
        // 1e29 gets 2 T.
        out.Magnetisation[i] = src.Magnetisation[k] / src.Density[k] * out.Density[i];
        check("magnetisation mu0 M in T", out.Magnetisation[i]);
      }
      // Every sublayer's density lock takes the slot number. Only the first and last are freed
      // after the loop.
      out.FitLock[kKindDensity][i] = j;
    } else if (word == "b") {
      kind = kKindB;
      out.B[i] = v[s] * 1e-15;
      check("scattering length in m", out.B[i]);
    } else if (word == "bi") {
      kind = kKindBi;
      out.Bi[i] = v[s] * 1e-15;
      check("scattering length in m", out.Bi[i]);
    } else if (word == "f") {
      kind = kKindF;
      out.F[i] = v[s];
      check("scattering factor", out.F[i]);
    } else if (word == "fi") {
      kind = kKindFi;
      out.Fi[i] = v[s];
      check("scattering factor", out.Fi[i]);
    } else if (word == "M") {
      kind = kKindM;
      out.Magnetisation[i] = v[s] * modelconst::kMu0 * modelconst::kMuB * out.Density[d];
      check("magnetisation mu0 M in T", out.Magnetisation[i]);
    } else if (word == "theta") {
      kind = kKindTheta;
      out.Theta[i] = v[s] * degToRad;
      check("angle in rad", out.Theta[i]);
    } else if (word == "phi") {
      kind = kKindPhi;
      out.Phi[i] = v[s] * degToRad;
      check("angle in rad", out.Phi[i]);
    }
  }
  // An unknown parameter word leaves kind at -1, so no value and no lock change. With n = 1, both
  // lines free the same sublayer.
  if (kind >= 0) {
    out.FitLock[kind][d] = 0;
    out.FitLock[kind][d + static_cast<std::size_t>(n) - 1] = 0;
  }
}

}  // namespace

// ---------------------------------------------------------------- plots

void PlotProfile(const TMultiLayer& multilayer, const TExperimentalParameters& p) {
  const std::size_t layers =
      multilayer.RepetitionActive ? multilayer.Expanded.Thickness.size() : multilayer.LayerCount;
  if (layers < 2) {
    throw EModelError(
        "The depth profile needs at least two layers, a substrate and the medium on top; the "
        "model has " +
        std::to_string(layers) + ".");
  }
  const TDepthProfile d = SampleDepthProfile(multilayer, p);
  StoreSpectrum("ProfileNP", d.X, d.NP);
  StoreSpectrum("ProfileNPerf", d.X, d.NPerf);
  // A non-polarised profile stores only its two non-polarised spectra.
  if (!d.Polarised) return;
  StoreSpectrum("ProfileUP", d.X, d.UP);
  StoreSpectrum("ProfileDO", d.X, d.DO);
  StoreSpectrum("ProfileUPerf", d.X, d.UPerf);
  StoreSpectrum("ProfileDOerf", d.X, d.DOerf);
  StoreSpectrum("ProfileM", d.X, d.M);
  StoreSpectrum("ProfilePhi", d.X, d.Phi);
}

void StoreLambdaDistribution(const TExperimentalParameters& p) {
  // Converts wavelengths from m to nm; the angle spectrum below converts rad to degrees.
  StoreSpectrum("lambda", Scaled(p.LambdaValues, 1e9), p.LambdaWeights);
}

void StoreThetaDistribution(const TExperimentalParameters& p) {
  StoreSpectrum("thetaIn", Scaled(p.ThetaValues, 180.0 / modelconst::kPi), p.ThetaWeights);
}

void StoreQzGrids(const TDataReflectivity& curves) {
  // There are as many grids stored as there are weights; each is cut to the first grid's length,
  // and a shorter grid is refused.
  const std::size_t w = curves.QzWeights.size();
  if (w > curves.QzGrids.size()) {
    throw ERangeError(std::string(kIndexError) + ": " + std::to_string(w) +
                      " Qz weights for at most " + std::to_string(curves.QzGrids.size()) +
                      " grids");
  }
  if (w == 0) return;
  const std::size_t n = curves.QzGrids[0].size();
  for (std::size_t r = 0; r < w; ++r) {
    if (curves.QzGrids[r].size() < n) {
      throw ERangeError(std::string(kIndexError) + ": the Qz grid " + std::to_string(r + 1) +
                        " holds " + std::to_string(curves.QzGrids[r].size()) +
                        " points, the first " + std::to_string(n));
    }
  }
  Vec index(n);
  for (std::size_t i = 0; i < n; ++i) index[i] = static_cast<double>(i);
  // Each grid r becomes "QzIn" + (r + 1), with the point index as X and Qz times 1e-9 (m-1 to
  // nm-1) as value.
  for (std::size_t r = 0; r < w; ++r) {
    Vec qz(curves.QzGrids[r].begin(), curves.QzGrids[r].begin() + static_cast<std::ptrdiff_t>(n));
    StoreSpectrum("QzIn" + std::to_string(r + 1), index, Scaled(qz, 1e-9));
  }
}

// ---------------------------------------------------------------- profiled models

TMultiLayer BuildProfiledMultiLayer(const TMultiLayer& source, TProfiles& profiles) {
  const std::size_t count = std::min<std::size_t>(source.LayerCount, source.Thickness.size());
  // The walk is checked whole before anything is built.
  std::size_t total = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const int j = SlotOfLayer(profiles, k + 1);
    if (j == 0) {
      ++total;
      continue;
    }
    const int n = profiles.SublayerCount[j];
    if (n < 1 || n > kMaxSublayers) {
      throw EModelError(SlotText(j) + "the number of sublayers must be 1 to " +
                        std::to_string(kMaxSublayers) + " (it is " + std::to_string(n) +
                        "). Nothing was changed.");
    }
    if (!KnownShape(profiles.Shape[j])) {
      throw EModelError(SlotText(j) + "the shape \"" + profiles.Shape[j] +
                        "\" is not one of \"linear\", \"smooth\" and \"cos\". Nothing was "
                        "changed.");
    }
    total += static_cast<std::size_t>(n);
  }
  if (total > static_cast<std::size_t>(kMaxModelLayers)) {
    throw EModelError("The profiled model would have " + std::to_string(total) +
                      " layers; a model holds at most " + std::to_string(kMaxModelLayers) +
                      ". Nothing was changed.");
  }

  // The sublayer ranges are written into this copy; `profiles` itself is replaced only after every
  // layer has been applied.
  TProfiles slots = profiles;
  TMultiLayer out = source;
  // Sized to the maximum so that every index d + s is valid during the build; it is shrunk to d at
  // the end.
  out.Resize(static_cast<std::size_t>(kMaxModelLayers));
  std::size_t d = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const int j = SlotOfLayer(profiles, k + 1);
    if (j == 0) {
      CopyPlainLayer(source, k, out, d);
      ++d;
      continue;
    }
    const int n = profiles.SublayerCount[j];
    for (int s = 0; s < n; ++s) {
      const std::size_t i = d + static_cast<std::size_t>(s);
      CopyPlainLayer(source, k, out, i);
      // Thickness is split equally: 12 nm in 4 sublayers gives 3 nm each.
      out.Thickness[i] = source.Thickness[k] / n;
      out.ProfileNumber[i] = static_cast<uint8_t>(j);
    }
    // Both are 0-based indices into the built model's layers.
    slots.FirstSublayer[j] = static_cast<int32_t>(d);
    slots.LastSublayer[j] = static_cast<int32_t>(d + static_cast<std::size_t>(n) - 1);
    // This may throw on a non-finite value, while `source` and `profiles` are still untouched.
    ApplyProfileValues(source, k, profiles, j, d, n, out);
    d += static_cast<std::size_t>(n);
  }
  out.LayerCount = static_cast<uint32_t>(d);
  out.Resize(d);
  out.HasProfiles = true;
  profiles = slots;
  return out;
}

void GenerateProfile(TMultiLayer& current, TMultiLayer& unprofiled, TProfiles& profiles) {
  const bool fromTable = !current.HasProfiles;
  // A table that already holds profiled layers is profiled again from the
  // model kept before the first generation.
  const TMultiLayer& start = fromTable || unprofiled.LayerCount == 0 ? current : unprofiled;
  TMultiLayer result = BuildProfiledMultiLayer(start, profiles);
  // The kept model is set only after the build has succeeded, so a refused build leaves both
  // models as they were.
  if (fromTable) unprofiled.CopyFrom(current);
  current = std::move(result);
}

void ReloadUnprofiled(TMultiLayer& current, const TMultiLayer& unprofiled) {
  // An empty kept model is ignored and the current model stays.
  if (unprofiled.LayerCount >= 1) current.CopyFrom(unprofiled);
}

void ReloadSaved(TMultiLayer& current, const TMultiLayer& saved, int markedRows) {
  // The table must mark at least as many rows as the saved model has layers: a saved model of 5
  // layers with 4 marked rows is refused.
  if (markedRows < 0 || static_cast<std::size_t>(markedRows) < saved.LayerCount) {
    throw EModelError("The saved model has " + std::to_string(saved.LayerCount) +
                      " layers but the layer table marks only " + std::to_string(markedRows) +
                      " rows with \"Y\". Mark more rows and reload; nothing was changed.");
  }
  current.CopyFrom(saved);
}

}  // namespace simcmd
