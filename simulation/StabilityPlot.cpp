#include "simulation/StabilityPlot.h"

#include <algorithm>
#include <string>

#include "fitting/FitCosts.h"
#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "platform/Services.h"
#include "reflectivity/CalculReflec.h"
#include "spectra/Spectrum.h"

namespace simcmd {

namespace {

// The spectrum `name` of nx by ny points; a full store is refused.
spectre& Allocate(spectlist& store, const std::string& name, int nx, int ny) {
  const int slot = AllocateSpectrum(store, name, std::max(nx, 0), std::max(ny, 0), 1);
  if (slot < 0) throw EModelError("The spectrum store is full: \"" + name + "\" was not stored.");
  return *store.Slot(slot);
}

// The layer of a table row, or -1 after the message.
long LookUp(const TMultiLayer& m, int row) {
  const long layer = LayerOfRow(m, row);
  if (layer < 0) Messages().Show(MsgKind::Information, kLayerDoesNotExistText);
  return layer;
}

double PointCost(ISimulationWindow& w, TSimulationObjects& o) {
  UpdateSpinSLDs(o.MultiLayer, o.Parameters);
  CalculateReflectivity(o.Parameters, o.MultiLayer, o.CalculatedCurves);
  o.CalculatedCurves.ScaleCurves(o.Parameters.Normalisation);
  const double cost = DataSetCost(o.MeasuredCurves, o.CalculatedCurves, o.Parameters);
  w.ShowCost(cost);
  return cost;
}

// One cost curve over one parameter into the 1D spectrum `name`.
void Sweep(ISimulationWindow& w, TSimulationObjects& o, const TStabilityParameter& q,
           const std::string& name, const std::function<void()>& redraw) {
  const long layer = LookUp(o.MultiLayer, q.LayerNumber);
  if (layer < 0) return;
  spectre& s = Allocate(Spectres1D, name, q.Mesh + 1, 1);
  double x = q.Min;
  const double step = (q.Max - q.Min) / q.Mesh;
  for (int m = 0; m <= q.Mesh; ++m) {
    StoreStabilityValue(o.MultiLayer, static_cast<std::size_t>(layer), q.Word, x);
    const double cost = PointCost(w, o);
    TSpectrumPoint& point = s.Points(m, 0, 0);
    point.X = x;
    point.Value = cost;
    x += step;
  }
  if (redraw) redraw();
}

}  // namespace

void UpdateSpinSLDs(TMultiLayer& m, const TExperimentalParameters& p) {
  using namespace modelconst;
  const std::size_t n = std::min<std::size_t>(m.LayerCount, m.PotentialRe.size());
  if (p.Particles == "neutrons") {
    for (std::size_t i = 0; i < n; ++i) {
      m.PotentialRe[i] = kKn * m.Density[i] * m.B[i];
      m.PotentialIm[i] = -kKn * m.Density[i] * m.Bi[i];
      m.PotentialUp[i] = m.PotentialRe[i] + kMuN * m.Magnetisation[i];
      m.PotentialDown[i] = m.PotentialRe[i] - kMuN * m.Magnetisation[i];
    }
  } else if (p.Particles == "xrays") {
    for (std::size_t i = 0; i < n; ++i) {
      m.PotentialRe[i] = kKx * m.Density[i] * m.F[i];
      m.PotentialIm[i] = -kKx * m.Density[i] * m.Fi[i];
    }
  }
}

bool StoreStabilityValue(TMultiLayer& m, std::size_t i, const std::string& word, double x) {
  using namespace modelconst;
  if (word == "z") {
    m.Thickness.at(i) = x * 1e-9;
  } else if (word == "rho") {
    m.Density.at(i) = x * 1e28;
  } else if (word == "b") {
    m.B.at(i) = x * 1e-15;
  } else if (word == "bi") {
    m.Bi.at(i) = x * 1e-15;
  } else if (word == "f") {
    m.F.at(i) = x;
  } else if (word == "fi") {
    m.Fi.at(i) = x;
  } else if (word == "M") {
    m.Magnetisation.at(i) = m.Density.at(i) * kMu0MuB * x;
  } else if (word == "theta") {
    m.Theta.at(i) = x * kPi / 180.0;
  } else if (word == "phi") {
    m.Phi.at(i) = x * kPi / 180.0;
  } else if (word == "sigma") {
    m.Sigma.at(i) = x * 1e-9;
  } else {
    return false;
  }
  return true;
}

long LayerOfRow(const TMultiLayer& m, int row) {
  const std::size_t n = std::min<std::size_t>(m.LayerCount, m.GridRow.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (m.GridRow[i] == row) return static_cast<long>(i);
  }
  return -1;
}

void StabilityPlotButtonClick(ISimulationWindow& w, TSimulationObjects& o,
                              const TStabilityControls& c, const std::function<void()>& redraw) {
  TExperimentalParameters& p = o.Parameters;
  w.UpdateVarExperimentalParameters(p);
  w.ReadMultiLayerGrid(o.MultiLayer, p);
  // The whole measured data set, not the fitting range.
  o.MeasuredCurves.PrepareOnDataAbscissae(p);
  o.CalculatedCurves.Abscissa = o.MeasuredCurves.Abscissa;
  o.CalculatedCurves.PrepareOnDataAbscissae(p);

  if (c.Para1.Ticked) Sweep(w, o, c.Para1, "stabilityP1", redraw);
  if (c.Para2.Ticked) {
    w.ReadMultiLayerGrid(o.MultiLayer, p);  // undoes the first sweep
    Sweep(w, o, c.Para2, "stabilityP2", redraw);
  }
  if (c.DeuxD) {
    const long layer1 = LookUp(o.MultiLayer, c.Para1.LayerNumber);
    const long layer2 = LookUp(o.MultiLayer, c.Para2.LayerNumber);
    if (layer1 >= 0 && layer2 >= 0) {
      const int n1 = c.Para1.Mesh + 1;
      const int n2 = c.Para2.Mesh + 1;
      spectre& s = Allocate(Spectres2D, "Stability", n1, n2);
      const double step1 = (c.Para1.Max - c.Para1.Min) / c.Para1.Mesh;
      const double step2 = (c.Para2.Max - c.Para2.Min) / c.Para2.Mesh;
      double x1 = c.Para1.Min;
      for (int m = 0; m <= c.Para1.Mesh; ++m) {
        double x2 = c.Para2.Min;
        for (int k = 0; k <= c.Para2.Mesh; ++k) {
          StoreStabilityValue(o.MultiLayer, static_cast<std::size_t>(layer1), c.Para1.Word, x1);
          StoreStabilityValue(o.MultiLayer, static_cast<std::size_t>(layer2), c.Para2.Word, x2);
          const double cost = PointCost(w, o);
          TSpectrumPoint& point = s.Points(m, k, 0);
          point.X = x1;
          point.Y = x2;
          point.Value = cost;
          x2 += step2;
        }
        x1 += step1;
      }
    }
    if (redraw) redraw();
  }
  w.PlaySoundNotice(kStabilitySound);
}

}  // namespace simcmd
