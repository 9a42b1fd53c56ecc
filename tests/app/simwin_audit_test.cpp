// Audit of the simulation window: quitting the program while a fit runs
// inside its event handling, and further checks of the window's controls
// and commands against the values they must have.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ModelObjects.h"
#include "app/SimRadioGroup.h"
#include "app/TVTGraph1Dform.h"
#include "app/TVeltraneWindow.h"
#include "app/principalform.h"
#include "app_support.h"
#include "model/DataReflectivity.h"
#include "model/FitWorkbook.h"
#include "parser/ui/TEditReal.h"
#include "platform/CellTable.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/qt/CellGridView.h"
#include "platform/qt/TxyGraph.h"

namespace fs = std::filesystem;

namespace {

// A magnetic film on a substrate under vacuum, thickness fitted when `fit`
// is empty.
void FillFilm(CellGridView* grid, const std::string& thickness, const std::string& fit) {
  CellTable& t = grid->Table();
  for (int r = 1; r < t.RowCount(); ++r)
    for (int c = 1; c < t.ColCount(); ++c) t.SetCell(c, r, "");
  const std::vector<std::vector<std::string>> rows = {
      {"0", "N", "5", "N", "4.15", "N", "0.001", "N", "0", "N", "90", "N", "0", "N", "0.4", "N"},
      {thickness, fit, "9.1", "N", "10.3", "N", "0", "N", "1.5", "N", "90", "N", "0", "N", "0.6",
       "N"},
      {"0", "N", "0", "N", "0", "N", "0", "N", "0", "N", "90", "N", "0", "N", "0", "N"}};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int row = static_cast<int>(r) + 1;
    t.SetCell(1, row, "Y");
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      t.SetCell(static_cast<int>(c) + 3, row, rows[r][c]);
  }
  grid->Refresh();
}

class QuitDuringFitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::make_unique<TestProgramFolder>("simwin_audit");
    principalform = new Tprincipalform();
    principalform->FormCreate();
    VTGraph1Dform = principalform->CreateChildForm<TVTGraph1Dform>();
    VeltraneWindow = principalform->CreateChildForm<TVeltraneWindow>();
    w = VeltraneWindow;
    folder->messages->texts.clear();  // the missing default workbook
    folder->messages->kinds.clear();
    w->TypePolarisation->setCurrentText("non polarised");
    w->LambdaBox->SetValue(0.5);
    w->ScanRangeMin->SetValue(0.2);
    w->ScanRangeStep->SetValue(0.05);
    w->ScanRangeMax->SetValue(1.5);
    w->dQzNbrBox->setValue(1);
    w->NormBox->SetValue(1);
    w->FitAbsMin->SetValue(0.1);
    w->FitAbsMax->SetValue(2);
    w->randomnessBox->setValue(0);
    FillFilm(w->MultiLayerGrid, "30", "N");
    w->CalculateReflectivity1->trigger();
    const fs::path file = folder->dir / "synthetic.txt";
    folder->dialogs->files = {file.string()};
    w->SaveReflectivityCurve1->trigger();
    folder->dialogs->files = {file.string()};
    w->OpenDataFile1->trigger();
    FillFilm(w->MultiLayerGrid, "32", "Y");
  }
  void TearDown() override {
    delete principalform;
    principalform = nullptr;
    VeltraneWindow = nullptr;
    VTGraph1Dform = nullptr;
    FlushDeferredDeletes();
    folder.reset();
  }
  std::unique_ptr<TestProgramFolder> folder;
  TVeltraneWindow* w = nullptr;
};

// Runs `f` at every round of event handling while a fit shows "Fitting...".
class EachFitPump {
 public:
  EachFitPump(TVeltraneWindow* w, std::function<void()> f) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [w, f = std::move(f)] {
      if (w->FittingStatus->text() == "Fitting...") f();
    });
    timer_.start();
  }

 private:
  QTimer timer_;
};

