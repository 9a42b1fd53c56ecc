// The simulation window's profile, distribution, layer-editing, spectrum-file
// and stability commands as a user reaches them: menu entries and buttons,
// what the tables and labels show afterwards, the messages of refusals, and
// the grid's automatic column insertion.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ModelObjects.h"
#include "app/SimRadioGroup.h"
#include "app/TVTGraph1Dform.h"
#include "app/TVeltraneWindow.h"
#include "app/principalform.h"
#include "app_support.h"
#include "model/DataReflectivity.h"
#include "model/ExperimentalParameters.h"
#include "model/MultiLayer.h"
#include "parser/ui/TEditReal.h"
#include "platform/CellTable.h"
#include "platform/qt/CellGridView.h"
#include "platform/qt/TxyGraph.h"
#include "reflectivity/CalculReflec.h"
#include "spectra/Spectrum.h"

namespace fs = std::filesystem;

namespace {

using V = std::vector<double>;

class ProfileWindowTest : public FrameWindowTest {
 protected:
  ProfileWindowTest() : FrameWindowTest("profwin_test") {}
  void SetUp() override {
    FrameWindowTest::SetUp();
    Spectres1D.Clear();
    Spectres2D.Clear();
    w->NbrMLbox->setValue(1);
    w->particlesChoice->SetItemIndex(0);
    w->TypePolarisation->setCurrentText("non polarised");
  }
  void TearDown() override {
    Spectres1D.Clear();
    Spectres2D.Clear();
    FrameWindowTest::TearDown();
  }
  CellTable& ML() { return w->MultiLayerGrid->Table(); }
  int MarkedRows() {
    int n = 0;
    for (int r = 1; r < ML().RowCount(); ++r) n += ML().Cell(1, r) == "Y" ? 1 : 0;
    return n;
  }
  V Densities() {
    V v;
    for (int r = 1; r < ML().RowCount(); ++r)
      if (ML().Cell(1, r) == "Y") v.push_back(ML().Float(5, r));
    return v;
  }
  // Profile slot 1: layer 2, "rho", `shape`, 2 to 6, `n` sublayers.
  void DefineProfile(const char* shape, const char* n) {
    CellTable& t = w->ProfilesGrid->Table();
    for (int r = 1; r < t.RowCount(); ++r)
      for (int c = 1; c < t.ColCount(); ++c) t.SetCell(c, r, "");
    const char* cells[] = {"Y", "P1", "2", "rho", shape, "2", "6", n, "1"};
    for (int c = 1; c <= 9; ++c) t.SetCell(c, 1, cells[c - 1]);
    w->ProfilesGrid->Refresh();
  }
  std::vector<std::string> Errors() { return folder->messages->texts; }
  QAction* MenuAction(const QString& menu, const QString& caption) {
    for (QAction* top : w->MainMenu->actions()) {
      if (top->text() != menu || top->menu() == nullptr) continue;
      for (QAction* a : top->menu()->actions()) {
        if (a->text() == caption) return a;
        if (a->menu() != nullptr)
          for (QAction* b : a->menu()->actions())
            if (b->text() == caption) return b;
      }
    }
    return nullptr;
  }
  const std::vector<Layer> kThree = {{"0", "3", "1"}, {"10", "4", "1"}, {}};
};

// ---------------------------------------------------------------- plots

TEST_F(ProfileWindowTest, PlotMenuHoldsTheProfileAndDistributionEntries) {
  for (const char* caption : {"SLD Profiles", "Lambda", "Theta In", "Qz In"})
    EXPECT_NE(MenuAction("Plot", caption), nullptr) << caption;
  EXPECT_EQ(w->Probability1->title(), "Distributions");
  // One submenu: these three first, then the five resolution plots.
  QStringList texts;
  for (QAction* a : w->Probability1->actions()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"Lambda", "Theta In", "Qz In", "dQzIn/QzIn", "dQz/Qz vs Qz",
                                "QzFast", "dQzFast vs QzFast", "dQz vs QzFast"}));
  int distributions = 0;
  for (QAction* a : w->Plotte1->actions())
    if (a->menu() != nullptr && a->text() == "Distributions") ++distributions;
  EXPECT_EQ(distributions, 1);
}

