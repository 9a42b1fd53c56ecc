// The fit commands, the analyses and the data sets through the simulation
// window: STOP before and during a fit, the commands held while a fit runs
// (also when it fails), "(up + do) only" on the clipboard, the multi-fit that
// is not initialised, "Get Data Set", "R x Q4" against Ctrl+R, the cos PHI
// commands outside the spin-flip modes, the second-domain switches, and a
// crawling fit that finds the thickness of a synthetic data file again.
//
// With FITWIRE_SCREENSHOT_DIR set, the convergence test saves pictures of
// the simulation window and the reflectivity display before and after the fit
// there (run it with QT_QPA_PLATFORM=xcb under a virtual display).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/ModelObjects.h"
#include "app/SimRadioGroup.h"
#include "app/SimZelmPage.h"
#include "app/TVTGraph1Dform.h"
#include "app/TVeltraneWindow.h"
#include "app/principalform.h"
#include "app_support.h"
#include "fitting/FitCosts.h"
#include "fitting/FitMultiDataSets.h"
#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/MultiLayer.h"
#include "parser/ui/TEditReal.h"
#include "platform/CellTable.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/qt/CellGridView.h"
#include "platform/qt/TxyGraph.h"
#include "reflectivity/CalculReflec.h"
#include "simulation/Analyses.h"
#include "simulation/DataSetCommands.h"
#include "spectra/Spectrum.h"

namespace fs = std::filesystem;

namespace {

using V = std::vector<double>;

// A magnetic film of `thickness` nm on a substrate under vacuum.
std::vector<Layer> Film(const std::string& thickness, const std::string& fit = "") {
  return {{"0", "5", "4.15", "0.001", "0", "90", "0", "0.4"},
          {thickness, "9.1", "10.3", "0", "1.5", "90", "0", "0.6", fit},
          {}};
}

struct SeriesPoints {
  V x, y;
  bool operator==(const SeriesPoints&) const = default;
};
SeriesPoints Points(TDataSeries& s) {
  SeriesPoints p;
  for (const TxyPoint& q : s.Points()) {
    p.x.push_back(q.x);
    p.y.push_back(q.y);
  }
  return p;
}

void SetClipboard(const char* text) { QGuiApplication::clipboard()->setText(text); }

// The rows of tab-separated clipboard text.
std::vector<std::vector<std::string>> ClipboardRows() {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(ClipboardText());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> cells;
    std::istringstream cellsIn(line);
    std::string cell;
    while (std::getline(cellsIn, cell, '\t')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// Runs `f` at every round of event handling (the fits handle events once
// per iteration) until the object goes.
class EachPump {
 public:
  explicit EachPump(std::function<void()> f) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, std::move(f));
    timer_.start();
  }

 private:
  QTimer timer_;
};

// The frame with the reflectivity display and the simulation window.
// The data-set lists are set back before and after each test.
class FitWindowTest : public FrameWindowTest {
 protected:
  FitWindowTest() : FrameWindowTest("fitwire_test") {}
  void SetUp() override {
    FrameWindowTest::SetUp();
    ResetDataSetLists();
  }
  void TearDown() override {
    ResetDataSetLists();
    FrameWindowTest::TearDown();
  }
  // The data-set lists as the frame's creation leaves them.
  static void ResetDataSetLists() {
    MDSDataSets.assign(1, TDataReflectivity());
    MDSParameters.assign(1, TExperimentalParameters());
    MDSMultiLayers.assign(1, TMultiLayer());
    MDSFitRangeCurves.clear();
    MDSCalculatedCurves.clear();
  }

  // 0.2 .. 1.5 degrees by 0.05 at 0.5 nm without resolution, normalisation
  // 1, the fitting range over the whole scan, log weighting, 1 % steps and
  // no randomness.
  void SetExperiment(const char* mode) {
    w->TypePolarisation->setCurrentText(mode);
    w->LambdaBox->SetValue(0.5);
    w->ScanRangeMin->SetValue(0.2);
    w->ScanRangeStep->SetValue(0.05);
    w->ScanRangeMax->SetValue(1.5);
    w->dQzNbrBox->setValue(1);
    w->NormBox->SetValue(1);
    w->CheckBoxFitNorm->setChecked(false);
    w->FitAbsMin->SetValue(0.1);
    w->FitAbsMax->SetValue(2);
    w->PonderationTypeBox->setCurrentText("log");
    w->StepBox->SetValue(1);
    w->randomnessBox->setValue(0);
  }

  // The measured curves of a film of `thickness` nm: calculated, saved with
  // "Save Reflectivity Curve" and opened with "Open Data File".
  fs::path SyntheticData(const char* thickness) {
    FillLayers(w->MultiLayerGrid, Film(thickness));
    w->CalculateReflectivity1->trigger();
    const fs::path file = folder->dir / "synthetic.txt";
    folder->dialogs->files = {file.string()};
    w->SaveReflectivityCurve1->trigger();
    folder->dialogs->files = {file.string()};
    w->OpenDataFile1->trigger();
    return file;
  }

  // Polarised data of the 30 nm film: x, Rup, Rdo.
  fs::path PolarisedData() {
    FillLayers(w->MultiLayerGrid, Film("30"));
    w->CalculateReflectivity1->trigger();
    std::vector<V> rows;
    const TDataReflectivity& c = *CalculatedCurves;
    for (std::size_t i = 0; i < c.Abscissa.size(); ++i)
      rows.push_back({c.Abscissa[i], c.Rup[i], c.Rdo[i]});
    const fs::path file = folder->dir / "polarised.txt";
    WriteDataFile(file, {"# Polarisation = polarised", "# Abscisses = deg"}, rows);
    folder->dialogs->files = {file.string()};
    w->OpenDataFile1->trigger();
    return file;
  }

