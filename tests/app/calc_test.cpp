// The calculate commands through the simulation window and the reflectivity
// display: two domains and the clipboard, the phase of a bare substrate, the
// spin asymmetry, the difference with its cost boxes and weights, the data-file
// commands, the errors shown once, the window as the fits' host, and the
// frame's program-wide Ctrl+R and Ctrl+D.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/ModelObjects.h"
#include "app/SimCalcDisplay.h"
#include "app/SimRadioGroup.h"
#include "app/SimZelmPage.h"
#include "app/Startup.h"
#include "app/TVTGraph1Dform.h"
#include "app/TVeltraneWindow.h"
#include "app/principalform.h"
#include "app_support.h"
#include "fitting/FitCosts.h"
#include "fitting/FitResultsGrid.h"
#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/FitWorkbook.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "parser/ui/TEditReal.h"
#include "platform/CellTable.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/TextLines.h"
#include "platform/qt/CellGridView.h"
#include "platform/qt/TxyGraph.h"
#include "reflectivity/CalculReflec.h"
#include "spectra/Spectrum.h"

namespace fs = std::filesystem;

namespace {

using V = std::vector<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kKn = 4.171964372199373e-41;
constexpr double kC1 = 3.3199e-42;
constexpr double kC2 = 3.0121389198469834e41;

// A magnetic film on a substrate under vacuum; `thickness` in nm.
std::vector<Layer> Film(const std::string& thickness, const std::string& density = "9.1") {
  return {{"0", "5", "4.15", "0.001", "0", "90", "0", "0.4"},
          {thickness, density, "10.3", "0", "1.5", "90", "30", "0.6"},
          {}};
}

void ExpectNear(const V& actual, const V& expected, double relative, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < actual.size(); ++i)
    EXPECT_NEAR(actual[i], expected[i], relative * std::fabs(expected[i]) + 1e-300)
        << what << " at " << i;
}

V SeriesX(TDataSeries& s) {
  V v;
  for (const TxyPoint& p : s.Points()) v.push_back(p.x);
  return v;
}
V SeriesY(TDataSeries& s) {
  V v;
  for (const TxyPoint& p : s.Points()) v.push_back(p.y);
  return v;
}

// Shows a top-level window and makes it the active one (also on a display
// without a window manager).
void ShowActive(QWidget* window) {
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  window->activateWindow();
  QApplication::setActiveWindow(window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

std::string ClipboardText() { return QGuiApplication::clipboard()->text().toStdString(); }

// The frame with the reflectivity display and the simulation window as its
// child windows.
class CalcWindowTest : public FrameWindowTest {
 protected:
  CalcWindowTest() : FrameWindowTest("calc_test") {}

  // The scan 0.25 .. 1.5 degrees by 0.125 at 0.5 nm, normalisation 0.9,
  // fitting range 0.35 .. 1.25.
  void SetExperiment(const char* mode) {
    w->TypePolarisation->setCurrentText(mode);
    w->LambdaBox->SetValue(0.5);
    w->ScanRangeMin->SetValue(0.25);
    w->ScanRangeStep->SetValue(0.125);
    w->ScanRangeMax->SetValue(1.5);
    w->dQzNbrBox->setValue(1);
    w->NormBox->SetValue(0.9);
    w->FitAbsMin->SetValue(0.35);
    w->FitAbsMax->SetValue(1.25);
    w->PonderationTypeBox->setCurrentText("log");
  }

  // A model read from a table, calculated alone on the scan range, unscaled.
  TDataReflectivity Alone(CellGridView* grid) {
    TMultiLayer m;
    m.ReadFromGrid(grid->Table(), *CurrentParameters);
    TDataReflectivity c;
    c.PrepareOnScanRange(*CurrentParameters);
    CalculateReflectivity(*CurrentParameters, m, c);
    return c;
  }

  // Loads a data file through File > "Open Data File".
  void OpenData(const fs::path& file) {
    folder->dialogs->files = {file.string()};
    w->OpenDataFile1->trigger();
  }
};

// --- Calculate Reflectivity ---

TEST_F(CalcWindowTest, EqualDomainsPublishTheirMeanAndTheClipboardHoldsTheFirstHalf) {
  SetExperiment("non polarised");
  FillLayers(w->MultiLayerGrid, Film("30"));
  FillLayers(w->MultiLayerGrid2, Film("12", "4"));
  w->PolydomainsMenu->setChecked(true);
  w->Fraction1Box->SetValue(1);
  w->Fraction2box->SetValue(1);
  MessageRecorder redraws(WM_REDRAWALLGRAPHS);

  w->CalculateReflectivity1->trigger();
  EXPECT_TRUE(folder->messages->texts.empty());

  const TDataReflectivity r1 = Alone(w->MultiLayerGrid);
  const TDataReflectivity r2 = Alone(w->MultiLayerGrid2);
  const double N = 0.9;
  const std::size_t n = r1.Abscissa.size();
  ASSERT_EQ(n, 11u);
  V R(n), T(n);
  for (std::size_t i = 0; i < n; ++i) {
    R[i] = N * (r1.R[i] + r2.R[i]) / 2;
    T[i] = N * (r1.T[i] + r2.T[i]) / 2;
  }
  ExpectNear(StoredValues("R"), R, 1e-13, "stored R");
  ExpectNear(StoredValues("T"), T, 1e-13, "stored T");
  TDataSeries& calc = display->xyGraph->Series(5);
  EXPECT_EQ(SeriesX(calc), r1.Abscissa);
  ExpectNear(SeriesY(calc), R, 1e-13, "upper series 5");

  // The first model alone, at half the normalisation, as tab-separated text.
  TDataReflectivity half = r1;
  half.ScaleCurves(N / 2);
  EXPECT_EQ(ClipboardText(), half.CopyCurvesToClipboard());
  // Each stored curve made the frame relay one redraw.
  ASSERT_EQ(redraws.receivers.size(), 2u);
  EXPECT_EQ(redraws.receivers[0].data(), static_cast<QObject*>(frame.get()));
  EXPECT_EQ(redraws.receivers[1].data(), static_cast<QObject*>(frame.get()));
}

TEST_F(CalcWindowTest, WithoutPolydomainsTheSecondTableIsNotRead) {
  SetExperiment("non polarised");
  FillLayers(w->MultiLayerGrid, Film("30"));
  FillLayers(w->MultiLayerGrid2, Film("12", "4"));
  w->Fraction1Box->SetValue(3);
  w->CalculateReflectivity1->trigger();
  const TDataReflectivity r1 = Alone(w->MultiLayerGrid);
  V R = r1.R;
  for (double& v : R) v *= 0.9;
  ExpectNear(StoredValues("R"), R, 1e-13, "R");
  EXPECT_EQ(SecondMultiLayer->LayerCount, 0u);
  EXPECT_EQ(ClipboardText(), CalculatedCurves->CopyCurvesToClipboard());
}

TEST_F(CalcWindowTest, SpinAsymmetryOfTheDataLeavesOutTheirEmptyPoints) {
  SetExperiment("polarised");
  FillLayers(w->MultiLayerGrid, Film("30"));
  const fs::path data = folder->dir / "polarised.txt";
  WriteDataFile(data, {"# Polarisation = polarised", "# Abscisses = deg"},
                {{0.3, 0.3, 0.1}, {0.4, 0.0, 0.0}, {0.5, 0.3, 0.1}, {0.6, 0.2, 0.2}});
  OpenData(data);
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  w->CalculateReflectivity1->trigger();
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];

  TxyGraph& lower = *display->xyGraphPhi;
  EXPECT_EQ(lower.Title(), "SPIN ASYMMETRY");
  EXPECT_EQ(lower.Series(1).Name(), "SA calc.");
  EXPECT_EQ(lower.Series(3).Name(), "SA exp");
  // 0.3 against 0.1 is 0.5; the 0/0 point and the asymmetry 0 are not drawn.
  EXPECT_EQ(SeriesX(lower.Series(3)), (V{0.3, 0.5}));
  ExpectNear(SeriesY(lower.Series(3)), {0.5, 0.5}, 1e-15, "SA exp");
  // The calculated asymmetry over the scan.
  const TDataReflectivity& c = *CalculatedCurves;
  ASSERT_EQ(lower.Series(1).Count(), 11);
  EXPECT_NEAR(lower.Series(1).Point(0).y, (c.Rup[0] - c.Rdo[0]) / (c.Rup[0] + c.Rdo[0]), 1e-15);
  EXPECT_EQ(display->xyGraph->Series(6).Count(), 11);  // Rdo
  EXPECT_EQ(StoredValues("Tdo").size(), 11u);
}

// "polarised" chosen over data that hold no spin channel (a ".00" file, or a
// non-polarised file read after a polarised one, whose Rup and Rdo are not
// the new file's): every command that calculates and shows the curves does so
// without a word, draws the calculated spin asymmetry alone, stores the curves
// and copies them as after any calculation ("Test" copies nothing, a fit's
// Replot neither).
TEST_F(CalcWindowTest, PolarisedOverDataWithoutSpinChannelsShowsTheCalculatedAsymmetryAlone) {
  const fs::path dot00 = folder->dir / "five.00";
  std::ofstream(dot00, std::ios::binary)
      << "HALDU five\r\n0.01 0.9 0.05\r\n0.02 0.5 0.03\r\n0.03 0.1 0.01\r\n0.04 0.05 0.005\r\n"
         "0.05 0.01 0.001\r\n";
  const fs::path polarised = folder->dir / "polarised.txt";
  WriteDataFile(polarised, {"# Polarisation = polarised", "# Abscisses = deg"},
                {{0.3, 0.3, 0.1}, {0.5, 0.3, 0.1}, {0.7, 0.2, 0.1}});
  const fs::path plain = folder->dir / "plain.txt";
  WriteDataFile(plain, {"# Polarisation = non polarised", "# Abscisses = deg"},
                {{0.4, 0.1}, {0.6, 0.01}, {0.8, 0.001}});
  struct Data {
    const char* what;
    std::function<void()> load;
  };
  const Data sources[] = {
      {"a .00 file",
       [&] {
         folder->dialogs->files = {dot00.string()};
         w->ZelmPage->Open00DataFileHALDU1->trigger();
         EXPECT_EQ(w->TypePolarisation->currentText(), "non polarised");
       }},
      {"a non-polarised file after a polarised one",
       [&] {
         SetExperiment("polarised");
         OpenData(polarised);
         OpenData(plain);
       }},
  };
  struct Command {
    const char* name;
    std::function<void()> run;
    bool copies;
  };
  TFitHost& host = *w;
  const Command commands[] = {
      {"Calculate Reflectivity", [&] { w->CalculateReflectivity1->trigger(); }, true},
      {"the frame's Ctrl+R", [&] { frame->CalculateReflectivityKey->trigger(); }, true},
      {"R x Q4", [&] { w->RxQ41->trigger(); }, true},
      {"Test", [&] { w->TestButton->click(); }, false},
      {"a fit's Replot", [&] { host.ShowCalculatedCurves(*CurrentParameters, *CalculatedCurves); },
       false},
  };
  FillLayers(w->MultiLayerGrid, Film("30"));
  for (const Data& d : sources) {
    SCOPED_TRACE(d.what);
    SetExperiment("non polarised");
    d.load();
    ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    w->TypePolarisation->setCurrentText("polarised");
    for (const Command& c : commands) {
      SCOPED_TRACE(c.name);
      Spectres1D.Clear();
      QGuiApplication::clipboard()->setText("before");
      c.run();
      EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
      folder->messages->texts.clear();
      const TDataReflectivity& calc = *CalculatedCurves;
      ASSERT_EQ(calc.Abscissa.size(), 11u);
      EXPECT_EQ(StoredValues("Rup"), calc.Rup);
      EXPECT_EQ(StoredValues("Tdo"), calc.Tdo);
      EXPECT_EQ(display->xyGraph->Series(6).Count(), 11);  // Rdo
      TxyGraph& lower = *display->xyGraphPhi;
      EXPECT_EQ(lower.Title(), "SPIN ASYMMETRY");
      EXPECT_EQ(lower.Series(1).Name(), "SA calc.");
      ASSERT_EQ(lower.Series(1).Count(), 11);
      EXPECT_NEAR(lower.Series(1).Point(10).y,
                  (calc.Rup[10] - calc.Rdo[10]) / (calc.Rup[10] + calc.Rdo[10]), 1e-15);
      EXPECT_EQ(lower.Series(3).Name(), "-");
      EXPECT_EQ(lower.Series(3).Count(), 0);
      EXPECT_EQ(ClipboardText(), c.copies ? calc.CopyCurvesToClipboard() : "before");
    }
    // The commands that compare measured channels still refuse what the data
    // do not hold.
    const std::pair<QAction*, const char*> refusing[] = {{w->CalculateDifference2, "Rup"},
                                                         {w->ExperientalSpinAsymmetry1, "Rup"},
                                                         {w->SpinAsymmDifferenceSA1, "Ruu"}};
    for (const auto& [command, channel] : refusing) {
      SCOPED_TRACE(command->text().toStdString());
      QGuiApplication::clipboard()->setText("before");
      command->trigger();
      ASSERT_EQ(folder->messages->texts.size(), 1u);
      const std::string said = std::string("Indx > Length-1: the measured channel ") + channel +
                               " (mode \"polarised\") holds 0 values";
      EXPECT_EQ(folder->messages->texts[0].rfind(said, 0), 0u) << folder->messages->texts[0];
      EXPECT_EQ(ClipboardText(), "before");
      folder->messages->texts.clear();
    }
  }
}

// A change of particle kind or polarisation leaves no curve of the former
// mode on the display: the spin asymmetry and the second calculated curve go,
// and their names leave the legend until the new mode plots them.
TEST_F(CalcWindowTest, ChangingTheModeClearsWhatTheNewModeDoesNotCompute) {
  struct Row {
    const char* how;  // "xrays" or a polarisation text
  };
  for (const Row r : {Row{"xrays"}, Row{"non polarised"}}) {
    SCOPED_TRACE(r.how);
    w->particlesChoice->SetItemIndex(0);
    SetExperiment("polarised");
    FillLayers(w->MultiLayerGrid, Film("30"));
    w->CalculateReflectivity1->trigger();
    ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    TxyGraph& upper = *display->xyGraph;
    TxyGraph& lower = *display->xyGraphPhi;
    ASSERT_EQ(lower.Series(1).Count(), 11);  // the spin asymmetry
    ASSERT_EQ(upper.Series(6).Count(), 11);  // Rdo

    if (std::string(r.how) == "xrays") {
      w->particlesChoice->SetItemIndex(1);
    } else {
      w->TypePolarisation->setCurrentText(r.how);
    }
    for (int k = 1; k <= 4; ++k) {
      EXPECT_EQ(lower.Series(k).Count(), 0) << "lower " << k;
      EXPECT_FALSE(lower.Series(k).Active()) << "lower " << k;
    }
    for (int k = 6; k <= 8; ++k) {
      EXPECT_EQ(upper.Series(k).Count(), 0) << "upper " << k;
      EXPECT_FALSE(upper.Series(k).Active()) << "upper " << k;
    }

    // The new mode's calculation draws its one curve, and nothing below.
    w->CalculateReflectivity1->trigger();
    ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    EXPECT_EQ(upper.Series(5).Count(), 11);
    EXPECT_TRUE(upper.Series(5).Active());
    EXPECT_EQ(lower.Series(1).Count(), 0);
    EXPECT_FALSE(upper.Series(6).Active());
  }
}

// --- Calculate Reflectivity + Phase ---

TEST_F(CalcWindowTest, PhaseOfABareSubstrateIsTheArgumentOfTheFresnelAmplitude) {
  SetExperiment("non polarised");
  w->ScanRangeMin->SetValue(0.03125);
  w->ScanRangeStep->SetValue(0.03125);
  w->ScanRangeMax->SetValue(0.5);
  FillLayers(w->MultiLayerGrid, {{"0", "5", "4.15"}, {}});
  w->CalculateReflectivityPhase2->trigger();
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];

  const V& qz = CalculatedCurves->Qz;
  const std::size_t n = qz.size();
  ASSERT_EQ(n, 16u);
  const double V0 = kKn * 5e28 * 4.15e-15;
  V expected(n);
  int below = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double q2 = (qz[i] / 2) * (qz[i] / 2);
    // k = -sqrt(C2 (C1 (Qz/2)^2 - V)); r = (k_ambient - k_substrate) / (k_ambient + k_substrate).
    const std::complex<double> ks = -std::sqrt(kC2 * std::complex<double>(kC1 * q2 - V0, 0.0));
    const std::complex<double> ka = -std::sqrt(kC2 * std::complex<double>(kC1 * q2, 0.0));
    expected[i] = std::arg((ka - ks) / (ka + ks)) * 180 / kPi;
    if (kC1 * q2 < V0) ++below;
  }
  ASSERT_GT(below, 3);  // points below the critical edge, where the phase turns
  ExpectNear(StoredValues("Phi"), expected, 1e-12, "Phi");
  TxyGraph& lower = *display->xyGraphPhi;
  EXPECT_EQ(lower.Title(), "SPECULAR REFLECTIVITY PHASE");
  EXPECT_EQ(lower.Series(1).Name(), "phase");
  // Above the edge the phase is 0 and is not drawn.
  ASSERT_EQ(lower.Series(1).Count(), below);
  EXPECT_NEAR(lower.Series(1).Point(0).y, expected[0], 1e-9);
  EXPECT_LT(expected[0], -150.0);
  EXPECT_EQ(display->xyGraph->Series(5).Count(), 16);
}

