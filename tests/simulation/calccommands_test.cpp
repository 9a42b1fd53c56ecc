// The calculate commands without a window: the curves stored and plotted, the
// two domains, the spin asymmetry, the phase, the difference and its cost, the
// clipboard text, and the data-file commands.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fitting/FitCosts.h"
#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"
#include "platform/CellTable.h"
#include "platform/Services.h"
#include "reflectivity/CalculReflec.h"
#include "simulation/CalculateCommands.h"
#include "spectra/Spectrum.h"

namespace fs = std::filesystem;

namespace {

using V = std::vector<double>;
using Channel = V TDataReflectivity::*;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;
constexpr double kKn = 4.171964372199373e-41;
constexpr double kC1 = 3.3199e-42;
constexpr double kC2 = 3.0121389198469834e41;

// The spectra of the 1D store, in slot order.
std::vector<std::string> StoredNames() {
  std::vector<std::string> names;
  for (int s = 1; s <= spectlist::kSlots; ++s) {
    if (const spectre* sp = Spectres1D.Slot(s)) names.push_back(sp->Name);
  }
  return names;
}

V StoredValues(const std::string& name) {
  const spectre* s = GetSpectrum(Spectres1D, name);
  if (s == nullptr) return {};
  V v;
  for (int i = 0; i < s->Nx; ++i) v.push_back(s->Points(i, 0, 0).Value);
  return v;
}

V StoredX(const std::string& name) {
  const spectre* s = GetSpectrum(Spectres1D, name);
  if (s == nullptr) return {};
  V v;
  for (int i = 0; i < s->Nx; ++i) v.push_back(s->Points(i, 0, 0).X);
  return v;
}

void ExpectNear(const V& actual, const V& expected, double relative, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_NEAR(actual[i], expected[i], relative * std::fabs(expected[i]) + 1e-300)
        << what << " at " << i;
  }
}

// The layer table: one row per layer, from the substrate up.
struct Layer {
  std::string thickness = "0", density = "0", b = "0", bi = "0", m = "0", theta = "90", phi = "0",
              sigma = "0", profile = "";
};

CellTable LayerTable(const std::vector<Layer>& layers) {
  CellTable grid(25, 1000);
  grid.SetFloatFormat("%.2f");
  int row = 0;
  for (const Layer& l : layers) {
    ++row;
    grid.SetCell(1, row, "Y");
    grid.SetCell(3, row, l.thickness);
    grid.SetCell(5, row, l.density);
    grid.SetCell(7, row, l.b);
    grid.SetCell(9, row, l.bi);
    grid.SetCell(11, row, l.m);
    grid.SetCell(13, row, l.theta);
    grid.SetCell(15, row, l.phi);
    grid.SetCell(17, row, l.sigma);
    grid.SetCell(24, row, l.profile);
  }
  return grid;
}

// A magnetic film on a substrate under vacuum; `thickness` in nm.
CellTable FilmTable(const std::string& thickness, const std::string& density = "9.1") {
  return LayerTable({{"0", "5", "4.15", "0.001", "0", "90", "0", "0.4"},
                     {thickness, density, "10.3", "0", "1.5", "90", "30", "0.6"},
                     {"0", "0", "0", "0", "0", "90", "0", "0"}});
}

TExperimentalParameters Settings(const char* mode) {
  TExperimentalParameters p;
  p.AbscissaUnits = "deg";
  p.Polarisation = mode;
  p.Particles = "neutrons";
  p.ConvolutionCalculation = "QzGaussian";
  p.DistributionMode = "gaussian";
  p.CentralLambda = 0.5e-9;
  p.NrPointsInDQz = 1;
  p.Weighting = "log";
  p.Normalisation = 0.9;
  p.FitStep = 10;
  p.NrOfMultilayers = 1;
  p.FieldMagnitude = 0.01;
  p.FieldTheta = kPi / 2;
  p.ScanRangeMin = 0.25;
  p.ScanRangeStep = 0.125;
  p.ScanRangeMax = 1.5;
  p.AbscissaMin = 0.35;
  p.AbscissaMax = 1.25;
  return p;
}

// The shared objects and tables of one window.
struct Session {
  TExperimentalParameters p;
  TMultiLayer ml, ml2;
  TDataReflectivity measured, fitRange, calc, calc2;
  TProfiles profiles;
  CellTable grid1 = FilmTable("30");
  CellTable grid2 = FilmTable("12", "4");
  CellTable profilesGrid{12, 4};
  TCalcControls controls;
  TRecordingCalcDisplay display;

  explicit Session(const char* mode) : p(Settings(mode)) {}
  TCalcObjects Objects() { return {p, ml, ml2, measured, fitRange, calc, calc2, profiles}; }
  TCalcTables Tables() { return {grid1, grid2, profilesGrid}; }
  TCalcResult Reflectivity() {
    TCalcObjects o = Objects();
    return RunCalculateReflectivity(o, Tables(), controls, display);
  }
  TCalcResult Phase() {
    TCalcObjects o = Objects();
    return RunCalculateReflectivityPhase(o, Tables(), display);
  }
  TCalcResult Difference() {
    TCalcObjects o = Objects();
    return RunCalculateDifference(o, Tables(), controls, display);
  }
  // One model calculated alone on the scan range, unscaled.
  TDataReflectivity Alone(CellTable grid) {
    TMultiLayer m;
    m.ReadFromGrid(grid, p);
    TDataReflectivity c;
    c.PrepareOnScanRange(p);
    CalculateReflectivity(p, m, c);
    return c;
  }
  // Measured curves: the film 2 nm thicker, calculated on 0.3 .. 1.5 degrees.
  void LoadSyntheticData() {
    TMultiLayer truth;
    CellTable t = FilmTable("32");
    truth.ReadFromGrid(t, p);
    measured = TDataReflectivity();
    for (int i = 0; i < 13; ++i) measured.Abscissa.push_back(0.3 + 0.1 * i);
    measured.PrepareOnDataAbscissae(p);
    CalculateReflectivity(p, truth, measured);
  }
};