  std::vector<std::string> Messages() const { return folder->messages->texts; }
};

// --- STOP ---

TEST_F(FitWindowTest, StopBeforeAFitIsClearedAndThreeIterationsRunThree) {
  SetExperiment("non polarised");
  SyntheticData("30");
  FillLayers(w->MultiLayerGrid, Film("32", "Y"));
  w->StopFittingButton->click();
  EXPECT_TRUE(w->FitStopRequested);
  w->SpinEditNbrIter->setValue(3);

  std::vector<std::string> iterations;
  {
    EachPump watch([&] { iterations.push_back(w->IterCrt->text().toStdString()); });
    w->FitCrawlingMenu->trigger();
  }
  EXPECT_EQ(iterations, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_FALSE(w->FitStopRequested);
  EXPECT_EQ(w->FittingStatus->text(), "Idle");
  EXPECT_EQ(w->IterCrt->text(), "...");
  EXPECT_TRUE(Messages().empty()) << Messages()[0];
}

TEST_F(FitWindowTest, StopDuringAFitEndsTheLoopAndTheFinalStepsStillRun) {
  SetExperiment("non polarised");
  SyntheticData("30");
  FillLayers(w->MultiLayerGrid, Film("32", "Y"));
  w->SpinEditNbrIter->setValue(5000);
  w->ElapsedTimeBox->SetValue(-1);
  w->EcartBox->SetValue(-1);
  SetClipboard("before the fit");
  w->ShowTab("Fitting", false);

  std::vector<std::string> iterations;
  {
    EachPump watch([&] { iterations.push_back(w->IterCrt->text().toStdString()); });
    QTimer::singleShot(0, w->StopFittingButton, &QPushButton::click);
    w->FitCrawlingMenu->trigger();
  }
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  EXPECT_EQ(iterations, (std::vector<std::string>{"1"}));
  // Steps after the loop: final curves, difference plot, status, cost,
  // elapsed time, clipboard.
  EXPECT_TRUE(w->TabShown("Fitting"));
  EXPECT_EQ(w->FittingStatus->text(), "Idle");
  EXPECT_EQ(w->IterCrt->text(), "...");
  EXPECT_EQ(display->xyGraphPhi->Title(), "DIFFERENCE");
  EXPECT_GT(display->xyGraph->Series(5).Count(), 0);
  const double cost = DataSetCost(*FitRangeCurves, *CalculatedCurves, *CurrentParameters);
  EXPECT_NEAR(w->EcartBox->Value(), cost, 1e-8 * cost);
  EXPECT_GE(w->ElapsedTimeBox->Value(), 0.0);
  EXPECT_LT(w->ElapsedTimeBox->Value(), 600.0);
  EXPECT_EQ(ClipboardText(), CalculatedCurves->CopyCurvesToClipboard());
}

TEST_F(FitWindowTest, AReplotPressedBetweenFitsServesTheCrawlAndNotTheEvolution) {
  SetExperiment("non polarised");
  SyntheticData("30");
  FillLayers(w->MultiLayerGrid, Film("32", "Y"));
  w->SpinEditNbrIter->setValue(2);

  DeleteSpectrum(Spectres1D, "R");
  w->ReplotButton->click();
  w->Differentialevolution1->trigger();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  EXPECT_FALSE(w->ReplotRequested);
  EXPECT_TRUE(StoredValues("R").empty());  // discarded at the start
  EXPECT_EQ(w->FittingStatus->text(), "Idle");
  EXPECT_EQ(ClipboardText(), CalculatedCurves->CopyCurvesToClipboard());
  const double cost = DataSetCost(*FitRangeCurves, *CalculatedCurves, *CurrentParameters);
  EXPECT_NEAR(w->EcartBox->Value(), cost, 1e-8 * cost);

  w->ReplotButton->click();
  w->FitCrawlingMenu->trigger();
  EXPECT_FALSE(w->ReplotRequested);
  EXPECT_EQ(StoredValues("R").size(), 26u);  // served after the first iteration
}

// --- Commands held while a fit runs ---

TEST_F(FitWindowTest, WhileAFitRunsOnlyStopAndReplotAct) {
  SetExperiment("non polarised");
  SyntheticData("30");
  FillLayers(w->MultiLayerGrid, Film("32", "Y"));
  w->SpinEditNbrIter->setValue(3);
  const std::vector<QAction*> held = {
      w->CalculateReflectivity1, w->CalculateDifference2, w->OpenDataFile1,   w->FitCrawlingMenu,
      w->Differentialevolution1, w->FitCrawlingMDSmenu,   w->RxQ41,           w->CosPHI1,
      w->PolydomainsMenu,        w->OpenFitFile1,         w->CopyML1intoML21, w->SinPHIDifference1};
  const std::vector<QWidget*> heldWidgets = {w->GetDataButton,
                                             w->TestButton,
                                             w->MultiLayerGrid,
                                             w->TypePolarisation,
                                             w->particlesChoice,
                                             w->MDSIndexBox,
                                             w->PolyDomainsEnabledCheckBox};
  int checks = 0;
  bool replotted = false;
  {
    EachPump watch([&] {
      if (w->FittingStatus->text() != "Fitting...") return;
      ++checks;
      for (QAction* a : held) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
      for (QWidget* h : heldWidgets) EXPECT_FALSE(h->isEnabled()) << h->objectName().toStdString();
      EXPECT_TRUE(w->StopFittingButton->isEnabled());
      EXPECT_TRUE(w->ReplotButton->isEnabled());
      // The frame's Ctrl+R reaches the window: nothing is calculated.
      SetClipboard("during the fit");
      w->CalculateReflectivity1Click();
      EXPECT_EQ(ClipboardText(), "during the fit");
      if (checks == 1) {
        DeleteSpectrum(Spectres1D, "R");
        w->ReplotButton->click();
      } else if (!replotted) {
        // The Replot of the round before was served.
        replotted = !StoredValues("R").empty();
      }
    });
    w->FitCrawlingMenu->trigger();
  }
  EXPECT_GE(checks, 2);
  EXPECT_TRUE(replotted);
  EXPECT_FALSE(w->ReplotRequested);
  for (QAction* a : held) EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  for (QWidget* h : heldWidgets) EXPECT_TRUE(h->isEnabled());
  EXPECT_EQ(ClipboardText(), CalculatedCurves->CopyCurvesToClipboard());
}

// While a fit runs, no handler that reads the layer table, writes it or
// starts a calculation changes the model under the fit: each refuses, and its
// control is disabled. The table holds a thickness the fit has not written.
TEST_F(FitWindowTest, WhileAFitRunsNoHandlerChangesTheModel) {
  SetExperiment("non polarised");
  SyntheticData("30");
  FillLayers(w->MultiLayerGrid, Film("22", "Y"));
  w->SpinEditNbrIter->setValue(2);
  w->ANrPtsBox->setValue(1);  // a library call would be refused after its table read
  TSimZelmPage& z = *w->ZelmPage;
  const std::vector<std::pair<const char*, std::function<void()>>> windowHandlers = {
      {"Generate Profile", [&] { w->JvMultilineButton1Click(); }},
      {"Save current ML", [&] { w->JvMultilineButton2Click(); }},
      {"Reload saved ML", [&] { w->JvMultilineButton3Click(); }},
      {"Reload unprofiled ML", [&] { w->JvMultilineButton4Click(); }},
      {"StabilityPlot", [&] { w->StabilityPlotButtonClick(); }},
      {"SLD Profiles", [&] { w->SLDProfiles1Click(); }},
      {"Lambda", [&] { w->lambda1Click(); }},
      {"Theta In", [&] { w->theta1Click(); }},
      {"Qz In", [&] { w->QzIn1Click(); }},
      {"Copy ML1 into ML2", [&] { w->CopyML1intoML21Click(); }},
      {"Open Fit File", [&] { w->OpenFitFile1Click(); }},
      {"Calculate Reflectivity", [&] { w->CalculateReflectivity1Click(); }},
      {"Calculate Difference", [&] { w->CalculateDifference2Click(); }},
      {"R x Q4", [&] { w->RxQ41Click(); }},
      {"Test", [&] { w->TestButtonClick(); }},
      {"Calculate WF", [&] { w->WaveFunction1Click(); }},
      {"R and T vs depth", [&] { w->RTvsdepth1Click(); }},
      {"R and T amplitudes", [&] { w->CalculateIntermediateRTClick(); }},
      {"dQzFast vs QzFast", [&] { w->dQzvsQz1Click(); }},
      {"Angle (B,Q) key", [&] { w->UpdateGIDSetup(); }},
      {"Thetac", [&] { w->ThetaCLabelClick(); }},
      {"Calcul", [&] { w->CalculGIDClick(); }},
      {"data set index", [&] { w->MDSIndexBoxChange(); }}};
  const std::vector<std::pair<const char*, std::function<void()>>> zelmHandlers = {
      {"1D unpolarized", [&] { z.ZELM1Dnonpol_ButtonClick(); }},
      {"1D polarized", [&] { z.ZELM1Dpol_ButtonClick(); }},
      {"2D unpolarized", [&] { z.ZELMnonpolButtonClick(); }},
      {"2D polarized", [&] { z.ZELMpolButtonClick(); }},
      {"2D TOF", [&] { z.TOF2DbuttonClick(); }},
      {"ZELMmod", [&] { z.Button1Click(); }},
      {"ZELM", [&] { z.StartZELMButtonClick(); }},
      {"Non coll.", [&] { z.ZELMnoncollButtonClick(); }},
      {"PNR", [&] { z.StartPNRbuttonClick(); }},
      {"Export parameters", [&] { z.Exportparameters1Click(); }},
      {"Load fit", [&] { z.Loadfit1Click(); }},
      {"Calculate TOF 2D", [&] { z.CalculateTOF2DClick(); }},
      {"Calculate TOF 2D + Zeeman", [&] { z.CalculateTOF2DZeeman1Click(); }},
      {"Calculate Ti/Tf 2D + Zeeman", [&] { z.CalculateTiTf2DZeeman1Click(); }}};
  const std::vector<QWidget*> controls = {
      z.ZELM1Dnonpol_Button,  z.ZELM1Dpol_Button,    z.ZELMnonpolButton,
      z.ZELMpolButton,        z.TOF2Dbutton,         z.Button1,
      z.StartZELMButton,      z.ZELMnoncollButton,   z.StartPNRbutton,
      w->StabilityPlotButton, w->JvMultilineButton1, w->JvMultilineButton2,
      w->JvMultilineButton3,  w->JvMultilineButton4};
  int checks = 0;
  {
    EachPump watch([&] {
      if (w->FittingStatus->text() != "Fitting..." || checks++ > 0) return;
      for (std::size_t k = 0; k < controls.size(); ++k) EXPECT_FALSE(controls[k]->isEnabled()) << k;
      CellTable& t = w->MultiLayerGrid->Table();
      t.SetCell(3, 2, "99");
      const std::vector<double> thickness = CurrentMultiLayer->Thickness;
      const auto layers = CurrentMultiLayer->LayerCount;
      auto unchanged = [&](const char* name) {
        EXPECT_EQ(CurrentMultiLayer->Thickness, thickness) << name;
        EXPECT_EQ(CurrentMultiLayer->LayerCount, layers) << name;
        EXPECT_EQ(t.Cell(3, 2), "99") << name;
      };
      for (const auto& [name, handler] : windowHandlers) {
        EXPECT_NO_THROW(handler()) << name;
        unchanged(name);
      }
      for (const auto& [name, handler] : zelmHandlers) {
        EXPECT_NO_THROW(handler()) << name;
        unchanged(name);
      }
    });
    w->FitCrawlingMenu->trigger();
  }
  EXPECT_GT(checks, 0);
  EXPECT_TRUE(Messages().empty()) << Messages()[0];
  for (std::size_t k = 0; k < controls.size(); ++k) EXPECT_TRUE(controls[k]->isEnabled()) << k;
}

// The frame's Ctrl+R and Ctrl+D reach the window while a fit handles its
// events: they calculate nothing, and the status line says why.
TEST_F(FitWindowTest, CalculateKeysDuringAFitSayOnTheStatusLineThatTheyWereNotRun) {
  SetExperiment("non polarised");
  SyntheticData("30");
  FillLayers(w->MultiLayerGrid, Film("22", "Y"));
  w->SpinEditNbrIter->setValue(2);
  std::vector<std::string> shown;
  int pumps = 0;
  {
    EachPump keys([&] {
      if (w->FittingStatus->text() != "Fitting..." || pumps++ > 0) return;
      for (QAction* key : {frame->CalculateReflectivityKey, frame->CalculateDifferenceKey}) {
        frame->statusBar()->clearMessage();
        CalculatedCurves->R.clear();
        key->trigger();
        EXPECT_TRUE(CalculatedCurves->R.empty());  // nothing was calculated
        shown.push_back(frame->statusBar()->currentMessage().toStdString());
      }
    });
    w->FitCrawlingMenu->trigger();
  }
  EXPECT_TRUE(Messages().empty()) << Messages()[0];
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "A fit or a map is running: \"Calculate Reflectivity\" was not run.",
                       "A fit or a map is running: \"Calculate Difference\" was not run."}));
  // The fit has ended: the note is no longer true, and no longer shown.
  EXPECT_EQ(frame->statusBar()->currentMessage().toStdString().find("was not run"),
            std::string::npos)
      << frame->statusBar()->currentMessage().toStdString();
}