// --- Calculate Difference ---

TEST_F(CalcWindowTest, DifferenceShowsTheDataSetCostAndThePenaltyOfProfiledLayers) {
  SetExperiment("non polarised");
  FillLayers(w->MultiLayerGrid, {{"0", "5", "4.15", "0", "0", "90", "0", "0.4"},
                                 {"10", "9", "10.3", "0", "0", "90", "0", "0.5", "", "1"},
                                 {"10", "6.5", "10.3", "0", "0", "90", "0", "0.5", "", "1"},
                                 {}});
  const fs::path data = folder->dir / "film.txt";
  std::vector<V> rows;
  for (int i = 0; i < 13; ++i) rows.push_back({0.3 + 0.1 * i, 0.5 * std::exp(-5.0 * i / 13)});
  WriteDataFile(data, {"# Polarisation = non polarised", "# Abscisses = deg"}, rows);
  OpenData(data);
  // Data without error bars chose the linear weighting; the box says "log".
  EXPECT_EQ(w->PonderationTypeBox->currentText(), "linear");
  w->PonderationTypeBox->setCurrentText("log");
  w->CalculateDifference2->trigger();
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_EQ(w->EcartBoxSmooth->text(), "0");  // no profile defined yet

  // Profile 1 over the two film layers, smoothness of the density, weight 2.
  CellTable& profiles = w->ProfilesGrid->Table();
  profiles.SetCell(1, 1, "Y");
  profiles.SetCell(3, 1, "1");
  profiles.SetCell(4, 1, "rho");
  profiles.SetCell(5, 1, "smooth");
  profiles.SetCell(9, 1, "2");
  w->CalculateDifference2->trigger();
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];

  // The comparison built step by step.
  const TExperimentalParameters& p = *CurrentParameters;
  TDataReflectivity range;
  range.CopyFrom(*MeasuredCurves);
  range.RestrictToRange(0.35, 1.25);
  range.PrepareOnDataAbscissae(p);
  ASSERT_EQ(range.Abscissa.size(), 9u);
  TMultiLayer m;
  m.ReadFromGrid(w->MultiLayerGrid->Table(), p);
  TDataReflectivity calc;
  calc.Abscissa = range.Abscissa;
  calc.PrepareOnDataAbscissae(p);
  CalculateReflectivity(p, m, calc);
  calc.ScaleCurves(0.9);
  const double cost = DataSetCost(range, calc, p);
  EXPECT_EQ(w->EcartBoxSmooth->text(), w->EcartBoxSmooth->FormatValue(5.0));
  EXPECT_EQ(w->EcartBox->text(), w->EcartBox->FormatValue(cost + 5.0));
  EXPECT_EQ(ClipboardText(), calc.CopyCurvesToClipboard());

  // The lower graph: |log10 c - log10 m| at the measured points of the range.
  TDataSeries& diff = display->xyGraphPhi->Series(1);
  EXPECT_EQ(display->xyGraphPhi->Title(), "DIFFERENCE");
  ASSERT_EQ(diff.Count(), 9);
  for (int i = 0; i < 9; ++i) {
    EXPECT_NEAR(diff.Point(i).y, std::fabs(std::log10(calc.R[i]) - std::log10(range.R[i])), 1e-12);
  }
}

TEST_F(CalcWindowTest, DifferenceWeightsOfTheDisplay) {
  struct Row {
    const char* weighting;
    double expected;
  };
  const Row rows[] = {{"linear", 0.111111}, {"log", 0.301030}, {"log²", 0.0906191}};
  TDataReflectivity m, c;
  m.Polarisation = "non polarised";
  m.Abscissa = c.Abscissa = {1.0};
  m.R = {1e-3};
  c.R = {2e-3};
  TSimCalcDisplay plots(display);
  for (const Row& r : rows) {
    plots.PlotDifferenceCurves(m, c, r.weighting);
    ASSERT_EQ(display->xyGraphPhi->Series(1).Count(), 1) << r.weighting;
    EXPECT_NEAR(display->xyGraphPhi->Series(1).Point(0).y, r.expected, 5e-7) << r.weighting;
  }
}

// --- Errors ---

TEST_F(CalcWindowTest, ACommandShowsItsErrorOnce) {
  struct Row {
    const char* mode;     // the polarisation text of the window
    int command;          // 0 Calculate Reflectivity, 1 + Phase, 2 Difference
    const char* message;  // a part of the error text
  };
  // Each error comes before any curve is published.
  const Row rows[] = {
      {"polarized", 0, "\"polarized\""},
      {"polarized", 1, "\"polarized\""},
      {"polarized", 2, "\"polarized\""},
      // Measured curves without the spin channels (read from a source of
      // another mode): the difference has nothing to compare. (Calculate
      // Reflectivity over them draws the calculated asymmetry alone.)
      {"polarised", 2, "Indx > Length-1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.mode) + " " + std::to_string(r.command));
    FillLayers(w->MultiLayerGrid, Film("30"));
    const fs::path data = folder->dir / "data.txt";
    WriteDataFile(data, {"# Polarisation = non polarised", "# Abscisses = deg"},
                  {{0.4, 0.1}, {0.6, 0.01}, {0.8, 0.001}});
    OpenData(data);
    MeasuredCurves->Rup.clear();
    MeasuredCurves->Rdo.clear();
    SetExperiment(r.mode);
    Spectres1D.Clear();
    QGuiApplication::clipboard()->setText("before");
    folder->messages->texts.clear();
    folder->messages->kinds.clear();
    QAction* commands[] = {w->CalculateReflectivity1, w->CalculateReflectivityPhase2,
                           w->CalculateDifference2};
    commands[r.command]->trigger();
    ASSERT_EQ(folder->messages->texts.size(), 1u);
    EXPECT_EQ(folder->messages->kinds[0], MsgKind::Error);
    const std::string& text = folder->messages->texts[0];
    EXPECT_NE(text.find(r.message), std::string::npos) << text;
    if (std::string(r.message).rfind("Indx", 0) == 0) {
      EXPECT_EQ(text.rfind(r.message, 0), 0u) << text;
    }
    EXPECT_EQ(Spectres1D.Count(), 0);
    EXPECT_EQ(ClipboardText(), "before");
  }
}

TEST_F(CalcWindowTest, TextsThatAreNoNumbersAndAnEmptyScanStopTheCommandsWithAMessage) {
  struct Row {
    int col;
    const char* cell;  // written into table row 2
    double step;       // the scan step
    const char* says;  // a part of the message
  };
  const Row rows[] = {
      {3, "abc", 0.125, "row 2, column \"Thickness\", text \"abc\""},
      {5, "29,5", 0.125, "row 2, column \"Density\", text \"29,5\""},
      {3, "30", 0.0, "step 0 gives no point"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.cell);
    SetExperiment("non polarised");
    w->ScanRangeStep->SetValue(r.step);
    FillLayers(w->MultiLayerGrid, Film("30"));
    w->MultiLayerGrid->Table().SetCell(r.col, 2, r.cell);
    Spectres1D.Clear();
    CalculatedCurves->Abscissa = {7.0};
    QGuiApplication::clipboard()->setText("before");
    folder->messages->texts.clear();
    folder->messages->kinds.clear();
    for (QAction* a : {w->CalculateReflectivity1, w->CalculateReflectivityPhase2}) {
      a->trigger();
      ASSERT_EQ(folder->messages->texts.size(), 1u) << a->text().toStdString();
      EXPECT_EQ(folder->messages->kinds[0], MsgKind::Error);
      EXPECT_NE(folder->messages->texts[0].find(r.says), std::string::npos)
          << folder->messages->texts[0];
      folder->messages->texts.clear();
      folder->messages->kinds.clear();
    }
    EXPECT_EQ(Spectres1D.Count(), 0);
    EXPECT_EQ(CalculatedCurves->Abscissa, V{7.0});
    EXPECT_EQ(ClipboardText(), "before");
  }
  // A fit stops the same way before it starts.
  const fs::path data = folder->dir / "fitdata.txt";
  WriteDataFile(data, {"# Polarisation = non polarised", "# Abscisses = deg"},
                {{0.4, 0.1}, {0.6, 0.01}, {0.8, 0.001}});
  OpenData(data);
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  FillLayers(w->MultiLayerGrid, Film("30"));
  w->MultiLayerGrid->Table().SetCell(4, 2, "Y");
  w->MultiLayerGrid->Table().SetCell(17, 2, "0,6");
  w->FitCrawlingMenu->trigger();
  ASSERT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_NE(folder->messages->texts[0].find("column \"Sigma\", text \"0,6\""), std::string::npos)
      << folder->messages->texts[0];
  EXPECT_FALSE(w->FitRunning());
}

// A beam width typed beyond the range of a double is taken as the nearest
// finite one, which the box then shows; never 0 and never an infinity.
TEST_F(CalcWindowTest, ABeamWidthBeyondTheRangeOfADoubleIsTheNearestFiniteOne) {
  SetExperiment("non polarised");
  FillLayers(w->MultiLayerGrid, Film("30"));
  TEditReal& box = *w->VertSizeBox;
  ASSERT_NO_FATAL_FAILURE(ShowSimulationPageOf(&box));
  const QPoint end(box.width() - 4, box.height() / 2);
  const double largest = std::numeric_limits<double>::max();
  for (const auto& [typed, v] : {std::pair{"1e400", largest}, {"-1e400", -largest}}) {
    SCOPED_TRACE(typed);
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, end);
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&box, typed);
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, end);
    EXPECT_EQ(box.text().toStdString(), v > 0 ? "1.797693135E308" : "-1.797693135E308");
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.text().toStdString(), v > 0 ? "1.797693135E308" : "-1.797693135E308");
    w->CalculateReflectivity1->trigger();
    EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    EXPECT_EQ(CurrentParameters->BeamWidth, v);
  }
}

