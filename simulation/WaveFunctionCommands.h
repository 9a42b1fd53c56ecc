// The simulation window's commands that look inside the stack, without the
// window: the wave-function command of the tab "WaveFunction" (profile or
// maps of the polarisation mode), the moduli of the two wave amplitudes of one
// layer over the incidence angle (Plot > "R and T vs depth" and the button
// "Calculate" of the group "R and T amplitudes" on the tab "Diffuse"), and the
// propagation angle of the beam in every layer ("Calculate Angles").
//
// Angles are typed in degrees; the spectra go to Spectres1D (the wave-function
// maps to Spectres2D). Bad input is refused before any spectrum changes, with
// an EModelError the window shows: "Layer does not exist!" for a layer index
// that names no layer, a message naming the boxes for a step of 0 or a count
// below 1 or not finite, "The layer model holds no layer." for a table without
// layers. A model that "Calculate Reflectivity" refuses is refused first with
// its message (RequireCalculableModel), then the amplitudes at the commands'
// own angles are checked.
#pragma once

#include <string>
#include <vector>

#include "reflectivity/WaveFunctions.h"

class ISimulationWindow;
class TCalculationHost;
class TExperimentalParameters;
class TMultiLayer;
struct TSimulationObjects;

namespace simcmd {

// The status label "Calculation Status" of the tab "WaveFunction" and its memo.
class IWaveFunctionTab {
 public:
  virtual ~IWaveFunctionTab() = default;
  // WFcalcStatus, repainted at once.
  virtual void SetStatus(const std::string& text) = 0;
};

class TRecordingWaveFunctionTab : public IWaveFunctionTab {
 public:
  std::vector<std::string> Statuses;
  void SetStatus(const std::string& text) override { Statuses.push_back(text); }
};

// The text of the information box of the mode "with SF high field".
inline constexpr const char* kWaveFunctionHighFieldText = "Not implemented yet for spin-flip";

// "Calculate WF" and Plot > "WaveFunction". The status shows "Calculation
// running", the settings and the model are read; dimension 0 ("1D") runs the
// profile of the mode ("NP", or "UP" then "DO"), dimension 1 ("2D") the maps
// ("NP"; "UP" then "DO"; the spin-flip maps) over the distributions of
// CalculatedCurves, the window's commands held while they pump events. Then
// "Idle" and a redraw; in "with SF high field" the information box follows.
// The status is back at "Idle" also after an error.
void WaveFunction1Click(ISimulationWindow& w, TSimulationObjects& o,
                        const TWaveFunctionSettings& settings, int dimension,
                        IWaveFunctionTab& tab);

// The STOP button of the tab: the request the maps look for.
void STOPWaveFunctionButtonClick(TCalculationHost& host);

// Plot > "R and T vs depth": CalculateRTvsInterface of the mode ("NP", or "UP"
// then "DO") for layer `idx` (InterfaceIdxBox; 0 = the substrate), between the
// statuses and with a redraw. An index at or beyond the stack is refused.
void RTvsdepth1Click(ISimulationWindow& w, TSimulationObjects& o,
                     const TWaveFunctionSettings& settings, int idx, IWaveFunctionTab& tab);

// "R_" + suffix and "T_" + suffix: abs(Y[idx]) and abs(X[idx]) of
// LayerAmplitudes at -Qz for n = Round((WFthetaMax - WFthetaMin) / WFthetaStep
// + 1) angles accumulated from WFthetaMin by WFthetaStep, X the angle in
// degrees.
void CalculateRTvsInterface(const std::string& suffix, int idx, const TMultiLayer& multilayer,
                            const TExperimentalParameters& parameters,
                            const TWaveFunctionSettings& settings);

// The boxes of the group "R and T amplitudes" and its angle range on the tab
// "Diffuse" (degrees).
struct TIntermediateRTControls {
  double ThetadiffMin = 0.0, thetadiffmax = 2.0, thetadiffstep = 0.01;
  int LayerNr = 1;  // 1 = the substrate
};

// "Calculate": "R" + n and "T" + n ("non polarised"), or "Ru" + n, "Tu" + n,
// "Rd" + n, "Td" + n ("polarised"), the moduli of the reflected- and
// incident-direction amplitudes of layer n - 1 at Round((max - min) / step) + 1
// angles min + i step. Other modes store nothing. No redraw.
void CalculateIntermediateRTClick(ISimulationWindow& w, TSimulationObjects& o,
                                  const TIntermediateRTControls& c);

// "Calculate Angles": the lines of the memo WFmemo for the angle WFthetaIn
// (degrees), with the wavelength and model as they stand: a title line, then
// per layer its critical angle and the propagation angle, or "evanescent
// wave.".
std::vector<std::string> CalculAlphaButtonClick(const TExperimentalParameters& parameters,
                                                const TMultiLayer& multilayer, double WFthetaIn);

// Round((max - min) / step) + 1 (halves to even, in extended precision) when
// `plusOneInside` is false, Round((max - min) / step + 1) when true; a step of
// 0, or a count below 1 or not finite, refused naming `boxes`.
int AngleCount(double min, double step, double max, bool plusOneInside, const std::string& boxes);

}  // namespace simcmd