TEST_F(FitWindowTest, AFitThatFailsShowsItsErrorOnceAndEnablesTheCommandsAgain) {
  SetExperiment("non polarised");
  SyntheticData("30");
  FillLayers(w->MultiLayerGrid, Film("32", "Y"));
  w->SpinEditNbrIter->setValue(50);
  {
    // A settings word the calculation refuses, met by the next iteration.
    EachPump spoil([] { CurrentParameters->Polarisation = "sideways"; });
    w->FitCrawlingMenu->trigger();
  }
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(folder->messages->kinds[0], MsgKind::Error);
  EXPECT_NE(Messages()[0].find("sideways"), std::string::npos) << Messages()[0];
  EXPECT_FALSE(w->FitRunning());
  EXPECT_TRUE(w->CalculateReflectivity1->isEnabled());
  EXPECT_TRUE(w->FitCrawlingMenu->isEnabled());
  EXPECT_TRUE(w->MultiLayerGrid->isEnabled());
  EXPECT_TRUE(w->GetDataButton->isEnabled());
  EXPECT_EQ(w->FittingStatus->text(), "Idle");
  EXPECT_EQ(w->IterCrt->text(), "...");
}

// --- "(up + do) only" ---

TEST_F(FitWindowTest, UpPlusDownOnlyPutsTheMeanIntoBothClipboardColumns) {
  SetExperiment("polarised");
  PolarisedData();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  FillLayers(w->MultiLayerGrid, Film("31", "Y"));
  w->DataFittingOptionsBox->SetItemIndex(3);
  ASSERT_EQ(w->DataFittingOptionsBox->ItemText(3), "(up + do) only");
  w->SpinEditNbrIter->setValue(2);
  w->FitCrawlingMenu->trigger();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];

  // The fitted model, from the layer table, on the fitting-range abscissae.
  TMultiLayer fitted;
  fitted.ReadFromGrid(w->MultiLayerGrid->Table(), *CurrentParameters);
  TDataReflectivity c;
  c.Abscissa = FitRangeCurves->Abscissa;
  c.PrepareOnDataAbscissae(*CurrentParameters);
  CalculateReflectivity(*CurrentParameters, fitted, c);
  c.ScaleCurves(CurrentParameters->Normalisation);

  const auto rows = ClipboardRows();
  ASSERT_EQ(rows.size(), c.Abscissa.size());
  int split = 0;  // points where up and down differ
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 3u);
    EXPECT_EQ(rows[i][0], numtext::FieldF(c.Abscissa[i], 11, 9));
    const double mean = (c.Rup[i] + c.Rdo[i]) / 2;
    EXPECT_EQ(rows[i][1], numtext::FieldF(mean, 11, 9)) << i;
    EXPECT_EQ(rows[i][2], rows[i][1]) << i;
    EXPECT_DOUBLE_EQ(CalculatedCurves->R[i], mean);
    if (std::fabs(c.Rup[i] - c.Rdo[i]) > 1e-6) ++split;
  }
  EXPECT_GT(split, 3);  // the film is magnetic: the columns would differ
}

