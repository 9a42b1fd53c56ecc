// The stability plot of the simulation window without the window: how the
// cost between the measured curves and the model changes when one or two
// layer parameters are swept across a range, all else held. A cost curve for
// the first parameter ("stabilityP1"), one for the second ("stabilityP2") and
// a cost map over both ("Stability", in the 2D store), each run when ticked,
// in that order. The sweeps run to their end without pumping window events.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "simulation/Analyses.h"

class TExperimentalParameters;
class TMultiLayer;

namespace simcmd {

// The text shown when a layer number names no layer.
inline constexpr const char* kLayerDoesNotExistText = "Layer does not exist!";
// The refusal of a sweep without measured data.
inline constexpr const char* kNoMeasuredDataText =
    "No stability plot was made: there are no measured data to compare the model with; read "
    "or paste measured data first. Nothing was stored.";
// The sound notice at the end.
inline constexpr const char* kStabilitySound = "The_stability_plot_is_ready";

// One swept parameter as the tab's controls give it.
struct TStabilityParameter {
  bool Ticked = false;  // its sweep runs (the 2D map has its own tick)
  std::string Word;     // "z", "rho", "b", "bi", "f", "fi", "M", "phi", "theta", "sigma"
  int LayerNumber = 0;  // the layer's row in the layer table
  double Min = 0.0;     // table units
  double Max = 0.0;
  int Mesh = 0;  // steps; the sweep has Mesh + 1 points
};

struct TStabilityControls {
  TStabilityParameter Para1, Para2;
  bool DeuxD = false;  // the 2D map over both
};

// Recomputes the optical potentials of every layer of the model, the last
// included, from density, scattering lengths or factors and Magnetisation
// (neutrons: up and down split by the magnetisation in every mode; x-rays:
// real and imaginary part only). The inductions are left alone.
void UpdateSpinSLDs(TMultiLayer& multilayer, const TExperimentalParameters& p);

// Stores x (table units) as the parameter `word` of layer i: "z" thickness
// (nm), "rho" density (1e28 m-3), "b", "bi" (fm), "f", "fi", "M" (Bohr
// magnetons per atom, with the layer's density as it stands), "theta", "phi"
// (degrees), "sigma" (nm). Another word changes nothing (false).
bool StoreStabilityValue(TMultiLayer& multilayer, std::size_t layer, const std::string& word,
                         double x);

// The layer read from table row `row`, or -1.
long LayerOfRow(const TMultiLayer& multilayer, int row);

// The button "StabilityPlot" once the window shows "Calculating...": reads the
// controls and the layer table, prepares the measured curves and the
// calculated ones on the measured abscissae, runs the ticked sweeps (each
// point: UpdateSpinSLDs, CalculateReflectivity, Normalisation, DataSetCost),
// then shows every point's cost in the cost box in turn, stores the spectra
// and runs `redraw` after the first sweep, the second and the map, and ends
// with the sound notice. A layer number that names no layer shows "Layer does
// not exist!" and skips that sweep; its spectrum keeps what it held. A table
// without layers, and a point whose reflectivities "Calculate Reflectivity"
// would refuse (simulation/FiniteResults.h), raise that command's EModelError:
// nothing is stored or shown, the model and the calculated curves stay as
// they were. A sweep ticked without measured data raises EModelError
// kNoMeasuredDataText the same way, after the model is checked as "Calculate
// Reflectivity" checks it on the scan range (a model that command refuses
// gives its message instead). The window then shows "Idle".
void StabilityPlotButtonClick(ISimulationWindow& w, TSimulationObjects& o,
                              const TStabilityControls& c, const std::function<void()>& redraw);

}  // namespace simcmd
