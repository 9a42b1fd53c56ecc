// The spin-asymmetry and cos PHI analyses on tiny spin-flip models: the
// reference models and their ratios, clamping, the order of the lower-graph
// series and titles, the modes without spin analysis, data lacking a channel,
// and "R x Q4" against "Calculate Reflectivity".
#include "simulation/Analyses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fitting/FitCosts.h"
#include "fitting/FitCrawling.h"
#include "model/ModelErrors.h"
#include "platform/CellTable.h"
#include "platform/Services.h"
#include "reflectivity/CalculReflec.h"
#include "simulation/CalculateCommands.h"
#include "spectra/Spectrum.h"

namespace {

// kPi is spelled out in full digits, and nm converts the film thickness to metres.
constexpr double kPi = 3.14159265358979323846;
constexpr double nm = 1e-9;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The settings are neutrons with the abscissa in degrees, a scan from 0.2 to 2.0 in steps of 0.2,
// and a fitting range of 0..10 that covers every point. The field is 0.01 at theta pi/2, so it
// lies in the plane.
TExperimentalParameters Settings(const std::string& mode) {
  TExperimentalParameters p;
  p.AbscissaUnits = "deg";
  p.Polarisation = mode;
  p.Particles = "neutrons";
  p.ConvolutionCalculation = "QzGaussian";
  p.DistributionMode = "gaussian";
  p.CentralLambda = 0.5e-9;
  p.NrPointsInDQz = 1;
  p.Weighting = "log";
  p.Normalisation = 1.0;
  p.ScanRangeMin = 0.2;
  p.ScanRangeStep = 0.2;
  p.ScanRangeMax = 2.0;
  p.AbscissaMin = 0.0;
  p.AbscissaMax = 10.0;
  p.FieldMagnitude = 0.01;
  p.FieldTheta = kPi / 2;
  return p;
}

// Substrate, a magnetic film of azimuth phi and the ambient (phi0 for it).
TMultiLayer Film(const TExperimentalParameters& p, double phi, double phiAmbient = 0.0,
                 double M = 1.0) {
  // Layer 0 is the substrate, layer 1 the 20 nm magnetic film and layer 2 the ambient medium. Only
  // the ambient medium can take a different azimuth.
  TMultiLayer m;
  m.LayerCount = 3;
  m.Resize(3);
  m.Density = {5e28, 9.1e28, 0};
  m.B = {4.15e-15, 10.3e-15, 0};
  m.Thickness = {0, 20 * nm, 0};
  m.Magnetisation = {0, M, 0};
  m.Theta = {kPi / 2, kPi / 2, kPi / 2};
  m.Phi = {phi, phi, phiAmbient};
  for (auto& v : m.FitLock) v.assign(TMultiLayer::kMaxLayers, -1);
  // The potentials are updated first, and the total induction is then recomputed layer by layer
  // from the finished model.
  m.UpdatePotentials(p);
  for (int i = 0; i < 3; ++i) RecomputeTotalInduction(m, p, i);
  return m;
}

// The default grid has 10 abscissae, from 0.3 to 1.65 in steps of 0.15.
TDataReflectivity Calculated(const TExperimentalParameters& p, TMultiLayer model, int points = 10) {
  TDataReflectivity c;
  for (int i = 0; i < points; ++i) c.Abscissa.push_back(0.3 + 0.15 * i);
  c.PrepareOnDataAbscissae(p);
  CalculateReflectivity(p, model, c);
  return c;
}

// A fresh recording service is installed on every call, and the returned reference is valid only
// until the next call or until the service is reset.
RecordingMessageService& InstallMessages() {
  SetMessageService(std::make_unique<RecordingMessageService>());
  return static_cast<RecordingMessageService&>(Messages());
}

// Analysis bundles the objects that one simulation window works on. The measured data come from a
// film at azimuth 0.9, while the window's model sits at phi, so measurement and model differ.
struct Analysis {
  explicit Analysis(const std::string& mode, double phi = 0.4)
      : P(Settings(mode)), messages(InstallMessages()) {
    w.Controls = P;
    w.Grid1 = Film(P, phi);
    w.Grid2 = Film(P, 0.0);
    ML2 = Film(P, 1.0);
    Meas = Calculated(P, Film(P, 0.9));
  }
  // The destructor uninstalls the message service, so each Analysis must end before the next one
  // installs its own.
  ~Analysis() { SetMessageService(nullptr); }