// --- Multiple data sets ---

TEST_F(FitWindowTest, GetDataSetLoadsASetAndRefusesANameWithoutReader) {
  SetExperiment("non polarised");
  const fs::path data = SyntheticData("30");
  const std::size_t points = MeasuredCurves->Abscissa.size();
  FillLayers(w->MultiLayerGrid, Film("30", "L"));
  folder->dialogs->files = {data.string()};
  w->GetDataButton->click();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  ASSERT_EQ(w->MDSListBox->count(), 1);
  EXPECT_EQ(w->MDSListBox->item(0)->text(), "synthetic.txt");
  EXPECT_EQ(w->MDSpathBox->text().toStdString(), folder->dir.string() + "/");
  EXPECT_EQ(w->MDSSetBox->value(), 2);
  EXPECT_EQ(w->MDSIndexBox->maximum(), 1);
  ASSERT_EQ(MDSDataSets.size(), 1u);
  EXPECT_EQ(MDSDataSets[0].Abscissa.size(), points);
  EXPECT_EQ(MDSMultiLayers[0].LayerCount, 3u);

  const fs::path csv = folder->dir / "synthetic.csv";
  fs::copy_file(data, csv);
  folder->dialogs->files = {csv.string()};
  w->GetDataButton->click();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("synthetic.csv"), std::string::npos);
  EXPECT_EQ(w->MDSListBox->count(), 1);
  EXPECT_EQ(w->MDSSetBox->value(), 2);
  EXPECT_EQ(MDSDataSets.size(), 1u);
  // The data-file dialog still names the last file that was read.
  EXPECT_EQ(w->Dialogs.DataFileOpen.FileName, data.string());
}

TEST_F(FitWindowTest, AMultiFitWithoutInitialisedParametersSaysSoAndFitsNothing) {
  SetExperiment("non polarised");
  const fs::path data = SyntheticData("30");
  FillLayers(w->MultiLayerGrid, Film("32", "L"));
  folder->dialogs->files = {data.string()};
  w->GetDataButton->click();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  EXPECT_EQ(w->MDSParamsGrid->Table().Float(1, 1), 32.0);  // the local thickness
  w->MDSParamsGrid->Table().SetCell(1, 1, "");
  SetClipboard("before the multi-fit");
  const std::string layers = w->MultiLayerGrid->Table().Cell(3, 2);

  w->FitCrawlingMDSmenu->trigger();
  EXPECT_EQ(
      Messages(),
      (std::vector<std::string>{"You have not initialized the free parameters of your multi-fit"}));
  EXPECT_EQ(folder->messages->kinds[0], MsgKind::Information);
  EXPECT_EQ(ClipboardText(), "before the multi-fit");
  EXPECT_EQ(w->MultiLayerGrid->Table().Cell(3, 2), layers);
  EXPECT_EQ(w->FittingStatus->text(), "Idle");
  EXPECT_TRUE(w->FitCrawlingMDSmenu->isEnabled());
  EXPECT_EQ(MDSFitRangeCurves.size(), 1u);  // the rebuilt lists
}

// A non-polarised set, then a spin-flip set (the box turns to "with
// spin-flip"): the multi-fit gives one message naming the first set's file,
// the channel and the mode, and calculates nothing.
TEST_F(FitWindowTest, AMultiFitOverSetsOfTwoModesGivesOneMessageNamingTheSet) {
  SetExperiment("with spin-flip");
  FillLayers(w->MultiLayerGrid, Film("30"));
  w->CalculateReflectivity1->trigger();
  const fs::path spinFlip = folder->dir / "spinflip.txt";
  folder->dialogs->files = {spinFlip.string()};
  w->SaveReflectivityCurve1->trigger();
  SetExperiment("non polarised");
  const fs::path plain = SyntheticData("30");
  FillLayers(w->MultiLayerGrid, Film("32", "L"));
  for (const fs::path& f : {plain, spinFlip}) {
    folder->dialogs->files = {f.string()};
    w->GetDataButton->click();
  }
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  ASSERT_EQ(w->TypePolarisation->currentText().toStdString(), "with spin-flip");
  ASSERT_EQ(MDSDataSets.size(), 2u);
  w->EcartBox->SetValue(-1);
  SetClipboard("before the multi-fit");

  w->FitCrawlingMDSmenu->trigger();
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "No fit was run: data set 1 (\"synthetic.txt\") holds no \"with "
                            "spin-flip\" data (Ruu holds 0 values for " +
                            std::to_string(MDSDataSets[0].Abscissa.size()) +
                            " abscissae); every data set must hold the curves of the polarisation "
                            "chosen"});
  EXPECT_EQ(w->EcartBox->Value(), -1);
  EXPECT_EQ(ClipboardText(), "before the multi-fit");
  EXPECT_TRUE(MDSCalculatedCurves.empty() || MDSCalculatedCurves[0].Abscissa.empty());
  EXPECT_TRUE(w->FitCrawlingMDSmenu->isEnabled());
}

TEST_F(FitWindowTest, TwoDataSetsFitTheirLocalThicknessesAndTheIndexShowsEachModel) {
  SetExperiment("non polarised");
  const fs::path first = SyntheticData("30");
  const fs::path second = folder->dir / "second.txt";
  fs::copy_file(first, second);
  FillLayers(w->MultiLayerGrid, Film("32", "L"));
  for (const fs::path& f : {first, second}) {
    folder->dialogs->files = {f.string()};
    w->GetDataButton->click();
  }
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  ASSERT_EQ(MDSDataSets.size(), 2u);
  EXPECT_EQ(w->MDSListBox->item(1)->text(), "second.txt");
  EXPECT_EQ(w->MDSSetBox->value(), 3);
  EXPECT_EQ(w->MDSIndexBox->maximum(), 2);
  CellTable& params = w->MDSParamsGrid->Table();
  EXPECT_EQ(params.Float(1, 1), 32.0);
  EXPECT_EQ(params.Float(1, 2), 32.0);
  // The second set starts elsewhere.
  params.SetCell(1, 2, "31");

  w->SpinEditNbrIter->setValue(30);
  w->FitCrawlingMDSmenu->trigger();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  ASSERT_EQ(MDSCalculatedCurves.size(), 2u);
  double total = 0;
  for (std::size_t d = 0; d < 2; ++d)
    total += DataSetCost(MDSFitRangeCurves[d], MDSCalculatedCurves[d], *CurrentParameters);
  EXPECT_NEAR(w->EcartBox->Value(), total, 1e-8 * total + 1e-12);
  // Each set's own thickness came back towards the film's 30 nm.
  for (int d = 1; d <= 2; ++d) {
    EXPECT_NEAR(params.Float(1, d), 30.0, 0.35) << "set " << d;
    EXPECT_NEAR(MDSMultiLayers[d - 1].Thickness.at(1) * 1e9, params.Float(1, d), 0.006);
  }
  EXPECT_EQ(w->FittingStatus->text(), "Idle");

  // The data-set index writes that set's model into the layer table and
  // marks its local values.
  MDSMultiLayers[1].Thickness.at(1) = 28.5e-9;
  w->MDSIndexBox->setValue(2);
  CellTable& layers = w->MultiLayerGrid->Table();
  EXPECT_EQ(layers.Float(3, 2), 28.5);
  EXPECT_EQ(layers.Color(3, 2), simcmd::kInfoBackgroundColour);
}

// --- Analyses ---

