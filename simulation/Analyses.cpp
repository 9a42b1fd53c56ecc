/*
 * Runs the spin-analysis commands of the simulation window: the measured and calculated spin
 * asymmetry, the cos PHI and sin² PHI ratios against reference models, their differences with the
 * data, and a timed repeated calculation. It also defines a recording window that logs what the
 * commands draw. Each command follows the same path. It reads the parameters and grids from the
 * window, prepares curves on the measured abscissae or the scan range, calculates into local
 * copies, and only then moves them into the shared TSimulationObjects (MeasuredCurves,
 * FitRangeCurves, CalculatedCurves, CalculatedCurves2, WorkCurves, SecondMultiLayer). Lower-graph
 * titles must be set before points are added, because setting them clears lower series 1 to 4.
 */
#include "simulation/Analyses.h"

#include <cmath>
#include <limits>

#include "fitting/FitCosts.h"
#include "fitting/FitMultiDataSets.h"
#include "model/ModelErrors.h"
#include "platform/Services.h"
#include "reflectivity/CalculReflec.h"
#include "simulation/FiniteResults.h"

// Builds the aggregate in the order data sets, parameters, multilayers, fit-range curves,
// calculated curves, so this order must follow the member order of TMultiDataSetLists.
TMultiDataSetLists ProgramMultiDataSetLists() {
  return {MDSDataSets, MDSParameters, MDSMultiLayers, MDSFitRangeCurves, MDSCalculatedCurves};
}