TEST_F(ProfileWindowTest, SLDProfilesReadsTheTableAndRedrawsTheGraphs) {
  FillLayers(w->MultiLayerGrid, {{"0", "2", "4"}, {"10", "5", "6", "0", "1"}, {}});
  MessageRecorder redraws(WM_REDRAWALLGRAPHS);
  w->SLDProfiles1->trigger();
  EXPECT_EQ(StoredValues("ProfileNP").size(), 198u);
  EXPECT_EQ(Spectres1D.Count(), 2);
  EXPECT_FALSE(redraws.receivers.isEmpty());
  w->TypePolarisation->setCurrentText("polarised");
  w->SLDProfiles1->trigger();
  EXPECT_EQ(Spectres1D.Count(), 8);
  EXPECT_NEAR(StoredValues("ProfileM")[100], 23.123558447154874 * 1.1654152638721611e-29 * 5e28,
              1e-9);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(ProfileWindowTest, ProfileOfOneLayerIsRefusedWithAMessage) {
  FillLayers(w->MultiLayerGrid, {{"0", "2", "4"}});
  w->SLDProfiles1->trigger();
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("at least two layers"), std::string::npos);
  EXPECT_EQ(Spectres1D.Count(), 0);
}

TEST_F(ProfileWindowTest, DistributionsOfTheSettings) {
  w->LambdaDistChoice->SetItemIndex(0);
  w->ThetaDistChoice->SetItemIndex(0);
  w->dlNbrBox->setValue(5);
  w->dTnbrBox->setValue(3);
  w->lambda1->trigger();
  w->theta1->trigger();
  const V lambda = StoredValues("lambda");
  ASSERT_EQ(lambda.size(), 5u);
  double sum = 0;
  for (double v : lambda) sum += v;
  EXPECT_NEAR(sum, 1.0, 1e-12);
  EXPECT_NEAR(GetSpectrum(Spectres1D, "lambda")->Points(2, 0, 0).X, w->LambdaBox->Value(), 1e-12);
  EXPECT_EQ(StoredValues("thetaIn").size(), 3u);
  // "Qz In": the grids of the last preparation of the calculated curves.
  w->dQzNbrBox->setValue(3);
  w->CalculateReflectivity1->trigger();
  w->QzIn1->trigger();
  EXPECT_EQ(StoredValues("QzIn1").size(), CalculatedCurves->Qz.size());
  EXPECT_NEAR(StoredValues("QzIn2")[3], CalculatedCurves->Qz[3] * 1e-9, 1e-15);
  EXPECT_EQ(StoredValues("QzIn4").size(), 0u);
}

// ---------------------------------------------------------------- profile buttons

TEST_F(ProfileWindowTest, ButtonsAndLabelAsTheUserSeesThem) {
  EXPECT_EQ(w->JvMultilineButton1->text(), "Generate Profile");
  EXPECT_EQ(w->JvMultilineButton2->text(), "Save     current ML");
  EXPECT_EQ(w->JvMultilineButton3->text(), "Reload      saved ML");
  EXPECT_EQ(w->JvMultilineButton4->text(), "Reload unprofiled ML");
  EXPECT_EQ(w->FlagProfiling->text(), "Non profiled ML");
}

TEST_F(ProfileWindowTest, GenerateProfileThenReloadTheUnprofiledModel) {
  FillLayers(w->MultiLayerGrid, kThree);
  DefineProfile("linear", "4");
  w->JvMultilineButton1->click();
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(w->FlagProfiling->text(), "Profiled ML");
  const V profiled = Densities();
  ASSERT_EQ(profiled.size(), 6u);
  EXPECT_NEAR(profiled[1], 2.5, 1e-12);
  EXPECT_NEAR(profiled[4], 5.5, 1e-12);
  EXPECT_EQ(ML().Cell(24, 2), "1");
  // Twice equals once.
  w->JvMultilineButton1->click();
  EXPECT_EQ(Densities(), profiled);
  w->JvMultilineButton4->click();
  EXPECT_EQ(w->FlagProfiling->text(), "Non profiled ML");
  EXPECT_EQ(Densities(), (V{3, 4, 0}));
}

TEST_F(ProfileWindowTest, ARefusedGenerationChangesNothing) {
  FillLayers(w->MultiLayerGrid, kThree);
  DefineProfile("linear", "0");
  w->JvMultilineButton1->click();
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("1 to 21"), std::string::npos);
  EXPECT_EQ(w->FlagProfiling->text(), "Non profiled ML");
  EXPECT_EQ(Densities(), (V{3, 4, 0}));
  EXPECT_EQ(UnprofiledMultiLayer->LayerCount, 0u);
}

TEST_F(ProfileWindowTest, ReloadUnprofiledBeforeAnyGenerationRewritesTheTable) {
  FillLayers(w->MultiLayerGrid, kThree);
  w->JvMultilineButton2->click();  // reads the table into the model
  ML().SetCell(5, 2, "9");         // not read again
  w->JvMultilineButton4->click();
  EXPECT_EQ(Densities(), (V{3, 4, 0}));
  EXPECT_EQ(w->FlagProfiling->text(), "Non profiled ML");
}