TEST_F(CalcWindowTest, LongCommandsShowTheWaitCursorAndGiveMemoryBack) {
  std::vector<int> shapes;  // the cursor at each stored curve
  SetRedrawAllGraphsHook([&shapes] {
    const QCursor* c = QGuiApplication::overrideCursor();
    shapes.push_back(c != nullptr ? static_cast<int>(c->shape()) : -1);
  });
  SetExperiment("non polarised");
  FillLayers(w->MultiLayerGrid, Film("30"));
  // A scan of 300000 points, then the usual 11.
  w->ScanRangeMin->SetValue(0.01);
  w->ScanRangeStep->SetValue(1e-5);
  w->ScanRangeMax->SetValue(3.0);
  w->CalculateReflectivity1->trigger();
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  ASSERT_GT(CalculatedCurves->R.size(), 290000u);
  ASSERT_FALSE(shapes.empty());
  for (int shape : shapes) EXPECT_EQ(shape, static_cast<int>(Qt::WaitCursor));
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  SetExperiment("non polarised");
  w->CalculateReflectivity1->trigger();
  ASSERT_EQ(CalculatedCurves->R.size(), 11u);
  for (const std::vector<double>* v :
       {&CalculatedCurves->R, &CalculatedCurves->T, &CalculatedCurves->Qz,
        &CalculatedCurves->Abscissa, &CalculatedCurves->Theta}) {
    EXPECT_LT(v->capacity(), 1000u);
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  // Every way out gives the cursor back: a refused table, a refused file.
  w->MultiLayerGrid->Table().SetCell(3, 2, "abc");
  w->CalculateReflectivity1->trigger();
  EXPECT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  const fs::path empty = folder->dir / "empty.txt";
  std::ofstream(empty).close();
  OpenData(empty);
  EXPECT_EQ(folder->messages->texts.size(), 2u);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  SetRedrawAllGraphsHook({});
}

// A layer value typed beyond the range of a double is refused as "inf" is:
// the table's message naming row, column and text, and no calculation (the
// curves stored by the last one stay, and none holds a NaN).
TEST_F(CalcWindowTest, ALayerValueBeyondTheRangeOfADoubleRunsNoCalculation) {
  CellGridView& grid = *w->MultiLayerGrid;
  int ni = -1;
  for (int r = 1; r < grid.Table().RowCount(); ++r)
    if (grid.Cell(2, r) == "Ni") ni = r;
  ASSERT_GT(ni, 0) << "the default model holds a nickel film";
  w->CalculateReflectivity1->trigger();
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  const std::vector<std::string> names = {"Rup", "Rdo", "Tup", "Tdo"};
  std::vector<V> before;
  for (const std::string& name : names) {
    before.push_back(StoredValues(name));
    ASSERT_FALSE(before.back().empty()) << name;
  }

  ShowSimulationPageOf(&grid);
  for (const char* typed : {"1e400", "-1e400", "inf"}) {
    SCOPED_TRACE(typed);
    folder->messages->texts.clear();
    grid.edit(grid.Model()->IndexOf(3, ni));
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor, &grid);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the view takes the editor's text
    ASSERT_EQ(grid.Cell(3, ni), typed);

    w->CalculateReflectivity1->trigger();
    ASSERT_EQ(folder->messages->texts.size(), 1u);
    const std::string& said = folder->messages->texts[0];
    EXPECT_EQ(said.rfind("Cell does not contain a float value", 0), 0u) << said;
    EXPECT_NE(said.find("row " + std::to_string(ni)), std::string::npos) << said;
    EXPECT_NE(said.find("\"Thickness"), std::string::npos) << said;
    EXPECT_NE(said.find("\"" + std::string(typed) + "\""), std::string::npos) << said;
    for (std::size_t k = 0; k < names.size(); ++k) {
      const V now = StoredValues(names[k]);
      EXPECT_EQ(now, before[k]) << names[k];
      for (double v : now) ASSERT_TRUE(std::isfinite(v)) << names[k];
    }
  }
}

// The row of the default model's nickel film.
int NickelRow(CellGridView& grid) {
  for (int r = 1; r < grid.Table().RowCount(); ++r)
    if (grid.Cell(2, r) == "Ni") return r;
  return -1;
}

// What "Calculate Reflectivity" left for the user: the stored curves of the
// polarised mode and the chart's calculated series.
struct TShownCurves {
  std::vector<V> stored;
  V up, down;
  bool operator==(const TShownCurves&) const = default;
};

TShownCurves ShownCurves() {
  TShownCurves s;
  for (const char* name : {"Rup", "Rdo", "Tup", "Tdo"}) s.stored.push_back(StoredValues(name));
  s.up = SeriesY(VTGraph1Dform->xyGraph->Series(5));
  s.down = SeriesY(VTGraph1Dform->xyGraph->Series(6));
  return s;
}

// One finite cell of the nickel row that takes the reflectivity out of the
// range of numbers: one message naming the row and the value, and the curves,
// the chart and the layer table stay as they were.
TEST_F(CalcWindowTest, ALayerValueThatTakesTheResultOutOfRangeIsRefusedOnce) {
  CellGridView& grid = *w->MultiLayerGrid;
  const int ni = NickelRow(grid);
  ASSERT_GT(ni, 0) << "the default model holds a nickel film";
  ASSERT_EQ(w->TypePolarisation->currentText().toStdString(), "polarised");
  w->CalculateReflectivity1->trigger();
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  const TShownCurves before = ShownCurves();
  ASSERT_GT(before.up.size(), 100u);

  struct Case {
    int column;
    const char* text;
    const char* named;
  };
  const Case cases[] = {{5, "1e150", "Density 1E150"},
                        {17, "1e200", "Sigma 1E200 nm"},
                        {5, "9.14e22", "Density 9.14E22"},
                        {7, "1e22", "b 1E22"},
                        {9, "1e50", "bi 1E50"},
                        {11, "1e6", "M 1E6"},
                        {17, "500", "Sigma 500 nm"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string kept = grid.Cell(c.column, ni);
    grid.Table().SetCell(c.column, ni, c.text);
    grid.Refresh();
    std::vector<std::string> table;
    for (int col = 0; col < grid.Table().ColCount(); ++col) table.push_back(grid.Cell(col, ni));
    folder->messages->texts.clear();
    w->CalculateReflectivity1->trigger();
    ASSERT_EQ(folder->messages->texts.size(), 1u);
    const std::string& said = folder->messages->texts[0];
    EXPECT_NE(said.find("table row " + std::to_string(ni) + " (\"Ni\")"), std::string::npos)
        << said;
    EXPECT_NE(said.find(c.named), std::string::npos) << said;
    EXPECT_EQ(ShownCurves(), before);
    for (int col = 0; col < grid.Table().ColCount(); ++col)
      EXPECT_EQ(grid.Cell(col, ni), table[col]) << col;
    grid.Table().SetCell(c.column, ni, kept);
  }
  folder->messages->texts.clear();
  w->CalculateReflectivity1->trigger();
  EXPECT_TRUE(folder->messages->texts.empty());
  EXPECT_EQ(ShownCurves(), before);
}

// The default model scanned from 0 degrees: the point at Qz = 0 is NaN, the
// others are stored, and nothing is said.
TEST_F(CalcWindowTest, AScanFromZeroDegreesKeepsItsOnePointAtQzZero) {
  w->ScanRangeMin->SetValue(0);
  w->CalculateReflectivity1->trigger();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  for (const char* name : {"Rup", "Rdo"}) {
    const V r = StoredValues(name);
    ASSERT_GT(r.size(), 100u) << name;
    EXPECT_TRUE(std::isnan(r[0])) << name;
    for (std::size_t i = 1; i < r.size(); ++i) ASSERT_TRUE(std::isfinite(r[i])) << name << i;
  }
}

// A neutron supermirror on the default model's substrate: 200 layers of Ni
// and Ti alternating under the ambient, where the waves grow and decay by
// hundreds of orders of magnitude through the stack. "Calculate Reflectivity"
// stores and draws finite curves in both modes without spin-flip and in every
// folding, with layers of 50 nm and of 10 um.
TEST_F(CalcWindowTest, ASupermirrorOfTwoHundredLayersIsCalculatedInEveryFolding) {
  CellGridView& grid = *w->MultiLayerGrid;
  ASSERT_EQ(NickelRow(grid), 2) << "the default model: substrate, nickel film, air";
  CellTable& t = grid.Table();
  std::vector<std::string> substrate, air;
  for (int c = 1; c < t.ColCount(); ++c) {
    substrate.push_back(t.Cell(c, 1));
    air.push_back(t.Cell(c, 3));
  }
  if (t.RowCount() < 204) t.SetRowCount(204);
  auto fill = [&](const std::string& thickness) {
    for (int c = 1; c < t.ColCount(); ++c) {
      t.SetCell(c, 1, substrate[c - 1]);
      t.SetCell(c, 202, air[c - 1]);
    }
    for (int r = 2; r <= 201; ++r) {
      const bool ni = r % 2 == 0;
      const char* cells[][2] = {{"2", ni ? "Ni" : "Ti"},
                                {"3", thickness.c_str()},
                                {"5", ni ? "9.14" : "5.67"},
                                {"7", ni ? "10.3" : "-3.44"},
                                {"9", "0"},
                                {"11", ni ? "0.6" : "0"},
                                {"13", "90"},
                                {"15", "0"},
                                {"17", "0.5"}};
      t.SetCell(1, r, "Y");
      for (const auto& cell : cells) t.SetCell(std::atoi(cell[0]), r, cell[1]);
    }
    grid.Refresh();
  };
  struct Mode {
    const char* polarisation;
    std::vector<const char*> curves;
  };
  const Mode modes[] = {{"polarised", {"Rup", "Rdo", "Tup", "Tdo"}}, {"non polarised", {"R", "T"}}};
  for (const char* thickness : {"50", "1e4"}) {
    fill(thickness);
    for (const Mode& mode : modes) {
      w->TypePolarisation->setCurrentText(mode.polarisation);
      for (int folding : {0, 1, 2}) {  // "full", "in Qz", "in Qz fast"
        SCOPED_TRACE(std::string(thickness) + " nm, " + mode.polarisation + ", folding " +
                     std::to_string(folding));
        w->ConvolutionCalculationBox->SetItemIndex(folding);
        for (const char* name : mode.curves) DeleteSpectrum(Spectres1D, name);
        folder->messages->texts.clear();
        w->CalculateReflectivity1->trigger();
        ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
        for (const char* name : mode.curves) {
          const V stored = StoredValues(name);
          ASSERT_EQ(stored.size(), CalculatedCurves->Abscissa.size()) << name;
          ASSERT_GT(stored.size(), 100u) << name;
          for (double v : stored) ASSERT_TRUE(std::isfinite(v)) << name << " " << v;
        }
        const V drawn = SeriesY(display->xyGraph->Series(5));
        ASSERT_EQ(drawn.size(), CalculatedCurves->Abscissa.size());
        for (double v : drawn) ASSERT_TRUE(std::isfinite(v));
      }
    }
  }
}

// A nickel film of 1 mm magnetised across the ambient's axis (Phi 90, M 0.6)
// on Si under air, Ctrl+R in both spin-flip modes: every stored reflectivity
// is a number within [0, 1] and no message is shown (the film's fine steps
// once lost the slower spin state: values up to 113, or a refusal).
TEST_F(CalcWindowTest, AMillimetreFilmMagnetisedAcrossIsCalculatedInBothSpinFlipModes) {
  FillLayers(w->MultiLayerGrid, {{"0", "4.99", "4.15", "0", "0", "90", "0", "0"},
                                 {"1e6", "9.14", "10.3", "0", "0.6", "90", "90", "0"},
                                 {}});
  for (const char* mode : {"with SF high field", "with spin-flip"}) {
    SCOPED_TRACE(mode);
    w->TypePolarisation->setCurrentText(mode);
    for (const char* name : {"Ruu", "Rdd", "Rud", "Rdu", "Rsf"}) DeleteSpectrum(Spectres1D, name);
    folder->messages->texts.clear();
    w->CalculateReflectivity1->trigger();
    ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    int curves = 0;
    for (const char* name : {"Ruu", "Rdd", "Rud", "Rdu", "Rsf"}) {
      const V stored = StoredValues(name);
      if (stored.empty()) continue;
      ++curves;
      ASSERT_EQ(stored.size(), CalculatedCurves->Abscissa.size()) << name;
      for (double v : stored) ASSERT_TRUE(v >= 0.0 && v <= 1.0) << name << " " << v;
    }
    EXPECT_GE(curves, 3);
    EXPECT_GT(CalculatedCurves->Abscissa.size(), 50u);
  }
}

// "Generate Profile" with a value out of range once converted refuses with
// one message and leaves the layer table; a value that stays finite is
// profiled, and the calculation of it is refused once.
TEST_F(CalcWindowTest, GenerateProfileOutOfRangeAndTheCalculationOfAHugeProfile) {
  CellGridView& grid = *w->MultiLayerGrid;
  ASSERT_EQ(NickelRow(grid), 2) << "the nickel film is layer 2";
  w->CalculateReflectivity1->trigger();
  const TShownCurves before = ShownCurves();
  auto tableText = [&] {
    std::vector<std::string> cells;
    for (int r = 0; r < 40; ++r)
      for (int c = 0; c < grid.Table().ColCount(); ++c) cells.push_back(grid.Cell(c, r));
    return cells;
  };
  const std::vector<std::string> table = tableText();
  CellTable& profiles = w->ProfilesGrid->Table();
  const char* row[] = {"Y", "p1", "2", "rho", "linear", "1e300", "9.14", "5", "1"};
  for (int c = 1; c <= 9; ++c) profiles.SetCell(c, 1, row[c - 1]);
  w->ProfilesGrid->Refresh();
  folder->messages->texts.clear();
  w->JvMultilineButton1->click();
  ASSERT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_NE(folder->messages->texts[0].find("profile row 1"), std::string::npos)
      << folder->messages->texts[0];
  EXPECT_NE(folder->messages->texts[0].find("1E300"), std::string::npos);
  EXPECT_EQ(tableText(), table);
  EXPECT_EQ(w->FlagProfiling->text(), "Non profiled ML");

  profiles.SetCell(6, 1, "1e200");
  folder->messages->texts.clear();
  w->JvMultilineButton1->click();
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_EQ(grid.Cell(5, 2), "9E199");
  const std::vector<std::string> profiled = tableText();
  w->CalculateReflectivity1->trigger();
  ASSERT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_NE(folder->messages->texts[0].find("table row 2"), std::string::npos)
      << folder->messages->texts[0];
  EXPECT_EQ(ShownCurves(), before);
  EXPECT_EQ(tableText(), profiled);
}

// A fit started from a model out of range does not start: one message, no
// cost, and the curves stay.
TEST_F(CalcWindowTest, AFitDoesNotStartFromAModelOutOfRange) {
  const fs::path data = folder->dir / "nickel.txt";
  std::vector<V> rows;
  for (int i = 1; i <= 40; ++i) {
    const double theta = 0.05 * i;
    const double r = theta < 0.3 ? 1.0 : std::pow(0.3 / theta, 4);
    rows.push_back({theta, r, 0.8 * r});
  }
  WriteDataFile(data, {"# Polarisation = polarised", "# Abscisses = deg"}, rows);
  OpenData(data);
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  CellGridView& grid = *w->MultiLayerGrid;
  const int ni = NickelRow(grid);
  ASSERT_GT(ni, 0);
  w->CalculateReflectivity1->trigger();
  const TShownCurves before = ShownCurves();
  grid.Table().SetCell(5, ni, "1e200");
  w->EcartBox->SetValue(12.5);
  folder->messages->texts.clear();
  w->FitCrawlingMenu->trigger();
  ASSERT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_NE(folder->messages->texts[0].find("Density 1E200"), std::string::npos)
      << folder->messages->texts[0];
  EXPECT_EQ(w->EcartBox->Value(), 12.5);
  EXPECT_EQ(ShownCurves(), before);
  EXPECT_EQ(grid.Cell(5, ni), "1e200");
}

// What the commands that calculate from the layer table leave for the user:
// the spectra they store, the cost box and the chart's series.
struct TCommandResults {
  std::vector<V> stored;
  std::string cost;
  std::vector<V> upper, lower;
};

// Equal values, a NaN equal to a NaN.
bool Same(const std::vector<V>& a, const std::vector<V>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (a[k].size() != b[k].size()) return false;
    for (std::size_t i = 0; i < a[k].size(); ++i) {
      const double x = a[k][i], y = b[k][i];
      if (!(x == y || (std::isnan(x) && std::isnan(y)))) return false;
    }
  }
  return true;
}