namespace simcmd {

namespace {

// ClampRatio returns this for out-of-range ratios, and the recording window's PlotVectors skips
// NaN points, so such ratios show as gaps.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// LowerTitles indexes this array by the integer value of TLowerGraph, so the seven rows must stay
// in the enumerators' order. Each row holds a graph title and four series names, with "-" marking
// a series the graph does not use.
const TLowerTitles kLowerTitles[] = {
    {"COS PHI and SIN² PHI", {"Cos Phi calc.", "Sin²PHI calc.", "-", "-"}},
    {"COS PHI and SIN² PHI", {"-", "-", "Cos Phi exp.", "Sin²PHI exp."}},
    {"SPIN ASYMMETRY", {"-", "-", "SA exp.", "-"}},
    {"SPIN ASYMMETRY", {"SA calc.", "SA diff.", "SA exp.", "-"}},
    {"COS PHI difference", {"Cos Phi calc.", "difference", "Cos Phi exp.", "-"}},
    {"SIN² PHI difference", {"Sin²Phi calc.", "difference", "Sin²Phi exp.", "-"}},
    {"SPIN ASYMMETRY", {"SA calc.", "-", "SA exp", "-"}},
};

// The induction of layers 0 to last with the magnetisation along x or y and
// the applied field of p.
void InPlaneInduction(const TExperimentalParameters& p, TMultiLayer& m, long last, bool alongY) {
  // The applied field is split in spherical form, with FieldTheta measured from z and FieldPhi in
  // the x–y plane. For example, theta = π/2 and phi = 0 give hx = h, hy = 0, bz = 0.
  const double h = p.FieldMagnitude;
  const double hx = h * std::sin(p.FieldTheta) * std::cos(p.FieldPhi);
  const double hy = h * std::sin(p.FieldTheta) * std::sin(p.FieldPhi);
  const double bz = h * std::cos(p.FieldTheta);
  for (long i = 0; i <= last; ++i) {
    const std::size_t j = static_cast<std::size_t>(i);
    const double M = m.Magnetisation.at(j);
    // The layer's magnetisation is added to the in-plane field component along the chosen axis (x
    // when alongY is false, y when it is true); the z component is the field alone.
    const double bx = alongY ? hx : hx + M;
    const double by = alongY ? hy + M : hy;
    const double total = std::sqrt(bx * bx + by * by + bz * bz);
    m.TotalInduction.at(j) = total;
    // A zero total induction would divide by zero in acos, so theta is stored as 0 in that case.
    m.TotalInductionTheta.at(j) = total != 0.0 ? std::acos(bz / total) : 0.0;
    // atan2 gives the in-plane angle, but it is stored only when both bx and by are non-zero; if
    // either is zero the angle is 0. With bx = 0 and by = 5, for example, the angle is 0.
    m.TotalInductionPhi.at(j) = (bx != 0.0 && by != 0.0) ? std::atan2(by, bx) : 0.0;
  }
}

// Calculates `model` into a copy of `curves` and scales it by the
// normalisation; the copy replaces the curves only when every value the
// kernels computed is in range (otherwise the refusal names the cause and
// the curves stay as they were).
void CalculateScaled(const TExperimentalParameters& p, TMultiLayer& model,
                     TDataReflectivity& curves) {
  TDataReflectivity c = curves;
  CalculateFiniteReflectivity(p, model, c);
  c.ScaleCurves(p.Normalisation);
  // The shared curves are assigned only after both the calculation and the scaling have returned.
  // An exception from either leaves `curves` untouched, because only the local copy was changed.
  curves = std::move(c);
}

// The measured channels a command compares must hold a value for every
// abscissa of the measured curves, before the range cut pads them; the
// refusal is that of "Calculate Difference".
void RequireComparedChannels(const TDataReflectivity& measured, const std::string& mode,
                             const std::vector<std::string>& channels) {
  // The argument order differs from RequireCurveChannels (channels come before mode there), and
  // the curves are labelled "measured" in the refusal text.
  RequireCurveChannels(measured, channels, mode, "measured");
}

// `curves` take a copy of the abscissae of `source` and prepare themselves.
void PrepareOn(const TExperimentalParameters& p, const std::vector<double>& abscissa,
               TDataReflectivity& curves) {
  // The abscissae are copied before PrepareOnDataAbscissae, which prepares the curves on whatever
  // abscissae they hold at that moment.
  curves.Abscissa = abscissa;
  curves.PrepareOnDataAbscissae(p);
}

// The information box of the modes without spin analysis; true when the
// command may go on.
bool PolarisationCheck(const std::string& polarisation) {
  // Only these two exact strings are refused. Any other polarisation string, including an unknown
  // one, lets the command go on.
  if (polarisation == "non polarised" || polarisation == "polarised") {
    Messages().Show(MsgKind::Information, kNeedSpinFlipText);
    return false;
  }
  return true;
}

// The model into CalculatedCurves with the six stored spectra, the cos PHI
// reference into CalculatedCurves2, the sin² PHI reference into WorkCurves,
// and the calculated channels in upper series 5 to 7 (8 in high field).
void CalculateWithReferences(ISimulationWindow& w, TSimulationObjects& o, bool highField) {
  const TExperimentalParameters& p = o.Parameters;
  // The three calculations are made aside: a refusal of any leaves every
  // curve, spectrum and graph as it was.
  TDataReflectivity c = o.CalculatedCurves, cosRef = o.CalculatedCurves2, sinRef = o.WorkCurves;
  TMultiLayer cosModel, sinModel;
  // Each reference model is rebuilt from the current MultiLayer and calculated onto its own copy,
  // so the three results share the same abscissae and normalisation.
  CalculateScaled(p, o.MultiLayer, c);
  BuildCosPhiReference(p, o.MultiLayer, cosModel);
  CalculateScaled(p, cosModel, cosRef);
  BuildSin2PhiReference(p, o.MultiLayer, sinModel);
  CalculateScaled(p, sinModel, sinRef);
  // Nothing is moved in until all three calculations have returned, so a throw from the second or
  // third one does not leave the first committed on its own.
  o.CalculatedCurves = std::move(c);
  o.CalculatedCurves2 = std::move(cosRef);
  o.WorkCurves = std::move(sinRef);
  // The sin² reference model is kept; PhiDifference starts from it as its reference model.
  o.SecondMultiLayer = std::move(sinModel);
  const TDataReflectivity& cc = o.CalculatedCurves;
  // The six spectra are stored under fixed names, with the spin-flip channels Rud and Tud stored
  // as "Rsf" and "Tsf".
  w.StoreCurve(cc.Abscissa, cc.Ruu, "Ruu");
  w.StoreCurve(cc.Abscissa, cc.Rdd, "Rdd");
  w.StoreCurve(cc.Abscissa, cc.Rud, "Rsf");
  w.StoreCurve(cc.Abscissa, cc.Tuu, "Tuu");
  w.StoreCurve(cc.Abscissa, cc.Tdd, "Tdd");
  w.StoreCurve(cc.Abscissa, cc.Tud, "Tsf");
  // Upper series 5 to 7 are overwritten on every call. Rdu is drawn as series 8 only in high
  // field, so in other modes series 8 keeps whatever it showed before.
  w.PlotVectorsUpper(cc.Abscissa, cc.Ruu, 5);
  w.PlotVectorsUpper(cc.Abscissa, cc.Rdd, 6);
  w.PlotVectorsUpper(cc.Abscissa, cc.Rud, 7);
  if (highField) w.PlotVectorsUpper(cc.Abscissa, cc.Rdu, 8);
}

// Lower series of the given numbers filled with the points and made active.
void ShowLowerSeries(ISimulationWindow& w, TLowerGraph graph, const std::vector<double>& x,
                     const std::vector<std::pair<int, const std::vector<double>*>>& series) {
  // Titles come first because setting them empties lower series 1 to 4, and AddLowerPoints
  // appends. Adding points first would lose them or mix them with older points.
  SetLowerTitles(w, graph);
  for (const auto& [k, y] : series) w.AddLowerPoints(k, x, *y);
  // Every series is filled before any is made active, in the order the pairs are given.
  for (const auto& [k, y] : series) w.ResetPhaseSeries(k);
}

// "Cos PHI difference" and "Sin² PHI Difference".
void PhiDifference(ISimulationWindow& w, TSimulationObjects& o, bool sin2) {
  TExperimentalParameters& p = o.Parameters;
  TDataReflectivity& meas = o.FitRangeCurves;
  // The parameters are read from the window first, so the channel check, the range cut and the
  // polarisation check all use the current controls.
  w.UpdateVarExperimentalParameters(p);
  // The ratios compare these measured channels in the spin-flip modes; the
  // other modes only say so below.
  if (IsSpinFlipMode(p.Polarisation)) {
    RequireComparedChannels(
        o.MeasuredCurves, p.Polarisation,
        sin2 ? std::vector<std::string>{"Rud"} : std::vector<std::string>{"Ruu", "Rdd"});
  }
  // FitRangeCurves are rebuilt from the full measured curves and then cut, whereas the channel
  // check above looked at the uncut MeasuredCurves.
  meas.CopyFrom(o.MeasuredCurves);
  meas.RestrictToRange(p.AbscissaMin, p.AbscissaMax);
  w.ReadProfilesGrid(o.Profiles);
  w.ReadMultiLayerGrid(o.MultiLayer, p);
  meas.PrepareOnDataAbscissae(p);
  // Calculated aside: a refusal leaves the curves as they were.
  TDataReflectivity calc = o.CalculatedCurves;
  TDataReflectivity ref = o.CalculatedCurves2;
  PrepareOn(p, meas.Abscissa, calc);
  PrepareOn(p, meas.Abscissa, ref);
  // In the refused modes, the copies prepared on the measured abscissae are still moved in. The
  // curves end up on the new points without a new calculation, and no graph changes.
  if (!PolarisationCheck(p.Polarisation)) {
    o.CalculatedCurves = std::move(calc);
    o.CalculatedCurves2 = std::move(ref);
    return;
  }

  CalculateScaled(p, o.MultiLayer, calc);
  // The calculated curves are cut to the same range as the measured ones, so index i refers to the
  // same abscissa in both.
  calc.RestrictToRange(p.AbscissaMin, p.AbscissaMax);
  // The reference model starts as SecondMultiLayer and is rebuilt from the current model only in
  // the spin-flip modes; in any other mode that passes the check, the stored model is used as it
  // is.
  TMultiLayer reference = o.SecondMultiLayer;
  if (IsSpinFlipMode(p.Polarisation)) {
    if (sin2) {
      BuildSin2PhiReference(p, o.MultiLayer, reference);
    } else {
      BuildCosPhiReference(p, o.MultiLayer, reference);
    }
  }
  CalculateScaled(p, reference, ref);
  ref.RestrictToRange(p.AbscissaMin, p.AbscissaMax);

  // For cos PHI, the ratio is (Ruu − Rdd) / (ref.Ruu − ref.Rdd); for sin² PHI, it is Rud /
  // ref.Rud. Both the calculated and the measured curves are divided by the same reference.
  auto ratio = [&](const TDataReflectivity& c, std::size_t i) {
    return sin2 ? Sin2PhiAt(c, ref, i) : CosPhiAt(c, ref, i);
  };
  // meas.R is sized to the measured Ruu while the loop runs over calc.R. If the measured curves
  // are shorter, the index check throws. Only local copies and FitRangeCurves have changed by
  // then.
  meas.R.resize(meas.Ruu.size());
  for (std::size_t i = 0; i < calc.R.size(); ++i) {
    calc.R[i] = ratio(calc, i);
    if (i >= meas.R.size()) throw ERangeError(kIndexError);
    meas.R[i] = ratio(meas, i);
  }

  const std::size_t n = meas.Abscissa.size();
  std::vector<double> c(n), e(n), d(n);
  for (std::size_t j = 0; j < n; ++j) {
    // Values outside −10..10 become NaN, and so does their difference. For example, a calculated
    // ratio of 12.5 with a measured 0.8 gives c = NaN and d = NaN, and that point is not drawn. At
    // throws if calc.R is shorter than the measured abscissae.
    c[j] = ClampRatio(At(calc.R, j));
    e[j] = ClampRatio(At(meas.R, j));
    d[j] = e[j] - c[j];
  }
  // The cost is computed over the unclamped R arrays, so ratios blanked in the graph still count.
  const double cost = SumSquaredDifferences(meas.R, calc.R);
  // The copies and the rebuilt reference model are moved in only after every ratio has been
  // formed.
  o.CalculatedCurves = std::move(calc);
  o.CalculatedCurves2 = std::move(ref);
  o.SecondMultiLayer = std::move(reference);
  const TDataReflectivity& shown = o.CalculatedCurves;
  // Series 1 holds the calculated ratio, 3 the measured one and 2 their difference, all on the
  // measured abscissae of the cut range.
  ShowLowerSeries(w, sin2 ? TLowerGraph::Sin2PhiDifference : TLowerGraph::CosPhiDifference,
                  meas.Abscissa, {{1, &c}, {3, &e}, {2, &d}});
  w.ShowCost(cost);
  // The clipboard text comes from the committed curves, not from the local copy that was moved
  // out.
  w.CopyToClipboard(shown.CopyCurvesToClipboard());
}

}  // namespace

// ---- helpers

double At(const std::vector<double>& v, std::size_t i) {
  // Bounds-checked read that every ratio helper uses, so a short channel raises ERangeError
  // instead of reading past the end.
  if (i >= v.size()) throw ERangeError(kIndexError);
  return v[i];
}

// The asymmetry is (a − b) / (a + b); with a = 0.3 and b = 0.1 it is 0.2 / 0.4 = 0.5. When a + b
// is 0, IEEE division gives an infinity or NaN.
double SpinAsymmetryAt(const std::vector<double>& A, const std::vector<double>& B, std::size_t i) {
  const double a = At(A, i);
  const double b = At(B, i);
  return (a - b) / (a + b);
}

// For example, with c.Ruu − c.Rdd = 0.02 and w.Ruu − w.Rdd = 0.04, the result is 0.5.
double CosPhiAt(const TDataReflectivity& c, const TDataReflectivity& w, std::size_t i) {
  const double num = At(c.Ruu, i) - At(c.Rdd, i);
  return num / (At(w.Ruu, i) - At(w.Rdd, i));
}

// The spin-flip channel of `c` is divided by that of the reference `w` at the same index, so both
// must hold Rud at least to i + 1 points.
double Sin2PhiAt(const TDataReflectivity& c, const TDataReflectivity& w, std::size_t i) {
  return At(c.Rud, i) / At(w.Rud, i);
}

// 10.0 and −10.0 are kept and 10.01 becomes NaN. A NaN input stays NaN, because both comparisons
// are false for it.
double ClampRatio(double v) { return (v < -10.0 || v > 10.0) ? kNaN : v; }

// Only these two exact strings count as spin-flip modes.
bool IsSpinFlipMode(const std::string& polarisation) {
  return polarisation == "with spin-flip" || polarisation == "with SF high field";
}

// In "with spin-flip", every layer's Phi is set to 0. In high field, the induction is recomputed
// with the magnetisation along x. In any other mode, the reference is an unchanged copy of the
// model.
void BuildCosPhiReference(const TExperimentalParameters& p, const TMultiLayer& model,
                          TMultiLayer& reference) {
  reference.CopyFrom(model);
  // last is signed, so a LayerCount of 0 gives −1 and the loop does not run, where an unsigned
  // count minus 1 would wrap.
  const long last = static_cast<long>(reference.LayerCount) - 1;
  if (p.Polarisation == "with spin-flip") {
    for (long i = 0; i <= last; ++i) reference.Phi.at(static_cast<std::size_t>(i)) = 0.0;
  } else if (p.Polarisation == "with SF high field") {
    InPlaneInduction(p, reference, last, false);
  }
}

// Like the cos PHI reference, except that Phi becomes π/2 and the high-field magnetisation lies
// along y.
void BuildSin2PhiReference(const TExperimentalParameters& p, const TMultiLayer& model,
                           TMultiLayer& reference) {
  reference.CopyFrom(model);
  // Counting stops one layer earlier than for cos PHI, so the last layer keeps its own Phi or
  // induction. With LayerCount 3, last is 1, so only layers 0 and 1 change.
  const long last = static_cast<long>(reference.LayerCount) - 2;
  if (p.Polarisation == "with spin-flip") {
    for (long i = 0; i <= last; ++i)
      reference.Phi.at(static_cast<std::size_t>(i)) = 1.5707963267948966;
  } else if (p.Polarisation == "with SF high field") {
    InPlaneInduction(p, reference, last, true);
  }
}

// There is no bounds check: `graph` must be one of the seven rows of kLowerTitles.
const TLowerTitles& LowerTitles(TLowerGraph graph) { return kLowerTitles[static_cast<int>(graph)]; }

// The row's title and all four names are passed, including the "-" entries.
void SetLowerTitles(ICalcDisplay& display, TLowerGraph graph) {
  const TLowerTitles& t = LowerTitles(graph);
  display.SetLowerGraphTitles(t.Title, t.Names[0], t.Names[1], t.Names[2], t.Names[3]);
}

// ---- commands

void ExperientalSpinAsymmetry1Click(ISimulationWindow& w, TSimulationObjects& o) {
  // Checks the measured channels, calculates the model onto the measured abscissae, and draws only
  // the measured asymmetry as lower series 3.
  TExperimentalParameters& p = o.Parameters;
  TDataReflectivity& meas = o.MeasuredCurves;
  w.UpdateVarExperimentalParameters(p);
  // The asymmetry of the mode's two channels, which the data must hold.
  if (p.Polarisation == "polarised") {
    RequireComparedChannels(meas, p.Polarisation, {"Rup", "Rdo"});
  } else if (IsSpinFlipMode(p.Polarisation)) {
    RequireComparedChannels(meas, p.Polarisation, {"Ruu", "Rdd"});
  }
  w.ReadProfilesGrid(o.Profiles);
  w.ReadMultiLayerGrid(o.MultiLayer, p);
  // The measured curves themselves are prepared, not a copy, so they change even if the
  // calculation below throws.
  meas.PrepareOnDataAbscissae(p);
  TDataReflectivity calc = o.CalculatedCurves;
  PrepareOn(p, meas.Abscissa, calc);
  CalculateScaled(p, o.MultiLayer, calc);
  // The calculated curves are committed, even though only the measured asymmetry is drawn.
  o.CalculatedCurves = std::move(calc);

  // The branch follows the data's own polarisation, not p.Polarisation. For other modes it returns
  // without drawing, after the calculated curves were already replaced.
  const bool polarised = meas.Polarisation == "polarised";
  if (!polarised && !IsSpinFlipMode(meas.Polarisation)) return;
  // Polarised data use Rup and Rdo; the spin-flip modes use Ruu and Rdd. For example, Ruu = 0.3
  // and Rdd = 0.1 give 0.5.
  const std::vector<double>& A = polarised ? meas.Rup : meas.Ruu;
  const std::vector<double>& B = polarised ? meas.Rdo : meas.Rdd;
  std::vector<double> sa(meas.Abscissa.size());
  for (std::size_t i = 0; i < sa.size(); ++i) sa[i] = SpinAsymmetryAt(A, B, i);
  ShowLowerSeries(w, TLowerGraph::SpinAsymmetryExp, meas.Abscissa, {{3, &sa}});
}

void SpinAsymmDifferenceSA1Click(ISimulationWindow& w, TSimulationObjects& o) {
  TExperimentalParameters& p = o.Parameters;
  // The range of the last reading of the window, before this one.
  TDataReflectivity range;
  // The range is cut before UpdateVarExperimentalParameters, so it uses the AbscissaMin and
  // AbscissaMax read by the previous command.
  range.CopyFrom(o.MeasuredCurves);
  range.RestrictToRange(p.AbscissaMin, p.AbscissaMax);
  w.UpdateVarExperimentalParameters(p);
  // The asymmetry reads Ruu and Rdd whatever the mode. The calculation in a
  // mode without spin analysis makes neither (what an earlier calculation
  // left in them belongs to another model or other points): refused before
  // anything changes.
  RequireComparedChannels(o.MeasuredCurves, p.Polarisation, {"Ruu", "Rdd"});
  // The calculated side is checked through the mode's channel mask. If the mode does not produce
  // Ruu or Rdd, the error names the channel and the number of points in the range.
  for (const char* name : {"Ruu", "Rdd"}) {
    if ((TDataReflectivity::ModeChannels(p.Polarisation) & TDataReflectivity::ChannelFlag(name)) ==
        0) {
      throw ERangeError(
          MissingChannelText("calculated", name, p.Polarisation, 0, range.Abscissa.size()));
    }
  }
  TDataReflectivity& meas = o.FitRangeCurves;
  // FitRangeCurves are replaced only once both checks have passed.
  meas = std::move(range);
  w.ReadProfilesGrid(o.Profiles);
  w.ReadMultiLayerGrid(o.MultiLayer, p);
  meas.PrepareOnDataAbscissae(p);
  // Calculated aside: a refusal leaves the curves as they were.
  TDataReflectivity calc = o.CalculatedCurves;
  PrepareOn(p, meas.Abscissa, calc);
  CalculateScaled(p, o.MultiLayer, calc);
  // The calculated copy must hold values for both channels before any asymmetry is formed from it.
  RequireCurveChannels(calc, {"Ruu", "Rdd"}, p.Polarisation, "calculated");

  calc.R.resize(calc.Ruu.size());
  meas.R.resize(meas.Ruu.size());
  for (std::size_t i = 0; i < calc.R.size(); ++i) {
    calc.R[i] = SpinAsymmetryAt(calc.Ruu, calc.Rdd, i);
    if (i >= meas.R.size()) throw ERangeError(kIndexError);
    meas.R[i] = SpinAsymmetryAt(meas.Ruu, meas.Rdd, i);
  }

  std::vector<double> x, sc, se, sd;
  for (std::size_t j = 0; j < meas.Abscissa.size(); ++j) {
    const double e = At(meas.R, j);
    // Points where the measured asymmetry is exactly 0 are dropped from all four vectors together.
    // This keeps x and each series the same length, which AddLowerPoints requires. For example, e
    // = 0 at j = 2 removes the third point from every series.
    if (e == 0.0) continue;
    const double c = At(calc.R, j);
    x.push_back(meas.Abscissa[j]);
    sc.push_back(c);
    se.push_back(e);
    sd.push_back(e - c);
  }
  // The cost still covers every point, including those dropped from the graph.
  const double cost = SumSquaredDifferences(meas.R, calc.R);
  o.CalculatedCurves = std::move(calc);
  // SetLowerTitles clears series 1 to 4 and sets the names; the title is then replaced, and the
  // series names of that row are kept.
  SetLowerTitles(w, TLowerGraph::SpinAsymmetryDiff);
  w.SetLowerGraphTitle("SPIN ASYMMETRY DIFFERENCE");
  // Series 1 holds the calculated values, 3 the measured ones and 2 their difference, the same
  // numbering PhiDifference uses.
  w.AddLowerPoints(1, x, sc);
  w.AddLowerPoints(3, x, se);
  w.AddLowerPoints(2, x, sd);
  for (int k : {1, 2, 3}) w.ResetPhaseSeries(k);
  w.ShowCost(cost);
  w.CopyToClipboard(o.CalculatedCurves.CopyCurvesToClipboard());
}

// Calculated cos PHI and sin² PHI on the scan range, with polydomains reading the second grid.
void CosPHI1Click(ISimulationWindow& w, TSimulationObjects& o, bool polydomains) {
  TExperimentalParameters& p = o.Parameters;
  TDataReflectivity& calc = o.CalculatedCurves;
  w.UpdateVarExperimentalParameters(p);
  w.ReadMultiLayerGrid(o.MultiLayer, p);
  calc.PrepareOnScanRange(p);
  // All three curves are prepared on the scan range. With polydomains, CalculatedCurves2 is
  // prepared again after the second grid has been read.
  o.CalculatedCurves2.PrepareOnScanRange(p);
  o.WorkCurves.PrepareOnScanRange(p);
  if (polydomains) {
    w.ReadMultiLayerGrid2(o.SecondMultiLayer, p);
    o.CalculatedCurves2.PrepareOnScanRange(p);
  }
  // The refused modes return after the preparation and the grid reads, with no clipboard copy.
  if (!PolarisationCheck(p.Polarisation)) return;

  // Only a single-domain model in a spin-flip mode is calculated and drawn. Other cases copy the
  // prepared, uncalculated curves to the clipboard.
  if (!polydomains && IsSpinFlipMode(p.Polarisation)) {
    const bool highField = p.Polarisation == "with SF high field";
    CalculateWithReferences(w, o, highField);
    // `calc` refers to o.CalculatedCurves, which CalculateWithReferences has just replaced, so n
    // is the size of the new curves.
    const std::size_t n = calc.Abscissa.size();
    std::vector<double> cosPhi(n), sin2Phi(n);
    for (std::size_t i = 0; i < n; ++i) {
      cosPhi[i] = CosPhiAt(calc, o.CalculatedCurves2, i);
      sin2Phi[i] = Sin2PhiAt(calc, o.WorkCurves, i);
      // Ratios are clamped only in high field; in "with spin-flip", large values are drawn as they
      // are.
      if (highField) {
        cosPhi[i] = ClampRatio(cosPhi[i]);
        sin2Phi[i] = ClampRatio(sin2Phi[i]);
      }
    }
    ShowLowerSeries(w, TLowerGraph::CosPhiCalculated, calc.Abscissa, {{1, &cosPhi}, {2, &sin2Phi}});
  }
  w.CopyToClipboard(calc.CopyCurvesToClipboard());
}

// Measured cos PHI and sin² PHI against calculated references, on the measured abscissae.
void PlotExperimentalCosPHIandSinPhi1Click(ISimulationWindow& w, TSimulationObjects& o,
                                           bool polydomains) {
  TExperimentalParameters& p = o.Parameters;
  TDataReflectivity& meas = o.MeasuredCurves;
  TDataReflectivity& calc = o.CalculatedCurves;
  w.UpdateVarExperimentalParameters(p);
  w.ReadProfilesGrid(o.Profiles);
  w.ReadMultiLayerGrid(o.MultiLayer, p);
  // Unlike the other commands, these preparations and this calculation act on the shared curves
  // directly, so a throw leaves them partly changed.
  meas.PrepareOnDataAbscissae(p);
  PrepareOn(p, meas.Abscissa, calc);
  PrepareOn(p, meas.Abscissa, o.CalculatedCurves2);
  PrepareOn(p, meas.Abscissa, o.WorkCurves);
  CalculateScaled(p, o.MultiLayer, calc);
  // In the refused modes, CalculatedCurves already hold the new calculation when the command
  // returns.
  if (!PolarisationCheck(p.Polarisation)) return;

  if (!polydomains && IsSpinFlipMode(p.Polarisation)) {
    // Checked first, so that data lacking a channel change no graph.
    RequireComparedChannels(meas, p.Polarisation, {"Ruu", "Rdd", "Rud"});
    const std::size_t n = meas.Abscissa.size();
    CalculateWithReferences(w, o, p.Polarisation == "with SF high field");
    std::vector<double> cosPhi(n), sin2Phi(n);
    // The measured ratios are not clamped; a ratio outside ±10 is drawn.
    for (std::size_t i = 0; i < n; ++i) {
      cosPhi[i] = CosPhiAt(meas, o.CalculatedCurves2, i);
      sin2Phi[i] = Sin2PhiAt(meas, o.WorkCurves, i);
    }
    // Series 3 and 4 hold the measured cos PHI and sin² PHI.
    ShowLowerSeries(w, TLowerGraph::CosPhiExperimental, meas.Abscissa,
                    {{3, &cosPhi}, {4, &sin2Phi}});
  }
  w.CopyToClipboard(calc.CopyCurvesToClipboard());
}

void CosPHIdifference(ISimulationWindow& w, TSimulationObjects& o) { PhiDifference(w, o, false); }

void SinPHIDifference(ISimulationWindow& w, TSimulationObjects& o) { PhiDifference(w, o, true); }

void TestButtonClick(ISimulationWindow& w, TSimulationObjects& o, bool polydomains) {
  TExperimentalParameters& p = o.Parameters;
  const TDataReflectivity& meas = o.MeasuredCurves;
  w.UpdateVarExperimentalParameters(p);
  w.ReadMultiLayerGrid(o.MultiLayer, p);
  // Calculated aside: a refusal leaves the curves as they were.
  TDataReflectivity calc = o.CalculatedCurves;
  // For modes other than "polarised", or with polydomains, the prepared but uncalculated copy is
  // committed and nothing is drawn.
  calc.PrepareOnScanRange(p);
  if (p.Polarisation != "polarised" || polydomains) {
    o.CalculatedCurves = std::move(calc);
    return;
  }

  // The first run is checked; the others repeat it.
  CalculateFiniteReflectivity(p, o.MultiLayer, calc);
  // Runs kTestRepetitions − 1 more times into the same copy; with kTestRepetitions of 1 or less,
  // there are no extra runs.
  for (int run = 1; run < kTestRepetitions; ++run) CalculateReflectivity(p, o.MultiLayer, calc);
  // The curves are scaled once, after the last run, so repeated runs do not compound the
  // normalisation.
  calc.ScaleCurves(p.Normalisation);
  // The measured asymmetry, drawn only where the data hold both spin
  // channels, is formed before anything is shown, so that curves lacking a
  // value of a channel they hold change no graph.
  const bool withData =
      HoldsMeasuredChannels(meas, TDataReflectivity::kChannelRup | TDataReflectivity::kChannelRdo);
  std::vector<double> saMeas;
  if (withData) {
    // saMeas starts as a copy of Rup, giving it Rup's length, and is then overwritten index by
    // index. At throws if Rup or Rdo is shorter than the abscissae.
    saMeas = meas.Rup;
    for (std::size_t i = 0; i < meas.Abscissa.size(); ++i) {
      const double sa = SpinAsymmetryAt(meas.Rup, meas.Rdo, i);
      saMeas[i] = sa;
    }
  }
  // The same copy-then-overwrite is applied to the calculated asymmetry. The index check guards
  // the write into saCalc, which has Rup's length.
  std::vector<double> saCalc = calc.Rup;
  for (std::size_t i = 0; i < calc.Abscissa.size(); ++i) {
    const double sa = SpinAsymmetryAt(calc.Rup, calc.Rdo, i);
    if (i >= saCalc.size()) throw ERangeError(kIndexError);
    saCalc[i] = sa;
  }
  o.CalculatedCurves = std::move(calc);
  const TDataReflectivity& c = o.CalculatedCurves;
  // Four spectra are stored and Rup and Rdo are drawn as upper series 5 and 6; series 7 and 8 keep
  // what they showed before.
  w.StoreCurve(c.Abscissa, c.Rup, "Rup");
  w.StoreCurve(c.Abscissa, c.Rdo, "Rdo");
  w.StoreCurve(c.Abscissa, c.Tup, "Tup");
  w.StoreCurve(c.Abscissa, c.Tdo, "Tdo");
  w.PlotVectorsUpper(c.Abscissa, c.Rup, 5);
  w.PlotVectorsUpper(c.Abscissa, c.Rdo, 6);
  const TLowerTitles& t = LowerTitles(TLowerGraph::Test);
  // The third name becomes "-" when there are no measured spin channels, so the legend does not
  // name a series that is not drawn.
  w.SetLowerGraphTitles(t.Title, t.Names[0], t.Names[1], withData ? t.Names[2] : "-", t.Names[3]);
  // Series 1 is the calculated asymmetry on the scan range; series 3 is the measured asymmetry on
  // the data's own abscissae.
  w.PlotVectorsLower(c.Abscissa, saCalc, 1);
  if (withData) w.PlotVectorsLower(meas.Abscissa, saMeas, 3);
}

TCalcResult RxQ41Click(TCalcObjects& objects, const TCalcTables& tables,
                       const TCalcControls& controls, ICalcDisplay& display) {
  // Delegates the whole command.
  return RunCalculateReflectivity(objects, tables, controls, display);
}

}  // namespace simcmd