TEST_F(ProfileWindowTest, SaveAndReloadTheSavedModel) {
  FillLayers(w->MultiLayerGrid, kThree);
  w->JvMultilineButton2->click();
  ML().SetCell(5, 2, "9");
  w->MultiLayerGrid->Refresh();
  w->JvMultilineButton3->click();
  EXPECT_EQ(Densities(), (V{3, 4, 0}));
  // Fewer rows marked "Y" than the saved model has layers: refused.
  ML().SetCell(1, 3, "N");
  ML().SetCell(5, 2, "9");
  w->JvMultilineButton3->click();
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("marks only 2 rows"), std::string::npos);
  EXPECT_EQ(ML().Cell(5, 2), "9");
}

// A row marked "y" after the save still takes its saved layer back, so every
// later layer comes back into its own row: the ambient stays the ambient.
TEST_F(ProfileWindowTest, ReloadIntoMixedMarksKeepsTheAmbientInItsRow) {
  FillLayers(w->MultiLayerGrid, {{"0", "3", "1"}, {"10", "4", "1"}, {"20", "5", "1"}, {}});
  ML().SetCell(2, 4, "ambient");
  w->MultiLayerGrid->Refresh();
  w->JvMultilineButton2->click();
  ML().SetCell(1, 3, "y");
  ML().SetCell(3, 3, "77");
  ML().SetCell(3, 4, "88");
  w->MultiLayerGrid->Refresh();
  w->JvMultilineButton3->click();
  EXPECT_TRUE(Errors().empty()) << Errors()[0];
  EXPECT_EQ(ML().Cell(3, 3), "20");  // the film back in its own row
  EXPECT_EQ(ML().Float(5, 3), 5);
  EXPECT_EQ(ML().Cell(2, 4), "ambient");
  EXPECT_EQ(ML().Float(3, 4), 0);
  EXPECT_EQ(ML().Float(5, 4), 0);
  EXPECT_EQ(ML().Cell(1, 3), "y");
  ASSERT_EQ(CurrentMultiLayer->LayerCount, 4u);
  EXPECT_DOUBLE_EQ(CurrentMultiLayer->Thickness[2], 20e-9);
  // The next calculation reads the "Y" rows: the ambient is still vacuum.
  w->CalculateReflectivity1->trigger();
  EXPECT_TRUE(Errors().empty()) << Errors()[0];
  ASSERT_EQ(CurrentMultiLayer->LayerCount, 3u);
  EXPECT_EQ(CurrentMultiLayer->Density[2], 0.0);
  EXPECT_EQ(CurrentMultiLayer->Description[2], "ambient");
}

// ---------------------------------------------------------------- layer editing

TEST_F(ProfileWindowTest, InsertAtRowThreeOfFive) {
  FillLayers(w->MultiLayerGrid, {{"0", "1"}, {"1", "2"}, {"1", "3"}, {"1", "4"}, {}});
  ASSERT_TRUE(w->MultiLayerGrid->FocusCell(5, 3));
  w->Insertnewlayer1->trigger();
  EXPECT_EQ(ML().Cell(2, 3), "MyNewLayer");
  EXPECT_EQ(ML().Cell(3, 3), "10");
  EXPECT_EQ(ML().Cell(17, 3), "0.3");
  EXPECT_EQ(ML().Cell(4, 3), "N");
  EXPECT_EQ(Densities(), (V{1, 2, 10, 3, 4, 0}));
  for (int r = 1; r <= 6; ++r) EXPECT_EQ(ML().Cell(0, r), std::to_string(r));
  EXPECT_EQ(w->MultiLayerGrid->Row(), 3);
  EXPECT_EQ(w->MultiLayerGrid->Col(), 1);
  EXPECT_EQ(w->Insertnewlayer1->shortcut(), QKeySequence("Ctrl+I"));
  EXPECT_EQ(w->Insertnewlayer1->shortcutContext(), Qt::WidgetWithChildrenShortcut);
}