bool Same(const TCommandResults& a, const TCommandResults& b) {
  return Same(a.stored, b.stored) && a.cost == b.cost && Same(a.upper, b.upper) &&
         Same(a.lower, b.lower);
}

V Stored2DValues(const std::string& name) {
  const spectre* s = GetSpectrum(Spectres2D, name);
  if (s == nullptr) return {};
  V v;
  for (int i = 0; i < s->Nx; ++i)
    for (int j = 0; j < s->Ny; ++j) v.push_back(s->Points(i, j, 0).Value);
  return v;
}

// A command of the table: its mode, the ".00"-free data it compares, the
// spectra it stores (2D ones marked by a leading "2:") and the cell that
// takes its kernel out of range.
struct TTableCommand {
  const char* name;
  const char* mode;
  std::function<void()> run;
  std::vector<std::string> spectra;
  // The cell, its text and the value as the message names it.
  int column = 5;
  const char* text = "1e150";
  const char* named = "Density 1E150";
};

TCommandResults ResultsOf(TVeltraneWindow* w, TVTGraph1Dform* display,
                          const std::vector<std::string>& spectra) {
  TCommandResults r;
  for (const std::string& name : spectra) {
    r.stored.push_back(name.rfind("2:", 0) == 0 ? Stored2DValues(name.substr(2))
                                                : StoredValues(name));
  }
  r.cost = w->EcartBox->text().toStdString();
  for (int k = 5; k <= 8; ++k) r.upper.push_back(SeriesY(display->xyGraph->Series(k)));
  for (int k = 1; k <= 4; ++k) r.lower.push_back(SeriesY(display->xyGraphPhi->Series(k)));
  return r;
}

// Every command that calculates from the layer table, with the nickel film's
// Density 1e150: one message naming the row and the value, and the spectra,
// the cost box and the charts as the same command left them with the default
// model (which it calculates without a word, the NaN the analyses keep for
// 0/0 ratios and beams that do not leave included).
TEST_F(CalcWindowTest, EveryCommandCalculatingFromTheTableRefusesAValueOutOfRangeOnce) {
  CellGridView& grid = *w->MultiLayerGrid;
  const int ni = NickelRow(grid);
  ASSERT_GT(ni, 0);
  // Measured spin-flip curves on the window's scan for the analyses.
  const fs::path data = folder->dir / "sf.txt";
  std::vector<V> rows;
  for (int i = 1; i <= 30; ++i) {
    const double theta = 0.05 * i;
    const double r = theta < 0.3 ? 1.0 : std::pow(0.3 / theta, 4);
    rows.push_back({theta, r, 0.7 * r, 0.01 * r});
  }
  WriteDataFile(data, {"# Polarisation = with spin-flip", "# Abscisses = deg"}, rows);
  OpenData(data);
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  // Small maps keep the test quick.
  w->WFthetaMin->SetValue(0.1);
  w->WFthetaStep->SetValue(0.02);
  w->WFthetaMax->SetValue(0.3);
  w->ThetaInGIDMax->SetValue(0.1);
  w->ThetafMax->SetValue(0.1);
  // The stability plot sweeps the nickel film's roughness over three points.
  w->Para1CheckBox->setChecked(true);
  w->para1combo->setCurrentText("sigma");
  w->para1LayerNumber->setValue(ni);
  w->Para1min->SetValue(0.3);
  w->Para1Max->SetValue(0.5);
  w->para1mesh->setValue(2);
  w->Para2CheckBox->setChecked(false);
  w->DeuxDCheckBox->setChecked(false);
  TSimZelmPage& z = *w->ZelmPage;
  const std::vector<std::string> sixSF = {"Ruu", "Rdd", "Rsf", "Tuu", "Tdd", "Tsf"};
  auto wf = [&](int dimension) {
    return [this, dimension] {
      w->WFdimension->SetItemIndex(dimension);
      w->CalculateWaveFunctionButton->click();
    };
  };
  const std::vector<TTableCommand> commands = {
      {"Cos PHI and Sin2 PHI", "with spin-flip", [&] { w->CosPHI1->trigger(); }, sixSF},
      {"Experimental Cos PHI", "with spin-flip",
       [&] { w->PlotExperimentalCosPHIandSinPhi1->trigger(); }, sixSF},
      {"Cos PHI difference", "with spin-flip", [&] { w->CosPHIdifference1->trigger(); }, {}},
      {"Sin2 PHI Difference", "with SF high field", [&] { w->SinPHIDifference1->trigger(); }, {}},
      {"Spin Asymm. Difference",
       "with spin-flip",
       [&] { w->SpinAsymmDifferenceSA1->trigger(); },
       {}},
      {"Experimental Spin Asymmetry",
       "with spin-flip",
       [&] { w->ExperientalSpinAsymmetry1->trigger(); },
       {}},
      {"Test", "polarised", [&] { w->TestButton->click(); }, {"Rup", "Rdo", "Tup", "Tdo"}},
      {"WaveFunction",
       "polarised",
       [&] {
         w->WFdimension->SetItemIndex(0);
         w->WaveFunction1->trigger();
       },
       {"WFmoduleUP", "WFmoduleT_UP", "WFmoduleR_UP", "WFphaseUP", "WFmoduleDO", "WFphaseDO"}},
      {"Calculate WF maps",
       "non polarised",
       wf(1),
       {"2:WFmoduleNP", "2:WFmoduleT_NP", "2:WFmoduleR_NP", "2:WFphaseNP"}},
      {"Calculate WF spin-flip maps",
       "with spin-flip",
       wf(1),
       {"2:WFmod_UU", "2:WFmod_DD", "2:WFmod_SF", "2:WFmod_TDO"}},
      {"R and T vs depth",
       "polarised",
       [&] { w->RTvsdepth1->trigger(); },
       {"R_UP", "T_UP", "R_DO", "T_DO"}},
      {"R and T amplitudes",
       "polarised",
       [&] { w->CalculateIntermediateRT->click(); },
       {"Ru1", "Tu1", "Rd1", "Td1"}},
      {"Calculate TOF 2D", "polarised", [&] { z.CalculateTOF2D->trigger(); }, {"2:ToF"}},
      {"Calculate TOF 2D + Zeeman",
       "polarised",
       [&] { z.CalculateTOF2DZeeman1->trigger(); },
       {"2:ToF_UU", "2:ToF_DD", "2:ToF_UD", "2:ToF_DU"}},
      {"Calculate Ti/Tf 2D + Zeeman",
       "polarised",
       [&] { z.CalculateTiTf2DZeeman1->trigger(); },
       {"2:TiTf_UU", "2:TiTf_DD", "2:TiTf_UD", "2:TiTf_DU", "2:TiTf"}},
      {"WaveFunction, Sigma",
       "polarised",
       [&] {
         w->WFdimension->SetItemIndex(0);
         w->WaveFunction1->trigger();
       },
       {"WFmoduleUP", "WFmoduleT_UP", "WFmoduleR_UP", "WFphaseUP", "WFmoduleDO", "WFphaseDO"},
       17,
       "1e150",
       "Sigma 1E150 nm"},
      {"Calculate WF maps, Sigma",
       "polarised",
       wf(1),
       {"2:WFmoduleUP", "2:WFmoduleT_UP", "2:WFmoduleR_UP", "2:WFphaseDO"},
       17,
       "1e150",
       "Sigma 1E150 nm"},
      {"CalcGID maps",
       "polarised",
       [&] { w->CalculTresselButton->click(); },
       {"2:StUPUP", "2:StDODO", "2:StDOUP", "2:StUPDO", "2:Sq"}},
      {"CalcGID maps, Sigma",
       "polarised",
       [&] { w->CalculTresselButton->click(); },
       {"2:StUPUP", "2:StDODO", "2:StDOUP", "2:StUPDO", "2:SUP", "2:Sq"},
       17,
       "1e150",
       "Sigma 1E150 nm"},
      {"StabilityPlot",
       "with spin-flip",
       [&] { w->StabilityPlotButton->click(); },
       {"stabilityP1"}},
      {"Calcul",
       "polarised",
       [&] { w->CalculGID->click(); },
       {"ScattDepth", "SpQ", "lSB", "SqBis", "Qr"},
       7,
       "1e300",
       "b 1E300"},
      {"CalcGIDPol",
       "polarised",
       [&] { w->CalcGIDPol->click(); },
       {"SqNP", "SqUP", "SqDO"},
       7,
       "1e300",
       "b 1E300"},
  };
  for (const TTableCommand& c : commands) {
    SCOPED_TRACE(c.name);
    w->TypePolarisation->setCurrentText(c.mode);
    const std::string kept = grid.Cell(c.column, ni);
    folder->messages->texts.clear();
    c.run();
    ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    for (const std::string& name : c.spectra) {
      const V values =
          name.rfind("2:", 0) == 0 ? Stored2DValues(name.substr(2)) : StoredValues(name);
      EXPECT_FALSE(values.empty()) << name;
    }
    w->EcartBox->SetValue(12.5);
    const TCommandResults before = ResultsOf(w, display, c.spectra);

    grid.Table().SetCell(c.column, ni, c.text);
    c.run();
    EXPECT_EQ(folder->messages->texts.size(), 1u);
    const std::string said =
        folder->messages->texts.empty() ? std::string() : folder->messages->texts[0];
    EXPECT_NE(said.find("table row " + std::to_string(ni) + " (\"Ni\")"), std::string::npos)
        << said;
    EXPECT_NE(said.find(c.named), std::string::npos) << said;
    EXPECT_TRUE(Same(ResultsOf(w, display, c.spectra), before));
    grid.Table().SetCell(c.column, ni, kept);
  }
}

// The wave functions refuse a model that "Calculate Reflectivity" refuses,
// with its message, although their own angle gives finite noise: the nickel
// film's roughness of 1e150 nm.
TEST_F(CalcWindowTest, TheWaveFunctionsRefuseWhatCalculateReflectivityRefusesWithItsMessage) {
  CellGridView& grid = *w->MultiLayerGrid;
  const int ni = NickelRow(grid);
  ASSERT_GT(ni, 0);
  w->TypePolarisation->setCurrentText("polarised");
  w->WFthetaMin->SetValue(0.3);
  w->WFthetaStep->SetValue(0.05);
  w->WFthetaMax->SetValue(0.5);
  grid.Table().SetCell(17, ni, "1e150");
  folder->messages->texts.clear();
  w->CalculateReflectivity1->trigger();
  ASSERT_EQ(folder->messages->texts.size(), 1u);
  const std::string refused = folder->messages->texts[0];
  EXPECT_NE(refused.find("Sigma 1E150 nm"), std::string::npos) << refused;
  for (int dimension : {0, 1}) {
    SCOPED_TRACE(dimension);
    folder->messages->texts.clear();
    w->WFdimension->SetItemIndex(dimension);
    w->CalculateWaveFunctionButton->click();
    ASSERT_EQ(folder->messages->texts.size(), 1u);
    EXPECT_EQ(folder->messages->texts[0], refused);
  }
  folder->messages->texts.clear();
  w->WaveFunction1->trigger();
  ASSERT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_EQ(folder->messages->texts[0], refused);
  for (const char* name : {"WFmoduleUP", "WFmoduleDO", "WFphaseUP"}) {
    EXPECT_EQ(GetSpectrum(Spectres1D, name), nullptr) << name;
    EXPECT_EQ(GetSpectrum(Spectres2D, name), nullptr) << name;
  }
}

// A layer table without layers: every command that needs layers says once
// "The layer model holds no layer." (naming the second table for the
// polydomains), and stores nothing.
TEST_F(CalcWindowTest, EveryCommandThatNeedsLayersNamesAnEmptyTable) {
  const fs::path data = folder->dir / "nickel.txt";
  std::vector<V> rows;
  for (int i = 1; i <= 30; ++i) {
    const double theta = 0.05 * i;
    const double r = theta < 0.3 ? 1.0 : std::pow(0.3 / theta, 4);
    rows.push_back({theta, r, 0.8 * r});
  }
  WriteDataFile(data, {"# Polarisation = polarised", "# Abscisses = deg"}, rows);
  OpenData(data);
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  w->TypePolarisation->setCurrentText("polarised");
  w->WFthetaMin->SetValue(0.1);
  w->WFthetaStep->SetValue(0.05);
  w->WFthetaMax->SetValue(0.3);
  w->Para1CheckBox->setChecked(true);
  const int stored = Spectres1D.Count() + Spectres2D.Count();
  struct Command {
    const char* name;
    std::function<void()> run;
    const char* said = "The layer model holds no layer.";
  };
  auto empty = [](CellGridView* grid) {
    for (int r = 1; r < grid->Table().RowCount(); ++r) grid->Table().SetCell(1, r, "");
    grid->Refresh();
  };
  const std::vector<Command> commands = {
      {"Calculate Reflectivity", [&] { w->CalculateReflectivity1->trigger(); }},
      {"Calculate Reflectivity + Phase", [&] { w->CalculateReflectivityPhase2->trigger(); }},
      {"Calculate Difference", [&] { w->CalculateDifference2->trigger(); }},
      {"Test", [&] { w->TestButton->click(); }},
      {"WaveFunction",
       [&] {
         w->WFdimension->SetItemIndex(0);
         w->WaveFunction1->trigger();
       }},
      {"Calculate WF maps",
       [&] {
         w->WFdimension->SetItemIndex(1);
         w->CalculateWaveFunctionButton->click();
       }},
      {"R and T vs depth", [&] { w->RTvsdepth1->trigger(); }},
      {"R and T amplitudes", [&] { w->CalculateIntermediateRT->click(); }},
      {"CalcGID", [&] { w->CalculTresselButton->click(); }},
      {"Calcul", [&] { w->CalculGID->click(); }},
      {"CalcGIDPol", [&] { w->CalcGIDPol->click(); }},
      {"StabilityPlot", [&] { w->StabilityPlotButton->click(); }},
      {"Fit Crawling", [&] { w->FitCrawlingMenu->trigger(); }},
      {"Differential evolution", [&] { w->Differentialevolution1->trigger(); }},
  };
  empty(w->MultiLayerGrid);
  for (const Command& c : commands) {
    SCOPED_TRACE(c.name);
    folder->messages->texts.clear();
    c.run();
    ASSERT_EQ(folder->messages->texts.size(), 1u);
    EXPECT_EQ(folder->messages->texts[0], c.said);
    EXPECT_EQ(Spectres1D.Count() + Spectres2D.Count(), stored);
  }
  // The first table holds its model again, the second none.
  for (int r = 1; r <= 3; ++r) w->MultiLayerGrid->Table().SetCell(1, r, "Y");
  empty(w->MultiLayerGrid2);
  // The polydomains fit in the mode it fits, on unpolarised data.
  const fs::path unpolarised = folder->dir / "unpolarised.txt";
  for (V& r : rows) r.pop_back();
  WriteDataFile(unpolarised, {"# Polarisation = non polarised", "# Abscisses = deg"}, rows);
  w->TypePolarisation->setCurrentText("non polarised");
  OpenData(unpolarised);
  w->PolydomainsMenu->setChecked(true);
  for (const Command& c :
       {Command{"Calculate Reflectivity, polydomains",
                [&] { w->CalculateReflectivity1->trigger(); },
                "The layer model holds no layer (MultiLayer 2)."},
        Command{"Fit Crawling Polydomaines", [&] { w->FitCrawlingPolydomaines1->trigger(); },
                "The layer model holds no layer (MultiLayer 2)."}}) {
    SCOPED_TRACE(c.name);
    folder->messages->texts.clear();
    c.run();
    ASSERT_EQ(folder->messages->texts.size(), 1u);
    EXPECT_EQ(folder->messages->texts[0], c.said);
  }
  w->PolydomainsMenu->setChecked(false);
}