TEST_F(FitWindowTest, RxQ4GivesWhatCtrlRGives) {
  SetExperiment("polarised");
  FillLayers(w->MultiLayerGrid, Film("30"));
  struct Shown {
    V rup, rdo, tup, tdo;
    SeriesPoints s5, s6, lower1;
    std::string lowerTitle, clipboard;
  };
  auto shown = [&] {
    return Shown{StoredValues("Rup"),
                 StoredValues("Rdo"),
                 StoredValues("Tup"),
                 StoredValues("Tdo"),
                 Points(display->xyGraph->Series(5)),
                 Points(display->xyGraph->Series(6)),
                 Points(display->xyGraphPhi->Series(1)),
                 display->xyGraphPhi->Title().toStdString(),
                 ClipboardText()};
  };
  auto clear = [&] {
    for (const char* n : {"Rup", "Rdo", "Tup", "Tdo"}) DeleteSpectrum(Spectres1D, n);
    display->ClearCalc();
    display->xyGraphPhi->Series(1).Clear();
    SetClipboard("");
  };
  clear();
  w->CalculateReflectivity1->trigger();
  const Shown ctrlR = shown();
  clear();
  w->RxQ41->trigger();
  const Shown rq4 = shown();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  EXPECT_EQ(ctrlR.rup.size(), 26u);
  EXPECT_EQ(rq4.rup, ctrlR.rup);
  EXPECT_EQ(rq4.rdo, ctrlR.rdo);
  EXPECT_EQ(rq4.tup, ctrlR.tup);
  EXPECT_EQ(rq4.tdo, ctrlR.tdo);
  EXPECT_EQ(rq4.s5, ctrlR.s5);
  EXPECT_EQ(rq4.s6, ctrlR.s6);
  EXPECT_EQ(rq4.lower1, ctrlR.lower1);
  EXPECT_EQ(rq4.lowerTitle, ctrlR.lowerTitle);
  EXPECT_FALSE(ctrlR.clipboard.empty());
  EXPECT_EQ(rq4.clipboard, ctrlR.clipboard);
  EXPECT_EQ(w->RxQ41->text(), "R x Q4");
}

TEST_F(FitWindowTest, CosPhiCommandsInPolarisedModeSayWhatTheyNeedAndShowNothing) {
  SetExperiment("polarised");
  PolarisedData();
  w->CalculateReflectivity1->trigger();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  SetClipboard("untouched");
  struct Graphs {
    std::vector<SeriesPoints> upper, lower;
    std::string title;
    bool operator==(const Graphs&) const = default;
  };
  auto graphs = [&] {
    Graphs g;
    for (int k = 1; k <= 8; ++k) g.upper.push_back(Points(display->xyGraph->Series(k)));
    for (int k = 1; k <= 4; ++k) g.lower.push_back(Points(display->xyGraphPhi->Series(k)));
    g.title = display->xyGraphPhi->Title().toStdString();
    return g;
  };
  const Graphs before = graphs();
  for (QAction* a : {w->CosPHI1, w->PlotExperimentalCosPHIandSinPhi1, w->CosPHIdifference1,
                     w->SinPHIDifference1}) {
    folder->messages->texts.clear();
    a->trigger();
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{
                  "You need to use the options 'with spin-flip' or 'with SF high field"}))
        << a->text().toStdString();
    EXPECT_TRUE(graphs() == before) << a->text().toStdString();
    EXPECT_EQ(ClipboardText(), "untouched") << a->text().toStdString();
  }
  EXPECT_EQ(w->CosPHI1->text(), "Cos PHI and  Sin² PHI");
  EXPECT_EQ(w->PlotExperimentalCosPHIandSinPhi1->text(), "Experimental Cos PHI and Sin² Phi");
  EXPECT_EQ(w->CosPHIdifference1->text(), "Cos PHI difference");
  EXPECT_EQ(w->SinPHIDifference1->text(), "Sin² PHI Difference");
}

// --- Menus and switches ---

TEST_F(FitWindowTest, FitKeysActInTheWindowAndThePolydomainSwitchesShowTheSecondTable) {
  EXPECT_EQ(w->FitCrawlingMenu->text(), "Fit Crawling");
  EXPECT_EQ(w->FitCrawlingMenu->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
  EXPECT_EQ(w->FitCrawlingMenu->shortcutContext(), Qt::WidgetWithChildrenShortcut);
  EXPECT_EQ(w->Differentialevolution1->text(), "Differential evolution");
  EXPECT_EQ(w->Differentialevolution1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
  EXPECT_EQ(w->Differentialevolution1->shortcutContext(), Qt::WidgetWithChildrenShortcut);
  EXPECT_EQ(w->FitCrawlingMDSmenu->text(), "Fit Crawling Multi Data Sets");
  EXPECT_EQ(w->FitCrawlingPolydomaines1->text(), "Fit Crawling Polydomaines");
  // The frame leaves Ctrl+F to the window.
  for (QAction* a : frame->findChildren<QAction*>()) {
    if (a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_F)) {
      EXPECT_EQ(a, w->FitCrawlingMenu) << a->text().toStdString();
    }
  }

  ASSERT_FALSE(w->PageControl1->isTabVisible(1));
  w->PolydomainsMenu->trigger();
  EXPECT_TRUE(w->PolydomainsMenu->isChecked());
  EXPECT_TRUE(w->PolyDomainsEnabledCheckBox->isChecked());
  EXPECT_TRUE(w->PageControl1->isTabVisible(1));
  EXPECT_EQ(w->PageControl1->tabText(w->PageControl1->currentIndex()), "MultiLayer 2");
  EXPECT_NE(w->PolyDomainsEnabledCheckBox->styleSheet().indexOf("red"), -1);

  w->PolyDomainsEnabledCheckBox->click();
  EXPECT_FALSE(w->PolydomainsMenu->isChecked());
  EXPECT_FALSE(w->PageControl1->isTabVisible(1));
  EXPECT_EQ(w->PageControl1->tabText(w->PageControl1->currentIndex()), "MultiLayer");
  EXPECT_NE(w->PolyDomainsEnabledCheckBox->styleSheet().indexOf("black"), -1);

  w->PolyDomainsEnabledCheckBox->click();
  EXPECT_TRUE(w->PolydomainsMenu->isChecked());
  EXPECT_TRUE(w->PageControl1->isTabVisible(1));
}

TEST_F(FitWindowTest, CtrlFFitsOnlyWhileTheSimulationWindowHasTheFocus) {
  SetExperiment("non polarised");
  SyntheticData("30");
  FillLayers(w->MultiLayerGrid, Film("32", "Y"));
  w->SpinEditNbrIter->setValue(2);
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  frame->activateWindow();
  QApplication::setActiveWindow(frame.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));

  QMdiSubWindow* graph = Tprincipalform::ChildFrameOf(display);
  graph->showNormal();
  frame->MdiArea()->setActiveSubWindow(graph);
  display->XminBox->setFocus();
  QTest::keyClick(display->XminBox, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(w->MultiLayerGrid->Table().Cell(3, 2), "32");

  QMdiSubWindow* sim = Tprincipalform::ChildFrameOf(w);
  sim->showNormal();
  frame->MdiArea()->setActiveSubWindow(sim);
  w->MultiLayerGrid->setFocus();
  QTest::keyClick(w->MultiLayerGrid, Qt::Key_F, Qt::ControlModifier);
  EXPECT_NE(w->MultiLayerGrid->Table().Cell(3, 2), "32");  // fitted
  EXPECT_EQ(w->FittingStatus->text(), "Idle");
  EXPECT_TRUE(Messages().empty()) << Messages()[0];
}

// Ctrl+F and Ctrl+E with a layer cell's editor left open fit what was typed:
// a roughness typed there (not fitted) is the model's and stays in its cell
// while the fit writes the film's thickness; a thickness typed over 32 starts
// the crawl at the data's own 30 nm, where it stays.
TEST_F(FitWindowTest, TheFitKeysFitWhatWasTypedIntoAnOpenLayerCell) {
  SetExperiment("non polarised");
  SyntheticData("30");
  w->SpinEditNbrIter->setValue(2);
  CellGridView& grid = *w->MultiLayerGrid;
  ASSERT_NO_FATAL_FAILURE(ShowSimulationPageOf(&grid));
  for (const Qt::Key key : {Qt::Key_F, Qt::Key_E}) {
    SCOPED_TRACE(key == Qt::Key_F ? "Ctrl+F" : "Ctrl+E");
    FillLayers(&grid, Film("32", "Y"));
    grid.Refresh();
    QApplication::setActiveWindow(frame.get());
    QWidget* editor = TypeIntoCell(grid, 17, 2, "0.7");
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, key, Qt::ControlModifier);
    ASSERT_TRUE(Messages().empty()) << Messages()[0];
    EXPECT_EQ(grid.Cell(17, 2), "0.7");
    ASSERT_EQ(CurrentMultiLayer->Sigma.size(), 3u);
    EXPECT_DOUBLE_EQ(CurrentMultiLayer->Sigma[1], 0.7e-9);
    EXPECT_NE(grid.Cell(3, 2), "32");  // fitted
  }

  FillLayers(&grid, Film("32", "Y"));
  grid.Refresh();
  QApplication::setActiveWindow(frame.get());
  QWidget* editor = TypeIntoCell(grid, 3, 2, "30");
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  EXPECT_EQ(grid.Cell(3, 2), "30.00");
}