class CalcCommands : public ::testing::Test {
 protected:
  CalcCommands() {
    Spectres1D.Clear();
    SetRedrawAllGraphsHook([this] { ++redraws; });
    auto service = std::make_unique<RecordingMessageService>();
    messages = service.get();
    SetMessageService(std::move(service));
  }
  ~CalcCommands() override {
    SetRedrawAllGraphsHook(nullptr);
    Spectres1D.Clear();
    SetMessageService(nullptr);
  }
  int redraws = 0;
  RecordingMessageService* messages = nullptr;
};

// ---------------------------------------------------------------- storing

TEST_F(CalcCommands, StoredCurveIsASpectrumAndEveryGraphRedrawsOnce) {
  ASSERT_TRUE(StoreCurveAsSpectrum({0.1, 0.2, 0.3}, {1.0, 0.0, 0.25, 99.0}, "Rup"));
  EXPECT_EQ(redraws, 1);
  const spectre* s = GetSpectrum(Spectres1D, "Rup");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Nx, 3);  // the length of x; extra values of y are not stored
  EXPECT_EQ(s->Ny, 1);
  EXPECT_EQ(s->Nz, 1);
  EXPECT_EQ(StoredX("Rup"), (V{0.1, 0.2, 0.3}));
  EXPECT_EQ(StoredValues("Rup"), (V{1.0, 0.0, 0.25}));  // a 0 is stored
  EXPECT_EQ(s->Points(1, 0, 0).Y, 0.0);
  EXPECT_EQ(s->Points(1, 0, 0).Monitor, 1.0);
  EXPECT_TRUE(s->Comment.empty());
  EXPECT_TRUE(s->TypeX.empty());

  // The same name in another case replaces it in the lowest free slot.
  StoreCurveAsSpectrum({1}, {2}, "A");
  StoreCurveAsSpectrum({5, 6}, {7, 8}, "rup");
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"rup", "A"}));
  EXPECT_EQ(StoredValues("Rup"), (V{7, 8}));
  EXPECT_EQ(redraws, 3);
}

TEST_F(CalcCommands, StoringRefusesAShortCurveAndAFullStore) {
  StoreCurveAsSpectrum({1}, {1}, "R");
  try {
    StoreCurveAsSpectrum({1, 2, 3}, {1, 2}, "R");
    FAIL() << "a y shorter than x was stored";
  } catch (const ERangeError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Indx > Length-1", 0), 0u) << e.what();
  }
  EXPECT_EQ(StoredValues("R"), (V{1}));  // the old curve stays
  EXPECT_EQ(redraws, 1);

  Spectres1D.Clear();
  for (int i = 0; i < spectlist::kSlots; ++i)
    AllocateSpectrum(Spectres1D, "s" + std::to_string(i), 1, 1, 1);
  EXPECT_FALSE(StoreCurveAsSpectrum({1}, {1}, "R"));
  EXPECT_EQ(GetSpectrum(Spectres1D, "R"), nullptr);
  EXPECT_EQ(redraws, 1);
}

// ---------------------------------------------------------------- publishing

// Curves of three points whose every channel has its own value; the second
// domain's values are ten times larger.
TDataReflectivity Synthetic(double scale) {
  TDataReflectivity c;
  c.Abscissa = {0.5, 1.0, 1.5};
  const Channel channels[] = {
      &TDataReflectivity::R,   &TDataReflectivity::T,   &TDataReflectivity::Rup,
      &TDataReflectivity::Rdo, &TDataReflectivity::Tup, &TDataReflectivity::Tdo,
      &TDataReflectivity::Ruu, &TDataReflectivity::Rdd, &TDataReflectivity::Rud,
      &TDataReflectivity::Rdu, &TDataReflectivity::Tuu, &TDataReflectivity::Tdd,
      &TDataReflectivity::Tud, &TDataReflectivity::Tdu};
  double v = 0.01;
  for (Channel ch : channels) {
    c.*ch = {v * scale, 0.0, 2 * v * scale};  // the middle point is 0
    v += 0.01;
  }
  return c;
}