// The values the analyses derive from finite kernel results keep their NaN
// without a message: the spin asymmetry of measured points where both
// channels are 0, the diffraction curves of a lattice parameter 0, and the
// wave function at the incidence angle 0, where the ambient's wave vector is
// exactly 0.
TEST_F(CalcWindowTest, DerivedNotANumbersAreKeptWithoutAMessage) {
  const fs::path data = folder->dir / "zeros.txt";
  std::vector<V> rows;
  for (int i = 1; i <= 10; ++i) {
    const double r = i <= 3 ? 0.0 : std::pow(0.3 / (0.1 * i), 4);
    rows.push_back({0.1 * i, r, r, 0.01 * r});
  }
  WriteDataFile(data, {"# Polarisation = with spin-flip", "# Abscisses = deg"}, rows);
  OpenData(data);
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  w->TypePolarisation->setCurrentText("with spin-flip");
  w->ExperientalSpinAsymmetry1->trigger();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  const V sa = SeriesY(display->xyGraphPhi->Series(3));
  ASSERT_EQ(sa.size(), 10u);
  EXPECT_TRUE(std::isnan(sa[0]));
  EXPECT_EQ(sa[5], 0.0);
  w->SpinAsymmDifferenceSA1->trigger();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];

  w->TypePolarisation->setCurrentText("polarised");
  w->LatticeParameterBox->SetValue(0);
  w->CalculGID->click();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  const V spq = StoredValues("SpQ");
  ASSERT_FALSE(spq.empty());
  EXPECT_FALSE(std::isfinite(spq[0]));

  w->WFthetaMin->SetValue(0);
  w->WFdimension->SetItemIndex(0);
  w->CalculateWaveFunctionButton->click();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  const V wave = StoredValues("WFmoduleUP");
  ASSERT_FALSE(wave.empty());
  EXPECT_TRUE(std::isnan(wave[wave.size() / 2 + 1]));
}

// The ambient's roughness, which no kernel reads, is never refused: the air
// row's Sigma 1e200 nm gives the curves of the default model.
TEST_F(CalcWindowTest, TheAmbientsRoughnessIsNeverRefused) {
  CellGridView& grid = *w->MultiLayerGrid;
  int air = -1;
  for (int r = 1; r < grid.Table().RowCount(); ++r)
    if (grid.Cell(2, r) == "air") air = r;
  ASSERT_GT(air, 0);
  for (const char* mode : {"polarised", "non polarised", "with spin-flip", "with SF high field"}) {
    SCOPED_TRACE(mode);
    w->TypePolarisation->setCurrentText(mode);
    const std::string kept = grid.Cell(17, air);
    folder->messages->texts.clear();
    w->CalculateReflectivity1->trigger();
    ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    const std::string defaults = CalculatedCurves->CopyCurvesToClipboard();
    grid.Table().SetCell(17, air, "1e200");
    w->CalculateReflectivity1->trigger();
    EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    EXPECT_EQ(CalculatedCurves->CopyCurvesToClipboard(), defaults);
    grid.Table().SetCell(17, air, kept);
  }
}

// The three difference commands look at the measured curves before the range
// cut pads their channels with zeros. After a ".00" file (one channel R) with
// the polarisation box turned to each mode, each says once why it compares
// nothing (a channel it compares holds no value, or the mode has no spin
// analysis) and leaves the cost box; spin-flip data give their cost.
TEST_F(CalcWindowTest, TheDifferenceCommandsRefuseChannelsTheDataDoNotHold) {
  const fs::path dot00 = folder->dir / "five.00";
  std::ofstream(dot00, std::ios::binary)
      << "HALDU five\r\n0.01 0.9 0.05\r\n0.02 0.5 0.03\r\n0.03 0.1 0.01\r\n0.04 0.05 0.005\r\n"
         "0.05 0.01 0.001\r\n";
  folder->dialogs->files = {dot00.string()};
  w->ZelmPage->Open00DataFileHALDU1->trigger();
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  ASSERT_EQ(MeasuredCurves->Abscissa.size(), 5u);

  const std::string needSpinFlip = "You need to use the options 'with spin-flip'";
  auto holds = [](const char* channel, const char* mode) {
    return std::string("Indx > Length-1: the measured channel ") + channel + " (mode \"" + mode +
           "\") holds 0 values for 5 abscissae";
  };
  struct Case {
    const char* mode;
    QAction* command;
    std::string said;
  };
  const Case cases[] = {
      {"non polarised", w->CosPHIdifference1, needSpinFlip},
      {"non polarised", w->SinPHIDifference1, needSpinFlip},
      {"non polarised", w->SpinAsymmDifferenceSA1, holds("Ruu", "non polarised")},
      {"polarised", w->CosPHIdifference1, needSpinFlip},
      {"polarised", w->SinPHIDifference1, needSpinFlip},
      {"polarised", w->SpinAsymmDifferenceSA1, holds("Ruu", "polarised")},
      {"with spin-flip", w->CosPHIdifference1, holds("Ruu", "with spin-flip")},
      {"with spin-flip", w->SinPHIDifference1, holds("Rud", "with spin-flip")},
      {"with spin-flip", w->SpinAsymmDifferenceSA1, holds("Ruu", "with spin-flip")},
      {"with SF high field", w->CosPHIdifference1, holds("Ruu", "with SF high field")},
      {"with SF high field", w->SinPHIDifference1, holds("Rud", "with SF high field")},
      {"with SF high field", w->SpinAsymmDifferenceSA1, holds("Ruu", "with SF high field")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " / " + c.command->text().toStdString());
    w->TypePolarisation->setCurrentText(c.mode);
    w->EcartBox->SetValue(12.5);
    folder->messages->texts.clear();
    c.command->trigger();
    ASSERT_EQ(folder->messages->texts.size(), 1u);
    EXPECT_NE(folder->messages->texts[0].find(c.said), std::string::npos)
        << folder->messages->texts[0];
    EXPECT_EQ(w->EcartBox->Value(), 12.5);
  }

  // Data with the three channels give their cost.
  const fs::path data = folder->dir / "sf.txt";
  std::vector<V> rows;
  for (int i = 1; i <= 30; ++i) {
    const double theta = 0.05 * i;
    const double r = theta < 0.3 ? 1.0 : std::pow(0.3 / theta, 4);
    rows.push_back({theta, r, 0.7 * r, 0.01 * r});
  }
  WriteDataFile(data, {"# Polarisation = with spin-flip", "# Abscisses = deg"}, rows);
  folder->messages->texts.clear();
  OpenData(data);
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  for (QAction* command : {w->CosPHIdifference1, w->SinPHIDifference1, w->SpinAsymmDifferenceSA1}) {
    SCOPED_TRACE(command->text().toStdString());
    w->TypePolarisation->setCurrentText("with spin-flip");
    w->EcartBox->SetValue(12.5);
    command->trigger();
    EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    EXPECT_TRUE(std::isfinite(w->EcartBox->Value()));
    EXPECT_NE(w->EcartBox->Value(), 12.5);
  }
}

// Data of each polarisation mode, from a data file or a paste, with the box
// turned to each mode: the difference commands and the fits compare only the
// channels the data hold. The readers fill the other channels with zeros,
// which compared nothing and gave costs of 0 (or NaN); now a channel the data
// lack is refused once, naming the channel and the mode, and leaves the cost
// box, and the channels the data hold give their cost.
TEST_F(CalcWindowTest, TheDifferenceCommandsAndTheFitsCompareOnlyTheChannelsTheDataHold) {
  SetExperiment("non polarised");
  w->SpinEditNbrIter->setValue(1);
  const std::string modes[] = {"non polarised", "polarised", "with spin-flip",
                               "with SF high field"};
  // The channels a file of each mode holds (one spin-flip column serves Rud
  // and Rdu), and 19 points of each, on the fitting range 0.35 .. 1.25 deg.
  const std::map<std::string, std::vector<std::string>> held = {
      {"non polarised", {"R"}},
      {"polarised", {"Rup", "Rdo"}},
      {"with spin-flip", {"Ruu", "Rdd", "Rud", "Rdu"}},
      {"with SF high field", {"Ruu", "Rdd", "Rud", "Rdu"}}};
  auto rowsOf = [](const std::string& mode) {
    std::vector<V> rows;
    for (int i = 0; i < 19; ++i) {
      const double theta = 0.35 + 0.05 * i;
      const double r = std::pow(0.3 / theta, 4);
      if (mode == "non polarised") rows.push_back({theta, r, 0.05 * r});
      if (mode == "polarised") rows.push_back({theta, 1.2 * r, 0.8 * r});
      if (mode == "with spin-flip") rows.push_back({theta, 1.2 * r, 0.8 * r, 0.05 * r});
      if (mode == "with SF high field")
        rows.push_back({theta, 1.2 * r, 0.8 * r, 0.05 * r, 0.04 * r});
    }
    return rows;
  };
  const std::map<std::string, std::vector<std::string>> compared = {
      {"non polarised", {"R"}},
      {"polarised", {"Rup", "Rdo"}},
      {"with spin-flip", {"Ruu", "Rdd", "Rud"}},
      {"with SF high field", {"Ruu", "Rdd", "Rud", "Rdu"}}};
  const std::string needSpinFlip = "You need to use the options 'with spin-flip'";
  auto holds = [](const std::string& whose, const std::string& channel, const std::string& mode) {
    return "Indx > Length-1: the " + whose + " channel " + channel + " (mode \"" + mode +
           "\") holds 0 values";
  };

  struct Source {
    std::string mode;
    bool paste;
  };
  std::vector<Source> sources;
  for (const std::string& m : modes) sources.push_back({m, false});
  sources.push_back({"polarised", true});
  for (const Source& source : sources) {
    const std::vector<V> rows = rowsOf(source.mode);
    folder->messages->texts.clear();
    if (source.paste) {
      std::string text;
      for (const V& row : rows) {
        for (std::size_t k = 0; k < row.size(); ++k)
          text += (k ? "\t" : "") + numtext::FloatToStr(row[k]);
        text += "\r\n";
      }
      w->TypePolarisation->setCurrentText(QString::fromStdString(source.mode));
      QGuiApplication::clipboard()->setText(QString::fromStdString(text));
      w->PasteDatafromClipboard1->trigger();
    } else {
      const fs::path file = folder->dir / "data.txt";
      WriteDataFile(file, {"# Polarisation = " + source.mode, "# Abscisses = deg"}, rows);
      OpenData(file);
    }
    ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    ASSERT_EQ(MeasuredCurves->Abscissa.size(), 19u);
    const std::vector<std::string>& has = held.at(source.mode);
    // The first of `needed` the data lack, or "".
    auto lacking = [&](const std::vector<std::string>& needed) {
      for (const std::string& c : needed)
        if (std::find(has.begin(), has.end(), c) == has.end()) return c;
      return std::string();
    };

    for (const std::string& mode : modes) {
      const bool spinFlip = mode == "with spin-flip" || mode == "with SF high field";
      struct Case {
        QAction* command;
        std::string said;  // "" where the command gives its cost
      };
      std::vector<Case> cases;
      const std::string missing = lacking(compared.at(mode));
      cases.push_back(
          {w->CalculateDifference2, missing.empty() ? "" : holds("measured", missing, mode)});
      for (QAction* fit : {w->FitCrawlingMenu, w->Differentialevolution1}) {
        cases.push_back({fit, missing.empty() ? ""
                                              : "\"" + mode + "\" data (" + missing +
                                                    " holds 0 values for 19 abscissae)"});
      }
      for (const auto& [command, needed] :
           {std::pair<QAction*, std::vector<std::string>>{w->CosPHIdifference1, {"Ruu", "Rdd"}},
            {w->SinPHIDifference1, {"Rud"}}}) {
        const std::string lack = lacking(needed);
        cases.push_back({command, !spinFlip      ? needSpinFlip
                                  : lack.empty() ? ""
                                                 : holds("measured", lack, mode)});
      }
      const std::string lackSA = lacking({"Ruu", "Rdd"});
      cases.push_back({w->SpinAsymmDifferenceSA1, !lackSA.empty() ? holds("measured", lackSA, mode)
                                                  : !spinFlip     ? holds("calculated", "Ruu", mode)
                                                                  : ""});
      for (const Case& c : cases) {
        SCOPED_TRACE((source.paste ? "pasted " : "file ") + source.mode + " / box " + mode + " / " +
                     c.command->text().toStdString());
        w->TypePolarisation->setCurrentText(QString::fromStdString(mode));
        w->EcartBox->SetValue(12.5);
        folder->messages->texts.clear();
        c.command->trigger();
        if (c.said.empty()) {
          EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
          const double cost = w->EcartBox->Value();
          EXPECT_TRUE(std::isfinite(cost)) << cost;
          EXPECT_GT(cost, 0.0);
          EXPECT_NE(cost, 12.5);
        } else {
          ASSERT_EQ(folder->messages->texts.size(), 1u);
          EXPECT_NE(folder->messages->texts[0].find(c.said), std::string::npos)
              << folder->messages->texts[0] << "\nexpected: " << c.said;
          EXPECT_EQ(w->EcartBox->Value(), 12.5);
        }
      }
    }
  }
}