TEST_F(ProfileWindowTest, DeleteActsOnTheShownLayerTableOnly) {
  FillLayers(w->MultiLayerGrid, {{"0", "1"}, {"1", "2"}, {"1", "3"}, {}});
  FillLayers(w->MultiLayerGrid2, {{"0", "5"}, {"1", "6"}, {}});
  w->PageControl1->setTabVisible(1, true);
  // Another tab: nothing.
  w->PageControl1->setCurrentIndex(2);
  ASSERT_TRUE(w->MultiLayerGrid->FocusCell(3, 2));
  w->Deleteselectedlayer1->trigger();
  EXPECT_EQ(Densities(), (V{1, 2, 3, 0}));
  // "MultiLayer 2".
  w->PageControl1->setCurrentIndex(1);
  ASSERT_TRUE(w->MultiLayerGrid2->FocusCell(3, 2));
  w->Deleteselectedlayer1->trigger();
  EXPECT_EQ(w->MultiLayerGrid2->Table().Cell(5, 2), "0");  // the top moved up
  EXPECT_EQ(w->MultiLayerGrid2->Table().Cell(1, 2), "Y");
  EXPECT_EQ(w->MultiLayerGrid2->Table().Cell(1, 3), "");
  EXPECT_EQ(Densities(), (V{1, 2, 3, 0}));
  // "MultiLayer".
  w->PageControl1->setCurrentIndex(0);
  w->Deleteselectedlayer1->trigger();
  EXPECT_EQ(Densities(), (V{1, 3, 0}));
  EXPECT_EQ(w->MultiLayerGrid->Col(), 1);
}

TEST_F(ProfileWindowTest, CopyAndPasteSelectedLayers) {
  FillLayers(w->MultiLayerGrid, {{"0", "1"}, {"1", "2"}, {}, {}});
  w->MultiLayerGrid->SelectCells(1, 2, 5, 2);
  w->Copyselectedlayer1->trigger();
  w->MultiLayerGrid->FocusCell(1, 4);
  w->MultiLayerGrid->SelectCells(1, 4, 1, 4);
  w->Pasteselectedlayer1->trigger();
  EXPECT_EQ(ML().Cell(5, 4), "2");
  EXPECT_EQ(ML().Cell(1, 4), "Y");
}

// Model > "Paste selected layer" with the focus in row 1's Description: the
// clipboard's rows end at LF, CR LF or a lone CR alike, so rows 1 and 2 get
// their Description and thickness, and the thickness's fit mark beside them
// keeps "N". Empty lines that end the clipboard's text (an editor's copy) are
// no rows: row 3 keeps its Description, and a paste onto the table's last
// two rows adds no layer below them.
TEST_F(ProfileWindowTest, PasteSelectedLayerEndsRowsAtEveryLineEnd) {
  for (const std::string end : {"\r", "\r\n", "\n"})
    for (const int emptyLines : {0, 1, 2}) {
      SCOPED_TRACE(QString::fromStdString(end).toUtf8().toHex().toStdString() + " " +
                   std::to_string(emptyLines));
      FillLayers(w->MultiLayerGrid, {{"0", "1"}, {"5", "2"}, {"7", "3"}, {}});
      for (int r = 1; r <= 3; ++r) ML().SetCell(4, r, "N");
      ML().SetCell(2, 3, "Top");
      const int rows = ML().RowCount();
      std::string text = "LayerA\t11.5" + end + "LayerB\t22.5" + end;
      for (int k = 0; k < emptyLines; ++k) text += end;
      QApplication::clipboard()->setText(QString::fromStdString(text));
      ASSERT_TRUE(w->MultiLayerGrid->FocusCell(2, 1));
      w->MultiLayerGrid->SelectCells(2, 1, 2, 1);
      w->Pasteselectedlayer1->trigger();
      EXPECT_EQ(ML().Cell(2, 1), "LayerA");
      EXPECT_EQ(ML().Cell(3, 1), "11.5");
      EXPECT_EQ(ML().Cell(4, 1), "N");
      EXPECT_EQ(ML().Cell(2, 2), "LayerB");
      EXPECT_EQ(ML().Cell(3, 2), "22.5");
      EXPECT_EQ(ML().Cell(4, 2), "N");
      EXPECT_EQ(ML().Cell(2, 3), "Top");
      EXPECT_EQ(ML().Cell(3, 3), "7");
      EXPECT_EQ(Densities(), (V{1, 2, 3, 0}));
      EXPECT_EQ(ML().RowCount(), rows);

      ASSERT_TRUE(w->MultiLayerGrid->FocusCell(2, rows - 2));
      w->MultiLayerGrid->SelectCells(2, rows - 2, 2, rows - 2);
      w->Pasteselectedlayer1->trigger();
      EXPECT_EQ(ML().RowCount(), rows);
      EXPECT_EQ(ML().Cell(2, rows - 1), "LayerB");
      EXPECT_TRUE(Errors().empty()) << Errors()[0];
    }
}

