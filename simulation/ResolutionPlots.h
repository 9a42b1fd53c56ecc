// The resolution plots of the simulation window's Plot > "Distributions"
// without the window: the spread of the Qz grids, the relative Qz resolution
// of the calculated curves, the fast grid, its steps and the resolution over
// the fast grid, each stored as a one-dimensional spectrum of Spectres1D (Qz in
// nm-1) with every graph window redrawn after it.
//
// They show what the last preparation of CalculatedCurves left (its angles, Qz
// grids and fast grid) against the window's current spreads. When that
// preparation skipped the fast grid (a folding that does not use it), the
// plots over the fast grid build the grid it would have had; a grid that
// cannot be built is refused with EModelError and its reason.
#pragma once

#include <functional>
#include <vector>

class ISimulationWindow;
struct TSimulationObjects;

namespace simcmd {

// The text when there are no Qz grids to show.
inline constexpr const char* kNoQzGridsText =
    "There are no Qz grids: calculate the reflectivity with the resolution \"in Qz\" first.";
// Why the plots over the fast grid store nothing.
inline constexpr const char* kNoCurvesForFastGridText =
    "There is no fast Qz grid: there are no calculated curves to build it over. Calculate the "
    "reflectivity first; nothing was stored.";
inline constexpr const char* kNoFastGridSpreadText =
    "There is no fast Qz grid: the resolution has no spread (dLambda and dTheta are 0, or too "
    "few points in their distributions), so each point is calculated at its own Qz; nothing was "
    "stored.";

// "dQz/Qz vs Qz": "dQz/Qz", X = Qz, value (|DeltaTheta / theta| + |DeltaLambda
// / lambda|) / 2.
void dQzvstheta1Click(ISimulationWindow& w, TSimulationObjects& o);
// "dQzIn/QzIn": "dQzIn/QzIn", X = the central Qz grid, value |first grid -
// last grid| / central grid. Without Qz grids nothing is stored and a message
// says so.
void dQzInQzIn1Click(ISimulationWindow& w, TSimulationObjects& o);
// "QzFast": the fast grid prepared again from the parameters as they stand,
// whatever their folding; "QzFast", X = the point index, value the grid's Qz;
// each grid point also goes to series 4 of the reflectivity display's upper
// graph at (Qz, 1) through `addUpper`. Without a fast grid (no calculated
// curves, or a resolution without spread) a message says why and nothing is
// stored; so for the two plots below.
void QzFast1Click(ISimulationWindow& w, TSimulationObjects& o,
                  const std::function<void(int, const std::vector<double>&,
                                           const std::vector<double>&)>& addUpper);
// "dQzFast vs QzFast": "dQzFast", X = the fast grid, value the step from the
// previous point (point 0 as allocated).
void dQzvsQz1Click(ISimulationWindow& w, TSimulationObjects& o);
// "dQz vs QzFast": "dQz" with the curves' point count; for the fast-grid
// points that are also points of the curves, X = the grid's Qz and value
// Qz (|DeltaTheta / theta| + |DeltaLambda / lambda|). Fast-grid points beyond
// the curves are left out.
void dQzvsQzFast1Click(ISimulationWindow& w, TSimulationObjects& o);

}  // namespace simcmd
