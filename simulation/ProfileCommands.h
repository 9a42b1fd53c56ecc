// The simulation window's depth-profile commands without the window: the
// profile and distribution plots of the menu "Plot" (stored as spectra for the
// graph windows), and the four buttons that work on the layer model as a
// whole: "Generate Profile" (every layer with a depth profile becomes a run of
// sublayers), "Reload unprofiled ML", "Save     current ML" and "Reload
// saved ML".
//
// The window reads its controls and tables first, calls these, then rewrites
// its layer table from the model and redraws the graph windows. A refusal is
// raised as EModelError with the text to show, and then nothing has changed.
#pragma once

#include <string>

class TDataReflectivity;
class TExperimentalParameters;
class TMultiLayer;
class TProfiles;

namespace simcmd {

// The texts of the label beside the profile buttons.
inline constexpr const char* kProfiledText = "Profiled ML";
inline constexpr const char* kNonProfiledText = "Non profiled ML";
// At most this many sublayers per profile, and this many layers in a model.
inline constexpr int kMaxSublayers = 21;
inline constexpr int kMaxModelLayers = 999;

// Plot > "SLD Profiles": the spectra "ProfileNP" and "ProfileNPerf" of the
// model's depth profile (SampleDepthProfile), and for neutrons in the modes
// "polarised" and "with spin-flip" also "ProfileUP", "ProfileDO",
// "ProfileUPerf", "ProfileDOerf", "ProfileM" and "ProfilePhi": X the height in
// nm, Value the density. A model of fewer than two layers is refused.
void PlotProfile(const TMultiLayer& multilayer, const TExperimentalParameters& p);

// Plot > Distributions > "Lambda" / "Theta In": the spectrum "lambda" (X the
// wavelength in nm, Value its weight) / "thetaIn" (X the angle offset in
// degrees).
void StoreLambdaDistribution(const TExperimentalParameters& p);
void StoreThetaDistribution(const TExperimentalParameters& p);
// Plot > Distributions > "Qz In": one spectrum "QzIn1", "QzIn2", ... per weight
// of the curves' Qz grids, with the points of the first grid: X the point
// index, Value the Qz of that grid in nm-1. The curves are not prepared again.
// A grid shorter than the first is refused before anything is stored.
void StoreQzGrids(const TDataReflectivity& curves);

// The profiled model built from `source`: each layer k whose number k + 1 is
// named by a profile slot in use (the lowest such slot j) becomes
// SublayerCount[j] sublayers, the others are copied; the profiled parameter of
// the sublayers follows the slot's shape from Value1 to Value2, and
// FirstSublayer[j], LastSublayer[j] of `profiles` tell where the run lies.
// Refused (EModelError, `profiles` unchanged): a slot in use with a sublayer
// count outside 1 to 21 or a shape other than "linear", "smooth" and "cos",
// a result of more than 999 layers, and a profile value (or the magnetisation
// a density profile carries) that is not finite once converted, named by the
// profiles table's row.
TMultiLayer BuildProfiledMultiLayer(const TMultiLayer& source, TProfiles& profiles);

// "Generate Profile", once the window has read its controls, `current` its
// layer table and `profiles` its profiles table. A model without profile
// numbers is kept in `unprofiled` and profiled; a model that has them was
// profiled before, so the profiles are applied again to `unprofiled` (when it
// holds a model). On success `current` holds the profiled model (HasProfiles
// set); on a refusal `current`, `unprofiled` and `profiles` are unchanged.
void GenerateProfile(TMultiLayer& current, TMultiLayer& unprofiled, TProfiles& profiles);

// "Reload unprofiled ML": `current` becomes a copy of `unprofiled` when that
// holds a model; otherwise it stays (the window rewrites its table from it in
// both cases).
void ReloadUnprofiled(TMultiLayer& current, const TMultiLayer& unprofiled);

// "Reload      saved ML", before the saved model is written into the rows
// marked "Y": refused when the table has fewer such rows (`markedRows`) than
// the saved model has layers. Otherwise `current` becomes a copy of `saved`.
void ReloadSaved(TMultiLayer& current, const TMultiLayer& saved, int markedRows);

}  // namespace simcmd