  TExperimentalParameters P;
  TMultiLayer ML, ML2;
  TProfiles Profiles;
  TDataReflectivity Meas, FitRange, Calc, Calc2, Work;
  // O binds references to the members declared above it, so it must stay declared after all of
  // them.
  TSimulationObjects O{P, ML, ML2, Profiles, Meas, FitRange, Calc, Calc2, Work};
  TRecordingWindow w;
  RecordingMessageService& messages;
};

// These are the only two modes in which the cos PHI commands compute anything.
const std::vector<std::string> kSpinFlipModes = {"with spin-flip", "with SF high field"};

// ---- helpers -----------------------------------------------------------------

TEST(AnalysisHelpers, RatiosBeyondTenAreClampedToNaN) {
  struct Case {
    double in;
    bool nan;
  } cases[] = {{-10.0, false}, {10.0, false}, {0.5, false},     {10.0000001, true},
               {-11.0, true},  {12.0, true},  {INFINITY, true}, {kNaN, true}};
  for (const Case& c : cases) {
    const double out = simcmd::ClampRatio(c.in);
    if (c.nan) {
      EXPECT_TRUE(std::isnan(out)) << c.in;
    } else {
      EXPECT_EQ(out, c.in);
    }
  }
}

TEST(AnalysisHelpers, ReferenceModelsTurnTheMagnetisationInPlane) {
  TExperimentalParameters p = Settings("with spin-flip");
  const TMultiLayer model = Film(p, 0.7, 0.3);
  TMultiLayer ref;
  // The cos PHI reference turns every layer, the ambient medium included, to azimuth 0.
  simcmd::BuildCosPhiReference(p, model, ref);
  EXPECT_EQ(ref.Phi, (std::vector<double>{0, 0, 0}));
  simcmd::BuildSin2PhiReference(p, model, ref);
  // The incident medium keeps its azimuth.
  EXPECT_EQ(ref.Phi, (std::vector<double>{1.5707963267948966, 1.5707963267948966, 0.3}));

  // In high field the references keep each layer's phi and change the total induction instead.
  p.Polarisation = "with SF high field";
  p.FieldMagnitude = 0.5;
  p.FieldTheta = kPi / 2;
  p.FieldPhi = 0.0;
  simcmd::BuildCosPhiReference(p, model, ref);
  // A field of 0.5 along x plus a magnetisation of 1.0 along x gives 1.5, with By equal to 0.
  EXPECT_DOUBLE_EQ(ref.TotalInduction[1], 1.5);  // field plus M along x
  EXPECT_EQ(ref.TotalInductionPhi[1], 0.0);      // By = 0: no atan2
  EXPECT_EQ(ref.Phi, model.Phi);
  simcmd::BuildSin2PhiReference(p, model, ref);
  // For the sin² reference the magnetisation is turned to y. With a field of 0.5 along x and M of
  // 1.0 along y, the magnitude is sqrt(1.25) and the angle is atan2(1, 0.5).
  EXPECT_DOUBLE_EQ(ref.TotalInduction[1], std::sqrt(0.25 + 1.0));
  EXPECT_DOUBLE_EQ(ref.TotalInductionPhi[1], std::atan2(1.0, 0.5));
  EXPECT_EQ(ref.TotalInduction[2], model.TotalInduction[2]);  // ambient untouched
}

// ---- cos PHI commands --------------------------------------------------------

TEST(CosPhiCommands, ModesWithoutSpinAnalysisShowTheMessageAndChangeNoGraphNorClipboard) {
  using Command = void (*)(ISimulationWindow&, TSimulationObjects&);
  // The four commands are wrapped to one signature, and the two that take a polydomain flag get
  // false.
  const Command commands[] = {
      [](ISimulationWindow& w, TSimulationObjects& o) { simcmd::CosPHI1Click(w, o, false); },
      [](ISimulationWindow& w, TSimulationObjects& o) {
        simcmd::PlotExperimentalCosPHIandSinPhi1Click(w, o, false);
      },
      simcmd::CosPHIdifference, simcmd::SinPHIDifference};
  for (const char* mode : {"polarised", "non polarised"}) {
    for (Command command : commands) {
      // Each (mode, command) pair gets a fresh Analysis, so the message count starts at zero.
      Analysis a(mode);
      command(a.w, a.O);
      ASSERT_EQ(a.messages.texts.size(), 1u) << mode;
      EXPECT_EQ(a.messages.texts[0],
                "You need to use the options 'with spin-flip' or 'with SF high field");
      EXPECT_EQ(a.messages.kinds[0], MsgKind::Information);
      EXPECT_TRUE(a.w.NothingShown()) << mode;
      EXPECT_TRUE(a.w.Costs.empty());
    }
  }
}

TEST(CosPhiCommands, AModelAlongZeroAzimuthHasCosPhiOne) {
  for (const std::string& mode : kSpinFlipModes) {
    Analysis a(mode, 0.0);
    simcmd::CosPHI1Click(a.w, a.O, false);
    EXPECT_EQ(a.w.LowerTitle, "COS PHI and SIN² PHI");
    EXPECT_EQ(a.w.LowerNames,
              (std::vector<std::string>{"Cos Phi calc.", "Sin²PHI calc.", "-", "-"}));
    const auto& cos = a.w.Lower[1];
    // The calculated cos series covers every point of the calculated grid. Points whose ratio was
    // clamped to NaN are skipped below.
    ASSERT_EQ(cos.X, a.Calc.Abscissa) << "every point of the scan grid";
    for (double v : cos.Y) {
      if (!std::isnan(v)) {
        EXPECT_DOUBLE_EQ(v, 1.0) << mode;
      }
    }
    EXPECT_TRUE(cos.Active);
    EXPECT_TRUE(a.w.Lower[2].Active);
    EXPECT_TRUE(a.w.Lower[3].X.empty());
    EXPECT_EQ(a.w.Stored, (std::vector<std::string>{"Ruu", "Rdd", "Rsf", "Tuu", "Tdd", "Tsf"}));
    // Upper series 8 is drawn only in "with SF high field".
    EXPECT_EQ(a.w.Upper.count(8), mode == "with SF high field" ? 1u : 0u);
    ASSERT_EQ(a.w.Clipboard.size(), 1u);
    EXPECT_EQ(a.w.Clipboard[0], a.Calc.CopyCurvesToClipboard());
  }
}

TEST(CosPhiCommands, AModelAlongNinetyDegreesHasSin2PhiOne) {
  Analysis a("with spin-flip", kPi / 2);
  a.w.Grid1 = Film(a.P, kPi / 2, 0.0);
  simcmd::CosPHI1Click(a.w, a.O, false);
  int compared = 0;
  for (double v : a.w.Lower[2].Y) {
    if (std::isnan(v)) continue;
    EXPECT_NEAR(v, 1.0, 1e-12);
    ++compared;
  }
  // Requiring more than 5 compared points keeps the check from passing when every value is NaN.
  EXPECT_GT(compared, 5);
  // The reference model left behind is the sin² PHI one.
  EXPECT_EQ(a.ML2.Phi[0], 1.5707963267948966);
}

TEST(CosPhiCommands, PolydomainsComputeNoCurveButCopyTheClipboard) {
  Analysis a("with spin-flip");
  // The first call fills the channels on the scan grid, so the polydomain call has curves to copy.
  simcmd::CosPHI1Click(a.w, a.O, false);  // channels on the scan grid
  const std::size_t calls = a.w.Calls.size();
  simcmd::CosPHI1Click(a.w, a.O, true);
  EXPECT_EQ(std::vector<std::string>(a.w.Calls.begin() + calls, a.w.Calls.end()),
            std::vector<std::string>{"clipboard"});
  EXPECT_EQ(a.w.Clipboard.back(), a.Calc.CopyCurvesToClipboard());
  // Curves never calculated on this grid cannot be copied.
  Analysis b("with spin-flip");
  // A fresh Analysis has no calculated curves, so copying them raises the range error before
  // anything is shown.
  EXPECT_THROW(simcmd::CosPHI1Click(b.w, b.O, true), ERangeError);
  EXPECT_TRUE(b.w.NothingShown());
}

TEST(CosPhiCommands, ExperimentalRatiosUseTheMeasuredAbscissaeAndLowerSeries3And4) {
  Analysis a("with spin-flip");
  simcmd::PlotExperimentalCosPHIandSinPhi1Click(a.w, a.O, false);
  EXPECT_EQ(a.w.LowerNames, (std::vector<std::string>{"-", "-", "Cos Phi exp.", "Sin²PHI exp."}));
  EXPECT_EQ(a.w.Lower[3].X, a.Meas.Abscissa);
  EXPECT_EQ(a.w.Lower[4].X, a.Meas.Abscissa);
  EXPECT_TRUE(a.w.Lower[1].X.empty());
  for (std::size_t i = 0; i < a.Meas.Abscissa.size(); ++i) {
    // The cos ratio compares the data with Calc2, while the sin² ratio compares them with Work.
    EXPECT_DOUBLE_EQ(a.w.Lower[3].Y[i], simcmd::CosPhiAt(a.Meas, a.Calc2, i));
    EXPECT_DOUBLE_EQ(a.w.Lower[4].Y[i], simcmd::Sin2PhiAt(a.Meas, a.Work, i));
  }
}

TEST(CosPhiCommands, DataLackingASpinFlipChannelEndWithTheIndexErrorAndShowNothing) {
  Analysis a("with spin-flip");
  // Rud keeps only 3 of its 10 values, so reading the 4th value raises the error.
  a.Meas.Rud.resize(3);
  try {
    simcmd::PlotExperimentalCosPHIandSinPhi1Click(a.w, a.O, false);
    FAIL() << "no error";
  } catch (const ERangeError& e) {
    // The refusal of the difference commands, naming the channel and the mode.
    EXPECT_EQ(std::string(e.what()),
              "Indx > Length-1: the measured channel Rud (mode \"with spin-flip\") holds 3 values "
              "for 10 abscissae");
  }
  EXPECT_TRUE(a.w.NothingShown());
}

TEST(CosPhiCommands, DifferenceCostUsesUnclampedRatiosOfTheNewRange) {
  for (bool sin2 : {false, true}) {
    Analysis a("with spin-flip");
    // The measured abscissae 0.3 + 0.15 i that fall within 0.5..1.2 are 0.6, 0.75, 0.9, 1.05 and
    // 1.2, which is 5 points.
    a.w.Controls.AbscissaMin = 0.5;
    a.w.Controls.AbscissaMax = 1.2;
    (sin2 ? simcmd::SinPHIDifference : simcmd::CosPHIdifference)(a.w, a.O);
    EXPECT_EQ(a.w.LowerTitle, sin2 ? "SIN² PHI difference" : "COS PHI difference");
    // The new range of the window, read by this command.
    ASSERT_EQ(a.FitRange.Abscissa.size(), 5u);
    EXPECT_EQ(a.w.Lower[1].X, a.FitRange.Abscissa);
    for (std::size_t j = 0; j < 5; ++j) {
      // The plotted series are clamped, but the cost below uses the raw R values of both curves.
      const double c = simcmd::ClampRatio(a.Calc.R[j]);
      const double e = simcmd::ClampRatio(a.FitRange.R[j]);
      EXPECT_DOUBLE_EQ(a.w.Lower[1].Y[j], c);
      EXPECT_DOUBLE_EQ(a.w.Lower[3].Y[j], e);
      EXPECT_DOUBLE_EQ(a.w.Lower[2].Y[j], e - c);
    }
    ASSERT_EQ(a.w.Costs.size(), 1u);
    EXPECT_DOUBLE_EQ(a.w.Costs[0], SumSquaredDifferences(a.FitRange.R, a.Calc.R));
    EXPECT_EQ(a.w.Clipboard.size(), 1u);
  }
}

// ---- spin asymmetry ------------------------------------------------------------

TEST(SpinAsymmetry, ExperimentalAsymmetryGoesToLowerSeries3) {
  Analysis a("with spin-flip");
  simcmd::ExperientalSpinAsymmetry1Click(a.w, a.O);
  EXPECT_EQ(a.w.LowerTitle, "SPIN ASYMMETRY");
  EXPECT_EQ(a.w.LowerNames, (std::vector<std::string>{"-", "-", "SA exp.", "-"}));
  ASSERT_EQ(a.w.Lower[3].Y.size(), a.Meas.Abscissa.size());
  for (std::size_t i = 0; i < a.Meas.Abscissa.size(); ++i) {
    // SA = (Ruu - Rdd) / (Ruu + Rdd), taken at each measured abscissa.
    EXPECT_DOUBLE_EQ(a.w.Lower[3].Y[i],
                     (a.Meas.Ruu[i] - a.Meas.Rdd[i]) / (a.Meas.Ruu[i] + a.Meas.Rdd[i]));
  }
  EXPECT_TRUE(a.w.Clipboard.empty());
}

TEST(SpinAsymmetry, NonPolarisedChangesNoGraphAndPolarisedDataLackingRdoFail) {
  Analysis a("non polarised");
  simcmd::ExperientalSpinAsymmetry1Click(a.w, a.O);
  EXPECT_TRUE(a.w.NothingShown());

  Analysis b("polarised");
  // In "polarised" mode an empty Rdo raises the range error, while "non polarised" mode simply
  // draws nothing.
  b.Meas.Rdo.clear();
  EXPECT_THROW(simcmd::ExperientalSpinAsymmetry1Click(b.w, b.O), ERangeError);
  EXPECT_TRUE(b.w.NothingShown());
}

TEST(SpinAsymmetry, DifferenceLeavesOutMeasuredZerosButTheCostCountsThem) {
  Analysis a("with spin-flip");
  a.Meas.Rdd[2] = a.Meas.Ruu[2];  // measured SA exactly 0
  // The range read before this command (the earlier reading of the window).
  a.P.AbscissaMin = 0.0;
  a.P.AbscissaMax = 10.0;
  a.w.Controls.AbscissaMin = 0.5;  // not used for the cut
  simcmd::SpinAsymmDifferenceSA1Click(a.w, a.O);
  EXPECT_EQ(a.FitRange.Abscissa.size(), a.Meas.Abscissa.size());
  EXPECT_EQ(a.w.LowerTitle, "SPIN ASYMMETRY DIFFERENCE");
  EXPECT_EQ(a.w.LowerNames, (std::vector<std::string>{"SA calc.", "SA diff.", "SA exp.", "-"}));
  const std::size_t n = a.Meas.Abscissa.size();
  // The point with measured SA equal to 0 is left out of the plot, so plotted index 2 is measured
  // index 3.
  ASSERT_EQ(a.w.Lower[3].X.size(), n - 1);
  EXPECT_EQ(a.w.Lower[3].X[2], a.Meas.Abscissa[3]);
  EXPECT_DOUBLE_EQ(a.w.Lower[2].Y[0], a.w.Lower[3].Y[0] - a.w.Lower[1].Y[0]);
  ASSERT_EQ(a.w.Costs.size(), 1u);
  EXPECT_DOUBLE_EQ(a.w.Costs[0], SumSquaredDifferences(a.FitRange.R, a.Calc.R));
  EXPECT_EQ(a.FitRange.R[2], 0.0);
  // A calculated value that is not 0 at the left-out point makes it add to the cost.
  EXPECT_NE(a.Calc.R[2], 0.0);  // so the left-out point still adds to the cost
  ASSERT_EQ(a.w.Clipboard.size(), 1u);
  EXPECT_EQ(a.w.Clipboard[0], a.Calc.CopyCurvesToClipboard());
}

TEST(SpinAsymmetry, TestButtonOnlyInPolarisedModeWithoutPolydomains) {
  Analysis a("polarised");
  // The test runs without polydomains here. The second and third runs below show that polydomains,
  // and a spin-flip mode, each draw nothing.
  a.w.Grid1.RepetitionActive = false;
  simcmd::TestButtonClick(a.w, a.O, false);
  EXPECT_EQ(a.w.Stored, (std::vector<std::string>{"Rup", "Rdo", "Tup", "Tdo"}));
  EXPECT_EQ(a.w.LowerNames, (std::vector<std::string>{"SA calc.", "-", "SA exp", "-"}));
  EXPECT_TRUE(a.w.Lower[1].Active);
  EXPECT_EQ(a.w.Lower[3].X.size(), a.Meas.Abscissa.size());
  EXPECT_TRUE(a.w.Clipboard.empty());

  Analysis b("polarised");
  simcmd::TestButtonClick(b.w, b.O, true);
  EXPECT_TRUE(b.w.NothingShown());
  Analysis c("with spin-flip");
  simcmd::TestButtonClick(c.w, c.O, false);
  EXPECT_TRUE(c.w.NothingShown());
}

// "Test" over data that hold no spin channels (none loaded, a ".00" file, a
// non-polarised file read after a polarised one, whose Rup and Rdo keep the
// older values) shows the calculated asymmetry alone, without a word.
TEST(SpinAsymmetry, TestButtonOverDataWithoutSpinChannelsShowsTheCalculatedAsymmetryAlone) {
  struct Row {
    const char* what;
    std::function<void(TDataReflectivity&)> load;
  };
  // Each loader changes a fresh Analysis's measured data into one of the three cases named above.
  const Row rows[] = {
      {"no data", [](TDataReflectivity& m) { m = TDataReflectivity(); }},
      {"a .00 file",
       [](TDataReflectivity& m) {
         m.Rup.clear();
         m.Rdo.clear();
         m.HeldChannels = TDataReflectivity::kChannelR;
       }},
      {"a non-polarised file after a polarised one",
       [](TDataReflectivity& m) { m.HeldChannels = TDataReflectivity::kChannelR; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Analysis a("polarised");
    r.load(a.Meas);
    ASSERT_NO_THROW(simcmd::TestButtonClick(a.w, a.O, false));
    EXPECT_TRUE(a.messages.texts.empty());
    EXPECT_EQ(a.w.Stored, (std::vector<std::string>{"Rup", "Rdo", "Tup", "Tdo"}));
    EXPECT_EQ(a.w.LowerTitle, "SPIN ASYMMETRY");
    EXPECT_EQ(a.w.LowerNames, (std::vector<std::string>{"SA calc.", "-", "-", "-"}));
    EXPECT_FALSE(a.w.Lower[3].Active);
    EXPECT_TRUE(a.w.Lower[3].X.empty());
    EXPECT_EQ(std::count(a.w.Calls.begin(), a.w.Calls.end(), "lower 3"), 0);
    // The calculated asymmetry at every point where it is drawn (neither 0,
    // as under total reflection, nor NaN).
    const TDataReflectivity& c = a.Calc;
    std::vector<double> x, sa;
    for (std::size_t i = 0; i < c.Abscissa.size(); ++i) {
      // The calculated asymmetry is recomputed here, skipping the points the command does not
      // draw: 0 and NaN.
      const double v = (c.Rup[i] - c.Rdo[i]) / (c.Rup[i] + c.Rdo[i]);
      if (v == 0.0 || std::isnan(v)) continue;
      x.push_back(c.Abscissa[i]);
      sa.push_back(v);
    }
    ASSERT_GT(sa.size(), 5u);
    EXPECT_EQ(a.w.Lower[1].X, x);
    ASSERT_EQ(a.w.Lower[1].Y.size(), sa.size());
    for (std::size_t i = 0; i < sa.size(); ++i) EXPECT_DOUBLE_EQ(a.w.Lower[1].Y[i], sa[i]);
    EXPECT_TRUE(a.w.Clipboard.empty());
  }
}

// ---- R x Q4 --------------------------------------------------------------------

// A layer table of the film: rows 1 to 3 marked "Y".
void FillLayerTable(CellTable& t) {
  // Columns 1, 3, 5, 7, 9 and 17 of rows 1 to 3 are filled; row 0 stays as the header.
  t.SetColCount(19);
  t.SetRowCount(5);
  const char* rows[3][5] = {
      {"Y", "0", "5", "4.15", "0"}, {"Y", "20", "9.1", "10.3", "0.001"}, {"Y", "0", "0", "0", "0"}};
  for (int r = 0; r < 3; ++r) {
    t.SetCell(1, r + 1, rows[r][0]);
    t.SetCell(3, r + 1, rows[r][1]);
    t.SetCell(5, r + 1, rows[r][2]);
    t.SetCell(7, r + 1, rows[r][3]);
    t.SetCell(9, r + 1, rows[r][4]);
    t.SetCell(17, r + 1, "0.5");
  }
}

TEST(RxQ4, GivesTheSameSpectraPlotsAndClipboardAsCalculateReflectivity) {
  for (const char* mode : {"non polarised", "polarised"}) {
    TCalcResult results[2];
    TRecordingCalcDisplay displays[2];
    std::vector<double> stored[2];
    for (int run = 0; run < 2; ++run) {
      TExperimentalParameters p = Settings(mode);
      // A normalisation of 0.8 makes any scaling difference between the two commands show.
      p.Normalisation = 0.8;
      TMultiLayer ml, ml2;
      TProfiles profiles;
      TDataReflectivity meas = Calculated(p, Film(p, 0.0)), fr, calc, calc2;
      CellTable grid, grid2, profilesGrid;
      FillLayerTable(grid);
      TCalcObjects objects{p, ml, ml2, meas, fr, calc, calc2, profiles};
      TCalcTables tables{grid, grid2, profilesGrid};
      TCalcControls controls;
      // Run 0 uses Calculate Reflectivity and run 1 uses R x Q4. Each run has its own objects and
      // display, and the store is read after each run because the global store is overwritten.
      results[run] = run == 0 ? RunCalculateReflectivity(objects, tables, controls, displays[0])
                              : simcmd::RxQ41Click(objects, tables, controls, displays[1]);
      // The stored curve is "Rup" in polarised mode and "R" otherwise.
      const spectre* s = GetSpectrum(Spectres1D, mode == std::string("polarised") ? "Rup" : "R");
      ASSERT_NE(s, nullptr);
      for (int i = 0; i < s->Nx; ++i) stored[run].push_back(s->Points(i, 0).Value);
    }
    ASSERT_TRUE(results[0].Clipboard.has_value());
    EXPECT_EQ(results[0].Clipboard, results[1].Clipboard) << mode;
    EXPECT_EQ(stored[0], stored[1]) << mode;
    EXPECT_EQ(displays[0].Calls, displays[1].Calls) << mode;
    for (const auto& [k, series] : displays[0].Upper) {
      EXPECT_EQ(series.Y, displays[1].Upper[k].Y) << mode << " series " << k;
    }
  }
}

}  // namespace