TEST_F(CalcCommands, ShowCalculatedCurvesStoresAndPlotsTheChannelsOfTheMode) {
  struct Row {
    const char* mode;
    std::vector<std::string> stored;
    std::vector<Channel> storedFrom;
    std::vector<int> upper;
    std::vector<Channel> upperFrom;
    const char* lowerTitle;
  };
  using D = TDataReflectivity;
  const std::vector<Row> rows = {
      {"non polarised", {"R", "T"}, {&D::R, &D::T}, {5}, {&D::R}, ""},
      {"polarised",
       {"Rup", "Rdo", "Tup", "Tdo"},
       {&D::Rup, &D::Rdo, &D::Tup, &D::Tdo},
       {5, 6},
       {&D::Rup, &D::Rdo},
       "SPIN ASYMMETRY"},
      {"with spin-flip",
       {"Ruu", "Rdd", "Rsf", "Tuu", "Tdd", "Tsf"},
       {&D::Ruu, &D::Rdd, &D::Rud, &D::Tuu, &D::Tdd, &D::Tud},
       {5, 6, 7},
       {&D::Ruu, &D::Rdd, &D::Rud},
       "SPIN ASYMMETRY"},
      {"with SF high field",
       {"Ruu", "Rdd", "Rsf", "Tuu", "Tdd", "Tsf"},
       {&D::Ruu, &D::Rdd, &D::Rud, &D::Tuu, &D::Tdd, &D::Tud},
       {5, 6, 7, 8},
       {&D::Ruu, &D::Rdd, &D::Rud, &D::Rdu},
       "SPIN ASYMMETRY"},
      {"unpolarised", {}, {}, {}, {}, ""},
  };
  const TDataReflectivity first = Synthetic(1.0);
  const TDataReflectivity second = Synthetic(10.0);
  TDataReflectivity measured;  // no data loaded
  for (const Row& r : rows) {
    for (bool polydomains : {false, true}) {
      SCOPED_TRACE(std::string(r.mode) + (polydomains ? " with polydomains" : ""));
      Spectres1D.Clear();
      redraws = 0;
      TExperimentalParameters p;
      p.Polarisation = r.mode;
      TRecordingCalcDisplay display;
      ShowCalculatedCurves(display, p, first, measured, polydomains ? &second : nullptr);
      EXPECT_EQ(StoredNames(), r.stored);
      EXPECT_EQ(redraws, static_cast<int>(r.stored.size()));
      for (std::size_t k = 0; k < r.stored.size(); ++k) {
        const V& a = first.*r.storedFrom[k];
        const V& b = second.*r.storedFrom[k];
        const V expected = polydomains ? V{a[0] + b[0], 0.0, a[2] + b[2]} : a;
        EXPECT_EQ(StoredValues(r.stored[k]), expected) << r.stored[k];
        EXPECT_EQ(StoredX(r.stored[k]), first.Abscissa);
      }
      std::vector<int> plotted;
      for (const auto& [k, s] : display.Upper) plotted.push_back(k);
      EXPECT_EQ(plotted, r.upper);
      for (std::size_t k = 0; k < r.upper.size(); ++k) {
        const V& a = first.*r.upperFrom[k];
        const V& b = second.*r.upperFrom[k];
        // In high field the flip channels stay those of the first domain.
        const bool summed =
            polydomains && r.upper[k] <= (std::string(r.mode) == "with SF high field" ? 6 : 7);
        const auto& s = display.Upper[r.upper[k]];
        // The 0 in the middle is stored but not plotted.
        EXPECT_EQ(s.X, (V{0.5, 1.5}));
        EXPECT_EQ(s.Y, summed ? (V{a[0] + b[0], a[2] + b[2]}) : (V{a[0], a[2]}))
            << "series " << r.upper[k];
      }
      EXPECT_EQ(display.LowerTitle, r.lowerTitle);
    }
  }
}

TEST_F(CalcCommands, SpinAsymmetryOfThePartsExampleAndItsEmptyPoints) {
  const V sa = SpinAsymmetry({0.3, 0.0, 0.2, 0.4}, {0.1, 0.0, 0.2, 0.0, 5.0}, 4);
  ASSERT_EQ(sa.size(), 4u);
  EXPECT_DOUBLE_EQ(sa[0], 0.5);
  EXPECT_TRUE(std::isnan(sa[1]));  // 0/0
  EXPECT_EQ(sa[2], 0.0);
  EXPECT_EQ(sa[3], 1.0);
  EXPECT_THROW(SpinAsymmetry({0.3}, {0.1}, 2), ERangeError);

  // "polarised" without polydomains: the calculated asymmetry in lower series
  // 1 and the measured one, over its own abscissa, in series 3.
  TDataReflectivity calc;
  calc.Abscissa = {1, 2, 3};
  calc.Rup = {0.3, 0.0, 0.3};
  calc.Rdo = {0.1, 0.0, 0.1};
  calc.Tup = calc.Tdo = {1, 1, 1};
  TDataReflectivity meas;
  meas.Polarisation = "polarised";
  meas.Abscissa = {1.5, 2.5};
  meas.Rup = {0.2, 0.3};
  meas.Rdo = {0.2, 0.1};
  TExperimentalParameters p;
  p.Polarisation = "polarised";
  TRecordingCalcDisplay display;
  ShowCalculatedCurves(display, p, calc, meas, nullptr);
  EXPECT_EQ(display.LowerTitle, "SPIN ASYMMETRY");
  EXPECT_EQ(display.LowerNames, (std::vector<std::string>{"SA calc.", "-", "SA exp", "-"}));
  EXPECT_EQ(display.Lower[1].X, (V{1, 3}));  // the 0/0 point is absent
  ExpectNear(display.Lower[1].Y, {0.5, 0.5}, 1e-15, "SA calc.");
  EXPECT_EQ(display.Lower[3].X, (V{2.5}));  // an asymmetry of 0 is not plotted either
  ExpectNear(display.Lower[3].Y, {0.5}, 1e-15, "SA exp");
  EXPECT_EQ(display.Calls, (std::vector<std::string>{"upper 5", "upper 6", "titles SPIN ASYMMETRY",
                                                     "lower 1", "lower 3"}));

  // With polydomains: no measured asymmetry, and the calculated one is that of
  // the first domain alone.
  TDataReflectivity second = calc;
  second.Rdo = {0.3, 0.3, 0.3};
  TRecordingCalcDisplay poly;
  ShowCalculatedCurves(poly, p, calc, meas, &second);
  EXPECT_EQ(poly.LowerNames, (std::vector<std::string>{"SA calc.", "-", "-", "-"}));
  ExpectNear(poly.Lower[1].Y, {0.5, 0.5}, 1e-15, "SA of the first domain");
  EXPECT_EQ(poly.Lower[3].Plots, 0);
}