// ---- the recording window

namespace {

// Forms log entries such as "upper 5".
std::string Join(const char* what, int k) { return std::string(what) + " " + std::to_string(k); }

}  // namespace

// Counts each pump and runs the optional hook with this window, so a caller can act in the middle
// of a command.
void TRecordingWindow::ProcessPendingEvents() {
  ++EventPumps;
  if (OnProcessEvents) OnProcessEvents(*this);
}
// Each display call appends both to its own list and to the ordered Calls log, so the order of
// calls can be checked.
void TRecordingWindow::ShowFittingStatus(const std::string& text) {
  StatusTexts.push_back(text);
  Calls.push_back("status " + text);
}
void TRecordingWindow::ShowIteration(const std::string& text) {
  IterationTexts.push_back(text);
  Calls.push_back("iteration " + text);
}
void TRecordingWindow::WriteFitResultsToGrid(TLayerTable table, const TMultiLayer&,
                                             const TExperimentalParameters& parameters,
                                             double cost) {
  // Only the table, the cost and the normalisation are recorded; the multilayer is ignored.
  GridWrites.push_back({table, cost, parameters.Normalisation});
}
void TRecordingWindow::FillMultiFitGrid(const std::vector<TMultiLayer>&, std::size_t,
                                        const TExperimentalParameters&) {
  ++MultiFitGridFills;
  Calls.push_back("fill multi-fit grid");
}
void TRecordingWindow::ShowCalculatedCurves(const TExperimentalParameters&,
                                            const TDataReflectivity&) {
  ++ReplotsShown;
  Calls.push_back("replot");
}