// Quitting inside a long fit's event handling: the frame stays until the
// fit, stopped by the answer, has ended; then it closes without asking
// again, writes the settings file and the program's event loop ends.
TEST_F(QuitDuringFitTest, AConfirmedQuitStopsTheFitAndQuitsAtItsEnd) {
  w->SpinEditNbrIter->setValue(5000);
  principalform->show();
  int pumps = 0, pumpsAfterQuestion = 0;
  bool accepted = true, visibleAfterQuestion = false;
  std::string iterationAtQuestion;
  EachFitPump watch(w, [&] {
    ++pumps;
    if (!iterationAtQuestion.empty()) ++pumpsAfterQuestion;
    if (pumps == 2) {
      folder->messages->answers = {MsgButton::Yes};
      accepted = principalform->close();
      visibleAfterQuestion = principalform->isVisible();
      iterationAtQuestion = w->IterCrt->text().toStdString();
    }
  });
  QTimer::singleShot(0, w->FitCrawlingMenu, &QAction::trigger);
  QTimer guard;
  bool guardFired = false;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    guardFired = true;
    w->FitStopRequested = true;
    QCoreApplication::quit();
  });
  guard.start(60000);
  qApp->exec();
  EXPECT_FALSE(guardFired);
  // Refused at the question's moment, the frame kept.
  EXPECT_FALSE(accepted);
  EXPECT_TRUE(visibleAfterQuestion);
  ASSERT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_EQ(folder->messages->texts[0], kQuitDuringFitQuestion);
  EXPECT_EQ(folder->messages->kinds[0], MsgKind::Confirmation);
  // The fit stopped at its next check and ran its last steps.
  EXPECT_LE(pumpsAfterQuestion, 1);
  EXPECT_FALSE(w->FitRunning());
  EXPECT_EQ(w->FittingStatus->text(), "Idle");
  EXPECT_EQ(w->IterCrt->text(), "...");
  // Then the frame closed by itself and wrote the settings file.
  EXPECT_FALSE(principalform->isVisible());
  EXPECT_FALSE(principalform->QuitPending());
  EXPECT_TRUE(fs::exists(folder->dir / "Veltrane.par"));
}

// Answering No leaves the fit and the frame alone; a later quit asks the
// usual question.
TEST_F(QuitDuringFitTest, ARefusedQuitLetsTheFitRunOn) {
  w->SpinEditNbrIter->setValue(4);
  std::vector<std::string> iterations;
  {
    EachFitPump watch(w, [&] {
      iterations.push_back(w->IterCrt->text().toStdString());
      if (iterations.size() == 1) {
        folder->messages->answers = {MsgButton::No};
        QCloseEvent close;
        QCoreApplication::sendEvent(principalform, &close);
        EXPECT_FALSE(close.isAccepted());
      }
    });
    w->FitCrawlingMenu->trigger();
  }
  EXPECT_EQ(iterations, (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_FALSE(principalform->QuitPending());
  EXPECT_FALSE(fs::exists(folder->dir / "Veltrane.par"));
  QCoreApplication::processEvents();
  ASSERT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_EQ(folder->messages->texts[0], kQuitDuringFitQuestion);
  folder->messages->answers = {MsgButton::Yes};
  QCloseEvent close;
  QCoreApplication::sendEvent(principalform, &close);
  EXPECT_TRUE(close.isAccepted());
  ASSERT_EQ(folder->messages->texts.size(), 2u);
  EXPECT_EQ(folder->messages->texts[1], "DO YOU WANT TO QUIT THE PROGRAM ?");
  EXPECT_TRUE(fs::exists(folder->dir / "Veltrane.par"));
}

// The workbook and table-export dialogs change the current folder to the
// chosen file's folder once confirmed; a cancelled dialog leaves it.
TEST(SimWindowAudit, WorkbookAndExportDialogsMakeTheFileFolderCurrent) {
  TestProgramFolder folder("simwin_audit");
  CreateModelObjects();
  WriteDefaultFitFile(folder.dir / "DefaultFitFile.xls");
  TVeltraneWindow window;
  window.FormCreate();
  const auto current = [] { return fs::path(QDir::currentPath().toStdString()); };
  for (const char* sub : {"save", "open", "ml", "par"}) fs::create_directories(folder.dir / sub);

  const fs::path saved = folder.dir / "save" / "work.xls";
  folder.dialogs->files = {saved.string()};
  window.SaveFitFile1->trigger();
  ASSERT_TRUE(fs::exists(saved));
  EXPECT_TRUE(fs::equivalent(current(), saved.parent_path()));

  const fs::path other = folder.dir / "open" / "work.xls";
  fs::copy_file(saved, other);
  folder.dialogs->files = {other.string()};
  window.OpenFitFile1->trigger();
  EXPECT_TRUE(fs::equivalent(current(), other.parent_path()));
  EXPECT_EQ(window.FitFIleName->text().toStdString(), other.string());

  folder.dialogs->files = {(folder.dir / "ml" / "ml.html").string()};
  window.SaveMLasHTML1->trigger();
  EXPECT_TRUE(fs::equivalent(current(), folder.dir / "ml"));

  folder.dialogs->files = {(folder.dir / "par" / "par.html").string()};
  window.SaveParametersasHTML1->trigger();
  EXPECT_TRUE(fs::equivalent(current(), folder.dir / "par"));

  // Cancelled dialogs change nothing.
  folder.dialogs->files.clear();
  window.OpenFitFile1->trigger();
  window.SaveFitFile1->trigger();
  window.SaveMLasHTML1->trigger();
  EXPECT_TRUE(fs::equivalent(current(), folder.dir / "par"));
  EXPECT_TRUE(folder.messages->texts.empty());
}

// A simulation window beside a reflectivity display, without the frame.
class WindowWithDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::make_unique<TestProgramFolder>("simwin_audit");
    CreateModelObjects();
    display = std::make_unique<TVTGraph1Dform>();
    VTGraph1Dform = display.get();
    window = std::make_unique<TVeltraneWindow>();
  }
  void TearDown() override {
    window.reset();
    VTGraph1Dform = nullptr;
    display.reset();
    FlushDeferredDeletes();
    folder.reset();
  }
  std::unique_ptr<TestProgramFolder> folder;
  std::unique_ptr<TVTGraph1Dform> display;
  std::unique_ptr<TVeltraneWindow> window;
};

