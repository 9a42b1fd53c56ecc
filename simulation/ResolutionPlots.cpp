// The five resolution plots of Plot > "Distributions".
#include "simulation/ResolutionPlots.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelErrors.h"
#include "platform/Services.h"
#include "simulation/Analyses.h"
#include "simulation/CalculateCommands.h"
#include "spectra/Spectrum.h"

namespace simcmd {

namespace {

// A new spectrum of n points in Spectres1D (X = i, value 0), replacing one of
// that name.
spectre& Allocate(const std::string& name, std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
    throw ERangeError(std::string(kRangeCheckError) + ": \"" + name + "\" has too many points");
  const int slot = AllocateSpectrum(Spectres1D, name, static_cast<int>(n), 1, 1);
  if (slot < 1) throw EModelError("The spectrum store is full: \"" + name + "\" not stored");
  return *Spectres1D.Slot(slot);
}

void Set(spectre& s, std::size_t i, double x, double value) {
  TSpectrumPoint& pt = s.Points(static_cast<int>(i), 0, 0);
  pt.X = x;
  pt.Value = value;
}

void ReadWindow(ISimulationWindow& w, TSimulationObjects& o) {
  w.UpdateVarExperimentalParameters(o.Parameters);
  w.ReadMultiLayerGrid(o.MultiLayer, o.Parameters);
}

// The fast grid of the curves' last preparation, built when that preparation
// skipped it (a folding that does not use it); a grid that cannot be built is
// refused with its reason.
const std::vector<double>& FastGrid(TDataReflectivity& c) {
  c.BuildSkippedFastGrid();
  if (!c.FastGridProblem.empty()) throw EModelError(c.FastGridProblem);
  return c.FastQz;
}

// True, with a message saying why, when the curves hold no fast grid (and no
// problem that kept it from being built): before any calculation, or with a
// resolution that has no spread.
bool SaidWhyThereIsNoFastGrid(const TDataReflectivity& c) {
  if (!c.FastQz.empty()) return false;
  Messages().Show(MsgKind::Information,
                  c.Qz.empty() ? kNoCurvesForFastGridText : kNoFastGridSpreadText);
  return true;
}

// The curves' points that have an angle.
std::size_t CurvePoints(const TDataReflectivity& c) {
  return std::min(c.Qz.size(), c.Theta.size());
}

}  // namespace

void dQzvstheta1Click(ISimulationWindow& w, TSimulationObjects& o) {
  ReadWindow(w, o);
  const TDataReflectivity& c = o.CalculatedCurves;
  const TExperimentalParameters& p = o.Parameters;
  const std::size_t n = CurvePoints(c);
  spectre& s = Allocate("dQz/Qz", n);
  for (std::size_t i = 0; i < n; ++i) {
    const double dQz =
        c.Qz[i] *
        (std::fabs(p.DeltaTheta / c.Theta[i]) + std::fabs(p.DeltaLambda / p.CentralLambda)) / 2.0;
    Set(s, i, c.Qz[i] * 1e-9, dQz / c.Qz[i]);
  }
  RedrawAllGraphs();
}

void dQzInQzIn1Click(ISimulationWindow& w, TSimulationObjects& o) {
  ReadWindow(w, o);
  const TDataReflectivity& c = o.CalculatedCurves;
  const std::size_t weights = std::min<std::size_t>(c.QzWeights.size(), c.QzGrids.size());
  if (weights == 0) {
    Messages().Show(MsgKind::Information, kNoQzGridsText);
    return;
  }
  const std::vector<double>& first = c.QzGrids[0];
  const std::vector<double>& centre = c.QzGrids[weights / 2];
  const std::vector<double>& last = c.QzGrids[weights - 1];
  const std::size_t n = std::min({first.size(), centre.size(), last.size()});
  spectre& s = Allocate("dQzIn/QzIn", first.size());
  for (std::size_t i = 0; i < n; ++i)
    Set(s, i, centre[i] * 1e-9, std::fabs(first[i] - last[i]) / centre[i]);
  RedrawAllGraphs();
}

void QzFast1Click(ISimulationWindow& /*w*/, TSimulationObjects& o,
                  const std::function<void(int, const std::vector<double>&,
                                           const std::vector<double>&)>& addUpper) {
  TDataReflectivity& c = o.CalculatedCurves;
  c.PrepareQzFastGrid(o.Parameters);
  if (!c.FastGridProblem.empty()) throw EModelError(c.FastGridProblem);
  if (SaidWhyThereIsNoFastGrid(c)) return;
  const std::size_t n = c.FastQz.size();
  spectre& s = Allocate("QzFast", n);
  std::vector<double> x(n), y(n, 1.0);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = c.FastQz[i] * 1e-9;
    Set(s, i, static_cast<double>(i), x[i]);
  }
  if (addUpper) addUpper(4, x, y);
  RedrawAllGraphs();
}

void dQzvsQz1Click(ISimulationWindow& w, TSimulationObjects& o) {
  ReadWindow(w, o);
  const std::vector<double>& q = FastGrid(o.CalculatedCurves);
  if (SaidWhyThereIsNoFastGrid(o.CalculatedCurves)) return;
  spectre& s = Allocate("dQzFast", q.size());
  for (std::size_t i = 1; i < q.size(); ++i) Set(s, i, q[i] * 1e-9, (q[i] - q[i - 1]) * 1e-9);
  RedrawAllGraphs();
}

void dQzvsQzFast1Click(ISimulationWindow& w, TSimulationObjects& o) {
  ReadWindow(w, o);
  const TDataReflectivity& c = o.CalculatedCurves;
  const std::vector<double>& fast = FastGrid(o.CalculatedCurves);
  if (SaidWhyThereIsNoFastGrid(c)) return;
  const TExperimentalParameters& p = o.Parameters;
  const std::size_t points = CurvePoints(c);
  spectre& s = Allocate("dQz", points);
  const std::size_t n = std::min(points, fast.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double q = fast[i];
    Set(s, i, q * 1e-9,
        q * (std::fabs(p.DeltaTheta / c.Theta[i]) + std::fabs(p.DeltaLambda / p.CentralLambda)) *
            1e-9);
  }
  RedrawAllGraphs();
}

}  // namespace simcmd