// A fit step leaves the normalisation the user is typing alone, in both
// fits: the text and the cursor stay; once the box has lost the focus, the
// fit's values show again.
TEST_F(FitWindowTest, AFitStepLeavesTheNormalisationTheUserIsTypingAlone) {
  SetExperiment("non polarised");
  SyntheticData("30");
  FillLayers(w->MultiLayerGrid, Film("32", "Y"));
  w->CheckBoxFitNorm->setChecked(true);
  w->SpinEditNbrIter->setValue(4);
  TEditReal& box = *w->NormBox;
  ASSERT_NO_FATAL_FAILURE(ShowSimulationPageOf(&box));

  for (QAction* fit : {w->FitCrawlingMenu, w->Differentialevolution1}) {
    SCOPED_TRACE(fit->text().toStdString());
    w->MultiLayerGrid->setFocus();
    box.SetValue(1.25);
    int steps = 0;
    std::set<std::string> written;  // the fit's normalisations in the box's format
    {
      EachPump watch([&] {
        if (w->FittingStatus->text() != "Fitting...") return;
        if (steps++ == 0) {
          QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier,
                            QPoint(box.width() - 4, box.height() / 2));
          QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
          QTest::keyClicks(&box, "3.5");
          return;
        }
        written.insert(box.FormatValue(CurrentParameters->Normalisation).toStdString());
        EXPECT_EQ(box.text().toStdString(), "3.5");
        EXPECT_EQ(box.cursorPosition(), 3);
      });
      fit->trigger();
    }
    ASSERT_TRUE(Messages().empty()) << Messages()[0];
    EXPECT_GE(steps, 2);
    written.erase("3.5");
    EXPECT_FALSE(written.empty());  // the fit had other values to show
    EXPECT_TRUE(box.hasFocus());
    EXPECT_EQ(box.text().toStdString(), "3.5");
  }
  // The focus elsewhere: the next fit shows its normalisation.
  w->MultiLayerGrid->setFocus();
  w->FitCrawlingMenu->trigger();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  EXPECT_EQ(box.text(), box.FormatValue(CurrentParameters->Normalisation));
}

TEST_F(FitWindowTest, APolydomainFitInPolarisedModeSaysSoAndStillFinishes) {
  SetExperiment("polarised");
  PolarisedData();
  w->ElapsedTimeBox->SetValue(-1);
  w->FitCrawlingPolydomaines1->trigger();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("Fit Crawling Polydomaines"), std::string::npos) << Messages()[0];
  EXPECT_EQ(w->FittingStatus->text(), "Idle");
  EXPECT_GE(w->ElapsedTimeBox->Value(), 0.0);
  EXPECT_TRUE(w->FitCrawlingPolydomaines1->isEnabled());
}

// --- Measured points in any order ---

// Five points x = 0.01 .. 0.05 of a ".00" file: stored last line first, so
// their abscissae 20 x descend from 1.0 to 0.2.
const char* const kFiveDot00 =
    "HALDU five\r\n0.01 0.9 0.05\r\n0.02 0.5 0.03\r\n0.03 0.1 0.01\r\n0.04 0.05 0.005\r\n"
    "0.05 0.01 0.001\r\n";

// A ".00" file and data files with descending and with ascending abscissae,
// all of the same five points: each fit compares every point within the
// fitting range, the whole file and a cut through its middle, and ends with
// the same cost for the same points.
TEST_F(FitWindowTest, EveryPointOfTheRangeIsFittedWhateverTheOrderOfTheAbscissae) {
  const fs::path dot00 = folder->dir / "five.00";
  std::ofstream(dot00, std::ios::binary) << kFiveDot00;
  const V x = {0.2, 0.4, 0.6, 0.8, 1.0}, r = {0.9, 0.5, 0.1, 0.05, 0.01};
  std::vector<V> rows;
  for (std::size_t i = 0; i < x.size(); ++i) rows.push_back({x[i], r[i], r[i] / 10});
  const fs::path ascending = folder->dir / "ascending.txt";
  WriteDataFile(ascending, {}, rows);
  std::reverse(rows.begin(), rows.end());
  const fs::path descending = folder->dir / "descending.txt";
  WriteDataFile(descending, {}, rows);

  const struct {
    const char* what;
    double min, max;
    V kept;  // ascending
  } ranges[] = {{"whole file", 0.1, 2.0, x}, {"middle", 0.3, 0.9, {0.4, 0.6, 0.8}}};
  for (const auto& range : ranges) {
    SCOPED_TRACE(range.what);
    std::vector<double> costs;
    for (const fs::path& file : {dot00, descending, ascending}) {
      SCOPED_TRACE(file.filename().string());
      SetExperiment("non polarised");
      FillLayers(w->MultiLayerGrid, Film("30", "Y"));
      w->SpinEditNbrIter->setValue(2);
      w->FitAbsMin->SetValue(range.min);
      w->FitAbsMax->SetValue(range.max);
      folder->dialogs->files = {file.string()};
      if (file == dot00) {
        w->ZelmPage->Open00DataFileHALDU1->trigger();
      } else {
        w->OpenDataFile1->trigger();
      }
      ASSERT_TRUE(Messages().empty()) << Messages()[0];
      ASSERT_EQ(MeasuredCurves->Abscissa.size(), 5u);

      w->FitCrawlingMenu->trigger();
      ASSERT_TRUE(Messages().empty()) << Messages()[0];
      V fitted = FitRangeCurves->Abscissa;
      std::sort(fitted.begin(), fitted.end());
      ASSERT_EQ(fitted.size(), range.kept.size());
      for (std::size_t i = 0; i < fitted.size(); ++i)
        EXPECT_NEAR(fitted[i], range.kept[i], 1e-12) << i;
      EXPECT_EQ(CalculatedCurves->R.size(), range.kept.size());
      EXPECT_EQ(display->xyGraphPhi->Series(1).Count(), static_cast<int>(range.kept.size()));
      const double cost = DataSetCost(*FitRangeCurves, *CalculatedCurves, *CurrentParameters);
      EXPECT_GT(cost, 0.0);
      EXPECT_NEAR(w->EcartBox->Value(), cost, 1e-8 * cost);
      costs.push_back(cost);

      // "Calculate Difference" compares the same points.
      w->CalculateDifference2->trigger();
      ASSERT_TRUE(Messages().empty()) << Messages()[0];
      EXPECT_EQ(FitRangeCurves->Abscissa.size(), range.kept.size());
      EXPECT_NEAR(w->EcartBox->Value(), cost, 1e-8 * cost);
    }
    ASSERT_EQ(costs.size(), 3u);
    EXPECT_NEAR(costs[0], costs[2], 1e-9 * costs[2]);
    EXPECT_NEAR(costs[1], costs[2], 1e-9 * costs[2]);
  }
}