// "Spin Asymm. Difference" compares Ruu and Rdd whatever the mode; a mode
// without spin analysis calculates neither. After the command in "with
// spin-flip", or after "Calculate Reflectivity" there, it never reads what
// that calculation left: in "non polarised" and "polarised" it is refused,
// naming the channel and the mode, and changes nothing.
TEST_F(CalcWindowTest, SpinAsymmetryDifferenceNeverReadsChannelsAnEarlierModeCalculated) {
  SetExperiment("with spin-flip");
  std::vector<V> rows;
  for (int i = 0; i < 19; ++i) {
    const double theta = 0.35 + 0.05 * i;
    const double r = std::pow(0.3 / theta, 4);
    rows.push_back({theta, 1.2 * r, 0.8 * r, 0.05 * r});
  }
  const fs::path data = folder->dir / "sf.txt";
  WriteDataFile(data, {"# Polarisation = with spin-flip", "# Abscisses = deg"}, rows);
  OpenData(data);
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  FillLayers(w->MultiLayerGrid, Film("20"));
  w->TypePolarisation->setCurrentText("with spin-flip");
  w->SpinAsymmDifferenceSA1->trigger();
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  const double at20 = w->EcartBox->Value();
  FillLayers(w->MultiLayerGrid, Film("35"));
  w->SpinAsymmDifferenceSA1->trigger();
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  const double at35 = w->EcartBox->Value();
  EXPECT_NE(at35, at20);
  {
    // The 35 nm model's asymmetry against the data's (about 0.2 at every
    // point), calculated directly; the cost box shows 10 digits.
    TMultiLayer m;
    m.ReadFromGrid(w->MultiLayerGrid->Table(), *CurrentParameters);
    TDataReflectivity c;
    c.Abscissa = FitRangeCurves->Abscissa;
    ASSERT_EQ(c.Abscissa.size(), 19u);
    c.PrepareOnDataAbscissae(*CurrentParameters);
    CalculateReflectivity(*CurrentParameters, m, c);
    double cost = 0;
    for (std::size_t i = 0; i < 19; ++i) {
      const double sa = (c.Ruu[i] - c.Rdd[i]) / (c.Ruu[i] + c.Rdd[i]);
      const double u = MeasuredCurves->Ruu[i], d = MeasuredCurves->Rdd[i];
      const double measured = (u - d) / (u + d);
      cost += (measured - sa) * (measured - sa);
    }
    EXPECT_NEAR(at35, cost, 1e-9 * cost);
  }

  for (bool calculatedFirst : {false, true}) {
    for (const char* mode : {"non polarised", "polarised"}) {
      SCOPED_TRACE(std::string(mode) + (calculatedFirst ? " after Calculate Reflectivity" : ""));
      if (calculatedFirst) {
        w->TypePolarisation->setCurrentText("with spin-flip");
        w->CalculateReflectivity1->trigger();
        ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
      }
      const std::string clipboard = ClipboardText();
      const V calculatedR = CalculatedCurves->R;
      w->TypePolarisation->setCurrentText(mode);
      w->EcartBox->SetValue(12.5);
      w->SpinAsymmDifferenceSA1->trigger();
      ASSERT_EQ(folder->messages->texts.size(), 1u);
      EXPECT_NE(folder->messages->texts[0].find(std::string("the calculated channel Ruu (mode \"") +
                                                mode + "\") holds 0 values"),
                std::string::npos)
          << folder->messages->texts[0];
      folder->messages->texts.clear();
      EXPECT_EQ(w->EcartBox->Value(), 12.5);
      EXPECT_EQ(ClipboardText(), clipboard);
      EXPECT_EQ(CalculatedCurves->R, calculatedR);
    }
  }
  // Back in "with spin-flip", the 35 nm model's own value.
  w->TypePolarisation->setCurrentText("with spin-flip");
  w->SpinAsymmDifferenceSA1->trigger();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_EQ(w->EcartBox->Value(), at35);
}

// --- Data files ---

TEST_F(CalcWindowTest, OpenDataFileFromTheWindowAndFromTheDisplay) {
  const std::string nameBefore = w->DataFileName->text().toStdString();
  w->OpenDataFile1->trigger();  // cancelled
  EXPECT_EQ(w->DataFileName->text().toStdString(), nameBefore);
  EXPECT_EQ(folder->dialogs->captions, std::vector<std::string>{"Open Data File"});

  // A file that cannot be read: the error once, nothing remembered.
  const fs::path sub = folder->dir / "data";
  fs::create_directories(sub);
  const TSimDialogStates before = w->Dialogs;
  OpenData(sub / "missing.txt");
  ASSERT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_EQ(w->Dialogs.DataFileOpen.FileName, before.DataFileOpen.FileName);
  EXPECT_EQ(w->Dialogs.CurveSave.InitialDir, before.CurveSave.InitialDir);
  EXPECT_TRUE(MeasuredCurves->Abscissa.empty());

  // The display's File > "Open data file" runs the window's command.
  const fs::path data = sub / "x.txt";
  WriteDataFile(data, {"# Polarisation = polarised", "# Abscisses = deg"},
                {{0.4, 0.1, 0.05}, {0.6, 0.01, 0.004}});
  folder->dialogs->files = {data.string()};
  display->OpenDataFileClick();
  EXPECT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_EQ(w->DataFileName->text().toStdString(), data.string());
  EXPECT_EQ(w->TypePolarisation->currentText(), "polarised");
  EXPECT_EQ(display->xyGraph->Series(2).Count(), 2);
  EXPECT_EQ(w->Dialogs.DataFileOpen.FileName, data.string());
  EXPECT_EQ(w->Dialogs.CurveSave.InitialDir, sub.string());
  EXPECT_EQ(fs::path(QDir::currentPath().toStdString()), sub);
}

// "Open Data File" drops no point without a word: a byte-order mark before
// the first line is skipped, a control byte inside the file refuses it (the
// data as they were), and a 0x1A as the last byte ends the file.
TEST_F(CalcWindowTest, OpenDataFileDropsNoPointWithoutAWord) {
  const auto write = [&](const char* name, const std::string& bytes) {
    const fs::path file = folder->dir / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  };
  SetExperiment("non polarised");
  const fs::path bom = write("bom.txt",
                             "\xEF\xBB\xBF"
                             "0.1\t0.9\r\n0.2\t0.5\r\n0.3\t0.2\r\n");
  OpenData(bom);
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_EQ(MeasuredCurves->Abscissa, (std::vector<double>{0.1, 0.2, 0.3}));
  EXPECT_EQ(w->DataFileName->text().toStdString(), bom.string());

  const fs::path inner = write("inner.txt",
                               "0.1\t0.9\r\n\x1A"
                               "0.2\t0.5\r\n0.3\t0.2\r\n");
  OpenData(inner);
  ASSERT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_EQ(folder->messages->texts[0],
            "\"" + inner.string() +
                "\", line 2: this is not a text file (it holds the control byte 0x1A)");
  EXPECT_EQ(MeasuredCurves->Abscissa, (std::vector<double>{0.1, 0.2, 0.3}));
  EXPECT_EQ(w->DataFileName->text().toStdString(), bom.string());
  EXPECT_EQ(w->Dialogs.DataFileOpen.FileName, bom.string());

  OpenData(write("dos.txt", "0.1\t0.9\r\n0.2\t0.5\r\n\x1A"));
  EXPECT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_EQ(MeasuredCurves->Abscissa, (std::vector<double>{0.1, 0.2}));
}

// File > "Open .00 Data File (HALDU)": a file the reader refuses leaves the
// data file read before it as the remembered one (the next start reloads
// that one); the first line is a title never read, so a control byte there
// refuses nothing, while one in a data line refuses the file.
TEST_F(CalcWindowTest, ARefusedDot00FileLeavesTheRememberedDataFile) {
  const auto write = [&](const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  };
  SetExperiment("non polarised");
  const fs::path good = write(folder->dir / "good.txt", "0.1\t0.9\r\n0.2\t0.5\r\n");
  OpenData(good);
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  const TSimDialogStates before = w->Dialogs;
  const QString folderBefore = QDir::currentPath();

  const fs::path haldu = folder->dir / "haldu";
  fs::create_directories(haldu);
  const fs::path bad = write(haldu / "bad.00", "HALDU\r\n0.01 0.9 0.01\r\n0.02\x1B 0.5 0.02\r\n");
  folder->dialogs->files = {bad.string()};
  w->ZelmPage->Open00DataFileHALDU1->trigger();
  ASSERT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_NE(folder->messages->texts[0].find("line 3: this is not a text file (it holds the "
                                            "control byte 0x1B)"),
            std::string::npos)
      << folder->messages->texts[0];
  EXPECT_EQ(w->Dialogs.DataFileOpen.FileName, good.string());
  EXPECT_EQ(w->Dialogs.DataFileOpen.InitialDir, before.DataFileOpen.InitialDir);
  EXPECT_EQ(w->Dialogs.CurveSave.InitialDir, before.CurveSave.InitialDir);
  EXPECT_EQ(QDir::currentPath(), folderBefore);
  EXPECT_EQ(w->DataFileName->text().toStdString(), good.string());
  EXPECT_EQ(MeasuredCurves->R, (std::vector<double>{0.9, 0.5}));
  w->FormClose();
  std::vector<std::string> settings;
  ASSERT_TRUE(textlines::ReadTextFile(w->SettingsFile(), settings));
  ASSERT_GE(settings.size(), 2u);
  EXPECT_EQ(settings[1], good.string());

  const fs::path titled =
      write(haldu / "titled.00", "\x1B[1mHALDU\x07 run 3\r\n0.01 0.9 0.01\r\n0.02 0.5 0.02\r\n");
  folder->dialogs->files = {titled.string()};
  w->ZelmPage->Open00DataFileHALDU1->trigger();
  EXPECT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_EQ(MeasuredCurves->R, (std::vector<double>{0.5, 0.9}));
  EXPECT_EQ(w->DataFileName->text().toStdString(), titled.string());
  EXPECT_EQ(w->Dialogs.DataFileOpen.FileName, titled.string());
  EXPECT_EQ(w->Dialogs.CurveSave.InitialDir, haldu.string());
}