// The series is emptied and refilled, skipping y values that are 0 or NaN. For example, x of 3
// points with y {0.1, 0, NaN} keeps one point. y must be at least as long as x, and extra y values
// are ignored.
void TRecordingWindow::PlotVectorsUpper(const std::vector<double>& x, const std::vector<double>& y,
                                        int k) {
  if (y.size() < x.size()) throw ERangeError(kIndexError);
  TSeries& s = Upper[k];
  s = TSeries{};
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (y[i] == 0.0 || std::isnan(y[i])) continue;
    s.X.push_back(x[i]);
    s.Y.push_back(y[i]);
  }
  s.Active = true;
  Calls.push_back(Join("upper", k));
}
// Same rules as the upper graph, applied to the lower series of number k.
void TRecordingWindow::PlotVectorsLower(const std::vector<double>& x, const std::vector<double>& y,
                                        int k) {
  if (y.size() < x.size()) throw ERangeError(kIndexError);
  TSeries& s = Lower[k];
  s = TSeries{};
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (y[i] == 0.0 || std::isnan(y[i])) continue;
    s.X.push_back(x[i]);
    s.Y.push_back(y[i]);
  }
  s.Active = true;
  Calls.push_back(Join("lower", k));
}
void TRecordingWindow::SetLowerGraphTitles(const std::string& title, const std::string& name1,
                                           const std::string& name2, const std::string& name3,
                                           const std::string& name4) {
  // Clears lower series 1 to 4, which is why commands set titles before adding points.
  for (int k = 1; k <= 4; ++k) Lower[k] = TSeries{};
  LowerTitle = title;
  LowerNames = {name1, name2, name3, name4};
  Calls.push_back("titles " + title);
}
void TRecordingWindow::PlotExperimentalData(const TDataReflectivity&) {
  ++ExperimentalPlots;
  Calls.push_back("experimental");
}
void TRecordingWindow::PlotDifferenceCurves(const TDataReflectivity&, const TDataReflectivity&,
                                            const std::string& weighting) {
  ++DifferencePlots;
  Calls.push_back("difference " + weighting);
}
// Reading parameters copies the recorded Controls; UpdateControlsFromParameters goes the other way
// and counts each call.
void TRecordingWindow::UpdateVarExperimentalParameters(TExperimentalParameters& p) { p = Controls; }
void TRecordingWindow::UpdateControlsFromParameters(const TExperimentalParameters& p) {
  Controls = p;
  ++ControlsShown;
}
void TRecordingWindow::ReadMultiLayerGrid(TMultiLayer& m, const TExperimentalParameters&) {
  // The grids are copies of Grid1 and Grid2, whatever the parameters.
  m.CopyFrom(Grid1);
}
void TRecordingWindow::ReadMultiLayerGrid2(TMultiLayer& m, const TExperimentalParameters&) {
  m.CopyFrom(Grid2);
}
void TRecordingWindow::ReadProfilesGrid(TProfiles& profiles) { profiles = ProfilesTable; }
CellTable& TRecordingWindow::MultiLayerTable() {
  // Throws EModelError when no table has been attached.
  if (LayerTable == nullptr) throw EModelError("no layer table");
  return *LayerTable;
}
CellTable& TRecordingWindow::MDSParamsTable() {
  if (ParamsTable == nullptr) throw EModelError("no free-parameter table");
  return *ParamsTable;
}
void TRecordingWindow::SetupMultiFitGridHeaders(const std::vector<TMultiLayer>&, std::size_t,
                                                const TExperimentalParameters&) {
  ++HeaderSetups;
  Calls.push_back("headers");
}
void TRecordingWindow::ShowFittingTab() {
  ++FittingTabShown;
  Calls.push_back("fitting tab");
}
void TRecordingWindow::SetFitRunning(bool running) {
  FitRunning = running;
  Calls.push_back(running ? "fit running" : "fit ended");
}
void TRecordingWindow::ShowCost(double cost) {
  Costs.push_back(cost);
  Calls.push_back("cost");
}
void TRecordingWindow::ShowSmoothnessPenalty(double penalty) {
  Penalties.push_back(penalty);
  Calls.push_back("penalty");
}
void TRecordingWindow::ShowElapsedTime(double seconds) {
  ElapsedTimes.push_back(seconds);
  Calls.push_back("elapsed");
}
void TRecordingWindow::CopyToClipboard(const std::string& text) {
  Clipboard.push_back(text);
  Calls.push_back("clipboard");
}
bool TRecordingWindow::PlaySoundNotice(const std::string& name) {
  Sounds.push_back(name);
  Calls.push_back("sound " + name);
  // Always reports the sound as played.
  return true;
}
void TRecordingWindow::StoreCurve(const std::vector<double>& x, const std::vector<double>& y,
                                  const std::string& name) {
  if (y.size() < x.size()) throw ERangeError(kIndexError);
  Stored.push_back(name);
  // Keeps the first x.size() values of y under `name`, replacing an earlier entry of the same
  // name, while Stored keeps every name in call order, duplicates included.
  StoredValues[name] = std::vector<double>(y.begin(), y.begin() + x.size());
  Calls.push_back("store " + name);
}
void TRecordingWindow::SetLowerGraphTitle(const std::string& title) {
  // Changes only the title; unlike SetLowerGraphTitles, it leaves series and names as they are.
  LowerTitle = title;
  Calls.push_back("title " + title);
}
void TRecordingWindow::AddLowerPoints(int k, const std::vector<double>& x,
                                      const std::vector<double>& y) {
  // Sizes must match exactly, unlike PlotVectors. Points are appended without dropping zeros or
  // NaNs.
  if (y.size() != x.size()) throw ERangeError(kIndexError);
  TSeries& s = Lower[k];
  s.X.insert(s.X.end(), x.begin(), x.end());
  s.Y.insert(s.Y.end(), y.begin(), y.end());
  Calls.push_back(Join("points", k));
}
void TRecordingWindow::ResetPhaseSeries(int k) {
  // Only marks the series active; operator[] creates it if absent, which makes Lower non-empty.
  Lower[k].Active = true;
  Calls.push_back(Join("active", k));
}
void TRecordingWindow::PlotMultiDataSet(const TDataReflectivity&, int k) {
  MultiDataSetPlots.push_back(k);
  Calls.push_back(Join("data set", k));
}

bool TRecordingWindow::NothingShown() const {
  // Counts, costs, status texts and sounds are not considered. Any Upper or Lower entry, even an
  // empty one, counts as shown.
  return Upper.empty() && Lower.empty() && LowerTitle.empty() && Clipboard.empty() &&
         Stored.empty() && ExperimentalPlots == 0 && DifferencePlots == 0 &&
         MultiDataSetPlots.empty();
}
