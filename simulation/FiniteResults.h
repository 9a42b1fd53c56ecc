// Calculations that keep no infinite or NaN result without saying why. Before
// a calculation the values the kernels read from a layer model (thicknesses,
// roughnesses, potentials and their wave-vector scales, angles, inductions)
// must be finite; after it every point of the mode's channels must be finite,
// except the points where a wave vector is exactly 0 (Qz = 0 over an ambient
// of zero potential, or exactly at the critical edge of a loss-free layer),
// which keep their NaN. The ambient's roughness, which no kernel reads, is
// never refused, nor its thickness outside the high-field kernel. A refusal is an EModelError whose
// text names the table row of the layer and the value that leaves the range of numbers, or says
// that the model gives no finite result when no value can be named. Points whose Qz lies beyond
// 4 pi / lambda (no angle of incidence reaches them at the wavelength) are refused before any
// other check, in every folding and with the resolution off, whatever their values, with a
// sentence naming the first such Qz, the limit and the wavelength; time-of-flight points, each
// at its own wavelength, never are.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class TDataReflectivity;
class TExperimentalParameters;
class TMultiLayer;

// The layers a calculation reads: the stack of the specular calculation (the
// expanded one while the repetition is active), or the model's own rows (the
// amplitude, wave-function, diffraction and map commands).
enum class TLayerSource { Calculated, Plain };

// The text of a command that needs layers and finds none.
inline constexpr const char* kNoLayerText = "The layer model holds no layer.";

// Raises EModelError kNoLayerText when `model` holds no layer (`table`, when
// not empty, is named in brackets before the stop).
void RequireLayers(const TMultiLayer& model, const std::string& table = "");

// Raises EModelError when `model` holds no layer (RequireLayers) or when a
// value the calculation of `model` in the mode of `p` reads is not finite. `table` names the layer
// table in the messages
// ("" for the first one, "MultiLayer 2" for the second). Nothing changes.
void RequireFiniteLayerValues(const TExperimentalParameters& p, const TMultiLayer& model,
                              const std::string& table = "",
                              TLayerSource source = TLayerSource::Calculated);

// CalculateReflectivity of `model` into `curves` between the two checks: the
// layer values before, the channels of the mode after (in "with SF high field"
// the reflectivities only: that kernel computes no transmissions). On a
// refusal `curves` may hold the refused results; callers calculate into a
// copy when the curves must stay as they were.
void CalculateFiniteReflectivity(const TExperimentalParameters& p, TMultiLayer& model,
                                 TDataReflectivity& curves, const std::string& table = "");

// The check after the calculation alone, on curves CalculateReflectivity
// filled from `model` in the mode of `p`.
void RequireFiniteReflectivity(const TExperimentalParameters& p, const TMultiLayer& model,
                               const TDataReflectivity& curves, const std::string& table = "");

// The same check after the calculation for other results on the points of
// `curves` (the phases of the reflection amplitudes): `what` names them in
// the message. `lossFree`: the results come from the stack without absorption.
void RequireFinitePoints(const TExperimentalParameters& p, const TMultiLayer& model,
                         const TDataReflectivity& curves,
                         const std::vector<const std::vector<double>*>& values,
                         const std::string& what, bool lossFree, const std::string& table = "");

// A fit refuses to start from a model whose calculation on the prepared
// curves is refused as above; the curves themselves do not change (the
// calculation runs on a copy).
void RequireFiniteStart(const TExperimentalParameters& p, TMultiLayer& model,
                        const TDataReflectivity& prepared, const std::string& table = "");

// The points of a result the kernels computed from the layers: point i is
// finite or not, took the kernels at the Qz values (m-1) QzOf(i) (the first
// one is where the cause is looked for), and is named Where(i) in the
// message ("0.4 deg").
struct TKernelPoints {
  std::size_t Count = 0;
  std::function<bool(std::size_t)> Finite;
  std::function<std::vector<double>(std::size_t)> QzOf;
  std::function<std::string(std::size_t)> Where;
};

// Raises EModelError ("No finite <what> at n of m points (the first at ...):
// <cause>. Nothing was stored.") when a point is not finite, except the
// points where a Qz of theirs meets a wave vector of exactly 0. The mode of
// `p` says which kernel computed them.
void RequireFiniteResults(const TExperimentalParameters& p, const TMultiLayer& model,
                          TLayerSource source, const TKernelPoints& points, const std::string& what,
                          const std::string& table = "");

// The layer values of the model's own rows, then the wave amplitudes of every
// layer (LayerAmplitudes for the potentials of the mode of `p`, with the
// roughness; SpinFlipLayerAmplitudes in "with spin-flip") and the stack's
// reflectivities and transmissions at every Qz of each of the `count` points
// (qzOf(i), m-1): the check of the commands that work on the amplitudes inside
// the stack, which refuses what the calculate commands refuse at those Qz. `substrateAtSurface`:
// the substrate's thickness is taken as 0, as the wave functions take it.
void RequireFiniteAmplitudes(const TExperimentalParameters& p, const TMultiLayer& model,
                             std::size_t count,
                             const std::function<std::vector<double>(std::size_t)>& qzOf,
                             const std::function<std::string(std::size_t)>& where,
                             const std::string& what, bool substrateAtSurface = false);