// A ".00" file with a line that does not begin with three numbers x, R, dR
// (a line of words, a header) is refused by its menu entry with a message
// naming the file and the line; the curves, the mode and the remembered file
// stay as they were. A remembered ".00" file that has since become a data
// file with a header is not reloaded at the next start, which says so on the
// status line, and stays the remembered file.
TEST_F(CalcWindowTest, ADot00FileWithALineOfWordsIsRefusedByTheMenuAndAtStartUp) {
  SetExperiment("polarised");
  const fs::path good = folder->dir / "good.txt";
  WriteDataFile(good, {"# Polarisation = polarised"}, {{0.1, 0.9, 0.8}, {0.2, 0.5, 0.4}});
  OpenData(good);
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  const struct {
    const char* name;
    const char* bytes;
    const char* line;
  } cases[] = {
      {"words.00", "HALDU\r\n0.01 0.9 0.05\r\nend of data\r\n0.02 0.5 0.03\r\n", "line 3"},
      {"header.00", "HALDU\r\nx\tR\tdR\r\n0.01 0.9 0.05\r\n", "line 2"},
      {"comma.00", "HALDU\r\n0.01 0.9 0.05\r\n0,02\t0,5\t0,03\r\n", "line 3"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    folder->messages->texts.clear();
    const fs::path file = folder->dir / k.name;
    std::ofstream(file, std::ios::binary) << k.bytes;
    folder->dialogs->files = {file.string()};
    w->ZelmPage->Open00DataFileHALDU1->trigger();
    ASSERT_EQ(folder->messages->texts.size(), 1u);
    EXPECT_NE(folder->messages->texts[0].find("\"" + file.string() + "\", " + k.line + ":"),
              std::string::npos)
        << folder->messages->texts[0];
    EXPECT_EQ(MeasuredCurves->Rup, (V{0.9, 0.5}));
    EXPECT_EQ(MeasuredCurves->Polarisation, "polarised");
    EXPECT_EQ(w->TypePolarisation->currentText().toStdString(), "polarised");
    EXPECT_EQ(w->DataFileName->text().toStdString(), good.string());
    EXPECT_EQ(w->Dialogs.DataFileOpen.FileName, good.string());
    EXPECT_EQ(w->DataFileReader, TDataFileReader::DataFile);
  }

  // A ".00" file read and remembered, then overwritten by a data file with
  // its five header lines.
  folder->messages->texts.clear();
  const fs::path run = folder->dir / "run.00";
  std::ofstream(run, std::ios::binary) << "HALDU\r\n0.01 0.9 0.05\r\n0.02 0.5 0.03\r\n";
  folder->dialogs->files = {run.string()};
  w->ZelmPage->Open00DataFileHALDU1->trigger();
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  ASSERT_EQ(w->Dialogs.DataFileOpen.FileName, run.string());
  WriteDataFile(run,
                {"# Comment = film", "# Particles = neutrons", "# Polarisation = non polarised",
                 "# Abscisses = nm-1", "# TimeOfFlight = false"},
                {{0.2, 0.9}, {0.4, 0.5}});
  Restart();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  const std::string status = frame->statusBar()->currentMessage().toStdString();
  EXPECT_EQ(status.rfind("The last data file was not reloaded. ", 0), 0u) << status;
  EXPECT_NE(status.find("\"" + run.string() + "\", line 2:"), std::string::npos) << status;
  EXPECT_TRUE(MeasuredCurves->Abscissa.empty());
  EXPECT_EQ(display->xyGraph->Series(1).Count(), 0);
  EXPECT_EQ(w->Dialogs.DataFileOpen.FileName, run.string());
  EXPECT_EQ(w->DataFileReader, TDataFileReader::Haldu);
  w->FormClose();
  std::vector<std::string> settings;
  ASSERT_TRUE(textlines::ReadTextFile(w->SettingsFile(), settings));
  ASSERT_GE(settings.size(), 2u);
  EXPECT_EQ(settings[1], run.string());
}

// Every line of a ".00" file carries its dR: they are drawn as error bars
// (Edit > "Display error bars" ticked), whether the data file read before it
// had error columns or not.
TEST_F(CalcWindowTest, ADot00FileHasErrorBarsWhateverTheDataReadBeforeIt) {
  SetExperiment("non polarised");
  const fs::path dot00 = folder->dir / "five.00";
  std::ofstream(dot00, std::ios::binary)
      << "HALDU five\r\n0.01 0.9 0.05\r\n0.02 0.5 0.03\r\n0.03 0.1 0.01\r\n0.04 0.05 0.005\r\n"
         "0.05 0.01 0.001\r\n";
  const fs::path withErrors = folder->dir / "errors.txt";
  WriteDataFile(withErrors, {}, {{0.1, 0.9, 0.02}, {0.2, 0.5, 0.01}});
  const fs::path withoutErrors = folder->dir / "plain.txt";
  WriteDataFile(withoutErrors, {}, {{0.1, 0.9}, {0.2, 0.5}});
  display->DisplayErrorBars->trigger();
  ASSERT_TRUE(display->DisplayErrorBars->isChecked());

  for (const auto& [data, bars] : {std::pair{withErrors, true}, {withoutErrors, false}}) {
    SCOPED_TRACE(data.filename().string());
    OpenData(data);
    ASSERT_EQ(MeasuredCurves->HasErrorBars, bars);
    folder->dialogs->files = {dot00.string()};
    w->ZelmPage->Open00DataFileHALDU1->trigger();
    ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    EXPECT_TRUE(MeasuredCurves->HasErrorBars);
    TDataSeries& measured = display->xyGraph->Series(1);
    ASSERT_EQ(measured.Count(), 5);
    EXPECT_TRUE(measured.ShowErrorBars());
    const V dR = {0.05, 0.03, 0.01, 0.005, 0.001};  // by ascending x
    for (int i = 0; i < 5; ++i) {
      EXPECT_NEAR(measured.Point(i).x, 0.2 * (i + 1), 1e-12) << i;
      EXPECT_EQ(measured.Point(i).yError, dR[i]) << i;
    }
  }
}

// File > "Open .00 Data File (HALDU)" of a file without a data point (a
// title line with or without its line end, no byte at all) is refused as
// "Open Data File" refuses one: a message naming the file, and the curves,
// the remembered file and its reader as they were.
TEST_F(CalcWindowTest, ADot00FileWithoutADataPointIsRefused) {
  SetExperiment("non polarised");
  const fs::path good = folder->dir / "good.txt";
  std::ofstream(good, std::ios::binary) << "0.1\t0.9\r\n0.2\t0.5\r\n";
  OpenData(good);
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  for (const std::string bytes : {"HALDU run 3\r\n", "HALDU run 3", ""}) {
    SCOPED_TRACE(bytes);
    folder->messages->texts.clear();
    const fs::path empty = folder->dir / "empty.00";
    std::ofstream(empty, std::ios::binary) << bytes;
    folder->dialogs->files = {empty.string()};
    w->ZelmPage->Open00DataFileHALDU1->trigger();
    ASSERT_EQ(folder->messages->texts.size(), 1u);
    EXPECT_NE(folder->messages->texts[0].find("\"" + empty.string() + "\""), std::string::npos)
        << folder->messages->texts[0];
    EXPECT_NE(folder->messages->texts[0].find("no data point"), std::string::npos)
        << folder->messages->texts[0];
    EXPECT_EQ(MeasuredCurves->R, (std::vector<double>{0.9, 0.5}));
    EXPECT_EQ(display->xyGraph->Series(1).Count(), 2);
    EXPECT_EQ(w->DataFileName->text().toStdString(), good.string());
    EXPECT_EQ(w->Dialogs.DataFileOpen.FileName, good.string());
    EXPECT_EQ(w->DataFileReader, TDataFileReader::DataFile);
  }
}

// The data file remembered at closing is reloaded at the next start by the
// reader that opened it: a ".00" file by the ".00" reader (its five points,
// abscissae 20 x, last line first), also under a name that does not end in
// ".00"; a data file by the data-file reader; a file "Get Data Set" read by
// the reader it chose. The settings file keeps its nine lines.
TEST_F(CalcWindowTest, TheNextStartReloadsTheLastDataFileWithTheReaderThatOpenedIt) {
  const std::string halduBytes =
      "HALDU run 5\r\n0.01 0.9 0.01\r\n0.02 0.7 0.02\r\n0.03 0.5 0.03\r\n0.04 0.3 0.04\r\n"
      "0.05 0.1 0.05\r\n";
  const std::string dataBytes =
      "# Polarisation = non polarised\r\n# Abscisses = deg\r\n0.2\t0.9\r\n0.4\t0.7\r\n"
      "0.6\t0.5\r\n0.8\t0.3\r\n1\t0.1\r\n";
  const std::vector<double> halduX = {1.0, 0.8, 0.6, 0.4, 0.2}, halduR = {0.1, 0.3, 0.5, 0.7, 0.9};
  const std::vector<double> dataX = {0.2, 0.4, 0.6, 0.8, 1.0}, dataR = {0.9, 0.7, 0.5, 0.3, 0.1};
  enum class By { OpenDataFile, OpenHaldu, GetDataSet };
  const struct {
    const char* name;
    const std::string& bytes;
    By by;
    std::vector<double> abscissa, r;
  } cases[] = {
      {"run.00", halduBytes, By::OpenHaldu, halduX, halduR},
      {"run_00_copy.txt", halduBytes, By::OpenHaldu, halduX, halduR},
      {"set.txt", dataBytes, By::GetDataSet, dataX, dataR},
      {"film.txt", dataBytes, By::OpenDataFile, dataX, dataR},
      {"set.00", halduBytes, By::GetDataSet, halduX, halduR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = folder->dir / c.name;
    std::ofstream(file, std::ios::binary) << c.bytes;
    SetExperiment("non polarised");
    folder->dialogs->files = {file.string()};
    switch (c.by) {
      case By::OpenDataFile:
        w->OpenDataFile1->trigger();
        break;
      case By::OpenHaldu:
        w->ZelmPage->Open00DataFileHALDU1->trigger();
        break;
      case By::GetDataSet:
        w->GetDataButton->click();
        // The set is read; the model has no free parameter for it, which is
        // said in a box of its own.
        ASSERT_EQ(folder->messages->texts.size(), 1u);
        EXPECT_NE(folder->messages->texts[0].find("free parameter"), std::string::npos);
        folder->messages->texts.clear();
        break;
    }
    ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    ASSERT_EQ(w->Dialogs.DataFileOpen.FileName, file.string());

    Restart();
    EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    EXPECT_FALSE(frame->statusBar()->currentMessage().contains("not reloaded"))
        << frame->statusBar()->currentMessage().toStdString();
    std::vector<std::string> settings;
    ASSERT_TRUE(textlines::ReadTextFile(w->SettingsFile(), settings));
    EXPECT_EQ(settings.size(), 9u);
    EXPECT_EQ(w->DataFileName->text().toStdString(), file.string());
    EXPECT_EQ(MeasuredCurves->Polarisation, "non polarised");
    EXPECT_EQ(MeasuredCurves->R, c.r);
    ASSERT_EQ(MeasuredCurves->Abscissa.size(), c.abscissa.size());
    for (std::size_t i = 0; i < c.abscissa.size(); ++i)
      EXPECT_NEAR(MeasuredCurves->Abscissa[i], c.abscissa[i], 1e-12) << i;
    EXPECT_EQ(display->xyGraph->Series(1).Count(), 5);
  }
}

TEST_F(CalcWindowTest, SaveReflectivityCurveWritesTheLastCalculation) {
  SetExperiment("non polarised");
  FillLayers(w->MultiLayerGrid, Film("30"));
  w->CalculateReflectivity1->trigger();
  const fs::path sub = folder->dir / "curves";
  fs::create_directories(sub);
  folder->dialogs->files = {(sub / "calc.txt").string()};
  w->SaveReflectivityCurve1->trigger();
  EXPECT_EQ(folder->dialogs->captions.back(), "Save Reflectivity Curve");
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  CalculatedCurves->SaveDataFile(folder->dir / "expected.txt");
  std::ifstream a(sub / "calc.txt", std::ios::binary),
      b(folder->dir / "expected.txt", std::ios::binary);
  std::stringstream sa, sb;
  sa << a.rdbuf();
  sb << b.rdbuf();
  EXPECT_FALSE(sa.str().empty());
  EXPECT_EQ(sa.str(), sb.str());
  EXPECT_EQ(w->Dialogs.CurveSave.InitialDir, sub.string());
}

// --- The fits' host ---

// A three-layer model whose film has every parameter free; thickness and
// roughness of the film carry the letter L.
std::vector<Layer> FreeFilm() { return Film("30"); }

void MarkFree(CellGridView* grid, int row, const std::vector<std::pair<int, std::string>>& marks) {
  for (const auto& [col, mark] : marks) grid->Table().SetCell(col, row, mark);
}

TEST_F(CalcWindowTest, FitResultsGoIntoTheColumnsOfTheParticlesAndTheMode) {
  struct Row {
    const char* particles;  // the particle choice item
    const char* mode;
    std::vector<int> written;  // value columns of the free film
  };
  const Row rows[] = {
      {"neutrons", "non polarised", {3, 5, 7, 9, 17}},
      {"neutrons", "polarised", {3, 5, 7, 9, 11, 17}},
      {"neutrons", "with spin-flip", {3, 5, 7, 9, 11, 13, 15, 17}},
      {"neutrons", "with SF high field", {3, 5, 7, 9, 11, 13, 15, 17}},
      {"xrays", "non polarised", {3, 5, 7, 9, 17}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.particles) + " " + r.mode);
    w->particlesChoice->SetItemIndex(std::string(r.particles) == "neutrons" ? 0 : 1);
    SetExperiment(r.mode);
    w->UpdateVarExperimentalParameters(*CurrentParameters);
    const TExperimentalParameters& p = *CurrentParameters;
    FillLayers(w->MultiLayerGrid, FreeFilm());
    MarkFree(w->MultiLayerGrid, 2,
             {{4, "0.1"},
              {6, "0.1"},
              {8, "0.1"},
              {10, "0.1"},
              {12, "0.1"},
              {14, "0.1"},
              {16, "0.1"},
              {18, "0.1"}});
    TMultiLayer model;
    model.ReadFromGrid(w->MultiLayerGrid->Table(), p);
    model.Thickness[1] = 31.25e-9;
    model.Sigma[1] = 0.123456789e-9;
    for (int col = 3; col <= 17; col += 2)
      for (int row = 1; row <= 3; ++row) w->MultiLayerGrid->Table().SetCell(col, row, "x");

    w->WriteFitResultsToGrid(TLayerTable::First, model, p, 0.125);

    std::vector<int> written;
    for (int col = 3; col <= 17; col += 2) {
      EXPECT_EQ(w->MultiLayerGrid->Cell(col, 1), "x") << "fixed substrate, column " << col;
      if (w->MultiLayerGrid->Cell(col, 2) != "x") written.push_back(col);
    }
    EXPECT_EQ(written, r.written);
    EXPECT_EQ(w->MultiLayerGrid->Cell(3, 2), "31.25");
    // A value "%.2f" would change keeps its digits: the cell reads back the
    // fitted value.
    EXPECT_NE(w->MultiLayerGrid->Cell(17, 2), "0.12");
    EXPECT_EQ(w->MultiLayerGrid->Table().Float(17, 2), model.Sigma[1] * 1e9);
    EXPECT_EQ(w->EcartBox->text(), "0.125");
    EXPECT_EQ(w->NormBox->text(), w->NormBox->FormatValue(0.9));
    EXPECT_EQ(w->MultiLayerGrid2->Cell(3, 2), "");  // the other table stays
  }
  // The second table. The first still holds the "x" markers, which are no
  // numbers: reading it stops with an error.
  TMultiLayer model;
  EXPECT_THROW(model.ReadFromGrid(w->MultiLayerGrid->Table(), *CurrentParameters), ECellConversion);
  FillLayers(w->MultiLayerGrid2, Film("12"));
  MarkFree(w->MultiLayerGrid2, 2, {{4, "L"}});
  TMultiLayer second;
  second.ReadFromGrid(w->MultiLayerGrid2->Table(), *CurrentParameters);
  second.Thickness[1] = 14e-9;
  w->WriteFitResultsToGrid(TLayerTable::Second, second, *CurrentParameters, 2.0);
  EXPECT_EQ(w->MultiLayerGrid2->Cell(3, 2), "14.00");
}

TEST_F(CalcWindowTest, FreeParameterTableOfTheDataSetsAndItsMessage) {
  SetExperiment("non polarised");
  w->UpdateVarExperimentalParameters(*CurrentParameters);
  FillLayers(w->MultiLayerGrid, {{"0", "5", "4.15"}, {"20", "9", "10.3"}, {"5", "3", "6"}, {}});
  MarkFree(w->MultiLayerGrid, 2, {{4, "L"}});
  MarkFree(w->MultiLayerGrid, 3, {{18, "L"}});
  w->MultiLayerGrid->Table().SetCell(17, 3, "0.8");
  std::vector<TMultiLayer> models(2);
  models[0].ReadFromGrid(w->MultiLayerGrid->Table(), *CurrentParameters);
  models[1].CopyFrom(models[0]);
  models[1].Thickness[1] = 21.5e-9;

  w->FillMultiFitGrid(models, 1, *CurrentParameters);
  const CellGridView& t = *w->MDSParamsGrid;
  EXPECT_EQ(t.Cell(1, 0), "z2");
  EXPECT_EQ(t.Cell(2, 0), "sig3");
  EXPECT_EQ(t.Cell(0, 1), "1");
  EXPECT_EQ(t.Cell(0, 2), "2");
  EXPECT_EQ(t.Cell(1, 1), "20.00");
  EXPECT_EQ(t.Cell(1, 2), "21.50");
  EXPECT_EQ(t.Cell(2, 2), "0.80");
  EXPECT_TRUE(folder->messages->texts.empty());

  // A data set without any local parameter.
  FillLayers(w->MultiLayerGrid, Film("30"));
  std::vector<TMultiLayer> plain(1);
  plain[0].ReadFromGrid(w->MultiLayerGrid->Table(), *CurrentParameters);
  w->FillMultiFitGrid(plain, 0, *CurrentParameters);
  EXPECT_EQ(folder->messages->texts,
            std::vector<std::string>{"You have not set any free parameter ('L' index)"});
  EXPECT_EQ(folder->messages->kinds[0], MsgKind::Information);
}

TEST_F(CalcWindowTest, HostFlagsEventsLabelsAndReplot) {
  w->FitStopRequested = false;
  w->StopFittingButton->click();
  EXPECT_TRUE(w->FitStopRequested);

  bool ran = false;
  QTimer::singleShot(0, w, [&ran] { ran = true; });
  TFitHost& host = *w;
  host.ProcessPendingEvents();
  EXPECT_TRUE(ran);
  host.ShowFittingStatus("Fitting...");
  host.ShowIteration("17");
  EXPECT_EQ(w->FittingStatus->text(), "Fitting...");
  EXPECT_EQ(w->IterCrt->text(), "17");

  // Replot with polydomains: the sum with the second domain's curves.
  SetExperiment("non polarised");
  w->PolydomainsMenu->setChecked(true);
  TExperimentalParameters p;
  p.Polarisation = "non polarised";
  TDataReflectivity curves;
  curves.Abscissa = {0.5, 1.0};
  curves.R = {0.1, 0.2};
  curves.T = {0.9, 0.8};
  CalculatedCurves2->R = {0.01, 0.02};
  CalculatedCurves2->T = {0.0, 0.1};
  host.ShowCalculatedCurves(p, curves);
  ExpectNear(StoredValues("R"), {0.11, 0.22}, 1e-15, "R");
  ExpectNear(SeriesY(display->xyGraph->Series(5)), {0.11, 0.22}, 1e-15, "series 5");

  // An error goes to the fit that asked, not into a box: calculated curves
  // lacking a value of a channel they show.
  w->PolydomainsMenu->setChecked(false);
  p.Polarisation = "polarised";
  curves.Rup = curves.Tup = curves.Tdo = {0.1, 0.2};
  curves.Rdo = {0.1};
  EXPECT_THROW(host.ShowCalculatedCurves(p, curves), ERangeError);
  EXPECT_TRUE(folder->messages->texts.empty());
}

// --- The frame's keys ---

TEST_F(CalcWindowTest, CtrlRAndCtrlDActFromAnotherChildWindow) {
  SetExperiment("non polarised");
  FillLayers(w->MultiLayerGrid, Film("30"));
  // The window's entries show the keys; the frame defines them once.
  EXPECT_TRUE(w->CalculateReflectivity1->shortcut().isEmpty());
  EXPECT_TRUE(w->CalculateReflectivity1->text().endsWith("\tCtrl+R"));
  EXPECT_TRUE(w->CalculateDifference2->text().endsWith("\tCtrl+D"));
  int ctrlR = 0;
  for (QAction* a : frame->findChildren<QAction*>())
    if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_R)) ++ctrlR;
  EXPECT_EQ(ctrlR, 1);
  EXPECT_EQ(frame->CalculateReflectivityKey->shortcutContext(), Qt::ApplicationShortcut);
  // The fourth menu: no caption, not shown.
  QMenu* keys = frame->CommandKeysMenu();
  ASSERT_EQ(frame->menuBar()->actions().size(), 4);
  EXPECT_EQ(frame->menuBar()->actions()[3], keys->menuAction());
  EXPECT_TRUE(keys->title().isEmpty());
  EXPECT_FALSE(keys->menuAction()->isVisible());
  QStringList captions;
  for (QAction* a : keys->actions()) captions << a->text();
  EXPECT_EQ(captions,
            (QStringList{"Calculate reflectivity", "Calculate difference", "Fit crawling"}));

  ASSERT_NO_FATAL_FAILURE(ShowActive(frame.get()));
  QMdiSubWindow* other = Tprincipalform::ChildFrameOf(display);
  other->showNormal();
  frame->MdiArea()->setActiveSubWindow(other);
  display->XminBox->setFocus();
  ASSERT_EQ(frame->ActiveChildWindow(), display);

  QTest::keyClick(display->XminBox, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(StoredValues("R").size(), 11u);
  EXPECT_EQ(display->xyGraph->Series(5).Count(), 11);

  const fs::path data = folder->dir / "film.txt";
  WriteDataFile(data, {"# Polarisation = non polarised", "# Abscisses = deg"},
                {{0.4, 0.1}, {0.6, 0.01}, {0.8, 0.001}});
  OpenData(data);
  w->EcartBox->SetValue(-1);
  frame->MdiArea()->setActiveSubWindow(other);
  display->XminBox->setFocus();
  QTest::keyClick(display->XminBox, Qt::Key_D, Qt::ControlModifier);
  EXPECT_GT(w->EcartBox->Value(), 0.0);
  EXPECT_EQ(display->xyGraphPhi->Title(), "DIFFERENCE");
  EXPECT_TRUE(folder->messages->texts.empty());
}

