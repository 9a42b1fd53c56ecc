// Calculations whose layer values take the results out of the range of
// numbers: "Calculate Reflectivity", "+ Phase" and "Calculate Difference"
// refuse with one message naming the layer row and leave the stored curves,
// the plots and the calculated curves as they were; "Generate Profile"
// refuses profile values that are not finite once converted; a fit does not
// start from such a model. The NaN of a point whose wave vector is exactly 0
// stays, without a message.
#include "simulation/FiniteResults.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "model/Profiles.h"
#include "platform/CellTable.h"
#include "platform/NumberText.h"
#include "platform/Random.h"
#include "platform/Services.h"
#include "reflectivity/CalculReflec.h"
#include "simulation/Analyses.h"
#include "simulation/CalculateCommands.h"
#include "simulation/DataSetCommands.h"
#include "simulation/FitCommands.h"
#include "simulation/ProfileCommands.h"
#include "spectra/Spectrum.h"

namespace {

using V = std::vector<double>;
constexpr double kPi = 3.14159265358979323846;

// Table columns.
constexpr int kDensity = 5, kB = 7, kBi = 9, kM = 11, kSigma = 17;

V StoredValues(const std::string& name) {
  const spectre* s = GetSpectrum(Spectres1D, name);
  if (s == nullptr) return {};
  V v;
  for (int i = 0; i < s->Nx; ++i) v.push_back(s->Points(i, 0, 0).Value);
  return v;
}

// Silicon, a 10 nm nickel film (table row 2) with 0.6 Bohr magnetons per atom,
// and vacuum.
CellTable NickelTable() {
  CellTable grid(25, 1000);
  const std::vector<std::vector<std::string>> rows = {
      {"0", "5", "4.15", "0.001", "0", "90", "0", "0.4", "Si"},
      {"10", "9.14", "10.3", "0", "0.6", "90", "0", "0.5", "Ni"},
      {"0", "0", "0", "0", "0", "90", "0", "0", "vacuum"}};
  for (int r = 1; r <= 3; ++r) {
    const std::vector<std::string>& l = rows[r - 1];
    grid.SetCell(1, r, "Y");
    grid.SetCell(2, r, l[8]);
    for (int k = 0; k < 8; ++k) grid.SetCell(3 + 2 * k, r, l[k]);
  }
  return grid;
}

// Polarised neutrons of 0.5 nm from 0.1 to 2 degrees by 0.01 (190 points).
TExperimentalParameters Settings(const char* mode = "polarised") {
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
  p.NormalisationStep = 0.1;
  p.FitStep = 10;
  p.NrOfMultilayers = 1;
  p.FieldMagnitude = 0.01;
  p.FieldTheta = kPi / 2;
  p.ScanRangeMin = 0.1;
  p.ScanRangeStep = 0.01;
  p.ScanRangeMax = 2;
  p.AbscissaMin = 0.2;
  p.AbscissaMax = 1.5;
  return p;
}

const std::vector<std::string> kPolarisedNames = {"Rup", "Rdo", "Tup", "Tdo"};

struct Session {
  TExperimentalParameters p;
  TMultiLayer ml, ml2;
  TDataReflectivity measured, fitRange, calc, calc2;
  TProfiles profiles;
  CellTable grid1 = NickelTable();
  CellTable grid2 = NickelTable();
  CellTable profilesGrid{12, 4};
  TCalcControls controls;
  TRecordingCalcDisplay display;