// "polarised" draws the measured asymmetry only from curves that hold both
// spin channels (HeldChannels). Over no data, a ".00" file, a non-polarised
// file read after a polarised one (its Rup and Rdo still hold the older file's
// values), spin-flip data or data holding Rup alone, the calculated asymmetry
// is shown alone, without a word; the curves are published as always.
TEST_F(CalcCommands, TheMeasuredAsymmetryIsDrawnOnlyFromHeldSpinChannels) {
  using D = TDataReflectivity;
  TDataReflectivity calc;
  calc.Abscissa = {1, 2, 3};
  calc.Rup = {0.3, 0.0, 0.3};
  calc.Rdo = {0.1, 0.0, 0.1};
  calc.Tup = calc.Tdo = {1, 1, 1};
  calc.HeldChannels = D::ModeChannels("polarised");
  auto data = [](uint32_t held, V rup, V rdo) {
    TDataReflectivity m;
    m.Abscissa = {1.5, 2.5};
    m.R = {0.2, 0.1};
    m.Rup = std::move(rup);
    m.Rdo = std::move(rdo);
    m.HeldChannels = held;
    return m;
  };
  struct Row {
    const char* what;
    TDataReflectivity measured;
    bool drawn;
  };
  const Row rows[] = {
      {"no data", TDataReflectivity(), false},
      {"a .00 file", data(D::kChannelR, {}, {}), false},
      {"a non-polarised file after a polarised one",
       data(D::kChannelR, {0.2, 0.3, 0.4}, {0.2, 0.1, 0.1}), false},
      {"spin-flip data", data(D::ModeChannels("with spin-flip"), {0, 0}, {0, 0}), false},
      {"Rup alone", data(D::kChannelR | D::kChannelRup, {0.2, 0.3}, {0.2, 0.1}), false},
      {"polarised data", data(D::ModeChannels("polarised"), {0.2, 0.3}, {0.2, 0.1}), true},
  };
  TExperimentalParameters p;
  p.Polarisation = "polarised";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Spectres1D.Clear();
    TRecordingCalcDisplay display;
    ASSERT_NO_THROW(ShowCalculatedCurves(display, p, calc, r.measured, nullptr));
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Rup", "Rdo", "Tup", "Tdo"}));
    EXPECT_EQ(display.LowerTitle, "SPIN ASYMMETRY");
    EXPECT_EQ(display.Lower[1].X, (V{1, 3}));
    ExpectNear(display.Lower[1].Y, {0.5, 0.5}, 1e-15, "SA calc.");
    if (r.drawn) {
      EXPECT_EQ(display.LowerNames, (std::vector<std::string>{"SA calc.", "-", "SA exp", "-"}));
      EXPECT_EQ(display.Lower[3].X, (V{2.5}));
      ExpectNear(display.Lower[3].Y, {0.5}, 1e-15, "SA exp");
    } else {
      EXPECT_EQ(display.LowerNames, (std::vector<std::string>{"SA calc.", "-", "-", "-"}));
      EXPECT_EQ(display.Calls, (std::vector<std::string>{"upper 5", "upper 6",
                                                         "titles SPIN ASYMMETRY", "lower 1"}));
    }
  }
  EXPECT_TRUE(messages->texts.empty());
}

// Calculate Reflectivity in "polarised" over a ".00" file goes on as after any
// calculation: the curves stored and drawn, the clipboard text returned.
TEST_F(CalcCommands, PolarisedOverDataWithoutSpinChannelsCalculatesAndCopiesAsAlways) {
  for (const bool olderSpinValues : {false, true}) {
    SCOPED_TRACE(olderSpinValues ? "after a polarised file" : "a .00 file");
    Spectres1D.Clear();
    Session s("polarised");
    s.measured.Abscissa = {0.4, 0.6, 0.8};
    s.measured.R = {0.1, 0.01, 0.001};
    s.measured.Rup = s.measured.Rdo = olderSpinValues ? V{0.2, 0.1, 0.1} : V{};
    s.measured.HeldChannels = TDataReflectivity::kChannelR;
    TCalcResult result;
    ASSERT_NO_THROW(result = s.Reflectivity());
    TDataReflectivity expected = s.Alone(FilmTable("30"));
    expected.ScaleCurves(0.9);
    ExpectNear(StoredValues("Rup"), expected.Rup, 1e-13, "Rup");
    EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Rup", "Rdo", "Tup", "Tdo"}));
    EXPECT_EQ(s.display.LowerNames, (std::vector<std::string>{"SA calc.", "-", "-", "-"}));
    EXPECT_EQ(s.display.Lower[3].Plots, 0);
    ASSERT_TRUE(result.Clipboard.has_value());
    EXPECT_EQ(*result.Clipboard, s.calc.CopyCurvesToClipboard());
  }
}

