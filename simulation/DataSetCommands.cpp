/*
 * Commands for the polydomain fit and for the multi-data-set fit. GetDataButtonClick loads a file
 * into new parameters and curves. It stores them in DataSets, Parameters and MultiLayers at the
 * list line of MDSListBox, so these vectors are indexed in step with that list box.
 * LoadMultiFitParameters converts the multi-fit table rows into those models, and
 * MDSIndexBoxChange writes one model back into the layer table. The TTableParameter table ties
 * each parameter kind to its layer vector, its layer-table column and its SI factor.
 * FitCrawlingPolydomaines1Click runs the polydomain fit and then publishes the summed curves of
 * both models.
 */
#include "simulation/DataSetCommands.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "fitting/FitCosts.h"
#include "fitting/FitPolydomains.h"
#include "fitting/FitResultsGrid.h"
#include "model/ModelConstants.h"
#include "model/ModelErrors.h"
#include "platform/CellTable.h"
#include "platform/Services.h"
#include "reflectivity/CalculReflec.h"
#include "simulation/FiniteResults.h"

namespace simcmd {

namespace {

using modelconst::kMu0MuB;
using modelconst::kPi;

// One parameter of the free-parameter table and of the layer table: its
// kind, its vector, its layer-table column, and the factor from table units
// to SI units, multiplied as the table reader does (M is converted apart).
struct TTableParameter {
  TParameterKind Kind;
  std::vector<double> TLayerVectors::*Vec;
  int Column;
  double ToSI;
};

constexpr double kDegToRad = kPi / 180.0;
constexpr TTableParameter kThickness{kKindThickness, &TLayerVectors::Thickness, 3, 1e-9};
constexpr TTableParameter kDensity{kKindDensity, &TLayerVectors::Density, 5, 1e28};
// B and F share column 7, and Bi and Fi share column 9; LayerTableOrder picks only one of the two
// pairs, according to the particle kind.
constexpr TTableParameter kB{kKindB, &TLayerVectors::B, 7, 1e-15};
constexpr TTableParameter kBi{kKindBi, &TLayerVectors::Bi, 9, 1e-15};
constexpr TTableParameter kF{kKindF, &TLayerVectors::F, 7, 1.0};
constexpr TTableParameter kFi{kKindFi, &TLayerVectors::Fi, 9, 1.0};
constexpr TTableParameter kM{kKindM, &TLayerVectors::Magnetisation, 11, 1.0};
constexpr TTableParameter kTheta{kKindTheta, &TLayerVectors::Theta, 13, kDegToRad};
constexpr TTableParameter kPhi{kKindPhi, &TLayerVectors::Phi, 15, kDegToRad};
constexpr TTableParameter kSigma{kKindSigma, &TLayerVectors::Sigma, 17, 1e-9};

// Indexes the array by kind, so the kinds must number 0 to 9 in this order; any other kind reads
// outside the array.
const TTableParameter& TableParameter(int kind) {
  static const TTableParameter all[] = {kThickness, kDensity, kB,     kBi,  kF,
                                        kFi,        kM,       kTheta, kPhi, kSigma};
  return all[kind];
}

// The parameters the fit results write into the layer table.
std::vector<TTableParameter> LayerTableOrder(const TExperimentalParameters& p) {
  // Particles other than "xrays" and "neutrons" give thickness, density and sigma only.
  std::vector<TTableParameter> order{kThickness, kDensity};
  if (p.Particles == "xrays") {
    order.push_back(kF);
    order.push_back(kFi);
  } else if (p.Particles == "neutrons") {
    order.push_back(kB);
    order.push_back(kBi);
    if (p.Polarisation == "polarised") order.push_back(kM);
    if (IsSpinFlipMode(p.Polarisation)) {
      order.push_back(kM);
      order.push_back(kPhi);
      order.push_back(kTheta);
    }
  }
  order.push_back(kSigma);
  return order;
}

}  // namespace

// Returns -1 and shows a message when cell (1, 1) reads 0, which marks a table that was never
// filled. Otherwise each model d is read from table row d + 1, with cells taken from column 1
// onward in the order MultiFitColumns gives, and the function returns 0.
int LoadMultiFitParameters(CellTable& grid, std::vector<TMultiLayer>& models,
                           const TExperimentalParameters& p) {
  if (grid.Float(1, 1) == 0.0) {
    Messages().Show(MsgKind::Information, kMultiFitNotInitialisedText);
    return -1;
  }
  // Converted into copies first: a cell that cannot be read changes nothing.
  std::vector<TMultiLayer> converted(models.size());
  for (std::size_t d = 0; d < models.size(); ++d) {
    TMultiLayer& m = converted[d];
    m.CopyFrom(models[d]);
    const int row = static_cast<int>(d) + 1;
    int column = 1;
    for (const TMultiFitColumn& col : MultiFitColumns(m, p)) {
      const TTableParameter& t = TableParameter(col.Kind);
      const double cell = grid.Float(column++, row);
      // The checked access throws when a layer index lies beyond its vector; this happens before
      // anything is copied back, so the models stay as they were.
      const std::size_t i = col.Layer;
      // Times the SI factor (nm to m is times 1e-9, not divided by 1e9: the
      // two can differ in the last bit); M times the layer's density (as
      // converted so far) times mu0 mu_B.
      (m.*t.Vec).at(i) = t.Kind == kKindM ? cell * m.Density.at(i) * kMu0MuB : cell * t.ToSI;
    }
  }
  // Runs only once every model has been converted: column 0 gets the 1-based set number, and the
  // models take the converted values.
  for (std::size_t d = 0; d < models.size(); ++d) {
    grid.SetInt(0, static_cast<int>(d) + 1, static_cast<long long>(d) + 1);
    models[d].CopyFrom(converted[d]);
  }
  return 0;
}

// Fits the first and second multilayers together against the measured curves cut to the fit range.
// The fit runs only in "non polarised" and "with spin-flip"; any other mode just shows a message.
void FitCrawlingPolydomaines1Click(ISimulationWindow& w, TSimulationObjects& o,
                                   const TFitCommandControls& controls) {
  TExperimentalParameters& p = o.Parameters;
  TDataReflectivity& calc1 = o.CalculatedCurves;
  TDataReflectivity& calc2 = o.CalculatedCurves2;
  // The range of the last reading of the window, before this one.
  o.FitRangeCurves.CopyFrom(o.MeasuredCurves);
  o.FitRangeCurves.RestrictToRange(p.AbscissaMin, p.AbscissaMax);
  w.UpdateVarExperimentalParameters(p);
  // The modes this fit runs in compare measured channels that must be there.
  if (p.Polarisation == "non polarised" || p.Polarisation == "with spin-flip")
    RequireMeasuredChannels(o.MeasuredCurves, p.Polarisation);
  w.ReadProfilesGrid(o.Profiles);
  w.ReadMultiLayerGrid(o.MultiLayer, p);
  w.ReadMultiLayerGrid2(o.SecondMultiLayer, p);
  // Both calculated curves take the fit range's abscissae, so the channel-wise sums below run over
  // the same points.
  o.FitRangeCurves.PrepareOnDataAbscissae(p);
  for (TDataReflectivity* c : {&calc1, &calc2}) {
    c->Abscissa = o.FitRangeCurves.Abscissa;
    c->PrepareOnDataAbscissae(p);
  }
  if (p.Polarisation == "non polarised" || p.Polarisation == "with spin-flip") {
    RequireFiniteStart(p, o.MultiLayer, calc1);
    RequireFiniteStart(p, o.SecondMultiLayer, calc2, "MultiLayer 2");
  }
  w.ShowFittingTab();
  const double start = SecondsOfDayNow();
  // The fractions are normalised: boxes 1 and 3 give f1 = 0.25 and f2 = 0.75. A sum of 0 gives
  // infinite or NaN weights.
  const double sum = controls.Fit.Fraction1Box + controls.Fit.Fraction2box;
  const double f1 = controls.Fit.Fraction1Box / sum;
  const double f2 = controls.Fit.Fraction2box / sum;

  auto calculateBoth = [&] {
    CalculateReflectivity(p, o.MultiLayer, calc1);
    calc1.ScaleCurves(p.Normalisation * f1);
    CalculateReflectivity(p, o.SecondMultiLayer, calc2);
    calc2.ScaleCurves(p.Normalisation * f2);
  };
  // Adds a channel of the second model into the first, in place. It raises ERangeError when `from`
  // is shorter, before any value has been added.
  auto add = [](std::vector<double>& to, const std::vector<double>& from) {
    if (from.size() < to.size()) throw ERangeError(kIndexError);
    for (std::size_t i = 0; i < to.size(); ++i) to[i] += from[i];
  };

  bool fitted = true;
  if (p.Polarisation == "non polarised") {
    {
      // The scope object lives only for the fit, so it ends before the curves are recalculated and
      // published.
      const TFitRunningScope running(w);
      FitCrawlingPolydomains(w, controls.Fit, controls.Fit.randomnessBox, p, o.MultiLayer,
                             o.SecondMultiLayer, o.Profiles, o.FitRangeCurves, calc1, calc2);
    }
    // Recalculates both models with the fitted parameters, sums R and T into calc1, then plots
    // upper series 5 and stores "R" and "T".
    calculateBoth();
    add(calc1.R, calc2.R);
    add(calc1.T, calc2.T);
    w.PlotVectorsUpper(calc1.Abscissa, calc1.R, 5);
    w.StoreCurve(calc1.Abscissa, calc1.R, "R");
    w.StoreCurve(calc1.Abscissa, calc1.T, "T");
  } else if (p.Polarisation == "with spin-flip") {
    {
      const TFitRunningScope running(w);
      FitCrawlingPolydomainsSpinFlip(w, controls.Fit, controls.Fit.randomnessBox, p, o.MultiLayer,
                                     o.SecondMultiLayer, o.Profiles, o.FitRangeCurves, calc1,
                                     calc2);
    }
    calculateBoth();
    // In spin-flip mode all eight channels are summed into calc1; this branch neither plots nor
    // stores them.
    for (auto v : {&TDataReflectivity::Ruu, &TDataReflectivity::Rdd, &TDataReflectivity::Rud,
                   &TDataReflectivity::Rdu, &TDataReflectivity::Tuu, &TDataReflectivity::Tdd,
                   &TDataReflectivity::Tud, &TDataReflectivity::Tdu})
      add(calc1.*v, calc2.*v);
  } else {
    fitted = false;
    Messages().Show(MsgKind::Information, NoFitText("Fit Crawling Polydomaines", p.Polarisation));
  }
  // The status, iteration and elapsed time are reset in every mode, but the sound plays only after
  // a fit.
  w.ShowFittingStatus("Idle");
  w.ShowIteration("...");
  w.ShowElapsedTime(ElapsedSeconds(start, SecondsOfDayNow()));
  if (fitted) w.PlaySoundNotice(kFitFinishedNotice);
}

void PolydomainsMenuClick(TPolydomainSwitches& s) {
  s.PolydomainsMenu = !s.PolydomainsMenu;
  const bool on = s.PolydomainsMenu;
  // Calls the check-box handler only when the box differs from the new menu state. That handler
  // sets the menu to the same value, so the toggle is not undone.
  if (s.EnabledCheckBox != on) {
    s.EnabledCheckBox = on;
    PolyDomainsEnabledCheckBoxClick(s);
  }
  s.SecondTableShown = on;
  s.SecondTableVisible = on;
}

void PolyDomainsEnabledCheckBoxClick(TPolydomainSwitches& s) {
  const bool on = s.EnabledCheckBox;
  s.EnabledCaptionRed = on;
  s.PolydomainsMenu = on;
  s.SecondTableShown = on;
  s.SecondTableVisible = on;
}

// A file counts as this kind when its name ends in '0', as ".00" does.
bool DataSetIsHalduFile(const std::string& file) { return !file.empty() && file.back() == '0'; }

bool GetDataButtonClick(ISimulationWindow& w, TSimulationObjects& o, TMultiDataSetLists& l,
                        TDataSetControls& c, const std::string& file) {
  w.UpdateVarExperimentalParameters(o.Parameters);
  w.ReadMultiLayerGrid(o.MultiLayer, o.Parameters);
  const int k = c.MDSSetBox;
  // Valid boxes run from 1 to list size + 1. With two entries, k = 3 appends a third, while k = 4
  // raises "List index out of bounds (3)".
  if (k < 1 || static_cast<std::size_t>(k - 1) > c.MDSListBox.size()) {
    throw ERangeError("List index out of bounds (" + std::to_string(k - 1) + ")");
  }
  const char last = file.empty() ? '\0' : file.back();
  // Only the last character is tested: '0' for ".00" and 't' for ".txt" or ".dat".
  if (last != '0' && last != 't') {
    Messages().Show(MsgKind::Information,
                    "The data set was not loaded: \"" + file +
                        "\" is neither a reflectometer file (\".00\") nor a reflectivity data "
                        "file (\".txt\", \".dat\")");
    return false;
  }

  // Read into new objects first: a file that cannot be read changes nothing.
  TExperimentalParameters parameters;
  // The new parameters start from the window's controls, and loading may then change them. If the
  // load throws, the message is shown and the lists are left untouched.
  w.UpdateVarExperimentalParameters(parameters);
  TDataReflectivity data;
  try {
    if (DataSetIsHalduFile(file)) {
      data.LoadHalduFile(parameters, file);
      // Its abscissae are in nm-1, and so are the set's settings, as a data
      // file's header line sets them.
      parameters.AbscissaUnits = data.AbscissaUnits;
    } else {
      data.LoadDataFile(parameters, file);
    }
  } catch (const std::exception& e) {
    Messages().Show(MsgKind::Information, "The data set was not loaded: \"" + file +
                                              "\" could not be read (" + e.what() + ")");
    return false;
  }

  // Splits at the last '/' or '\': "d/x.00" gives folder "d/" and name "x.00". A name without a
  // separator keeps an empty folder.
  const std::size_t cut = file.find_last_of("/\\");
  const std::string folder = cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? file : file.substr(cut + 1);
  data.FileName = name;
  c.MDSpathBox = folder;
  const std::size_t line = static_cast<std::size_t>(k - 1);
  // A box one past the list appends a new line; any other box replaces that line's name.
  if (line == c.MDSListBox.size()) {
    c.MDSListBox.push_back(name);
  } else {
    c.MDSListBox[line] = name;
  }
  const std::size_t n = c.MDSListBox.size();
  // All three lists are resized to the list-box length, so their indices stay in step with its
  // lines.
  l.DataSets.resize(n);
  l.Parameters.resize(n);
  l.MultiLayers.resize(n);
  l.DataSets[line] = std::move(data);
  l.Parameters[line] = std::move(parameters);
  // Each set takes a copy of the multilayer just read from the window's table.
  l.MultiLayers[line] = TMultiLayer();
  l.MultiLayers[line].CopyFrom(o.MultiLayer);

  w.PlotMultiDataSet(l.DataSets[line], k);
  w.UpdateControlsFromParameters(l.Parameters[line]);
  c.MDSIndexBoxMax = k;
  // The next free set is offered, kept within 1 to 9: after set 9 the box stays at 9.
  c.MDSSetBox = std::clamp(k + 1, 1, 9);
  // Refills the multi-fit table and passes the index of the last model.
  w.FillMultiFitGrid(l.MultiLayers, l.MultiLayers.size() - 1, o.Parameters);
  return true;
}

void MDSIndexBoxChange(CellTable& layerTable, const std::vector<TMultiLayer>& models, int index,
                       const TExperimentalParameters& p) {
  // index is 1-based and must name a loaded model; otherwise ERangeError is raised.
  if (index < 1 || static_cast<std::size_t>(index) > models.size()) {
    throw ERangeError(std::string(kIndexError) + ": no data set " + std::to_string(index));
  }
  const TMultiLayer& m = models[static_cast<std::size_t>(index) - 1];
  const std::vector<TTableParameter> order = LayerTableOrder(p);
  uint32_t i = 0;
  // The rows the table reader counts as layers ("Y" exactly), as the fit
  // results writer walks them.
  for (int r = 1; r < layerTable.RowCount() && i < m.LayerCount; ++r) {
    // Only rows whose column 1 reads exactly "Y" count as layers. The i-th such row gets layer i,
    // and the walk stops after LayerCount layers.
    if (layerTable.Cell(1, r) != "Y") continue;
    for (const TTableParameter& t : order) {
      // An M without density has no value per atom and leaves its cell.
      const bool noValue = t.Kind == kKindM && m.Density.at(i) == 0.0;
      // A lock of -1 leaves the cell as it is, and so does M on a layer of zero density.
      // Parameters whose letter is 'L' get their cell coloured whether or not a value was written.
      if (m.FitLock[t.Kind].at(i) != -1 && !noValue)
        layerTable.SetFloat(t.Column, r, MultiFitValue(m, {t.Kind, i, std::string()}));
      if (m.FitLetter[t.Kind].at(i) == 'L') layerTable.SetColor(t.Column, r, kInfoBackgroundColour);
    }
    ++i;
  }
}

void GroupBox28Click(TFitHost& host, const std::vector<TMultiLayer>& models,
                     const TExperimentalParameters& p) {
  // With no models loaded there is nothing to fill; otherwise the table is refilled up to the last
  // model.
  if (models.empty()) return;
  host.FillMultiFitGrid(models, models.size() - 1, p);
}

}  // namespace simcmd