  explicit Session(const char* mode = "polarised") : p(Settings(mode)) {}
  TCalcObjects Objects() { return {p, ml, ml2, measured, fitRange, calc, calc2, profiles}; }
  TCalcTables Tables() { return {grid1, grid2, profilesGrid}; }
  TCalcResult Run(int command) {
    TCalcObjects o = Objects();
    if (command == 0) return RunCalculateReflectivity(o, Tables(), controls, display);
    if (command == 1) return RunCalculateReflectivityPhase(o, Tables(), display);
    return RunCalculateDifference(o, Tables(), controls, display);
  }
  // Measured curves of the sound model on 0.2 .. 1.5 degrees.
  void LoadData() {
    TMultiLayer truth;
    CellTable t = NickelTable();
    truth.ReadFromGrid(t, p);
    measured = TDataReflectivity();
    for (int i = 0; i < 27; ++i) measured.Abscissa.push_back(0.2 + 0.05 * i);
    measured.PrepareOnDataAbscissae(p);
    CalculateReflectivity(p, truth, measured);
  }
};

bool AllFinite(const V& v) {
  for (double x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

class FiniteResults : public ::testing::Test {
 protected:
  FiniteResults() {
    Spectres1D.Clear();
    SetRedrawAllGraphsHook(nullptr);
    SetMessageService(std::make_unique<RecordingMessageService>());
  }
  ~FiniteResults() override {
    Spectres1D.Clear();
    SetMessageService(nullptr);
  }
};

// One cell of the nickel row that takes the results out of range, and what
// the message must name besides the row.
struct TCellCase {
  const char* name;
  int column;
  const char* text;
  const char* named;  // the value the message names
};

const TCellCase kCellCases[] = {
    {"Density 1e150", kDensity, "1e150", "Density 1E150"},
    {"Sigma 1e200", kSigma, "1e200", "Sigma 1E200 nm"},
    {"Density 9.14e22 (units slip)", kDensity, "9.14e22", "Density 9.14E22"},
    {"b 1e22", kB, "1e22", "b 1E22"},
    {"bi 1e50", kBi, "1e50", "bi 1E50"},
    {"M 1e6", kM, "1e6", "M 1E6"},
    {"Sigma 500 nm", kSigma, "500", "Sigma 500 nm"},
};

// The finding's values give non-finite points in the plain calculation, so
// each case below is one the checks must catch.
TEST_F(FiniteResults, EachCellCaseTakesThePlainCalculationOutOfRange) {
  for (const TCellCase& c : kCellCases) {
    SCOPED_TRACE(c.name);
    TExperimentalParameters p = Settings();
    CellTable grid = NickelTable();
    grid.SetCell(c.column, 2, c.text);
    TMultiLayer m;
    m.ReadFromGrid(grid, p);
    TDataReflectivity curves;
    curves.PrepareOnScanRange(p);
    CalculateReflectivity(p, m, curves);
    EXPECT_FALSE(AllFinite(curves.Rup) && AllFinite(curves.Rdo) && AllFinite(curves.Tup) &&
                 AllFinite(curves.Tdo));
  }
}

// "Calculate Reflectivity", "+ Phase" and "Calculate Difference" refuse each
// case with the row and the value, and change no stored curve, no plot and
// no calculated curve.
TEST_F(FiniteResults, EveryCommandRefusesEachCellCaseAndKeepsWhatItHad) {
  for (int command = 0; command < 3; ++command) {
    for (const TCellCase& c : kCellCases) {
      SCOPED_TRACE(std::string(c.name) + ", command " + std::to_string(command));
      Spectres1D.Clear();
      Session s;
      s.LoadData();
      ASSERT_NO_THROW(s.Run(command));
      std::vector<V> stored;
      for (const std::string& n : kPolarisedNames) stored.push_back(StoredValues(n));
      const std::size_t calls = s.display.Calls.size();
      const std::string calculated = s.calc.CopyCurvesToClipboard();
      const V abscissa = s.calc.Abscissa;

      s.grid1.SetCell(c.column, 2, c.text);
      try {
        s.Run(command);
        ADD_FAILURE() << "no refusal";
      } catch (const EModelError& e) {
        const std::string said = e.what();
        EXPECT_NE(said.find("table row 2 (\"Ni\")"), std::string::npos) << said;
        EXPECT_NE(said.find(c.named), std::string::npos) << said;
        EXPECT_EQ(said.find("NAN"), std::string::npos) << said;
      }
      for (std::size_t k = 0; k < kPolarisedNames.size(); ++k) {
        EXPECT_EQ(StoredValues(kPolarisedNames[k]), stored[k]) << kPolarisedNames[k];
      }
      EXPECT_EQ(s.display.Calls.size(), calls);
      EXPECT_EQ(s.calc.CopyCurvesToClipboard(), calculated);
      EXPECT_EQ(s.calc.Abscissa, abscissa);
    }
  }
}

// The message says how many points and where the first one lies.
TEST_F(FiniteResults, TheMessageCountsThePointsAndNamesTheFirst) {
  Session s;
  s.grid1.SetCell(kDensity, 2, "1e150");
  try {
    s.Run(0);
    FAIL() << "no refusal";
  } catch (const EModelError& e) {
    const std::string said = e.what();
    EXPECT_EQ(said.rfind("No finite reflectivity at 190 of 190 points (the first at 0.1 deg)", 0),
              0u)
        << said;
    EXPECT_NE(said.find("Nothing was stored."), std::string::npos) << said;
  }
}

// A Qz beyond 4 pi / lambda is reached by no angle of incidence at the
// wavelength: such points are named so, not blamed on a layer. The ".00" file
// of x 0.01 .. 2 (Qz 0.2 .. 40 nm-1) at 0.43 nm, with an angular spread that
// the resolution of each point takes from its angle: 54 of its 200 points lie
// beyond 4 pi / 0.43 nm = 29.22 nm-1, the first of them (the file is stored
// last line first) at 40 nm-1; the scan of the same range by "Calculate
// Reflectivity" meets them from 29.4 nm-1 on. A scan that stays below is
// calculated.
TEST_F(FiniteResults, APointBeyondFourPiOverLambdaIsNamedSo) {
  const double reach = 4 * kPi / 0.43e-9 * 1e-9;  // nm-1
  ASSERT_NEAR(reach, 29.22, 0.005);
  const std::filesystem::path dot00 = std::filesystem::temp_directory_path() /
                                      ("veltrane_beyond_" + std::to_string(::getpid()) + ".00");
  {
    std::ofstream f(dot00, std::ios::binary);
    f << "HALDU run 17\r\n";
    for (int i = 1; i <= 200; ++i) f << numtext::FloatToStr(0.01 * i) << " 0.5 0.01\r\n";
  }
  const auto session = [](double scanMax) {
    Session s("non polarised");
    s.p.CentralLambda = 0.43e-9;
    s.p.DeltaTheta = 0.0005;
    s.p.NrPointsInDQz = 5;
    s.p.QzWidthMultiplier = 2;
    s.p.AbscissaUnits = "nm-1";
    s.p.ScanRangeMin = 0.2;
    s.p.ScanRangeStep = 0.2;
    s.p.ScanRangeMax = scanMax;
    s.p.AbscissaMin = 0;
    s.p.AbscissaMax = 50;
    return s;
  };
  const struct {
    const char* what;
    int command;
    const char* qz;
  } cases[] = {{"Calculate Reflectivity", 0, "29.4"}, {"Calculate Difference", 2, "40"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Spectres1D.Clear();
    Session s = session(40.1);
    s.measured.LoadHalduFile(s.p, dot00);
    ASSERT_EQ(s.measured.Abscissa.size(), 200u);
    try {
      s.Run(k.command);
      ADD_FAILURE() << "no refusal";
    } catch (const EModelError& e) {
      const std::string said = e.what();
      EXPECT_EQ(said.rfind("No reflectivity at 54 of 200 points (the first at ", 0), 0u)
          << said;
      const std::string cause = std::string("): at that point Qz ") + k.qz +
                                " nm-1 lies beyond 4\u03c0/\u03bb = 29.22 nm-1, which no angle "
                                "of incidence reaches at the wavelength 0.43 nm. Nothing was "
                                "stored.";
      EXPECT_EQ(said.size() >= cause.size() ? said.substr(said.size() - cause.size()) : said,
                cause);
    }
    EXPECT_TRUE(StoredValues("R").empty());
  }
  std::filesystem::remove(dot00);

  // Up to the last Qz below 4 pi / lambda every point is calculated.
  Session s = session(29.3);
  ASSERT_NO_THROW(s.Run(0));
  const V r = StoredValues("R");
  ASSERT_EQ(r.size(), 146u);
  EXPECT_TRUE(AllFinite(r));
}

// The same points in every folding of the resolution: with one DQz point and
// with the resolution off the kernels are called at the Qz alone and give a
// number there (1.97e-122 at 40 nm-1), yet no angle reaches it either. Every
// folding refuses them with the same sentence, the difference, "Calculate
// Reflectivity" and the fits alike, and nothing is stored; points below the
// limit are calculated in every folding. Time-of-flight points each have
// their own wavelength, which reaches them.
TEST_F(FiniteResults, APointBeyondFourPiOverLambdaIsRefusedInEveryFolding) {
  const double reach = 4 * kPi / 0.43e-9 * 1e-9;  // nm-1
  const std::filesystem::path dot00 =
      std::filesystem::temp_directory_path() /
      ("veltrane_beyond_folding_" + std::to_string(::getpid()) + ".00");
  {
    std::ofstream f(dot00, std::ios::binary);
    f << "HALDU run 17\r\n";
    for (int i = 1; i <= 200; ++i) f << numtext::FloatToStr(0.01 * i) << " 0.5 0.01\r\n";
  }
  struct Folding {
    const char* name;
    const char* convolution;
    int dqzPoints;
    bool resolution;
  } foldings[] = {
      {"QzGaussian, 1 point", "QzGaussian", 1, true},
      {"QzGaussian, 3 points", "QzGaussian", 3, true},
      {"QzGaussian, 11 points", "QzGaussian", 11, true},
      {"full", "full", 5, true},
      {"QzGaussian, resolution off", "QzGaussian", 5, false},
      {"full, resolution off", "full", 5, false},
      {"QzFast, resolution off", "QzFast", 5, false},
  };
  const auto settings = [](const Folding& f) {
    TExperimentalParameters p = Settings("non polarised");
    p.CentralLambda = 0.43e-9;
    p.ConvolutionCalculation = f.convolution;
    p.NrPointsInDQz = p.NrThetaPoints = p.NrLambdaPoints = f.dqzPoints;
    p.QzWidthMultiplier = p.ThetaWidthMultiplier = p.LambdaWidthMultiplier = 2;
    p.DeltaTheta = f.resolution ? 0.01 * kPi / 180 : 0.0;
    p.DeltaLambda = f.resolution ? 0.02e-9 : 0.0;
    p.BuildDistributions(CellTable(3, 100), CellTable(3, 100));
    p.AbscissaUnits = "nm-1";
    p.AbscissaMin = 0;
    p.AbscissaMax = 50;
    return p;
  };
  const auto sentence = [](const char* qz) {
    return std::string("at that point Qz ") + qz +
           " nm-1 lies beyond 4\u03c0/\u03bb = 29.22 nm-1, which no angle of incidence "
           "reaches at the wavelength 0.43 nm. Nothing was stored.";
  };
  const auto expectRefusal = [](const std::function<void()>& run, const std::string& head,
                                const std::string& tail) {
    try {
      run();
      ADD_FAILURE() << "no refusal";
    } catch (const EModelError& e) {
      const std::string said = e.what();
      EXPECT_EQ(said.rfind(head, 0), 0u) << said;
      EXPECT_EQ(said.size() >= tail.size() ? said.substr(said.size() - tail.size()) : said, tail);
    }
  };
  // The scan of "Calculate Reflectivity": 29.0 .. 29.45 nm-1 by 0.05, of
  // which the points from 29.25 on lie beyond the limit.
  V scan;
  for (double x = 29.0; scan.size() < 10; x += 0.05) scan.push_back(x);
  std::size_t scanBeyond = 0;
  for (double x : scan) scanBeyond += x > reach ? 1 : 0;
  ASSERT_EQ(scanBeyond, 5u);

  for (const Folding& f : foldings) {
    SCOPED_TRACE(f.name);
    // "Calculate Difference" on the ".00" file: 54 of its 200 points.
    Spectres1D.Clear();
    Session d("non polarised");
    d.p = settings(f);
    d.measured.LoadHalduFile(d.p, dot00);
    d.p.AbscissaUnits = "nm-1";
    ASSERT_EQ(d.measured.Abscissa.size(), 200u);
    expectRefusal([&] { d.Run(2); }, "No reflectivity at 54 of 200 points (the first at ",
                  "): " + sentence("40"));
    EXPECT_TRUE(StoredValues("R").empty());
    EXPECT_TRUE(d.display.Calls.empty());

    // "Calculate Reflectivity" on the Qz scan.
    Session r("non polarised");
    r.p = settings(f);
    r.p.ScanRangeMin = 29.0;
    r.p.ScanRangeStep = 0.05;
    r.p.ScanRangeMax = 29.5;
    expectRefusal([&] { r.Run(0); }, "No reflectivity at 5 of 10 points (the first at 29.25",
                  "): " + sentence("29.25"));
    EXPECT_TRUE(StoredValues("R").empty());
    // Up to the last point below the limit the scan is calculated.
    r.p.ScanRangeMax = 29.21;
    ASSERT_NO_THROW(r.Run(0));
    const V stored = StoredValues("R");
    EXPECT_EQ(stored.size(), 5u);
    EXPECT_TRUE(AllFinite(stored));

    // The fits do not start.
    for (const char* fit : {"crawling", "evolution"}) {
      SCOPED_TRACE(fit);
      SeedRandom(7);
      TExperimentalParameters P = settings(f);
      TMultiLayer ML, ML2;
      TProfiles profiles;
      TDataReflectivity meas, fitRange, calc, calc2, work;
      meas.LoadHalduFile(P, dot00);
      P.AbscissaUnits = "nm-1";
      TSimulationObjects o{P, ML, ML2, profiles, meas, fitRange, calc, calc2, work};
      TRecordingWindow w;
      w.Controls = P;
      CellTable table = NickelTable();
      table.SetCell(4, 2, "Y");  // the thickness is free
      w.Grid1.ReadFromGrid(table, P);
      simcmd::TFitCommandControls controls;
      controls.Fit.SpinEditNbrIter = 3;
      expectRefusal(
          [&] {
            if (std::string(fit) == "crawling") simcmd::FitCrawlingMenuClick(w, o, controls);
            if (std::string(fit) == "evolution")
              simcmd::Differentialevolution1Click(w, o, controls);
          },
          "No reflectivity at 54 of 200 points (the first at ", "): " + sentence("40"));
      EXPECT_TRUE(w.IterationTexts.empty());
      EXPECT_TRUE(w.Costs.empty());
      EXPECT_TRUE(w.Sounds.empty());
    }
  }

  // "QzFast" with a resolution keeps the refusal of its fast grid.
  Session q("non polarised");
  q.p = settings(foldings[3]);  // five points of each spread
  q.p.ConvolutionCalculation = "QzFast";
  q.measured.LoadHalduFile(q.p, dot00);
  q.p.AbscissaUnits = "nm-1";
  expectRefusal([&] { q.Run(2); }, "The fast Qz grid cannot be built: the resolution reaches",
                "beyond Qz = 4 pi / lambda");

  // Time of flight at 2 degrees: the same Qz are reached by shorter
  // wavelengths, and the difference is calculated.
  Spectres1D.Clear();
  Session t("non polarised");
  t.p = settings(foldings[0]);
  t.p.TimeOfFlight = true;
  t.p.IncidenceAngle = 2 * kPi / 180;
  t.measured.LoadHalduFile(t.p, dot00);
  t.p.AbscissaUnits = "nm-1";
  ASSERT_NO_THROW(t.Run(2));
  EXPECT_EQ(t.calc.R.size(), 200u);
  EXPECT_TRUE(AllFinite(t.calc.R));
  std::filesystem::remove(dot00);
}

// Layer values whose derived quantities are out of range are refused before
// the calculation: a roughness whose square is, a potential whose wave-vector
// scale is.
TEST_F(FiniteResults, DerivedLayerValuesOutOfRangeAreRefusedBeforeTheCalculation) {
  struct Case {
    int row, column;
    const char* text;
    int row2, column2;
    const char* text2;
    const char* named;
  } cases[] = {
      {1, kSigma, "1e200", 1, kSigma, "1e200",
       "table row 1 (\"Si\"): the roughness Sigma 1E200 nm"},
      {2, kDensity, "1e250", 2, kB, "1e60", "table row 2 (\"Ni\"): the potential 4.172E282 J"},
      {2, kDensity, "1e250", 2, kBi, "1e60", "table row 2 (\"Ni\"): the absorption potential"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    Spectres1D.Clear();
    Session s("non polarised");
    s.grid1.SetCell(c.column, c.row, c.text);
    s.grid1.SetCell(c.column2, c.row2, c.text2);
    try {
      s.Run(0);
      ADD_FAILURE() << "no refusal";
    } catch (const EModelError& e) {
      const std::string said = e.what();
      EXPECT_NE(said.find(c.named), std::string::npos) << said;
      EXPECT_NE(said.find("Nothing was calculated."), std::string::npos) << said;
    }
    EXPECT_EQ(GetSpectrum(Spectres1D, "R"), nullptr);
    EXPECT_TRUE(s.calc.Abscissa.empty());
  }
}

// The second layer table of two domains is named as such.
TEST_F(FiniteResults, TheSecondDomainsTableIsNamed) {
  Session s;
  s.controls.PolydomainsMenu = true;
  s.grid2.SetCell(kDensity, 2, "1e150");
  try {
    s.Run(0);
    FAIL() << "no refusal";
  } catch (const EModelError& e) {
    EXPECT_NE(std::string(e.what()).find("MultiLayer 2 row 2 (\"Ni\")"), std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(StoredValues("Rup").empty());
}

// A repeated layer is named by its row and its repetition.
TEST_F(FiniteResults, ARepeatedLayerIsNamedWithItsRepetition) {
  Session s("non polarised");
  s.p.NrOfMultilayers = 3;
  s.grid1.SetCell(23, 2, "Y");
  s.grid1.SetCell(kDensity, 2, "1e150");
  try {
    s.Run(0);
    FAIL() << "no refusal";
  } catch (const EModelError& e) {
    EXPECT_NE(std::string(e.what()).find("table row 2 (\"Ni\", repetition "), std::string::npos)
        << e.what();
  }
}

// Kept: a scan from 0 degrees stores the NaN of its point at Qz = 0 and the
// other points, without a message; so does the phase.
TEST_F(FiniteResults, TheNaNAtQzZeroIsStoredWithoutAMessage) {
  for (const char* mode : {"polarised", "non polarised", "with spin-flip"}) {
    for (int command = 0; command < 2; ++command) {
      SCOPED_TRACE(std::string(mode) + ", command " + std::to_string(command));
      Spectres1D.Clear();
      Session s(mode);
      s.p.ScanRangeMin = 0;
      ASSERT_NO_THROW(s.Run(command));
      const std::string first = std::string(mode) == "non polarised" ? "R"
                                : std::string(mode) == "polarised"   ? "Rup"
                                                                     : "Ruu";
      const V r = StoredValues(first);
      if (command == 1 && std::string(mode) == "with spin-flip") {
        EXPECT_TRUE(r.empty());  // no phase in the spin-flip modes
        continue;
      }
      ASSERT_GE(r.size(), 200u);
      EXPECT_TRUE(std::isnan(r[0]));
      for (std::size_t i = 1; i < r.size(); ++i) ASSERT_TRUE(std::isfinite(r[i])) << i;
    }
  }
}

// Kept: exactly at the critical edge of a loss-free film the point is NaN and
// stored; the others are finite.
TEST_F(FiniteResults, TheNaNExactlyAtACriticalEdgeIsStored) {
  Session s("non polarised");
  s.grid1.SetCell(kBi, 1, "0");
  // Qz = 0.2 nm-1 exactly: the film's potential C1 (Qz/2)^2 gives k = 0.
  s.p.AbscissaUnits = "nm-1";
  s.p.ScanRangeMin = 0.1;
  s.p.ScanRangeStep = 0.1;
  s.p.ScanRangeMax = 0.45;
  const double h = 0.2e9 / 2.0;
  const double edge = 3.3199e-42 * (h * h);
  const double density = edge / (4.171964372199373e-41 * 10.3e-15) * 1e-28;
  s.grid1.SetCell(kDensity, 2, numtext::Shortest(density));
  TMultiLayer m;
  m.ReadFromGrid(s.grid1, s.p);
  if (3.3199e-42 * (h * h) - m.PotentialRe[1] != 0.0) GTEST_SKIP() << "no exact edge";
  ASSERT_NO_THROW(s.Run(0));
  const V r = StoredValues("R");
  ASSERT_EQ(r.size(), 4u);
  EXPECT_TRUE(std::isnan(r[1]));
  for (std::size_t i : {0u, 2u, 3u}) EXPECT_TRUE(std::isfinite(r[i])) << i;
}

// Kept: a finite but physically odd result (R above 1 under a large
// roughness) is stored.
TEST_F(FiniteResults, AFiniteButOddResultIsStored) {
  Session s("non polarised");
  s.grid1.SetCell(kSigma, 2, "20");
  ASSERT_NO_THROW(s.Run(0));
  const V r = StoredValues("R");
  ASSERT_EQ(r.size(), 190u);
  EXPECT_TRUE(AllFinite(r));
}

// 200 layers of Ni and Ti of 10 um each (2 mm of stack) are calculated and
// stored in both modes without spin-flip. A point that is not finite for
// another reason is refused, but the layers' thickness is never named as its
// cause: the kernels hold any thickness.
TEST_F(FiniteResults, AThickStackIsCalculatedAndItsThicknessIsNotBlamed) {
  for (const char* mode : {"polarised", "non polarised"}) {
    SCOPED_TRACE(mode);
    Spectres1D.Clear();
    Session s(mode);
    for (int r = 2; r <= 201; ++r) {
      const bool ni = r % 2 == 0;
      const std::vector<std::string> row = {
          "1e4", ni ? "9.14" : "5.67", ni ? "10.3" : "-3.44", "0", ni ? "0.6" : "0", "90", "0",
          "0.5", ni ? "Ni" : "Ti"};
      s.grid1.SetCell(1, r, "Y");
      s.grid1.SetCell(2, r, row[8]);
      for (int k = 0; k < 8; ++k) s.grid1.SetCell(3 + 2 * k, r, row[k]);
    }
    for (int c = 1; c <= 17; ++c) s.grid1.SetCell(c, 202, c == 1 ? "Y" : c == 2 ? "vacuum" : "0");
    ASSERT_NO_THROW(s.Run(0));
    const std::vector<std::string> names =
        std::string(mode) == "polarised" ? kPolarisedNames : std::vector<std::string>{"R", "T"};
    for (const std::string& name : names) {
      const V v = StoredValues(name);
      ASSERT_EQ(v.size(), 190u) << name;
      EXPECT_TRUE(AllFinite(v)) << name;
    }
    ASSERT_EQ(s.ml.LayerCount, 202u);
    TDataReflectivity broken = s.calc;
    V& first = std::string(mode) == "polarised" ? broken.Rup : broken.R;
    first[7] = std::nan("");
    try {
      RequireFinitePoints(s.p, s.ml, broken, {&first}, "reflectivity", false);
      ADD_FAILURE() << "no refusal";
    } catch (const EModelError& e) {
      const std::string said = e.what();
      EXPECT_EQ(said.find("thickness"), std::string::npos) << said;
      EXPECT_NE(said.find("no layer value can be named as the cause"), std::string::npos) << said;
    }
  }
}

// ---------------------------------------------------------------- profiles

struct TProfileSession {
  TExperimentalParameters p = Settings();
  CellTable grid = NickelTable();
  TMultiLayer current, unprofiled;
  TProfiles profiles;
  CellTable profilesGrid{12, 4};

  // Profile row 1: Y, p1, layer 2, rho, linear, Value 1, 9.14, 5 sublayers,
  // weight 1.
  explicit TProfileSession(const char* value1) {
    const std::vector<std::string> row = {"Y",    "p1",   "2", "rho", "linear",
                                          value1, "9.14", "5", "1"};
    for (int c = 0; c < 9; ++c) profilesGrid.SetCell(c + 1, 1, row[c]);
    current.ReadFromGrid(grid, p);
    profiles.ReadFromGrid(profilesGrid);
  }
};

TEST_F(FiniteResults, GenerateProfileRefusesAValueOutOfRangeOnceConverted) {
  TProfileSession s("1e300");
  const TMultiLayer before = s.current;
  const TProfiles profilesBefore = s.profiles;
  try {
    simcmd::GenerateProfile(s.current, s.unprofiled, s.profiles);
    FAIL() << "no refusal";
  } catch (const EModelError& e) {
    const std::string said = e.what();
    EXPECT_NE(said.find("profile row 1"), std::string::npos) << said;
    EXPECT_NE(said.find("1E300"), std::string::npos) << said;
    EXPECT_NE(said.find("Nothing was changed."), std::string::npos) << said;
  }
  EXPECT_EQ(s.current.LayerCount, before.LayerCount);
  EXPECT_EQ(s.current.Density, before.Density);
  EXPECT_FALSE(s.current.HasProfiles);
  EXPECT_EQ(s.unprofiled.LayerCount, 0u);
  EXPECT_EQ(s.profiles.FirstSublayer, profilesBefore.FirstSublayer);
}

// The second profile row is named by its row, also when the first row is not
// in use; a value of the other end and the magnetisation it carries count too.
TEST_F(FiniteResults, GenerateProfileNamesTheRowOfTheProfile) {
  TProfileSession s("5");
  for (int c = 1; c <= 9; ++c) {
    s.profilesGrid.SetCell(c, 3, s.profilesGrid.Cell(c, 1));
    s.profilesGrid.SetCell(c, 1, "");
  }
  s.profilesGrid.SetCell(7, 3, "-1e300");
  s.profilesGrid.SetCell(6, 3, "1e300");  // the step between them is out of range
  s.profiles.ReadFromGrid(s.profilesGrid);
  try {
    simcmd::GenerateProfile(s.current, s.unprofiled, s.profiles);
    FAIL() << "no refusal";
  } catch (const EModelError& e) {
    EXPECT_NE(std::string(e.what()).find("profile row 3"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(s.current.HasProfiles);
}

// 1e200 stays finite once converted: the profile is built, and the
// calculation of it is refused naming a sublayer.
TEST_F(FiniteResults, AProfiledModelOutOfRangeIsRefusedByTheCalculation) {
  TProfileSession s("1e200");
  ASSERT_NO_THROW(simcmd::GenerateProfile(s.current, s.unprofiled, s.profiles));
  for (double d : s.current.Density) ASSERT_TRUE(std::isfinite(d));
  for (double m : s.current.Magnetisation) ASSERT_TRUE(std::isfinite(m));
  s.current.UpdatePotentials(s.p);
  TDataReflectivity curves;
  curves.PrepareOnScanRange(s.p);
  try {
    CalculateFiniteReflectivity(s.p, s.current, curves);
    FAIL() << "no refusal";
  } catch (const EModelError& e) {
    EXPECT_NE(std::string(e.what()).find("Density 9E199"), std::string::npos) << e.what();
  }
}

// ---------------------------------------------------------------- fits

// Each fit refuses to start from a model out of range, naming the table
// (the second one for the second domain, the data set for the multi-fit): no
// iteration, no cost, no end-of-fit notice.
TEST_F(FiniteResults, AFitDoesNotStartFromAModelOutOfRange) {
  struct Case {
    const char* fit;
    const char* mode;
    const char* named;
  } cases[] = {
      {"crawling", "polarised", "table row 2 (\"Ni\")"},
      {"evolution", "polarised", "table row 2 (\"Ni\")"},
      {"polydomains", "non polarised", "MultiLayer 2 row 2 (\"Ni\")"},
      {"multi data sets", "non polarised", "data set 1: table row 2 (\"Ni\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fit);
    SeedRandom(7);
    TExperimentalParameters P = Settings(c.mode);
    Session data(c.mode);
    data.LoadData();
    TMultiLayer ML, ML2;
    TProfiles profiles;
    TDataReflectivity meas = data.measured, fitRange, calc, calc2, work;
    TSimulationObjects o{P, ML, ML2, profiles, meas, fitRange, calc, calc2, work};
    TRecordingWindow w;
    w.Controls = P;
    CellTable sound = NickelTable();
    CellTable bad = NickelTable();
    bad.SetCell(kDensity, 2, "1e200");
    bad.SetCell(4, 2, "Y");  // the thickness is free
    const std::string fit = c.fit;
    w.Grid1.ReadFromGrid(fit == "polydomains" ? sound : bad, P);
    w.Grid2.ReadFromGrid(bad, P);
    simcmd::TFitCommandControls controls;
    controls.Fit.SpinEditNbrIter = 3;
    controls.Fit.Fraction1Box = 1;
    controls.Fit.Fraction2box = 1;
    CellTable params(3, 4);
    params.SetCell(1, 1, "20");
    w.ParamsTable = &params;
    std::vector<TDataReflectivity> sets = {data.measured}, setRanges, setCalcs;
    std::vector<TExperimentalParameters> setParameters = {P};
    std::vector<TMultiLayer> setModels(1);
    TMultiDataSetLists lists{sets, setParameters, setModels, setRanges, setCalcs};
    if (fit == "multi data sets") w.Grid1.FitLetter[kKindThickness][1] = 'L';
    try {
      if (fit == "crawling") simcmd::FitCrawlingMenuClick(w, o, controls);
      if (fit == "evolution") simcmd::Differentialevolution1Click(w, o, controls);
      if (fit == "polydomains") simcmd::FitCrawlingPolydomaines1Click(w, o, controls);
      if (fit == "multi data sets") simcmd::FitCrawlingMDSmenuClick(w, o, lists, controls);
      ADD_FAILURE() << "the fit ran";
    } catch (const EModelError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
    EXPECT_TRUE(w.IterationTexts.empty());
    EXPECT_TRUE(w.Costs.empty());
    EXPECT_TRUE(w.Sounds.empty());
  }
}

}  // namespace

// The ambient's values: its roughness is read by no kernel and is never
// refused; its thickness is read only by the high-field kernel (the depths of
// the interfaces), and is refused there alone. The substrate's roughness is
// still refused in every mode that reads roughness.
TEST_F(FiniteResults, TheAmbientsValuesAreCheckedOnlyWhereAKernelReadsThem) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const char* mode : {"non polarised", "polarised", "with spin-flip", "with SF high field"}) {
    SCOPED_TRACE(mode);
    const TExperimentalParameters p = Settings(mode);
    TMultiLayer m;
    CellTable t = NickelTable();
    m.ReadFromGrid(t, p);
    ASSERT_EQ(m.LayerCount, 3u);
    m.Sigma[2] = 1e200;
    EXPECT_NO_THROW(RequireFiniteLayerValues(p, m));
    m.Thickness[2] = inf;
    if (std::string(mode) == "with SF high field") {
      try {
        RequireFiniteLayerValues(p, m);
        ADD_FAILURE() << "not refused";
      } catch (const EModelError& e) {
        EXPECT_NE(std::string(e.what()).find("table row 3 (\"vacuum\"): the thickness"),
                  std::string::npos)
            << e.what();
      }
    } else {
      EXPECT_NO_THROW(RequireFiniteLayerValues(p, m));
    }
    m.Thickness[2] = 0.0;
    m.Sigma[0] = 1e200;
    if (std::string(mode) == "with spin-flip") {
      EXPECT_NO_THROW(RequireFiniteLayerValues(p, m));
    } else {
      EXPECT_THROW(RequireFiniteLayerValues(p, m), EModelError);
    }
  }
}