TEST_F(CalcCommands, AMeasuredChannelTheCurvesClaimButLackIsTheCheckedAccessError) {
  TDataReflectivity calc = Synthetic(1.0);
  // Curves built value by value hold every channel: an Rdo without a value
  // for each abscissa is a fault of the curves, not data of another mode.
  TDataReflectivity meas;
  meas.Polarisation = "polarised";
  meas.Abscissa = {1, 2};
  meas.Rup = {0.1, 0.2};
  meas.Rdo = {0.1};
  TExperimentalParameters p;
  p.Polarisation = "polarised";
  TRecordingCalcDisplay display;
  try {
    ShowCalculatedCurves(display, p, calc, meas, nullptr);
    FAIL() << "the missing value was read";
  } catch (const ERangeError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Indx > Length-1", 0), 0u) << e.what();
  }
  // The calculated curves were published before the measured ones were read.
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"Rup", "Rdo", "Tup", "Tdo"}));
  EXPECT_EQ(display.Lower[3].Plots, 0);

  // A second domain shorter than the first is no sum either.
  TDataReflectivity shortSecond = calc;
  shortSecond.R = {1.0};
  p.Polarisation = "non polarised";
  EXPECT_THROW(ShowCalculatedCurves(display, p, calc, meas, &shortSecond), ERangeError);
}

// ---------------------------------------------------------------- Calculate Reflectivity

TEST_F(CalcCommands, PolydomainsOfEqualFractionsPublishTheMeanAndCopyTheFirstHalf) {
  Session s("non polarised");
  s.controls.PolydomainsMenu = true;
  s.controls.Fraction1Box = 1;
  s.controls.Fraction2box = 1;
  const TDataReflectivity r1 = s.Alone(FilmTable("30"));
  const TDataReflectivity r2 = s.Alone(FilmTable("12", "4"));
  const double N = s.p.Normalisation;

  const TCalcResult result = s.Reflectivity();

  const std::size_t n = r1.Abscissa.size();
  ASSERT_EQ(n, 11u);  // 0.25 to 1.5 by 0.125
  V R(n), T(n);
  for (std::size_t i = 0; i < n; ++i) {
    R[i] = N * (r1.R[i] + r2.R[i]) / 2;
    T[i] = N * (r1.T[i] + r2.T[i]) / 2;
  }
  ExpectNear(StoredValues("R"), R, 1e-13, "R");
  ExpectNear(StoredValues("T"), T, 1e-13, "T");
  EXPECT_EQ(StoredX("R"), r1.Abscissa);
  ExpectNear(s.display.Upper[5].Y, R, 1e-13, "series 5");
  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"R", "T"}));
  EXPECT_EQ(redraws, 2);

  // The clipboard holds the first domain only, at N / 2.
  TDataReflectivity half = r1;
  half.ScaleCurves(N / 2);
  ASSERT_TRUE(result.Clipboard.has_value());
  EXPECT_EQ(*result.Clipboard, half.CopyCurvesToClipboard());
  EXPECT_NE(*result.Clipboard, TDataReflectivity(r2).CopyCurvesToClipboard());
  EXPECT_FALSE(result.EcartBox.has_value());
  // Both objects keep their scaled curves.
  ExpectNear(s.calc.R, half.R, 1e-13, "CalculatedCurves");
  EXPECT_EQ(s.ml2.LayerCount, 3u);
}

TEST_F(CalcCommands, OneModelIsScaledByTheNormalisationAlone) {
  Session s("polarised");
  s.LoadSyntheticData();
  const TDataReflectivity r1 = s.Alone(FilmTable("30"));
  const TCalcResult result = s.Reflectivity();
  V up = r1.Rup;
  for (double& v : up) v *= s.p.Normalisation;
  ExpectNear(StoredValues("Rup"), up, 1e-13, "Rup");
  EXPECT_EQ(s.ml2.LayerCount, 0u);  // the second table is not read
  // Polarised data loaded: the lower graph shows both asymmetries.
  EXPECT_GT(s.display.Lower[1].X.size(), 10u);
  EXPECT_EQ(s.display.Lower[3].X.size(), s.measured.Abscissa.size());
  EXPECT_EQ(*result.Clipboard, s.calc.CopyCurvesToClipboard());
}

TEST_F(CalcCommands, AnUnknownPolarisationWordIsReportedBeforeAnythingChanges) {
  for (int command = 0; command < 3; ++command) {
    SCOPED_TRACE(command);
    Session s("polarised");
    s.LoadSyntheticData();
    s.p.Polarisation = "polarized";
    const std::string before = s.calc.CopyCurvesToClipboard();
    try {
      if (command == 0) s.Reflectivity();
      if (command == 1) s.Phase();
      if (command == 2) s.Difference();
      FAIL() << "no error";
    } catch (const EModelError& e) {
      EXPECT_NE(std::string(e.what()).find("\"polarized\""), std::string::npos) << e.what();
    }
    EXPECT_EQ(s.ml.LayerCount, 0u);
    EXPECT_TRUE(s.calc.Abscissa.empty());
    EXPECT_TRUE(s.fitRange.Abscissa.empty());
    EXPECT_TRUE(s.display.Calls.empty());
    EXPECT_TRUE(StoredNames().empty());
  }
}

// ---------------------------------------------------------------- phase