// The default workbook opens in the mode "polarised"; a ".00" file holds one
// non-polarised curve, and the window's mode follows it, when the file is
// opened and when the next start reloads it: the fit compares the file's
// points, never the empty channels of another mode.
TEST_F(FitWindowTest, AFitAfterADot00FileInTheDefaultWorkbookComparesTheFilesPoints) {
  ASSERT_EQ(w->TypePolarisation->currentText().toStdString(), "polarised");
  const fs::path dot00 = folder->dir / "five.00";
  std::ofstream(dot00, std::ios::binary) << kFiveDot00;
  folder->dialogs->files = {dot00.string()};
  w->ZelmPage->Open00DataFileHALDU1->trigger();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];

  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "opened" : "reloaded at the next start");
    EXPECT_EQ(w->TypePolarisation->currentText().toStdString(), "non polarised");
    EXPECT_EQ(MeasuredCurves->R, (V{0.01, 0.05, 0.1, 0.5, 0.9}));
    w->SpinEditNbrIter->setValue(2);
    w->EcartBox->SetValue(-1);
    w->FitCrawlingMenu->trigger();
    ASSERT_TRUE(Messages().empty()) << Messages()[0];
    EXPECT_EQ(CurrentParameters->Polarisation, "non polarised");
    ASSERT_FALSE(FitRangeCurves->Abscissa.empty());
    EXPECT_EQ(FitRangeCurves->R.size(), FitRangeCurves->Abscissa.size());
    for (double v : FitRangeCurves->R) EXPECT_GT(v, 0.0);  // the file's values
    const double cost = DataSetCost(*FitRangeCurves, *CalculatedCurves, *CurrentParameters);
    EXPECT_GT(cost, 0.0);
    EXPECT_NEAR(w->EcartBox->Value(), cost, 1e-8 * cost);

    Restart();
    EXPECT_TRUE(Messages().empty()) << Messages()[0];
    EXPECT_FALSE(frame->statusBar()->currentMessage().contains("not reloaded"))
        << frame->statusBar()->currentMessage().toStdString();
  }
}

// A ".00" file's abscissae are Qz in nm-1: opened from the menu, reloaded at
// the next start and read by "Get Data Set", the window's abscissa unit
// becomes "qz (nm-1)", and "Calculate Difference" in the default workbook
// gives the cost of the nm-1 reading, 8.4565 (R = 0.00153 at Qz 0.4 nm-1);
// the same abscissae read as angles give 1.7181 (R = 0.593 at 0.4 degrees).
TEST_F(FitWindowTest, ADot00FileInTheDefaultWorkbookIsCalculatedInNm1) {
  constexpr double kCostInNm1 = 8.4565;
  const fs::path dot00 = folder->dir / "five.00";
  std::ofstream(dot00, std::ios::binary) << kFiveDot00;
  const auto expectNm1AndItsCost = [&] {
    EXPECT_EQ(w->RadioGroupAbscisseType->ItemIndex(), 1);
    EXPECT_EQ(MeasuredCurves->AbscissaUnits, "nm-1");
    w->EcartBox->SetValue(-1);
    w->CalculateDifference2->trigger();
    ASSERT_TRUE(Messages().empty()) << Messages()[0];
    EXPECT_EQ(CurrentParameters->AbscissaUnits, "nm-1");
    EXPECT_NEAR(w->EcartBox->Value(), kCostInNm1, 5e-4);
    const auto at = std::find(CalculatedCurves->Abscissa.begin(), CalculatedCurves->Abscissa.end(),
                              MeasuredCurves->Abscissa[3]);
    ASSERT_NE(at, CalculatedCurves->Abscissa.end());
    EXPECT_NEAR(CalculatedCurves->R[at - CalculatedCurves->Abscissa.begin()], 0.00153, 5e-6);
    // The calculation's Qz are the file's: 20 x nm-1.
    ASSERT_EQ(FitRangeCurves->Qz.size(), 5u);
    V qz = FitRangeCurves->Qz;
    std::sort(qz.begin(), qz.end());
    for (std::size_t i = 0; i < qz.size(); ++i) EXPECT_NEAR(qz[i], 0.2e9 * (i + 1), 1e-3) << i;
  };

  ASSERT_EQ(w->RadioGroupAbscisseType->ItemIndex(), 0);  // theta (degrees)
  folder->dialogs->files = {dot00.string()};
  w->ZelmPage->Open00DataFileHALDU1->trigger();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  {
    SCOPED_TRACE("opened from the menu");
    expectNm1AndItsCost();
  }
  Restart();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  {
    SCOPED_TRACE("reloaded at the next start");
    expectNm1AndItsCost();
  }

  // "Get Data Set" in a window set to degrees: the set's settings and the
  // window showing them take nm-1.
  w->RadioGroupAbscisseType->SetItemIndex(0);
  folder->dialogs->files = {dot00.string()};
  w->GetDataButton->click();
  for (const std::string& m : Messages())
    EXPECT_NE(m.find("free parameter"), std::string::npos) << m;
  folder->messages->texts.clear();
  ASSERT_EQ(MDSDataSets.size(), 1u);
  EXPECT_EQ(MDSDataSets[0].AbscissaUnits, "nm-1");
  EXPECT_EQ(MDSParameters[0].AbscissaUnits, "nm-1");
  {
    SCOPED_TRACE("read by Get Data Set");
    expectNm1AndItsCost();
  }
}