// --- A cell editor left open ---

// A thickness typed into the nickel film's cell, its editor left open, counts
// for Ctrl+R and for Calculation > "Calculate Reflectivity" (clicked, or
// chosen with Enter) as if Enter had ended the edit: the curves are those of
// 35 nm, calculated the usual way, and the cell keeps the typed text.
TEST_F(CalcWindowTest, AThicknessLeftInAnOpenCellEditorCountsForTheCalculation) {
  CellGridView& grid = *w->MultiLayerGrid;
  const int ni = NickelRow(grid);
  ASSERT_GT(ni, 0) << "the default model holds a nickel film";
  const std::string thickness = grid.Cell(3, ni);
  ASSERT_EQ(thickness, "20.00");
  grid.Table().SetCell(3, ni, "35");
  w->CalculateReflectivity1->trigger();
  const TShownCurves curves35 = ShownCurves();
  grid.Table().SetCell(3, ni, thickness);
  w->CalculateReflectivity1->trigger();
  const TShownCurves curves20 = ShownCurves();
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  ASSERT_GT(curves35.up.size(), 100u);
  ASSERT_NE(curves35, curves20);

  QMenu* calculation = MenuOf(w->MainMenu, w->CalculateReflectivity1);
  ASSERT_NE(calculation, nullptr);
  const auto openMenu = [&] { ASSERT_TRUE(OpenFromMenuBar(w->MainMenu, calculation)); };
  const std::pair<const char*, std::function<void(QWidget*)>> ways[] = {
      {"Ctrl+R", [](QWidget* editor) { QTest::keyClick(editor, Qt::Key_R, Qt::ControlModifier); }},
      {"menu entry clicked",
       [&](QWidget*) {
         ASSERT_NO_FATAL_FAILURE(openMenu());
         QTest::mouseClick(calculation, Qt::LeftButton, {},
                           calculation->actionGeometry(w->CalculateReflectivity1).center());
       }},
      {"menu entry chosen with Enter",
       [&](QWidget*) {
         ASSERT_NO_FATAL_FAILURE(openMenu());
         calculation->setActiveAction(w->CalculateReflectivity1);
         QTest::keyClick(calculation, Qt::Key_Return);
       }},
  };
  ASSERT_NO_FATAL_FAILURE(ShowSimulationPageOf(&grid));
  for (const auto& [how, start] : ways) {
    SCOPED_TRACE(how);
    grid.Table().SetCell(3, ni, thickness);
    grid.Refresh();
    w->CalculateReflectivity1->trigger();
    ASSERT_EQ(ShownCurves(), curves20);
    QApplication::setActiveWindow(frame.get());
    QWidget* editor = TypeIntoCell(grid, 3, ni, "35");
    ASSERT_NE(editor, nullptr);
    start(editor);
    QCoreApplication::processEvents();
    EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    EXPECT_EQ(ShownCurves(), curves35);
    EXPECT_EQ(grid.Cell(3, ni), "35");
    EXPECT_EQ(grid.indexWidget(grid.Model()->IndexOf(3, ni)), nullptr);
  }
}

// A text the table's reader refuses, left in an open editor: Ctrl+R and the
// menu entry stop with the reader's message, nothing is calculated, and the
// cell shows what was typed.
TEST_F(CalcWindowTest, ARefusedTextLeftInAnOpenCellEditorStopsTheCalculation) {
  CellGridView& grid = *w->MultiLayerGrid;
  const int ni = NickelRow(grid);
  ASSERT_GT(ni, 0) << "the default model holds a nickel film";
  const std::string thickness = grid.Cell(3, ni);
  w->CalculateReflectivity1->trigger();
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  const TShownCurves before = ShownCurves();
  ASSERT_NO_FATAL_FAILURE(ShowSimulationPageOf(&grid));
  QMenu* calculation = MenuOf(w->MainMenu, w->CalculateReflectivity1);
  ASSERT_NE(calculation, nullptr);
  for (const char* typed : {"35,", "3e"}) {
    for (const bool byMenu : {false, true}) {
      SCOPED_TRACE(std::string(typed) + (byMenu ? " menu" : " Ctrl+R"));
      grid.Table().SetCell(3, ni, thickness);
      grid.Refresh();
      folder->messages->texts.clear();
      QApplication::setActiveWindow(frame.get());
      QWidget* editor = TypeIntoCell(grid, 3, ni, typed);
      ASSERT_NE(editor, nullptr);
      if (byMenu) {
        ASSERT_TRUE(OpenFromMenuBar(w->MainMenu, calculation));
        QTest::mouseClick(calculation, Qt::LeftButton, {},
                          calculation->actionGeometry(w->CalculateReflectivity1).center());
      } else {
        QTest::keyClick(editor, Qt::Key_R, Qt::ControlModifier);
      }
      QCoreApplication::processEvents();
      ASSERT_EQ(folder->messages->texts.size(), 1u);
      const std::string& said = folder->messages->texts[0];
      EXPECT_EQ(said.rfind("Cell does not contain a float value", 0), 0u) << said;
      EXPECT_NE(said.find("\"" + std::string(typed) + "\""), std::string::npos) << said;
      EXPECT_EQ(ShownCurves(), before);
      EXPECT_EQ(grid.Cell(3, ni), typed);
      EXPECT_EQ(grid.Model()->data(grid.Model()->IndexOf(3, ni), Qt::DisplayRole).toString(),
                QString(typed));
    }
  }
}

// Another table and the window's own key: a wavelength typed into the lambda
// spectrum, its editor left open, is saved by Ctrl+S.
TEST_F(CalcWindowTest, AWavelengthLeftInAnOpenSpectrumCellIsSavedByCtrlS) {
  CellGridView& grid = *w->LambdaSpectrumGrid;
  CellTable& t = grid.Table();
  t.SetCell(1, 1, "0.5");
  grid.Refresh();
  ASSERT_NO_FATAL_FAILURE(ShowActive(frame.get()));
  QMdiSubWindow* sim = Tprincipalform::ChildFrameOf(w);
  sim->showNormal();
  frame->MdiArea()->setActiveSubWindow(sim);
  w->PageControl1->setCurrentWidget(&grid);
  QCoreApplication::processEvents();
  ASSERT_TRUE(grid.isVisible() && grid.isEnabled());
  const fs::path saved = folder->dir / "saved.xls";
  folder->dialogs->files = {saved.string()};
  QWidget* editor = TypeIntoCell(grid, 1, 1, "0.6");
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  ASSERT_TRUE(fs::exists(saved));
  CellTable tables[7];
  ReadFitWorkbook(saved, TFitTables{&tables[0], &tables[1], &tables[2], &tables[3], &tables[4],
                                    &tables[5], &tables[6]});
  EXPECT_EQ(tables[2].Cell(1, 1), "0.6");
  EXPECT_EQ(t.Cell(1, 1), "0.6");
}

// --- The whole program ---

// Start-up with the default workbook, a polarised data file loaded through
// the menu, Ctrl+R: measured and calculated curves on the logarithmic axis.
// With CALC_SCREENSHOT naming a file, the frame is saved there as a picture.
TEST(CalcStartup, LoadDataAndPressCtrlR) {
  const fs::path workbook = fs::path(VELTRANE_BIN_DIR) / "DefaultFitFile.xls";
  if (!fs::exists(workbook)) GTEST_SKIP() << "the default fit file was not built";
  TestProgramFolder folder("calc_test");
  fs::copy_file(workbook, folder.dir / "DefaultFitFile.xls");
  const fs::path data = folder.dir / "nickel.txt";
  std::vector<V> rows;
  for (int i = 1; i <= 60; ++i) {
    const double theta = 0.04 * i;
    const double r = theta < 0.3 ? 1.0 : std::pow(0.3 / theta, 4) * (1 + 0.3 * std::cos(9 * theta));
    rows.push_back({theta, r, 0.6 * r});
  }
  WriteDataFile(
      data, {"# Comment = nickel film", "# Polarisation = polarised", "# Abscisses = deg"}, rows);
  CreateApplicationWindows();
  ASSERT_NE(principalform, nullptr);
  ASSERT_NE(VeltraneWindow, nullptr);
  ASSERT_NE(VTGraph1Dform, nullptr);
  principalform->resize(1280, 860);
  ASSERT_NO_FATAL_FAILURE(ShowActive(principalform));

  folder.dialogs->files = {data.string()};
  VeltraneWindow->OpenDataFile1->trigger();
  EXPECT_EQ(VeltraneWindow->DataFileName->text().toStdString(), data.string());
  Tprincipalform::SetFormState(VeltraneWindow, Qt::WindowNoState);
  Tprincipalform::SetFormState(VTGraph1Dform, Qt::WindowNoState);
  if (QMdiSubWindow* f = Tprincipalform::ChildFrameOf(VeltraneWindow))
    f->setGeometry(0, 440, 1000, 340);
  if (QMdiSubWindow* f = Tprincipalform::ChildFrameOf(VTGraph1Dform))
    f->setGeometry(0, 0, 800, 440);
  principalform->BringToFront(VTGraph1Dform);
  VTGraph1Dform->XminBox->setFocus();
  QTest::keyClick(VTGraph1Dform->XminBox, Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(folder.messages->texts.empty())
      << (folder.messages->texts.empty() ? "" : folder.messages->texts[0]);

  TxyGraph& upper = *VTGraph1Dform->xyGraph;
  EXPECT_TRUE(upper.YAxis().Log());
  EXPECT_EQ(upper.Series(1).Count(), 60);
  EXPECT_EQ(upper.Series(2).Count(), 60);
  EXPECT_GT(upper.Series(5).Count(), 10);
  EXPECT_GT(upper.Series(6).Count(), 10);
  EXPECT_EQ(VTGraph1Dform->xyGraphPhi->Series(3).Count(), 60);  // the measured asymmetry
  if (const char* shot = std::getenv("CALC_SCREENSHOT")) {
    QTest::qWait(300);
    EXPECT_TRUE(principalform->grab().save(QString::fromLocal8Bit(shot)));
  }
  ReleaseApplicationWindows();
}

}  // namespace