TEST_F(CalcCommands, PhaseOfABareSubstrateIsTheFresnelArgument) {
  Session s("non polarised");
  // Silicon-like substrate under vacuum; critical angle near 0.23 degrees.
  s.grid1 = LayerTable({{"0", "5", "4.15", "0.2", "0", "90", "0", "0.7"}, {}});
  s.p.ScanRangeMin = 0.03125;
  s.p.ScanRangeStep = 0.03125;
  s.p.ScanRangeMax = 0.5;
  s.Phase();

  const V& qz = s.calc.Qz;
  const std::size_t n = qz.size();
  ASSERT_EQ(n, 16u);
  const double V0 = kKn * 5e28 * 4.15e-15;
  V expected(n);
  int below = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double q2 = (qz[i] / 2) * (qz[i] / 2);
    // k = -sqrt(C2 w) with no absorption and no roughness: the loss-free stack.
    const std::complex<double> k0 =
        -std::sqrt(kC2 * std::complex<double>(kC1 * q2 - V0, 0.0 - 0.0));
    const std::complex<double> k1 = -std::sqrt(kC2 * std::complex<double>(kC1 * q2, 0.0 - 0.0));
    expected[i] = std::arg((k1 - k0) / (k1 + k0)) * 180 / kPi;
    if (kC1 * q2 < V0) ++below;
  }
  ASSERT_GT(below, 3);
  const V phi = StoredValues("Phi");
  ASSERT_EQ(phi.size(), n);
  for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(phi[i], expected[i], 1e-9) << i;
  // Below the edge (|r| = 1) the phase climbs from near -180 degrees towards
  // 0 at the edge; above it r is real and positive.
  EXPECT_LT(phi[0], -150.0);
  EXPECT_GT(phi[0], -180.0);
  EXPECT_GT(phi[below - 1], phi[0]);
  EXPECT_LT(phi[below - 1], 0.0);
  EXPECT_NEAR(phi[n - 1], 0.0, 1e-9);

  EXPECT_EQ(StoredNames(), (std::vector<std::string>{"R", "T", "Phi"}));
  EXPECT_EQ(s.display.LowerTitle, "SPECULAR REFLECTIVITY PHASE");
  EXPECT_EQ(s.display.LowerNames, (std::vector<std::string>{"phase", "-", "-", "-"}));
  EXPECT_EQ(s.display.Calls,
            (std::vector<std::string>{"upper 5", "titles SPECULAR REFLECTIVITY PHASE", "lower 1"}));
  // R is scaled by the normalisation; the phase is not.
  const TDataReflectivity alone = s.Alone(s.grid1);
  ExpectNear(
      StoredValues("R"),
      [&] {
        V r = alone.R;
        for (double& v : r) v *= 0.9;
        return r;
      }(),
      1e-13, "R");
}

TEST_F(CalcCommands, PolarisedPhaseHasOneSeriesPerSpin) {
  Session s("polarised");
  s.Phase();
  EXPECT_EQ(StoredNames(),
            (std::vector<std::string>{"Rup", "Tup", "PhiUp", "Rdo", "Tdo", "PhiDo"}));
  EXPECT_EQ(s.display.LowerNames, (std::vector<std::string>{"phase UP", "phase DO", "-", "-"}));
  const V up = StoredValues("PhiUp");
  const V down = StoredValues("PhiDo");
  ASSERT_EQ(up.size(), 11u);
  EXPECT_NE(up, down);  // the magnetic film splits the spins
  // The amplitudes left in the curves are those of the down spin.
  EXPECT_EQ(PhaseDegrees(s.calc.AmplitudeR), down);
}

TEST_F(CalcCommands, PhaseOfARepeatedBlockIsThatOfTheCalculatedStack) {
  Session s("non polarised");
  s.p.NrOfMultilayers = 3;
  s.grid1.SetCell(23, 2, "Y");  // the film is repeated three times
  s.Phase();
  ASSERT_TRUE(s.ml.RepetitionActive);
  const TLayerVectors& e = s.ml.Expanded;
  std::vector<std::complex<double>> r, t;
  ReflectionAmplitudes(s.calc.Qz, e.Thickness, e.PotentialRe, e.PotentialIm, e.Sigma, r, t);
  EXPECT_EQ(StoredValues("Phi"), PhaseDegrees(r));
  // The phase of the single film would be another curve.
  ReflectionAmplitudes(s.calc.Qz, s.ml.Thickness, s.ml.PotentialRe, s.ml.PotentialIm, s.ml.Sigma, r,
                       t);
  EXPECT_NE(StoredValues("Phi"), PhaseDegrees(r));
}

TEST_F(CalcCommands, PhaseInTheSpinFlipModesChangesNoSpectrumAndNoPlot) {
  for (const char* mode : {"with spin-flip", "with SF high field"}) {
    Session s(mode);
    const TCalcResult r = s.Phase();
    EXPECT_TRUE(StoredNames().empty()) << mode;
    EXPECT_TRUE(s.display.Calls.empty()) << mode;
    EXPECT_FALSE(r.Clipboard.has_value());
    EXPECT_EQ(s.calc.Abscissa.size(), 11u);  // the curves were prepared
    EXPECT_EQ(s.ml.LayerCount, 3u);
  }
}

// ---------------------------------------------------------------- difference