// A multi-data-set fit of a ".00" set (abscissae Qz in nm-1) and a set in
// degrees, loaded in either order: each set is cut to the fitting range and
// calculated in the unit of its own abscissae, the ".00" set at Qz 0.2 .. 1.0
// nm-1 and the degree set at 4 pi sin(theta) / lambda, whichever unit the
// window shows; the cost is that of both sets so calculated.
TEST_F(FitWindowTest, AMultiFitCalculatesEachDataSetInTheUnitOfItsAbscissae) {
  SetExperiment("non polarised");
  const fs::path degrees = SyntheticData("30");
  const fs::path dot00 = folder->dir / "five.00";
  std::ofstream(dot00, std::ios::binary) << kFiveDot00;
  FillLayers(w->MultiLayerGrid, Film("32", "L"));
  w->FitAbsMin->SetValue(0.1);
  w->FitAbsMax->SetValue(5);
  w->SpinEditNbrIter->setValue(2);
  const double lambda = 0.5e-9;

  for (const bool dot00First : {true, false}) {
    SCOPED_TRACE(dot00First ? "the .00 set first" : "the degree set first");
    w->MDSSetBox->setValue(1);
    for (const fs::path& f : dot00First ? std::vector<fs::path>{dot00, degrees}
                                        : std::vector<fs::path>{degrees, dot00}) {
      folder->dialogs->files = {f.string()};
      w->GetDataButton->click();
    }
    ASSERT_TRUE(Messages().empty()) << Messages()[0];
    ASSERT_EQ(MDSDataSets.size(), 2u);
    const std::size_t setDot00 = dot00First ? 0 : 1, setDegrees = 1 - setDot00;
    EXPECT_EQ(MDSParameters[setDot00].AbscissaUnits, "nm-1");
    EXPECT_EQ(MDSParameters[setDegrees].AbscissaUnits, "deg");
    // The window shows the unit of the set loaded last.
    EXPECT_EQ(w->RadioGroupAbscisseType->ItemIndex(), dot00First ? 0 : 1);

    w->FitCrawlingMDSmenu->trigger();
    ASSERT_TRUE(Messages().empty()) << Messages()[0];
    ASSERT_EQ(MDSCalculatedCurves.size(), 2u);
    {
      // Every point of the ".00" set, at 20 x nm-1.
      const TDataReflectivity& c = MDSCalculatedCurves[setDot00];
      ASSERT_EQ(c.Qz.size(), 5u);
      V qz = c.Qz;
      std::sort(qz.begin(), qz.end());
      for (std::size_t i = 0; i < qz.size(); ++i) EXPECT_NEAR(qz[i], 0.2e9 * (i + 1), 1e-3) << i;
    }
    {
      const TDataReflectivity& c = MDSCalculatedCurves[setDegrees];
      ASSERT_GT(c.Qz.size(), 20u);
      ASSERT_EQ(c.Abscissa, MDSFitRangeCurves[setDegrees].Abscissa);
      // The window's range 0.1 .. 5 in its own unit cut the set at its angles:
      // 0.1 nm-1 is 0.228 degrees, which leaves out the point at 0.2.
      EXPECT_NEAR(*std::min_element(c.Abscissa.begin(), c.Abscissa.end()), dot00First ? 0.2 : 0.25,
                  1e-9);
      for (std::size_t i = 0; i < c.Qz.size(); ++i) {
        const double qz = 4 * M_PI / lambda * std::sin(c.Abscissa[i] * M_PI / 180);
        EXPECT_NEAR(c.Qz[i], qz, 1e-9 * qz) << i;
      }
    }
    double total = 0;
    for (std::size_t d = 0; d < 2; ++d) {
      // The set's curves calculated on their own abscissae in their unit.
      TExperimentalParameters p = *CurrentParameters;
      p.AbscissaUnits = d == setDot00 ? "nm-1" : "deg";
      TDataReflectivity c;
      c.Abscissa = MDSFitRangeCurves[d].Abscissa;
      c.PrepareOnDataAbscissae(p);
      TMultiLayer m = MDSMultiLayers[d];
      CalculateReflectivity(p, m, c);
      EXPECT_EQ(c.R, MDSCalculatedCurves[d].R) << "set " << d + 1;
      total += DataSetCost(MDSFitRangeCurves[d], c, *CurrentParameters);
    }
    EXPECT_NEAR(w->EcartBox->Value(), total, 1e-8 * total);
  }
}

// A data set read by "Get Data Set" holds the channels of its file's mode:
// the multi-data-set fit in another mode is refused naming the channel and
// the mode, never run on the zeros the reader put into the other channels.
TEST_F(FitWindowTest, AMultiFitRefusesADataSetOfAnotherMode) {
  SetExperiment("polarised");
  const fs::path polarised = PolarisedData();
  FillLayers(w->MultiLayerGrid, Film("32", "L"));
  folder->dialogs->files = {polarised.string()};
  w->GetDataButton->click();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  ASSERT_EQ(MDSDataSets.size(), 1u);
  const std::size_t n = MDSDataSets[0].Abscissa.size();
  ASSERT_EQ(MDSDataSets[0].R.size(), n);  // zeros, no data

  w->TypePolarisation->setCurrentText("non polarised");
  w->EcartBox->SetValue(12.5);
  w->FitCrawlingMDSmenu->trigger();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("\"non polarised\" data (R holds 0 values for " + std::to_string(n) +
                               " abscissae)"),
            std::string::npos)
      << Messages()[0];
  EXPECT_EQ(w->EcartBox->Value(), 12.5);
  folder->messages->texts.clear();

  // In its own mode the set is fitted.
  w->TypePolarisation->setCurrentText("polarised");
  w->FitCrawlingMDSmenu->trigger();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  EXPECT_TRUE(std::isfinite(w->EcartBox->Value()));
  EXPECT_GT(w->EcartBox->Value(), 0.0);
}

// --- A fit that converges ---

void SaveShot(QWidget* widget, const char* name) {
  const char* dir = std::getenv("FITWIRE_SCREENSHOT_DIR");
  if (dir == nullptr || *dir == '\0') return;
  QApplication::processEvents();
  widget->grab().save(QString::fromStdString((fs::path(dir) / name).string()));
}

TEST_F(FitWindowTest, ACrawlingFitFindsTheThicknessOfSyntheticDataAgain) {
  const bool shots = std::getenv("FITWIRE_SCREENSHOT_DIR") != nullptr;
  if (shots) {
    for (QMdiSubWindow* sub : frame->findChildren<QMdiSubWindow*>()) sub->showNormal();
    w->parentWidget()->setGeometry(0, 330, 1000, 420);
    display->parentWidget()->setGeometry(0, 0, 700, 330);
    frame->resize(1010, 800);
    frame->show();
  }
  SetExperiment("non polarised");
  SyntheticData("30");
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  ASSERT_EQ(MeasuredCurves->Abscissa.size(), 26u);
  FillLayers(w->MultiLayerGrid, Film("32.5", "Y"));
  w->CalculateDifference2->trigger();
  const double before = w->EcartBox->Value();
  SaveShot(w, "fit_before_window.png");
  SaveShot(display, "fit_before_display.png");
  SaveShot(frame.get(), "fit_before_frame.png");

  w->SpinEditNbrIter->setValue(60);
  w->FitCrawlingMenu->trigger();
  ASSERT_TRUE(Messages().empty()) << Messages()[0];
  SaveShot(w, "fit_after_window.png");
  SaveShot(display, "fit_after_display.png");
  SaveShot(frame.get(), "fit_after_frame.png");

  const double thickness = w->MultiLayerGrid->Table().Float(3, 2);
  EXPECT_NEAR(thickness, 30.0, 0.35);
  EXPECT_NEAR(CurrentMultiLayer->Thickness.at(1) * 1e9, thickness, 1e-9);
  EXPECT_LT(w->EcartBox->Value(), before / 20);
  // The other layers keep their values.
  EXPECT_EQ(w->MultiLayerGrid->Table().Float(5, 2), 9.1);
  EXPECT_EQ(w->MultiLayerGrid->Table().Float(17, 1), 0.4);
}

}  // namespace