// Ctrl+V of a model copied from a spreadsheet, longer than the default layer
// table: silicon, 100 pairs of nickel and titanium and air (202 rows of the
// 24 columns right of the numbers) at row 1. Every row lands, row for row; the
// rows the table lacked get their numbers and the silver fit-mark columns of
// the other rows, and the next Ctrl+R calculates the 202 layers. A paste that
// reaches past the last column changes nothing and names the columns.
TEST_F(ProfileWindowTest, CtrlVOfAModelLongerThanTheTableAddsTheRowsItNeeds) {
  const int before = ML().RowCount();
  ASSERT_LT(before, 203);
  auto row = [](const char* name, const char* d, const char* rho, const char* b, const char* M) {
    const std::vector<std::string> cells = {"Y",   name, d,   "N", rho,  "N", b,   "N",
                                            "0",   "N",  M,   "N", "90", "N", "0", "N",
                                            "0.3", "N",  "0", "N", "0",  "N", "N", "0"};
    return cells;
  };
  std::vector<std::vector<std::string>> model = {row("Si", "0", "5", "4.15", "0")};
  for (int k = 0; k < 100; ++k) {
    model.push_back(row("Ni", "8", "9.14", "10.3", "0.6"));
    model.push_back(row("Ti", "7", "5.67", "-3.44", "0"));
  }
  model.push_back(row("air", "0", "0", "0", "0"));
  std::string text;
  for (const auto& cells : model) {
    for (std::size_t c = 0; c < cells.size(); ++c) text += (c ? "\t" : "") + cells[c];
    text += "\r\n";
  }
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  frame->activateWindow();
  QApplication::setActiveWindow(frame.get());
  Tprincipalform::SetFormState(w, Qt::WindowNoState);
  frame->MdiArea()->setActiveSubWindow(Tprincipalform::ChildFrameOf(w));
  w->PageControl1->setCurrentIndex(0);
  w->MultiLayerGrid->setFocus();
  ASSERT_TRUE(w->MultiLayerGrid->FocusCell(1, 1));
  w->MultiLayerGrid->SelectCells(1, 1, 1, 1);
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
  QTest::keyClick(w->MultiLayerGrid, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(Errors().empty()) << Errors()[0];
  ASSERT_EQ(ML().RowCount(), 203);
  for (int r = 1; r <= 202; ++r) {
    EXPECT_EQ(ML().Cell(0, r), std::to_string(r));
    for (int c = 1; c <= 24; ++c) ASSERT_EQ(ML().Cell(c, r), model[r - 1][c - 1]) << r << " " << c;
    for (int c = 4; c <= 22; c += 2) ASSERT_EQ(ML().Color(c, r), 0xC0C0C0u) << r << " " << c;
  }
  w->CalculateReflectivity1->trigger();
  EXPECT_TRUE(Errors().empty()) << Errors()[0];
  EXPECT_EQ(CurrentMultiLayer->LayerCount, 202u);
  EXPECT_EQ(CurrentMultiLayer->Description[201], "air");

  // Three fields from column 23: the table ends at column 24.
  std::vector<std::string> cells;
  for (int r = 0; r < ML().RowCount(); ++r)
    for (int c = 0; c < ML().ColCount(); ++c) cells.push_back(ML().Cell(c, r));
  ASSERT_TRUE(w->MultiLayerGrid->FocusCell(23, 5));
  w->MultiLayerGrid->SelectCells(23, 5, 23, 5);
  QGuiApplication::clipboard()->setText("N\t0\t7\r\n");
  QTest::keyClick(w->MultiLayerGrid, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("it lacks columns 25 to 25. Nothing was pasted."), std::string::npos)
      << Errors()[0];
  std::vector<std::string> after;
  for (int r = 0; r < ML().RowCount(); ++r)
    for (int c = 0; c < ML().ColCount(); ++c) after.push_back(ML().Cell(c, r));
  EXPECT_EQ(after, cells);

  // The profiles table holds the three rows the profiles are read from: a
  // fourth pasted row is named, not added.
  CellGridView* profiles = w->ProfilesGrid;
  ASSERT_EQ(profiles->Table().RowCount(), 4);
  profiles->setFocus();
  ASSERT_TRUE(profiles->FocusCell(1, 1));
  profiles->SelectCells(1, 1, 1, 1);
  QGuiApplication::clipboard()->setText("Y\tp1\r\nN\tp2\r\nN\tp3\r\nN\tp4\r\n");
  QTest::keyClick(profiles, Qt::Key_V, Qt::ControlModifier);
  ASSERT_EQ(Errors().size(), 2u);
  EXPECT_NE(Errors()[1].find("it lacks rows 4 to 4. Nothing was pasted."), std::string::npos)
      << Errors()[1];
  EXPECT_EQ(profiles->Table().RowCount(), 4);
  EXPECT_NE(profiles->Table().Cell(2, 1), "p1");
  // Three rows fit.
  QGuiApplication::clipboard()->setText("N\tp1\r\nN\tp2\r\nN\tp3\r\n");
  QTest::keyClick(profiles, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Errors().size(), 2u);
  EXPECT_EQ(profiles->Table().Cell(2, 3), "p3");
}

TEST_F(ProfileWindowTest, TabInTheLastColumnInsertsAColumnAndRenumbers) {
  CellGridView* g = w->MultiLayerGrid;
  ML().SetCell(0, 2, "x");
  const int last = ML().ColCount() - 1;
  ASSERT_TRUE(g->FocusCell(last, 2));
  QTest::keyClick(g, Qt::Key_Tab);
  EXPECT_EQ(ML().ColCount(), last + 2);
  EXPECT_EQ(ML().Cell(0, 2), "2");
  EXPECT_EQ(g->Row(), 2);
  EXPECT_EQ(g->Col(), 1);
}

TEST_F(ProfileWindowTest, KeysActInThisWindowAndOtherTablesKeepTheirClipboard) {
  FillLayers(w->MultiLayerGrid, {{"0", "1"}, {"1", "2"}, {}});
  frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  frame->activateWindow();
  QApplication::setActiveWindow(frame.get());
  Tprincipalform::SetFormState(w, Qt::WindowNoState);
  frame->MdiArea()->setActiveSubWindow(Tprincipalform::ChildFrameOf(w));
  w->PageControl1->setCurrentIndex(0);
  w->MultiLayerGrid->setFocus();
  ASSERT_TRUE(w->MultiLayerGrid->FocusCell(3, 2));
  QTest::keyClick(w->MultiLayerGrid, Qt::Key_I, Qt::ControlModifier);
  EXPECT_EQ(ML().Cell(2, 2), "MyNewLayer");
  // While a cell is edited, Ctrl+X cuts its text and deletes no layer.
  w->MultiLayerGrid->edit(w->MultiLayerGrid->Model()->IndexOf(2, 2));
  QWidget* editor = QApplication::focusWidget();
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(editor, w->MultiLayerGrid);
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(editor, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(ClipboardText(), "MyNewLayer");
  EXPECT_EQ(Densities().size(), 4u);
  QTest::keyClick(editor, Qt::Key_Escape);
  // Ctrl+C in the parameter sheet copies its own cells.
  w->PageControl1->setCurrentIndex(2);
  w->ParametersGrid->setFocus();
  w->ParametersGrid->SelectCells(1, 1, 1, 1);
  QGuiApplication::clipboard()->setText("before");
  QTest::keyClick(w->ParametersGrid, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(ClipboardText(), w->ParametersGrid->Table().Cell(1, 1) + "\r\n");
  // The display window's focus: the simulation window's keys do nothing.
  display->XminBox->setFocus();
  frame->MdiArea()->setActiveSubWindow(Tprincipalform::ChildFrameOf(display));
  QTest::keyClick(display->XminBox, Qt::Key_I, Qt::ControlModifier);
  EXPECT_EQ(Densities().size(), 4u);
}

// ---------------------------------------------------------------- curves and clipboard

TEST_F(ProfileWindowTest, CurvesThroughTheClipboard) {
  FillLayers(w->MultiLayerGrid, kThree);
  w->CalculateReflectivity1->trigger();
  QGuiApplication::clipboard()->setText("nothing");
  w->CopyDatatoClipboard1->trigger();
  EXPECT_EQ(ClipboardText(), CalculatedCurves->CopyCurvesToClipboard());
  // Rows with error bars, and the empty line an editor leaves at the end: two
  // points, the weighting box kept.
  w->PonderationTypeBox->setCurrentText("log");
  QGuiApplication::clipboard()->setText("0.3\t0.5\t0.07\r\n0.5\t0.02\t0.07\r\n\r\n");
  w->PasteDatafromClipboard1->trigger();
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(MeasuredCurves->Abscissa, (V{0.3, 0.5}));
  EXPECT_EQ(MeasuredCurves->DR, (V{0.07, 0.07}));
  EXPECT_EQ(w->PonderationTypeBox->currentText(), "log");
  // Rows without error bars weight the fit "linear", and the box says so: the
  // next command reads it back.
  QGuiApplication::clipboard()->setText("0.5\t0.1\r\n0.6\t0.05\r\n0.7\t0.01\r\n");
  w->PasteDatafromClipboard1->trigger();
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(MeasuredCurves->Abscissa, (V{0.5, 0.6, 0.7}));
  EXPECT_EQ(MeasuredCurves->R, (V{0.1, 0.05, 0.01}));
  EXPECT_EQ(w->PonderationTypeBox->currentText(), "linear");
  w->UpdateVarExperimentalParameters(*CurrentParameters);
  EXPECT_EQ(CurrentParameters->Weighting, "linear");
  // Text that is no data leaves the curves.
  QGuiApplication::clipboard()->setText("x");
  w->PasteDatafromClipboard1->trigger();
  EXPECT_EQ(Errors().size(), 1u);
  EXPECT_EQ(MeasuredCurves->Abscissa, (V{0.5, 0.6, 0.7}));
}

// With "Display error bars" ticked, the chart shows the errors the pasted
// points carry: none after a paste of two columns, even when a data file of
// three columns was open before it; the pasted errors after one of three.
TEST_F(ProfileWindowTest, PastedColumnsDecideTheErrorBarsOfTheChart) {
  const fs::path file = folder->dir / "errors.txt";
  WriteDataFile(file, {"# Polarisation = non polarised", "# Abscisses = deg"},
                {{0.1, 0.9, 0.05}, {0.2, 0.5, 0.04}, {0.3, 0.1, 0.03}});
  folder->dialogs->files = {file.string()};
  w->OpenDataFile1->trigger();
  ASSERT_TRUE(Errors().empty()) << Errors()[0];
  ASSERT_TRUE(MeasuredCurves->HasErrorBars);
  display->DisplayErrorBars->trigger();
  ASSERT_TRUE(display->DisplayErrorBars->isChecked());
  const struct {
    const char* text;
    V x, dR;
  } pastes[] = {
      {"0.5 0.01\n0.6 0.02\n0.7 0.03\n0.8 0.04\n", {0.5, 0.6, 0.7, 0.8}, {0, 0, 0, 0}},
      {"0.5\t0.1\t0.01\n0.6\t0.05\t0.005\n0.7\t0.01\t0.001\n",
       {0.5, 0.6, 0.7},
       {0.01, 0.005, 0.001}},
      {"0.4,0.2\n0.5,0.1\n", {0.4, 0.5}, {0, 0}},
  };
  for (const auto& k : pastes) {
    SCOPED_TRACE(k.text);
    QGuiApplication::clipboard()->setText(k.text);
    w->PasteDatafromClipboard1->trigger();
    ASSERT_TRUE(Errors().empty()) << Errors()[0];
    TDataSeries& measured = display->xyGraph->Series(1);
    ASSERT_EQ(measured.Count(), static_cast<int>(k.x.size()));
    EXPECT_TRUE(measured.ShowErrorBars());
    for (int i = 0; i < measured.Count(); ++i) {
      EXPECT_EQ(measured.Point(i).x, k.x[i]) << i;
      EXPECT_EQ(measured.Point(i).yError, k.dR[i]) << i;
    }
  }
}

// ---------------------------------------------------------------- spectrum files

TEST_F(ProfileWindowTest, LambdaSpectrumFileFillsTheSettingsAndTheTable) {
  const fs::path file = folder->dir / "lambda.txt";
  std::ofstream(file, std::ios::binary) << "wavelength\tweight\r\n0.4\t1\r\n0.5\t2\r\n0.6\t1\r\n";
  w->LambdaHeaderLength->setValue(1);
  folder->dialogs->files = {file.string()};
  w->OpenLambdaSpectrum2->trigger();
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(CurrentParameters->LambdaWeights, (V{0.25, 0.5, 0.25}));
  EXPECT_NEAR(CurrentParameters->LambdaValues[1], 0.5e-9, 1e-24);
  EXPECT_EQ(w->LambdaDistChoice->ItemIndex(), 1);
  CellTable& t = w->LambdaSpectrumGrid->Table();
  EXPECT_DOUBLE_EQ(t.Float(2, 2), 0.5);
  EXPECT_EQ(t.Cell(0, 4), "");
  EXPECT_EQ(w->Dialogs.LambdaSpectrum.InitialDir, folder->dir.string());
  // The next calculation reads the table: the same distribution.
  w->ThetaDistChoice->SetItemIndex(0);
  w->UpdateVarExperimentalParameters(*CurrentParameters);
  EXPECT_EQ(CurrentParameters->LambdaWeights, (V{0.25, 0.5, 0.25}));
}

TEST_F(ProfileWindowTest, CancelledDialogsAndBadFiles) {
  // A cancelled lambda dialog still writes the parameter sheet.
  CellTable& sheet = w->ParametersGrid->Table();
  int row = -1;
  for (int r = 0; r < sheet.RowCount(); ++r)
    if (sheet.Cell(0, r) == "COMMENT") row = r;
  ASSERT_GE(row, 0);
  CurrentParameters->Comment = "written";
  w->OpenLambdaSpectrum2->trigger();
  EXPECT_EQ(sheet.Cell(1, row), "written");
  // A cancelled theta dialog changes nothing.
  const V weights = CurrentParameters->ThetaWeights;
  CurrentParameters->Comment = "not written";
  w->OpenThetaSpectrum2->trigger();
  EXPECT_EQ(sheet.Cell(1, row), "written");
  EXPECT_EQ(CurrentParameters->ThetaWeights, weights);
  // A line without two numbers: the message, the settings and table kept.
  const fs::path file = folder->dir / "theta.txt";
  std::ofstream(file, std::ios::binary) << "0.01\t1\r\nbad line\r\n";
  folder->dialogs->files = {file.string()};
  const std::string cell = w->ThetaSpectrumGrid->Table().Cell(2, 1);
  w->OpenThetaSpectrum2->trigger();
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("Line 2"), std::string::npos);
  EXPECT_EQ(CurrentParameters->ThetaWeights, weights);
  EXPECT_EQ(w->ThetaSpectrumGrid->Table().Cell(2, 1), cell);
  // A lambda file whose weights add up to 0: refused, the sheet still written.
  const fs::path zero = folder->dir / "zero.txt";
  std::ofstream(zero, std::ios::binary) << "0.4\t1\r\n0.5\t-1\r\n";
  folder->dialogs->files = {zero.string()};
  const V lambdaWeights = CurrentParameters->LambdaWeights;
  w->OpenLambdaSpectrum2->trigger();
  ASSERT_EQ(Errors().size(), 2u);
  EXPECT_NE(Errors()[1].find("add up to 0"), std::string::npos);
  EXPECT_EQ(CurrentParameters->LambdaWeights, lambdaWeights);
  EXPECT_EQ(sheet.Cell(1, row), "not written");
}

// ---------------------------------------------------------------- stability

TEST_F(ProfileWindowTest, StabilityTabSweepsAndReportsMissingLayers) {
  FillLayers(w->MultiLayerGrid, {{"0", "5", "4.15"}, {"30", "4", "10.3"}, {}});
  // Measured: the table's model on 0.3 .. 1.4 degrees.
  w->UpdateVarExperimentalParameters(*CurrentParameters);
  TMultiLayer truth;
  truth.ReadFromGrid(ML(), *CurrentParameters);
  *MeasuredCurves = TDataReflectivity();
  for (int i = 0; i < 12; ++i) MeasuredCurves->Abscissa.push_back(0.3 + 0.1 * i);
  MeasuredCurves->PrepareOnDataAbscissae(*CurrentParameters);
  CalculateReflectivity(*CurrentParameters, truth, *MeasuredCurves);

  EXPECT_EQ(w->para1combo->currentText(), "rho");
  EXPECT_EQ(w->para2combo->currentText(), "b");
  EXPECT_EQ(w->StabilityPlotStatus->text(), "Idle");
  w->Para1CheckBox->setChecked(true);
  w->para1LayerNumber->setValue(2);
  w->Para1min->SetValue(3);
  w->Para1Max->SetValue(5);
  w->para1mesh->setValue(10);
  w->StabilityPlotButton->click();
  EXPECT_TRUE(Errors().empty());
  const spectre* s = GetSpectrum(Spectres1D, "stabilityP1");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Nx, 11);
  EXPECT_NEAR(s->Points(10, 0, 0).X, 5.0, 1e-12);
  EXPECT_NEAR(w->EcartBox->Value(), s->Points(10, 0, 0).Value, 1e-4 * s->Points(10, 0, 0).Value);
  EXPECT_EQ(w->StabilityPlotStatus->text(), "Idle");
  // Row 5 holds no layer.
  w->para1LayerNumber->setValue(5);
  w->StabilityPlotButton->click();
  EXPECT_EQ(Errors(), std::vector<std::string>{"Layer does not exist!"});
  EXPECT_EQ(GetSpectrum(Spectres1D, "stabilityP1")->Nx, 11);
  // The map.
  w->Para1CheckBox->setChecked(false);
  w->para1LayerNumber->setValue(2);
  w->para1mesh->setValue(4);
  w->Para2LayerNumber->setValue(2);
  w->Para2mesh->setValue(9);
  w->DeuxDCheckBox->setChecked(true);
  w->StabilityPlotButton->click();
  const spectre* map = GetSpectrum(Spectres2D, "Stability");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->Nx, 5);
  EXPECT_EQ(map->Ny, 10);
}

}  // namespace