TEST(DifferenceWeights, OnePointOfMeasured1e3AndCalculated2e3) {
  struct Row {
    const char* weighting;
    std::optional<double> expected;
  };
  const Row rows[] = {{"linear", 0.111111},
                      {"log", 0.301030},
                      {"log²", 0.0906191},
                      {"Log", std::nullopt},
                      {"", std::nullopt}};
  for (const Row& r : rows) {
    const std::optional<double> d = DifferenceValue(r.weighting, 2e-3, 1e-3);
    ASSERT_EQ(d.has_value(), r.expected.has_value()) << r.weighting;
    if (d) {
      EXPECT_NEAR(*d, *r.expected, 5e-7) << r.weighting;
    }
  }
  // The curves: a measured 0 or NaN gives no point.
  TDataReflectivity m, c;
  m.Polarisation = "polarised";
  m.Abscissa = {1, 2, 3};
  m.Rup = {1e-3, 0.0, kNaN};
  m.Rdo = {1e-3, 1e-3, 1e-3};
  c.Rup = c.Rdo = {2e-3, 2e-3, 2e-3};
  const auto series = DifferenceCurves(m, c, "log");
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0].X, (V{1}));
  EXPECT_EQ(series[1].Series, 2);
  EXPECT_EQ(series[1].X, (V{1, 2, 3}));
  EXPECT_NEAR(series[1].Y[2], 0.301030, 5e-7);
  c.Rdo.pop_back();
  EXPECT_THROW(DifferenceCurves(m, c, "log"), ERangeError);
  EXPECT_EQ(DifferenceSeriesNames("with SF high field")[3], "diff DU calc.-exp.");
}

TEST_F(CalcCommands, DifferenceCostIsTheDataSetCostOfTheFittingRange) {
  for (const char* mode : {"non polarised", "polarised", "with spin-flip"}) {
    SCOPED_TRACE(mode);
    Session s(mode);
    s.LoadSyntheticData();
    const TDataReflectivity measuredBefore = s.measured;
    const TCalcResult result = s.Difference();

    // The expected comparison, built step by step.
    TDataReflectivity range;
    range.CopyFrom(measuredBefore);
    range.RestrictToRange(s.p.AbscissaMin, s.p.AbscissaMax);
    range.PrepareOnDataAbscissae(s.p);
    TMultiLayer m;
    CellTable g = FilmTable("30");
    m.ReadFromGrid(g, s.p);
    TDataReflectivity calc;
    calc.Abscissa = range.Abscissa;
    calc.PrepareOnDataAbscissae(s.p);
    CalculateReflectivity(s.p, m, calc);
    calc.ScaleCurves(s.p.Normalisation);

    EXPECT_EQ(s.fitRange.Abscissa, range.Abscissa);
    ASSERT_EQ(range.Abscissa.size(), 9u);  // 0.4 .. 1.2
    ASSERT_TRUE(result.EcartBox.has_value());
    const double cost = DataSetCost(range, calc, s.p);
    EXPECT_GT(cost, 0.0);
    EXPECT_NEAR(*result.EcartBox, cost, 1e-12 * cost);
    EXPECT_FALSE(result.EcartBoxSmooth.has_value());
    EXPECT_EQ(*result.Clipboard, calc.CopyCurvesToClipboard());
    EXPECT_EQ(s.display.DifferencePlots, 1);
    EXPECT_EQ(s.display.LowerTitle, "DIFFERENCE");
    EXPECT_EQ(s.display.Lower[1].X.size(), 9u);
    EXPECT_EQ(s.measured.Abscissa, measuredBefore.Abscissa);  // the data stay whole
  }
}

// Measured curves in any order of abscissae: "Calculate Difference" compares
// every point of the fitting range, calculated under each folding of the
// resolution on grids built from the data's own abscissae, and gives the cost
// of the same points in ascending order.
TEST_F(CalcCommands, DifferenceUsesEveryPointOfTheRangeWhateverTheOrderOfTheAbscissae) {
  const std::vector<std::vector<std::size_t>> orders = {
      {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0},  // descending
      {5, 0, 12, 3, 9, 1, 7, 11, 2, 6, 10, 4, 8},  // unordered
  };
  for (const char* folding : {"QzGaussian", "full", "QzFast"}) {
    SCOPED_TRACE(folding);
    Session ascending("non polarised");
    TExperimentalParameters& p = ascending.p;
    p.ConvolutionCalculation = folding;
    p.NrPointsInDQz = 5;
    p.DeltaTheta = 4e-4;
    p.DeltaLambda = 0.02e-9;
    p.NrThetaPoints = p.NrLambdaPoints = 5;
    p.QzWidthMultiplier = p.ThetaWidthMultiplier = p.LambdaWidthMultiplier = 2;
    p.BuildDistributions(CellTable(3, 100), CellTable(3, 100));
    ascending.LoadSyntheticData();  // 0.3 .. 1.5 degrees
    ascending.Difference();
    ASSERT_EQ(ascending.fitRange.Abscissa.size(), 9u);  // 0.4 .. 1.2
    const double cost = DataSetCost(ascending.fitRange, ascending.calc, p);
    ASSERT_GT(cost, 0.0);

    for (const std::vector<std::size_t>& order : orders) {
      Session s("non polarised");
      s.p = p;
      for (std::size_t i : order) {
        s.measured.Abscissa.push_back(ascending.measured.Abscissa[i]);
        s.measured.R.push_back(ascending.measured.R[i]);
      }
      s.measured.Polarisation = "non polarised";
      const TCalcResult result = s.Difference();
      ASSERT_EQ(s.fitRange.Abscissa.size(), 9u);
      ASSERT_EQ(s.calc.R.size(), 9u);
      if (std::string(folding) == "QzFast") {
        // The fast grid spans the data's smallest to largest Qz.
        ASSERT_FALSE(s.calc.FastQz.empty());
        EXPECT_EQ(s.calc.FastQz, ascending.calc.FastQz);
      }
      for (std::size_t k = 0; k < 9; ++k) {
        // The same point, calculated alike, wherever it stands.
        const double x = s.fitRange.Abscissa[k];
        std::size_t j = 0;
        while (j < 9 && ascending.fitRange.Abscissa[j] != x) ++j;
        ASSERT_LT(j, 9u) << x;
        EXPECT_EQ(s.fitRange.R[k], ascending.fitRange.R[j]) << x;
        EXPECT_NEAR(s.calc.R[k], ascending.calc.R[j], 1e-12 * ascending.calc.R[j]) << x;
      }
      ASSERT_TRUE(result.EcartBox.has_value());
      EXPECT_NEAR(*result.EcartBox, cost, 1e-12 * cost);
      EXPECT_EQ(s.display.Lower[1].X.size(), 9u);
    }
  }
}

