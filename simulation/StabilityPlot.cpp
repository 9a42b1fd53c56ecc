#include "simulation/StabilityPlot.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fitting/FitCosts.h"
#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "platform/Services.h"
#include "reflectivity/CalculReflec.h"
#include "simulation/CalculateCommands.h"
#include "simulation/FiniteResults.h"
#include "spectra/Spectrum.h"

namespace simcmd {

namespace {

// The layer of a table row, or -1 after the message.
long LookUp(const TMultiLayer& m, int row) {
  const long layer = LayerOfRow(m, row);
  if (layer < 0) Messages().Show(MsgKind::Information, kLayerDoesNotExistText);
  return layer;
}

// The sweeps run on a copy of the model and of the calculated curves, and
// build their spectra aside: a point whose reflectivities are refused (as
// "Calculate Reflectivity" refuses them) stops the command before anything
// is stored or shown.
struct TSweeps {
  TSimulationObjects& o;
  TMultiLayer model;
  TDataReflectivity calc;
  std::vector<double> costs;  // every point's cost, shown in order at the end

  double PointCost() {
    UpdateSpinSLDs(model, o.Parameters);
    CalculateFiniteReflectivity(o.Parameters, model, calc);
    calc.ScaleCurves(o.Parameters.Normalisation);
    const double cost = DataSetCost(o.MeasuredCurves, calc, o.Parameters);
    costs.push_back(cost);
    return cost;
  }
};

spectre NewSpectrum(const std::string& name, int nx, int ny) {
  spectre s;
  s.Name = name;
  s.Allocate(std::max(nx, 0), std::max(ny, 0), 1);
  ResetSpectrumPoints(s);
  return s;
}

// One cost curve over one parameter into the 1D spectrum `name`; nothing
// when the row holds no layer.
std::optional<spectre> Sweep(TSweeps& s, const TStabilityParameter& q, const std::string& name) {
  const long layer = LookUp(s.model, q.LayerNumber);
  if (layer < 0) return std::nullopt;
  spectre curve = NewSpectrum(name, q.Mesh + 1, 1);
  double x = q.Min;
  const double step = (q.Max - q.Min) / q.Mesh;
  for (int m = 0; m <= q.Mesh; ++m) {
    StoreStabilityValue(s.model, static_cast<std::size_t>(layer), q.Word, x);
    const double cost = s.PointCost();
    TSpectrumPoint& point = curve.Points(m, 0, 0);
    point.X = x;
    point.Value = cost;
    x += step;
  }
  return curve;
}

// The map over both parameters; nothing when a row holds no layer.
std::optional<spectre> Map(TSweeps& s, const TStabilityControls& c) {
  const long layer1 = LookUp(s.model, c.Para1.LayerNumber);
  const long layer2 = LookUp(s.model, c.Para2.LayerNumber);
  if (layer1 < 0 || layer2 < 0) return std::nullopt;
  spectre map = NewSpectrum("Stability", c.Para1.Mesh + 1, c.Para2.Mesh + 1);
  const double step1 = (c.Para1.Max - c.Para1.Min) / c.Para1.Mesh;
  const double step2 = (c.Para2.Max - c.Para2.Min) / c.Para2.Mesh;
  double x1 = c.Para1.Min;
  for (int m = 0; m <= c.Para1.Mesh; ++m) {
    double x2 = c.Para2.Min;
    for (int k = 0; k <= c.Para2.Mesh; ++k) {
      StoreStabilityValue(s.model, static_cast<std::size_t>(layer1), c.Para1.Word, x1);
      StoreStabilityValue(s.model, static_cast<std::size_t>(layer2), c.Para2.Word, x2);
      const double cost = s.PointCost();
      TSpectrumPoint& point = map.Points(m, k, 0);
      point.X = x1;
      point.Y = x2;
      point.Value = cost;
      x2 += step2;
    }
    x1 += step1;
  }
  return map;
}

void Store(spectlist& store, std::optional<spectre>& s) {
  if (!s) return;
  const std::string name = s->Name;
  if (StoreNewSpectrum(store, std::move(*s)) < 0)
    throw EModelError("The spectrum store is full: \"" + name + "\" was not stored.");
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
  RequireLayers(o.MultiLayer);
  // A sweep compares the model with measured data: without any, the model is
  // checked as "Calculate Reflectivity" checks it (its refusal comes first),
  // then the sweep is refused.
  if ((c.Para1.Ticked || c.Para2.Ticked || c.DeuxD) && o.MeasuredCurves.Abscissa.empty()) {
    RequireCalculableModel(p, o.MultiLayer, o.CalculatedCurves);
    throw EModelError(kNoMeasuredDataText);
  }
  // The whole measured data set, not the fitting range.
  o.MeasuredCurves.PrepareOnDataAbscissae(p);
  TSweeps s{o, o.MultiLayer, o.CalculatedCurves, {}};
  s.calc.Abscissa = o.MeasuredCurves.Abscissa;
  s.calc.PrepareOnDataAbscissae(p);

  std::optional<spectre> curve1, curve2, map;
  if (c.Para1.Ticked) curve1 = Sweep(s, c.Para1, "stabilityP1");
  if (c.Para2.Ticked) {
    s.model = o.MultiLayer;  // undoes the first sweep
    curve2 = Sweep(s, c.Para2, "stabilityP2");
  }
  if (c.DeuxD) map = Map(s, c);

  // Every point is finite: the results are published.
  for (double cost : s.costs) w.ShowCost(cost);
  o.MultiLayer = std::move(s.model);
  o.CalculatedCurves = std::move(s.calc);
  if (c.Para1.Ticked) {
    Store(Spectres1D, curve1);
    if (curve1 && redraw) redraw();
  }
  if (c.Para2.Ticked) {
    Store(Spectres1D, curve2);
    if (curve2 && redraw) redraw();
  }
  if (c.DeuxD) {
    Store(Spectres2D, map);
    if (redraw) redraw();
  }
  w.PlaySoundNotice(kStabilitySound);
}

}  // namespace simcmd
