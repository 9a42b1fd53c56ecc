// Calculations that keep no infinite or NaN result without saying why. Before
// a calculation the values the kernels read from a layer model (thicknesses,
// roughnesses, potentials and their wave-vector scales, angles, inductions)
// must be finite; after it every point of the mode's channels must be finite,
// except the points where a wave vector is exactly 0 (Qz = 0 over an ambient
// of zero potential, or exactly at the critical edge of a loss-free layer),
// which keep their NaN. A refusal is an EModelError whose text names the
// table row of the layer and the value that leaves the range of numbers, or
// says that the model gives no finite result when no value can be named.
#pragma once

#include <string>
#include <vector>

class TDataReflectivity;
class TExperimentalParameters;
class TMultiLayer;

// Raises EModelError when a value the calculation of `model` in the mode of
// `p` reads is not finite. `table` names the layer table in the messages
// ("" for the first one, "MultiLayer 2" for the second). Nothing changes.
void RequireFiniteLayerValues(const TExperimentalParameters& p, const TMultiLayer& model,
                              const std::string& table = "");

// CalculateReflectivity of `model` into `curves` between the two checks: the
// layer values before, the channels of the mode after (in "with SF high field"
// the reflectivities only: that kernel computes no transmissions). On a
// refusal `curves` may hold the refused results; callers calculate into a
// copy when the curves must stay as they were.
void CalculateFiniteReflectivity(const TExperimentalParameters& p, TMultiLayer& model,
                                 TDataReflectivity& curves, const std::string& table = "");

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