// A change of polarisation clears the calculated series 5, 6 and 7 of the
// upper graph and leaves series 8.
TEST_F(WindowWithDisplayTest, PolarisationChangeClearsSeriesFiveToSevenOnly) {
  TxyGraph* up = display->xyGraph;
  for (int k = 5; k <= 8; ++k) display->PlotVectorsUpper({0.1, 0.2}, {0.5, 0.25}, k);
  for (int k = 5; k <= 8; ++k) ASSERT_EQ(up->Series(k).Count(), 2) << k;
  window->TypePolarisation->setCurrentText("with SF high field");
  EXPECT_EQ(up->Series(5).Count(), 0);
  EXPECT_EQ(up->Series(6).Count(), 0);
  EXPECT_EQ(up->Series(7).Count(), 0);
  EXPECT_EQ(up->Series(8).Count(), 2);
  EXPECT_EQ(CurrentParameters->Polarisation, "with SF high field");
}

// The abscissa choice turns the measured abscissae into degrees (incidence
// angle x 180 / pi) or nm-1 (Qz x 1e-9), with the unit and the axis title,
// and plots the data again.
TEST_F(WindowWithDisplayTest, AbscissaChoiceRecomputesTheMeasuredAbscissae) {
  TDataReflectivity& m = *MeasuredCurves;
  m.Polarisation = "non polarised";
  m.AbscissaUnits = "deg";
  m.Theta = {0.001, 0.002, 0.004};
  m.Qz = {0.05e9, 0.1e9, 0.2e9};
  m.Abscissa = {0, 0, 0};
  m.R = {0.9, 0.5, 0.1};
  m.DR = {0, 0, 0};
  window->RadioGroupAbscisseType->SetItemIndex(1);
  EXPECT_EQ(m.AbscissaUnits, "nm-1");
  ASSERT_EQ(m.Abscissa.size(), 3u);
  EXPECT_DOUBLE_EQ(m.Abscissa[0], 0.05);
  EXPECT_DOUBLE_EQ(m.Abscissa[2], 0.2);
  EXPECT_EQ(display->xyGraph->XAxis().Title(), "Qz (nm-1)");
  window->RadioGroupAbscisseType->SetItemIndex(0);
  EXPECT_EQ(m.AbscissaUnits, "deg");
  EXPECT_DOUBLE_EQ(m.Abscissa[1], 0.002 * 180 / 3.14159265358979323846);
  EXPECT_EQ(display->xyGraph->XAxis().Title(), "Theta (degrees)");
  EXPECT_EQ(display->xyGraph->Series(1).Count(), 3);
}

}  // namespace