TEST_F(CalcCommands, DifferenceAddsTheSmoothnessPenaltyOfProfiledLayers) {
  Session s("non polarised");
  // Two film layers of profile 1, densities 9 and 6.5.
  s.grid1 = LayerTable({{"0", "5", "4.15", "0", "0", "90", "0", "0.4"},
                        {"10", "9", "10.3", "0", "0", "90", "0", "0.5", "1"},
                        {"10", "6.5", "10.3", "0", "0", "90", "0", "0.5", "1"},
                        {}});
  s.profilesGrid.SetCell(1, 1, "Y");
  s.profilesGrid.SetCell(3, 1, "1");
  s.profilesGrid.SetCell(4, 1, "rho");
  s.profilesGrid.SetCell(5, 1, "smooth");
  s.profilesGrid.SetCell(9, 1, "2");  // weight
  s.LoadSyntheticData();
  const TCalcResult result = s.Difference();
  ASSERT_TRUE(result.EcartBoxSmooth.has_value());
  EXPECT_NEAR(*result.EcartBoxSmooth, 2 * 2.5, 1e-12);
  const double cost = DataSetCost(s.fitRange, s.calc, s.p);
  EXPECT_NEAR(*result.EcartBox, cost + 5.0, 1e-12 * (cost + 5));
}

TEST_F(CalcCommands, DifferenceWithPolydomainsWeighsAndAddsTheDomains) {
  Session s("non polarised");
  s.LoadSyntheticData();
  s.controls.PolydomainsMenu = true;
  s.controls.Fraction1Box = 3;
  s.controls.Fraction2box = 1;
  // Left over from an earlier calculation: channels of another mode whose
  // lengths differ are not added.
  s.calc.Rup = {1, 2, 3};
  s.calc2.Rup = {1, 2, 3, 4, 5};
  s.Difference();

  auto alone = [&](CellTable grid) {
    TMultiLayer m;
    m.ReadFromGrid(grid, s.p);
    TDataReflectivity c;
    c.Abscissa = s.fitRange.Abscissa;
    c.PrepareOnDataAbscissae(s.p);
    CalculateReflectivity(s.p, m, c);
    return c;
  };
  const TDataReflectivity a = alone(FilmTable("30"));
  const TDataReflectivity b = alone(FilmTable("12", "4"));
  V expected(a.R.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    expected[i] = 0.9 * (0.75 * a.R[i] + 0.25 * b.R[i]);
  }
  ExpectNear(s.calc.R, expected, 1e-13, "R");
  // Every channel is scaled, but only equally long ones are added.
  ExpectNear(s.calc.Rup, {0.675, 1.35, 2.025}, 1e-15, "Rup");
}

TEST_F(CalcCommands, DifferenceWithDataLackingAChannelEndsBeforeAnythingChanges) {
  Session s("polarised");
  s.measured.Polarisation = "non polarised";
  s.measured.Abscissa = {0.5, 0.6, 0.7};
  s.measured.R = {0.1, 0.05, 0.01};
  try {
    s.Difference();
    FAIL() << "no error";
  } catch (const ERangeError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Indx > Length-1", 0), 0u) << e.what();
  }
  EXPECT_TRUE(s.fitRange.Abscissa.empty());
  EXPECT_TRUE(s.calc.Abscissa.empty());
  EXPECT_EQ(s.ml.LayerCount, 0u);
  EXPECT_TRUE(s.display.Calls.empty());
}

// ---------------------------------------------------------------- data files

TEST_F(CalcCommands, OpenAndSaveDataFiles) {
  const fs::path dir =
      fs::temp_directory_path() /
      ("calc_files_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(dir);
  Session s("non polarised");
  {
    std::ofstream(dir / "data.dat", std::ios::binary)
        << "# Polarisation = polarised\r\n# Abscisses = deg\r\n0.5\t0.9\t0.8\r\n0.6\t0.5\t0.4\r\n";
  }
  TCalcObjects o = s.Objects();
  RunOpenDataFile(o, dir / "data.dat", s.display);
  EXPECT_EQ(s.display.ExperimentalPlots, 1);
  EXPECT_EQ(s.p.Polarisation, "polarised");  // the header sets the mode
  EXPECT_EQ(s.measured.Rdo, (V{0.8, 0.4}));

  // A missing file changes nothing and plots nothing.
  EXPECT_THROW(RunOpenDataFile(o, dir / "missing.dat", s.display), EModelError);
  EXPECT_EQ(s.display.ExperimentalPlots, 1);
  EXPECT_EQ(s.measured.Rdo, (V{0.8, 0.4}));

  // The calculated curves go to the file as they are.
  s.Reflectivity();
  RunSaveReflectivityCurve(o, dir / "calc.dat");
  TDataReflectivity back;
  TExperimentalParameters q = s.p;
  back.LoadDataFile(q, dir / "calc.dat");
  ASSERT_EQ(back.Abscissa.size(), s.calc.Abscissa.size());
  ExpectNear(back.Rup, s.calc.Rup, 1e-9, "Rup read back");
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
