// The simulation window's diffuse-scattering commands offscreen: the outside
// programs through stand-in scripts and their handshakes (the timer handlers
// called directly, a clock that moves a second at every look), the menu
// "ZELM", the library buttons, and the time-of-flight and Zeeman maps.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ModelObjects.h"
#include "app/SimRadioGroup.h"
#include "app/SimZelmPage.h"
#include "app/TVeltraneWindow.h"
#include "app/principalform.h"
#include "app_support.h"
#include "model/FitWorkbook.h"
#include "model/ModelErrors.h"
#include "model/MultiLayer.h"
#include "parser/ui/TEditReal.h"
#include "platform/CellTable.h"
#include "platform/Services.h"
#include "platform/qt/CellGridView.h"
#include "platform/qt/ProcessRunner.h"
#include "simulation/ZelmLibraryCalls.h"
#include "spectra/Spectrum.h"

namespace fs = std::filesystem;

namespace {

// A clock that moves one second at every look, so the busy waits end at once.
class SteppingClock : public IClock {
 public:
  TDateTime Now() const override {
    TDateTime t;
    t.Hour = 10 + seconds_ / 3600;
    t.Minute = seconds_ / 60 % 60;
    t.Second = seconds_ % 60;
    ++seconds_;
    return t;
  }

 private:
  mutable int seconds_ = 0;
};

std::string FirstLine(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void WriteText(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// An executable shell script standing in for an outside program.
void StandIn(const fs::path& file, const std::string& body) {
  WriteText(file, "#!/bin/sh\n" + body);
  fs::permissions(file, fs::perms::owner_all);
}

// Result files an earlier run left an hour ago.
void LeftByAnEarlierRun(const std::vector<fs::path>& files, const std::string& text) {
  for (const fs::path& f : files) {
    WriteText(f, text);
    fs::last_write_time(f, fs::last_write_time(f) - std::chrono::hours(1));
  }
}

// The shell lines that write the four zelm maps "10 20 -2".
const char* const kWriteZelmMaps =
    "for c in pp mm pm mp; do echo '10 20 -2' > refdiff_reso_$c.out; done\n";
// A pnr curve file: the four channels of one point each.
const char* const kPnrCurveText = "0.1 1\n&\n0.1 2\n&\n0.1 3\n&\n0.1 4\n&\n";

constexpr const char* kStillRunning = "An outside calculation is still running.";
constexpr const char* kZelmFoEndedPaused = "zelm_FO has ended; its maps load on \"simul\"";

// "result_last.txt" of a pnr fit of the one film and the substrate: chi-square
// 2.5, the film 250 A thick (25 nm in the table).
std::string PnrFitResult() {
  std::string result = "2.5\nchi\n";
  for (const char* v : {"250", "9", "0", "0", "90", "0", "7", "-"}) result += std::string(v) + "\n";
  result += "-\n";
  for (const char* v : {"2", "0", "0", "90", "0", "3"}) result += std::string(v) + "\n";
  return result;
}

class ZelmWindowTest : public FrameWindowTest {
 protected:
  ZelmWindowTest() : FrameWindowTest("zelm_window_test") {}
  void SetUp() override {
    FrameWindowTest::SetUp();
    SetClock(std::make_unique<SteppingClock>());
    z = w->ZelmPage;
    // The polls never tick by themselves: they start and stop as the window
    // says, and a test calls ZELMTimerTimer or PNRtimerTimer where a tick
    // comes. So no test depends on how fast a stand-in runs against them.
    for (QTimer* poll : {z->ZELMTimer, z->PNRtimer}) poll->setInterval(kHeldInterval);
    fs::create_directories(folder->dir / "zelm");
    fs::create_directories(folder->dir / "pnr");
    FillLayers(w->MultiLayerGrid, {{"0", "5", "4.15", "0", "0", "90", "0", "0.4"},
                                   {"20", "9.1", "10.3", "0", "1.5", "90", "30", "0.6"},
                                   {"0", "0", "0", "0", "0", "90", "0", "0"}});
    Spectres1D.Clear();
    Spectres2D.Clear();
  }
  void TearDown() override {
    if (z != nullptr) z->JvCreateProcess1->Stop();
    SetClock(nullptr);
    Spectres1D.Clear();
    Spectres2D.Clear();
    FrameWindowTest::TearDown();
  }
  // A day: the interval of a timer that never ticks during a test.
  static constexpr int kHeldInterval = 24 * 3600 * 1000;
  // Lets the stand-in end and its end notice arrive.
  void WaitForProgram() {
    ASSERT_TRUE(z->JvCreateProcess1->WaitForFinished(60000));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  }
  fs::path Zelm(const std::string& name) const { return folder->dir / "zelm" / name; }
  fs::path Pnr(const std::string& name) const { return folder->dir / "pnr" / name; }
  // A stand-in zelm_FO: the four maps "10 20 -2", then its completion line.
  void FinishingZelmFo() {
    StandIn(Zelm("zelm_FO"), std::string(kWriteZelmMaps) + "echo ' finished' > handshake.txt\n");
  }
  std::vector<fs::path> ZelmMapFiles() const {
    std::vector<fs::path> files;
    for (const char* c : {"pp", "mm", "pm", "mp"})
      files.push_back(Zelm(std::string("refdiff_reso_") + c + ".out"));
    return files;
  }
  // Waits (at most a minute) until the first line of `file` reads `line`.
  static bool WaitForLine(const fs::path& file, const std::string& line) {
    for (int i = 0; i < 6000; ++i) {
      if (FirstLine(file) == line) return true;
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  TSimZelmPage* z = nullptr;
};

TEST_F(ZelmWindowTest, ZelmFoRunIsPolledToItsEndAndShowsTheMaps) {
  FinishingZelmFo();
  std::vector<std::string> shown;
  z->ShowInContourWindow = [&](const std::string& name) { shown.push_back(name); };
  z->Button1Click();
  EXPECT_EQ(z->ExternalJobTag, "ZELMmod_simul");
  EXPECT_TRUE(z->ZELMTimer->isActive());
  EXPECT_EQ(w->ZELMstatus->text(), "Calculating");
  // The console program's layout: the efficiencies on the middle lines.
  std::ifstream mult(Zelm("mult.ent"), std::ios::binary);
  std::string l1, l7, l8;
  std::getline(mult, l1);
  for (int i = 2; i <= 8; ++i) std::getline(mult, i == 7 ? l7 : l8);
  EXPECT_EQ(l7, "0.00\tPix incident polarization (polarizer)\r");
  EXPECT_EQ(l8, "1.00\tPiy\r");
  WaitForProgram();  // the end notice finds " finished" and leaves it to the poll
  EXPECT_TRUE(folder->messages->texts.empty());
  z->ZELMTimerTimer();
  EXPECT_FALSE(z->ZELMTimer->isActive());
  EXPECT_EQ(w->ZELMstatus->text(), "idle");
  for (const char* name : {"zelm_pp", "zelm_mm", "zelm_pm", "zelm_mp"}) {
    const spectre* s = GetSpectrum(Spectres2D, name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(s->Points(0, 0).X, 10);
    EXPECT_EQ(s->Points(0, 0).Y, 20);
    EXPECT_DOUBLE_EQ(s->Points(0, 0).Value, 0.01);
  }
  EXPECT_EQ(shown, std::vector<std::string>{"zelm_pp"});
}

TEST_F(ZelmWindowTest, PollWaitsForTheExactLineAndPausesOnFit) {
  z->ZELMTimer->start();
  WriteText(Zelm("handshake.txt"), "finished\r\n");
  z->ZELMTimerTimer();
  EXPECT_TRUE(z->ZELMTimer->isActive());
  WriteText(Zelm("handshake.txt"), " finished\r\n");
  w->SimulFitRadio->SetItemIndex(1);
  z->ZELMTimerTimer();  // paused while on "fit"
  EXPECT_TRUE(z->ZELMTimer->isActive());
  // An unreadable handshake stops the timer before the error.
  w->SimulFitRadio->SetItemIndex(0);
  fs::remove(Zelm("handshake.txt"));
  EXPECT_THROW(z->ZELMTimerTimer(), EModelError);
  EXPECT_FALSE(z->ZELMTimer->isActive());
}

TEST_F(ZelmWindowTest, ZelmFoEndingWithoutItsLineIsAFailure) {
  StandIn(Zelm("zelm_FO"), "echo ' nn_i or nn_f > max_alpha' > zelm_mult.read\nexit 1\n");
  z->Button1Click();
  WaitForProgram();
  EXPECT_FALSE(z->ZELMTimer->isActive());
  EXPECT_EQ(w->ZELMstatus->text(), "ended with code 1");
  ASSERT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_NE(folder->messages->texts[0].find("nn_i or nn_f > max_alpha"), std::string::npos);
}

TEST_F(ZelmWindowTest, MissingProgramsAreNamedAndBadStacksRefusedBeforeWriting) {
  try {
    z->StartZELMButtonClick();
    FAIL() << "no error";
  } catch (const EModelError& e) {
    EXPECT_NE(std::string(e.what()).find("zelm/zelm"), std::string::npos);
  }
  // 250 layers once repeated is the limit; nothing is written beyond it.
  w->ANrPtsBox->setValue(100);
  fs::remove(Zelm("mult.ent"));
  CellTable& t = w->MultiLayerGrid->Table();
  t.SetCell(23, 2, "Y");                     // the film repeated
  CurrentParameters->NrOfMultilayers = 300;  // the table is read with the current settings
  EXPECT_THROW(z->Button1Click(), EModelError);
  EXPECT_FALSE(fs::exists(Zelm("mult.ent")));
  EXPECT_FALSE(z->ZELMTimer->isActive());
}

TEST_F(ZelmWindowTest, PnrFitUpdatesTheTableAtEveryNewResult) {
  // result_last.txt for the one film and the substrate.
  const std::string result = PnrFitResult();
  WriteText(Pnr("result_last.txt"), result);
  w->SimulFitRadio->SetItemIndex(1);
  w->MultiLayerGrid->Table().SetCell(4, 2, "Y");  // the film's thickness is fitted
  z->Exportparameters1Click();                    // the table read as the start of a fit reads it
  EXPECT_EQ(FirstLine(Pnr("fit_pnr_mult.ent")), "1");
  for (int round = 0; round < 3; ++round) {
    w->MultiLayerGrid->Table().SetCell(3, 2, "20");
    WriteText(Pnr("handshake.txt"), " new fit\r\n");
    z->PNRtimerTimer();
    EXPECT_EQ(FirstLine(Pnr("handshake.txt")), "read");
    EXPECT_EQ(w->MultiLayerGrid->Table().Cell(3, 2), "25.00") << round;
  }
  EXPECT_DOUBLE_EQ(z->ChiBox->Value(), 2.5);
  // A handshake that says something else changes nothing.
  w->MultiLayerGrid->Table().SetCell(3, 2, "20");
  z->PNRtimerTimer();
  EXPECT_EQ(w->MultiLayerGrid->Table().Cell(3, 2), "20");
}

// A pnr result that arrives while a layer cell's editor is open finds what was
// typed in the table: a cell the result does not write keeps the typed text;
// the fitted thickness takes the result's value, even where the cell held that
// very text when the editor opened.
TEST_F(ZelmWindowTest, APnrResultFindsAnOpenEditInTheTable) {
  WriteText(Pnr("result_last.txt"), PnrFitResult());
  w->SimulFitRadio->SetItemIndex(1);
  CellGridView& grid = *w->MultiLayerGrid;
  grid.Table().SetCell(4, 2, "Y");  // the film's thickness is fitted
  z->Exportparameters1Click();
  ASSERT_NO_FATAL_FAILURE(ShowSimulationPageOf(&grid));
  struct Case {
    int col;
    const char* thickness;  // the cell's text before
    const char* typed;
    const char* after;
  };
  for (const Case& c : {Case{5, "20", "9.5", "9.5"}, Case{3, "20", "30", "25.00"},
                        Case{3, "25.00", "30", "25.00"}}) {
    SCOPED_TRACE(std::string(c.thickness) + " " + c.typed);
    grid.Table().SetCell(3, 2, c.thickness);
    grid.Refresh();
    const QModelIndex index = grid.Model()->IndexOf(c.col, 2);
    grid.setFocus();
    grid.edit(index);
    QWidget* editor = grid.indexWidget(index);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, c.typed);
    WriteText(Pnr("handshake.txt"), " new fit\r\n");
    z->PNRtimerTimer();
    EXPECT_EQ(FirstLine(Pnr("handshake.txt")), "read");
    EXPECT_EQ(grid.Cell(c.col, 2), c.after);
    EXPECT_EQ(grid.Cell(3, 2), "25.00");
    EXPECT_EQ(grid.indexWidget(index), nullptr);
  }
}

TEST_F(ZelmWindowTest, ZelmFoAfterAPnrFitLeavesTheTable) {
  WriteText(Pnr("result_last.txt"), "1\n");  // would fail if read
  z->ExternalJobTag = "PNR_fit";
  FinishingZelmFo();
  z->Button1Click();
  WaitForProgram();
  EXPECT_TRUE(folder->messages->texts.empty());
  EXPECT_EQ(w->MultiLayerGrid->Table().Cell(3, 2), "20");
}

TEST_F(ZelmWindowTest, LoadRefWithTooManyPointsChangesNothing) {
  for (const char* ch : {"uu", "dd", "ud", "du"})
    WriteText(Pnr(std::string("Nr16_Py20Ti70Py50_4.") + ch + ".ref"), "0.1 1\n0.2 2\n");
  z->BaseNameBoxKeyDown(Qt::Key_Return);
  EXPECT_EQ(w->NptsBox->value(), 2);
  z->LoadRefMenuClick();
  EXPECT_NE(GetSpectrum(Spectres1D, "Nr16_Py20Ti70Py50_4_uu"), nullptr);
  Spectres1D.Clear();
  w->NptsBox->setValue(3);
  EXPECT_THROW(z->LoadRefMenuClick(), EModelError);
  EXPECT_EQ(Spectres1D.Count(), 0);
}

// Records the calls and answers with -1 everywhere.
class RecordingLibrary : public IZelmLibrary {
 public:
  std::vector<std::string> calls;
  void Zelm1dNonPol(const TZelmParameters&, int n, const TZelmList&, const TZelmList&,
                    TZelmList& out) override {
    calls.push_back("zelm1d_nonpol");
    for (int k = 0; k < n; ++k) out[k] = -1;
  }
  void Zelm1dPol(const TZelmParameters&, int, const TZelmList&, const TZelmList&,
                 std::array<TZelmList, 13>&) override {
    calls.push_back("zelm1d_pol");
  }
  void ZelmNonPol(const TZelmParameters&, TZelmMap& map) override {
    calls.push_back("zelm_nonpol");
    map.fill(-1);
  }
  void ZelmNonPolTof(const TZelmParameters&, double, double, TZelmMap&) override {
    calls.push_back("zelm_nonpol_tof");
  }
  void ZelmPol(const TZelmParameters&, std::array<TZelmMap, 13>&) override {
    calls.push_back("zelm_pol");
  }
};

TEST_F(ZelmWindowTest, LibraryButtonsCallTheLibraryAndStoreTheResults) {
  RecordingLibrary library;
  z->Library = &library;
  w->ANrPtsBox->setValue(5);
  z->ZELMnonpolButton->click();
  z->ZELM1Dnonpol_Button->click();
  z->TOF2Dbutton->click();
  EXPECT_EQ(library.calls,
            (std::vector<std::string>{"zelm_nonpol", "zelm1d_nonpol", "zelm_nonpol_tof"}));
  EXPECT_EQ(w->ZELMstatus->text(), "Idle");
  EXPECT_NE(GetSpectrum(Spectres2D, "OS_roughC"), nullptr);
  EXPECT_NE(GetSpectrum(Spectres1D, "OS_roughC"), nullptr);
  EXPECT_TRUE(folder->messages->texts.empty());
  // One point is refused with a message, the library not called.
  w->ANrPtsBox->setValue(1);
  z->ZELMpolButton->click();
  EXPECT_EQ(library.calls.size(), 3u);
  EXPECT_EQ(folder->messages->texts.size(), 1u);
}

// Through the library the program is linked with: a film of Density 1e150
// takes the diffuse terms beyond the range of numbers, and each library
// button refuses with one message naming the layer, the spectra of the last
// calculation staying; a film of 3.5 um (its waves grow by exp(700) through
// it below the critical angle) calculates and stores finite spectra.
TEST_F(ZelmWindowTest, LibraryResultsBeyondTheRangeAreRefusedAndThickFilmsCalculate) {
  CellTable& t = w->MultiLayerGrid->Table();
  w->ANrPtsBox->setValue(4);
  w->ainminbox->SetValue(1);  // the wavelength map's incidence angle
  z->ZELM1Dpol_Button->click();
  ASSERT_TRUE(folder->messages->texts.empty());
  const spectre* pp = GetSpectrum(Spectres1D, "OS_ppC");
  ASSERT_NE(pp, nullptr);
  const double kept = pp->Points(1, 0).Value;
  const int count = Spectres1D.Count();

  t.SetCell(5, 2, "1e150");
  for (QPushButton* button : {z->ZELM1Dnonpol_Button, z->ZELM1Dpol_Button, z->ZELMnonpolButton,
                              z->ZELMpolButton, z->TOF2Dbutton})
    button->click();
  ASSERT_EQ(folder->messages->texts.size(), 5u);
  for (const std::string& text : folder->messages->texts) {
    EXPECT_EQ(text.rfind("No finite diffuse intensity at ", 0), 0u) << text;
    EXPECT_NE(text.find("table row 2"), std::string::npos) << text;
  }
  EXPECT_EQ(w->ZELMstatus->text(), "Idle");
  EXPECT_EQ(Spectres1D.Count(), count);
  EXPECT_EQ(Spectres2D.Count(), 0);
  EXPECT_EQ(GetSpectrum(Spectres1D, "OS_ppC")->Points(1, 0).Value, kept);

  t.SetCell(5, 2, "9.1");
  t.SetCell(3, 2, "3500");
  w->ainmaxbox->SetValue(5);
  w->aoutmaxbox->SetValue(5);
  z->ZELM1Dpol_Button->click();
  z->ZELMpolButton->click();
  EXPECT_EQ(folder->messages->texts.size(), 5u);
  for (const char* name : kZelmPolarisedNames) {
    const spectre* s = GetSpectrum(Spectres2D, name);
    ASSERT_NE(s, nullptr) << name;
    for (int i = 0; i < s->Nx; ++i)
      for (int j = 0; j < s->Ny; ++j) EXPECT_TRUE(std::isfinite(s->Points(i, j).Value)) << name;
  }
  EXPECT_NE(GetSpectrum(Spectres1D, "OS_ppC")->Points(1, 0).Value, kept);
}

// A fit file whose parameter sheet holds 1e10 as "REPLICATION FACTOR" (a
// typo) opens; each library button then refuses with a message naming the
// value and its range, nothing is computed, and the program goes on.
TEST_F(ZelmWindowTest, AReplicationFactorBeyondTheLibrarysIntegersIsRefusedAndTheProgramGoesOn) {
  std::array<CellTable, 7> tables;
  const TFitTables t{&tables[0], &tables[1], &tables[2], &tables[3],
                     &tables[4], &tables[5], &tables[6]};
  MakeDefaultFitTables(t);
  int row = -1;
  for (int r = 0; r < t.ParametersGrid->RowCount(); ++r)
    if (t.ParametersGrid->Cell(0, r) == "REPLICATION FACTOR") row = r;
  ASSERT_EQ(row, 83);
  t.ParametersGrid->SetCell(1, row, "1E10");
  const fs::path book = folder->dir / "typo.xls";
  WriteFitWorkbook(book, t);
  folder->dialogs->files = {book.string()};
  w->OpenFitFile1->trigger();
  ASSERT_EQ(w->ReplicationFactor->Value(), 1e10);
  ASSERT_TRUE(folder->messages->texts.empty());

  w->ANrPtsBox->setValue(4);
  const QString status = w->ZELMstatus->text();
  for (QPushButton* button : {z->ZELM1Dnonpol_Button, z->ZELM1Dpol_Button, z->ZELMnonpolButton,
                              z->ZELMpolButton, z->TOF2Dbutton})
    button->click();
  ASSERT_EQ(folder->messages->texts.size(), 5u);
  for (const std::string& text : folder->messages->texts)
    EXPECT_NE(text.find("replication factor of the roughness is 10000000000; it must lie "
                        "between -2147483648 and 2147483647"),
              std::string::npos)
        << text;
  EXPECT_EQ(w->ZELMstatus->text(), status);
  EXPECT_EQ(Spectres1D.Count(), 0);
  EXPECT_EQ(Spectres2D.Count(), 0);

  // Mended, the same button computes through the library.
  w->ReplicationFactor->SetValue(1000);
  z->ZELM1Dnonpol_Button->click();
  EXPECT_EQ(folder->messages->texts.size(), 5u);
  EXPECT_NE(GetSpectrum(Spectres1D, "OS_roughC"), nullptr);
}

// Negative lengths are refused before "mult.ent" is written for the console
// program and before the library is called.
TEST_F(ZelmWindowTest, NegativeLengthsAreRefusedBeforeTheInputFileAndTheLibrary) {
  RecordingLibrary library;
  z->Library = &library;
  w->ANrPtsBox->setValue(5);
  FinishingZelmFo();
  for (TEditReal* box : {w->SampleLengthBox, w->LateralCorrelation, w->DomainsSize}) {
    SCOPED_TRACE(box->objectName().toStdString());
    const double kept = box->Value();
    box->SetValue(-1);
    fs::remove(Zelm("mult.ent"));
    try {
      z->Button1Click();
      ADD_FAILURE() << "started";
    } catch (const EModelError& e) {
      EXPECT_NE(std::string(e.what()).find("is -1; it must be 0 or more"), std::string::npos)
          << e.what();
    }
    EXPECT_FALSE(fs::exists(Zelm("mult.ent")));
    EXPECT_FALSE(z->ZELMTimer->isActive());
    z->ZELM1Dnonpol_Button->click();
    EXPECT_TRUE(library.calls.empty());
    box->SetValue(kept);
  }
  EXPECT_EQ(folder->messages->texts.size(), 3u);
  // A zero length is an ordinary input.
  w->LateralCorrelation->SetValue(0);
  z->ZELM1Dnonpol_Button->click();
  EXPECT_EQ(library.calls, std::vector<std::string>{"zelm1d_nonpol"});
}

// An efficiency beyond -1..1 (a polarisation vector longer than 1) and a
// negative layer thickness are refused before "mult.ent" is written for
// either outside program and before the library is called; efficiencies of 1
// and -1 go through.
TEST_F(ZelmWindowTest, PolarisationsBeyondOneAndNegativeThicknessesAreRefusedBeforeAnyInput) {
  RecordingLibrary library;
  z->Library = &library;
  w->ANrPtsBox->setValue(5);
  FinishingZelmFo();
  CellTable& t = w->MultiLayerGrid->Table();
  const struct {
    const char* name;
    std::function<void()> set, reset;
    const char* message;
  } cases[] = {
      {"polariser efficiency 7", [&] { w->PolarizerEffBox->SetValue(7); },
       [&] { w->PolarizerEffBox->SetValue(1); },
       "The polariser efficiency is 7; it must lie between -1 and 1."},
      {"analyser efficiency -1.5", [&] { w->AnalyzerEffBox->SetValue(-1.5); },
       [&] { w->AnalyzerEffBox->SetValue(1); },
       "The analyser efficiency is -1.5; it must lie between -1 and 1."},
      {"film of -5 nm", [&] { t.SetCell(3, 2, "-5"); }, [&] { t.SetCell(3, 2, "20"); },
       "The thickness of the layer in row 2 is -5 nm; it must be 0 or more."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    fs::remove(Zelm("mult.ent"));
    folder->messages->texts.clear();
    for (QPushButton* button : {z->Button1, z->StartZELMButton, z->ZELMnoncollButton,
                                z->ZELM1Dnonpol_Button, z->ZELMpolButton, z->TOF2Dbutton})
      button->click();
    EXPECT_EQ(folder->messages->texts, std::vector<std::string>(6, c.message));
    EXPECT_FALSE(fs::exists(Zelm("mult.ent")));
    EXPECT_TRUE(library.calls.empty());
    EXPECT_FALSE(z->ZELMTimer->isActive());
    EXPECT_EQ(w->ZELMstatus->text(), "idle");
    c.reset();
  }
  folder->messages->texts.clear();
  w->PolarizerEffBox->SetValue(-1);
  w->AnalyzerEffBox->SetValue(1);
  z->ZELM1Dnonpol_Button->click();
  EXPECT_EQ(library.calls, std::vector<std::string>{"zelm1d_nonpol"});
  z->Button1->click();
  WaitForProgram();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_EQ(FirstLine(Zelm("handshake.txt")), " finished");
}

// "ZELMmod", "ZELM", "Non coll." and "PNR" show "Calculating" as they start;
// whatever stops them before their program runs (the program missing, a
// refused value, a refused stack) shows "idle" again with the error.
TEST_F(ZelmWindowTest, EveryRefusalAndFailedStartShowsIdleAgain) {
  const auto press = [&](QPushButton* button, const std::string& piece) {
    SCOPED_TRACE(button->text().toStdString());
    w->ZELMstatus->setText("Status");
    folder->messages->texts.clear();
    button->click();
    EXPECT_EQ(w->ZELMstatus->text(), "idle");
    ASSERT_EQ(folder->messages->texts.size(), 1u);
    EXPECT_NE(folder->messages->texts[0].find(piece), std::string::npos)
        << folder->messages->texts[0];
    EXPECT_FALSE(z->JvCreateProcess1->Running());
  };
  const std::vector<QPushButton*> all = {z->Button1, z->StartZELMButton, z->ZELMnoncollButton,
                                         z->StartPNRbutton};
  const std::vector<QPushButton*> zelm = {z->Button1, z->StartZELMButton, z->ZELMnoncollButton};
  // No outside program is there.
  for (QPushButton* b : all) press(b, "is not there.");
  w->SimulFitRadio->SetItemIndex(1);  // a pnr fit
  press(z->StartPNRbutton, "pnr/pnr is not there.");
  EXPECT_FALSE(z->PNRtimer->isActive());
  w->SimulFitRadio->SetItemIndex(0);
  // Values the input writers refuse.
  w->SampleLengthBox->SetValue(-5);
  for (QPushButton* b : zelm) press(b, "The sample length is -5; it must be 0 or more.");
  w->SampleLengthBox->SetValue(10);
  w->ReplicationFactor->SetValue(1e10);
  for (QPushButton* b : zelm) press(b, "replication factor of the roughness is 10000000000");
  w->ReplicationFactor->SetValue(1000);
  // A stack longer than the outside programs read.
  w->ANrPtsBox->setValue(100);
  w->MultiLayerGrid->Table().SetCell(23, 2, "Y");  // the film repeated
  CurrentParameters->NrOfMultilayers = 300;
  for (QPushButton* b : all) press(b, "at most 250");
}

// A start refused because another outside program still runs leaves that
// run as it was: its status and the job its end notice loads.
TEST_F(ZelmWindowTest, AStartRefusedWhileAProgramRunsLeavesThatRunAlone) {
  StandIn(Zelm("zelm"), "exec sleep 30\n");
  StandIn(Pnr("pnr"), "exit 0\n");
  z->StartZELMButton->click();
  ASSERT_TRUE(z->JvCreateProcess1->Running());
  EXPECT_EQ(w->ZELMstatus->text(), "Calculating");
  z->StartPNRbutton->click();
  ASSERT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_EQ(folder->messages->texts[0], "An outside calculation is still running.");
  EXPECT_EQ(w->ZELMstatus->text(), "Calculating");
  EXPECT_EQ(z->ExternalJobTag, "ZELM_simul");
  EXPECT_TRUE(z->JvCreateProcess1->Running());
  EXPECT_FALSE(fs::exists(Pnr("fit_pnr_mult.ent")));  // refused before its input was written
  // A library call meanwhile computes, but the status stays the run's.
  RecordingLibrary library;
  z->Library = &library;
  w->ANrPtsBox->setValue(5);
  z->ZELM1Dnonpol_Button->click();
  EXPECT_EQ(library.calls, std::vector<std::string>{"zelm1d_nonpol"});
  EXPECT_EQ(w->ZELMstatus->text(), "Calculating");
}

// A run ended by "STOP" says so and shows none of the results an earlier
// run left: ZELM, Non coll. and a pnr simulation are each run to their end,
// the stores cleared, and run again to be stopped.
TEST_F(ZelmWindowTest, AStoppedRunShowsNoEarlierResultsAsItsOwn) {
  const struct {
    QPushButton* button;
    fs::path program;
    std::string writes;
    const char* result;  // a spectrum the finished run stores
  } runs[] = {
      {z->StartZELMButton, Zelm("zelm"), kWriteZelmMaps, "zelm_pp"},
      {z->ZELMnoncollButton, Zelm("zelm_noncoll"), kWriteZelmMaps, "zelm_mp"},
      {z->StartPNRbutton, Pnr("pnr"),
       std::string("printf '") + kPnrCurveText + "' > simulation.dat\n" + "printf '" +
           kPnrCurveText + "' > pnr.dat\n",
       "PNR_sim_uu"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.button->text().toStdString());
    StandIn(run.program, run.writes);
    run.button->click();
    WaitForProgram();
    ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    EXPECT_EQ(w->ZELMstatus->text(), "idle");
    EXPECT_NE(GetSpectrum(run.result[0] == 'z' ? Spectres2D : Spectres1D, run.result), nullptr);
    Spectres1D.Clear();
    Spectres2D.Clear();

    StandIn(run.program, "exec sleep 30\n");
    run.button->click();
    ASSERT_TRUE(z->JvCreateProcess1->Running());
    z->StopPNRbutton->click();
    WaitForProgram();
    EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    EXPECT_EQ(w->ZELMstatus->text(), "stopped");
    EXPECT_EQ(Spectres1D.Count(), 0);
    EXPECT_EQ(Spectres2D.Count(), 0);
  }
  // zelm_FO stopped: no maps, no failure message.
  FinishingZelmFo();
  z->Button1->click();
  WaitForProgram();
  z->ZELMTimerTimer();
  ASSERT_NE(GetSpectrum(Spectres2D, "zelm_pp"), nullptr);
  Spectres2D.Clear();
  StandIn(Zelm("zelm_FO"), "exec sleep 30\n");
  z->Button1->click();
  z->StopPNRbutton->click();
  WaitForProgram();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_EQ(w->ZELMstatus->text(), "stopped");
  EXPECT_FALSE(z->ZELMTimer->isActive());
  EXPECT_EQ(Spectres2D.Count(), 0);
}

// A program that ends with a code other than 0 says so, and only the maps it
// wrote itself are loaded; one that ends normally without writing all its
// maps names those it did not write and loads the others.
TEST_F(ZelmWindowTest, ARunThatFailsLoadsOnlyWhatItWrote) {
  const auto earlier = [&] { LeftByAnEarlierRun(ZelmMapFiles(), "10 20 -5\n"); };
  earlier();
  StandIn(Zelm("zelm"), "echo '10 20 -2' > refdiff_reso_pp.out\nexit 1\n");
  z->StartZELMButton->click();
  WaitForProgram();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_EQ(w->ZELMstatus->text(), "ended with code 1");
  const spectre* pp = GetSpectrum(Spectres2D, "zelm_pp");
  ASSERT_NE(pp, nullptr);
  EXPECT_DOUBLE_EQ(pp->Points(0, 0).Value, 0.01);
  EXPECT_EQ(Spectres2D.Count(), 1);

  Spectres2D.Clear();
  earlier();
  StandIn(Zelm("zelm_noncoll"), "echo '10 20 -2' > refdiff_reso_mm.out\n");
  z->ZELMnoncollButton->click();
  WaitForProgram();
  EXPECT_EQ(w->ZELMstatus->text(), "idle");
  ASSERT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_EQ(folder->messages->texts[0],
            "The program zelm/zelm_noncoll ended without writing zelm/refdiff_reso_pp.out, "
            "zelm/refdiff_reso_pm.out, zelm/refdiff_reso_mp.out; no result older than the run is "
            "loaded.");
  EXPECT_NE(GetSpectrum(Spectres2D, "zelm_mm"), nullptr);
  EXPECT_EQ(Spectres2D.Count(), 1);

  // zelm_FO's completion line without maps of its own: the earlier maps stay out.
  Spectres2D.Clear();
  earlier();
  StandIn(Zelm("zelm_FO"), "echo ' finished' > handshake.txt\n");
  z->Button1->click();
  WaitForProgram();
  try {
    z->ZELMTimerTimer();
    ADD_FAILURE() << "loaded";
  } catch (const EModelError& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "The program zelm/zelm_FO ended without writing zelm/refdiff_reso_pp.out"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(w->ZELMstatus->text(), "idle");
  EXPECT_EQ(Spectres2D.Count(), 0);

  // A pnr simulation that is killed: its earlier curves not loaded.
  folder->messages->texts.clear();
  LeftByAnEarlierRun({Pnr("simulation.dat"), Pnr("pnr.dat")}, kPnrCurveText);
  StandIn(Pnr("pnr"), "kill -KILL $$\n");
  z->StartPNRbutton->click();
  WaitForProgram();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_EQ(w->ZELMstatus->text(), "ended by signal 9");
  EXPECT_EQ(Spectres1D.Count(), 0);

  // A program the system cannot start (its interpreter is missing) is named
  // as such; the earlier maps stay unloaded.
  Spectres2D.Clear();
  WriteText(Zelm("zelm"), "#!/nonexistent/interpreter\n");
  fs::permissions(Zelm("zelm"), fs::perms::owner_all);
  z->StartZELMButton->click();
  WaitForProgram();
  EXPECT_EQ(w->ZELMstatus->text(), "idle");
  ASSERT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_NE(folder->messages->texts[0].find("could not be started"), std::string::npos)
      << folder->messages->texts[0];
  EXPECT_EQ(Spectres2D.Count(), 0);
}

// "STOP" is how a pnr fit ends: the last result it wrote is taken and the
// status is "idle"; a fit stopped before its first result takes none, not
// an earlier fit's.
TEST_F(ZelmWindowTest, APnrFitEndedWithStopTakesItsOwnLastResult) {
  const std::string result = PnrFitResult();
  w->SimulFitRadio->SetItemIndex(1);
  w->MultiLayerGrid->Table().SetCell(4, 2, "Y");  // the film's thickness is fitted

  LeftByAnEarlierRun({Pnr("result_last.txt")}, result);
  StandIn(Pnr("pnr"), "exec sleep 30\n");
  z->StartPNRbutton->click();
  ASSERT_TRUE(z->JvCreateProcess1->Running());
  z->StopPNRbutton->click();
  WaitForProgram();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_EQ(w->ZELMstatus->text(), "idle");
  EXPECT_EQ(w->MultiLayerGrid->Table().Cell(3, 2), "20");

  WriteText(Pnr("fit.txt"), result);
  StandIn(Pnr("pnr"),
          "cp fit.txt result_last.txt\necho ' new fit' > handshake.txt\n"
          "exec sleep 30\n");
  z->StartPNRbutton->click();
  ASSERT_TRUE(WaitForLine(Pnr("handshake.txt"), " new fit"));
  z->StopPNRbutton->click();
  WaitForProgram();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_EQ(w->ZELMstatus->text(), "idle");
  EXPECT_EQ(w->MultiLayerGrid->Table().Cell(3, 2), "25.00");
  EXPECT_FALSE(z->PNRtimer->isActive());
}

// A press of a start button while a start waits (ZELMmod's and the pnr fit's
// 2 s before the program starts, the 4 s before zelm_FO's maps are loaded)
// is refused as a press during a run is: one message, and the status, the
// job and the program stay those of the run under way.
TEST_F(ZelmWindowTest, APressDuringAStartsWaitIsRefused) {
  StandIn(Zelm("zelm_FO"), "exec sleep 30\n");
  StandIn(Zelm("zelm"), "exec sleep 30\n");
  StandIn(Pnr("pnr"), "exec sleep 30\n");
  const struct {
    const char* what;
    int radio;
    QPushButton* first;
    QPushButton* second;
    const char* job;
  } presses[] = {
      {"ZELMmod twice", 0, z->Button1, z->Button1, "ZELMmod_simul"},
      {"ZELMmod, then ZELM", 0, z->Button1, z->StartZELMButton, "ZELMmod_simul"},
      {"pnr fit, then ZELMmod", 1, z->StartPNRbutton, z->Button1, "PNR_fit"},
  };
  for (const auto& p : presses) {
    SCOPED_TRACE(p.what);
    folder->messages->texts.clear();
    w->SimulFitRadio->SetItemIndex(p.radio);
    QTimer::singleShot(0, z, [&] { p.second->click(); });
    p.first->click();
    EXPECT_EQ(folder->messages->texts, std::vector<std::string>{kStillRunning});
    EXPECT_EQ(w->ZELMstatus->text(), "Calculating");
    EXPECT_EQ(z->ExternalJobTag, p.job);
    EXPECT_TRUE(z->JvCreateProcess1->Running());
    EXPECT_EQ(z->ZELMTimer->isActive(), p.radio == 0);
    z->StopPNRbutton->click();
    WaitForProgram();
    z->ZELMTimer->stop();
  }
  // zelm_FO has written its completion line; ZELM pressed while the maps wait
  // to be loaded.
  folder->messages->texts.clear();
  w->SimulFitRadio->SetItemIndex(0);
  FinishingZelmFo();
  z->Button1->click();
  WaitForProgram();
  QTimer::singleShot(0, z, [&] { z->StartZELMButton->click(); });
  z->ZELMTimerTimer();
  EXPECT_EQ(folder->messages->texts, std::vector<std::string>{kStillRunning});
  EXPECT_EQ(w->ZELMstatus->text(), "idle");
  EXPECT_FALSE(z->JvCreateProcess1->Running());
  EXPECT_EQ(z->ExternalJobTag, "ZELMmod_simul");
  EXPECT_NE(GetSpectrum(Spectres2D, "zelm_pp"), nullptr);
}

// A program that dies of a signal "STOP" did not send (a crash) says so on
// the status, as an exit code does, and only what it wrote before is loaded;
// zelm_FO's failure is named besides.
TEST_F(ZelmWindowTest, ARunEndedBySignalSaysSoAndLoadsOnlyWhatItWrote) {
  // No core file: the shell kills itself as a crashing program dies.
  const std::string crash = "ulimit -c 0\nkill -SEGV $$\n";
  const struct {
    QPushButton* button;
    fs::path program;
    std::string writes;
    std::vector<const char*> loaded;  // spectra of the run
  } runs[] = {
      {z->StartZELMButton, Zelm("zelm"), "echo '10 20 -2' > refdiff_reso_pp.out\n", {"zelm_pp"}},
      {z->ZELMnoncollButton,
       Zelm("zelm_noncoll"),
       "echo '10 20 -2' > refdiff_reso_mp.out\n",
       {"zelm_mp"}},
      {z->StartPNRbutton,
       Pnr("pnr"),
       std::string("printf '") + kPnrCurveText + "' > simulation.dat\n",
       {"PNR_sim_uu", "PNR_sim_dd", "PNR_sim_ud", "PNR_sim_du"}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.button->text().toStdString());
    LeftByAnEarlierRun(ZelmMapFiles(), "10 20 -5\n");
    LeftByAnEarlierRun({Pnr("simulation.dat"), Pnr("pnr.dat")}, kPnrCurveText);
    Spectres1D.Clear();
    Spectres2D.Clear();
    StandIn(run.program, run.writes + crash);
    run.button->click();
    WaitForProgram();
    EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    EXPECT_EQ(w->ZELMstatus->text(), "ended by signal 11");
    EXPECT_EQ(Spectres1D.Count() + Spectres2D.Count(), static_cast<int>(run.loaded.size()));
    for (const char* name : run.loaded)
      EXPECT_NE(GetSpectrum(name[0] == 'z' ? Spectres2D : Spectres1D, name), nullptr) << name;
  }
  Spectres1D.Clear();
  Spectres2D.Clear();
  StandIn(Zelm("zelm_FO"), "echo 'reading mult.ent' > zelm_mult.read\n" + crash);
  z->Button1->click();
  WaitForProgram();
  EXPECT_EQ(w->ZELMstatus->text(), "ended by signal 11");
  EXPECT_FALSE(z->ZELMTimer->isActive());
  ASSERT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_EQ(folder->messages->texts[0], "The calculation of zelm_FO failed: reading mult.ent");
  EXPECT_EQ(Spectres2D.Count(), 0);
}

// "STOP" during a start's 2-s wait (ZELMmod, the pnr fit) cancels the start:
// the program never starts, the status says "stopped", no message says that
// nothing runs, and the next start runs as usual.
TEST_F(ZelmWindowTest, StopDuringAStartsWaitCancelsTheStart) {
  StandIn(Zelm("zelm_FO"), "echo ran > ran.txt\n");
  StandIn(Pnr("pnr"), "echo ran > ran.txt\n");
  const struct {
    const char* what;
    int radio;
    QPushButton* start;
    fs::path ran;
  } starts[] = {{"ZELMmod", 0, z->Button1, Zelm("ran.txt")},
                {"pnr fit", 1, z->StartPNRbutton, Pnr("ran.txt")}};
  for (const auto& s : starts) {
    SCOPED_TRACE(s.what);
    folder->messages->texts.clear();
    w->SimulFitRadio->SetItemIndex(s.radio);
    const std::string job = z->ExternalJobTag;
    QTimer::singleShot(0, z, [&] { z->StopPNRbutton->click(); });
    s.start->click();
    EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    EXPECT_EQ(w->ZELMstatus->text(), "stopped");
    EXPECT_FALSE(z->JvCreateProcess1->Running());
    EXPECT_FALSE(z->ZELMTimer->isActive());
    EXPECT_FALSE(z->PNRtimer->isActive());
    EXPECT_EQ(z->ExternalJobTag, job);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(fs::exists(s.ran));

    s.start->click();
    EXPECT_TRUE(z->JvCreateProcess1->Running() || fs::exists(s.ran));
    WaitForProgram();
    EXPECT_TRUE(fs::exists(s.ran));
    z->ZELMTimer->stop();
  }
}

// A zelm_FO run that ends while its poll is paused ("fit" chosen, as a pnr
// fit needs) blocks no start: a pnr fit runs meanwhile, and once "simul" is
// chosen again the poll loads the maps zelm_FO wrote. Maps a later zelm run
// wrote over are not taken for zelm_FO's.
TEST_F(ZelmWindowTest, AZelmFoRunEndedWhilePausedBlocksNoStartAndItsMapsLoadOnSimul) {
  const std::string result = PnrFitResult();
  WriteText(Pnr("fit.txt"), result);
  StandIn(Pnr("pnr"), std::string("cp fit.txt result_last.txt\n") + "printf '" + kPnrCurveText +
                          "' > simulation.dat\n" + "printf '" + kPnrCurveText + "' > pnr.dat\n");
  w->MultiLayerGrid->Table().SetCell(4, 2, "Y");  // the film's thickness is fitted
  FinishingZelmFo();
  std::vector<std::string> shown;
  z->ShowInContourWindow = [&](const std::string& name) { shown.push_back(name); };

  z->Button1->click();
  w->SimulFitRadio->SetItemIndex(1);
  WaitForProgram();
  z->ZELMTimerTimer();  // paused
  EXPECT_EQ(Spectres2D.Count(), 0);
  EXPECT_EQ(w->ZELMstatus->text(), kZelmFoEndedPaused);
  z->StartPNRbutton->click();
  EXPECT_EQ(z->ExternalJobTag, "PNR_fit");
  WaitForProgram();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_EQ(w->ZELMstatus->text(), "idle");
  EXPECT_EQ(w->MultiLayerGrid->Table().Cell(3, 2), "25.00");
  EXPECT_NE(GetSpectrum(Spectres1D, "PNR_sim_uu"), nullptr);
  EXPECT_EQ(Spectres2D.Count(), 0);

  w->SimulFitRadio->SetItemIndex(0);
  z->ZELMTimerTimer();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_FALSE(z->ZELMTimer->isActive());
  EXPECT_EQ(w->ZELMstatus->text(), "idle");
  for (const char* name : {"zelm_pp", "zelm_mm", "zelm_pm", "zelm_mp"}) {
    const spectre* m = GetSpectrum(Spectres2D, name);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_DOUBLE_EQ(m->Points(0, 0).Value, 0.01) << name;
  }
  EXPECT_EQ(shown, std::vector<std::string>{"zelm_pp"});

  // A zelm run in between writes other maps over zelm_FO's.
  Spectres2D.Clear();
  z->Button1->click();
  w->SimulFitRadio->SetItemIndex(1);
  WaitForProgram();
  StandIn(Zelm("zelm"), "for c in pp mm pm mp; do echo '10 20 -3.5' > refdiff_reso_$c.out; done\n");
  z->StartZELMButton->click();
  EXPECT_EQ(z->ExternalJobTag, "ZELM_simul");
  WaitForProgram();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  Spectres2D.Clear();
  w->SimulFitRadio->SetItemIndex(0);
  try {
    z->ZELMTimerTimer();
    ADD_FAILURE() << "loaded";
  } catch (const EModelError& e) {
    EXPECT_NE(std::string(e.what()).find("A later run wrote over zelm/refdiff_reso_pp.out"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Spectres2D.Count(), 0);
  EXPECT_FALSE(z->ZELMTimer->isActive());
}

// "Calculating" only while something calculates or waits: a zelm_FO run that
// has ended while "fit" is chosen (or before "fit" was chosen, its maps not
// yet loaded) says that it ended and that its maps load on "simul"; "simul"
// then brings the load ("Calculating" while it waits, "idle" once the maps
// are in).
TEST_F(ZelmWindowTest, AZelmFoRunEndedWhilePausedSaysSo) {
  FinishingZelmFo();
  for (const bool fitBeforeTheEnd : {true, false}) {
    SCOPED_TRACE(fitBeforeTheEnd ? "fit chosen while it ran" : "fit chosen after its end");
    Spectres2D.Clear();
    w->SimulFitRadio->SetItemIndex(0);
    z->Button1->click();
    if (fitBeforeTheEnd) w->SimulFitRadio->SetItemIndex(1);
    WaitForProgram();
    if (!fitBeforeTheEnd) {
      EXPECT_EQ(w->ZELMstatus->text(), "Calculating");  // the poll's next tick loads
      w->SimulFitRadio->SetItemIndex(1);
    }
    EXPECT_FALSE(z->JvCreateProcess1->Running());
    EXPECT_EQ(w->ZELMstatus->text(), kZelmFoEndedPaused);
    z->ZELMTimerTimer();  // paused
    EXPECT_EQ(w->ZELMstatus->text(), kZelmFoEndedPaused);
    EXPECT_EQ(Spectres2D.Count(), 0);

    w->SimulFitRadio->SetItemIndex(0);
    EXPECT_EQ(w->ZELMstatus->text(), "Calculating");
    z->ZELMTimerTimer();
    EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    EXPECT_EQ(w->ZELMstatus->text(), "idle");
    EXPECT_EQ(Spectres2D.Count(), 4);
    EXPECT_FALSE(z->ZELMTimer->isActive());
    // Choosing again changes nothing once the maps are in.
    w->SimulFitRadio->SetItemIndex(1);
    EXPECT_EQ(w->ZELMstatus->text(), "idle");
  }
}

// "STOP" during the 4-s wait before zelm_FO's maps load cancels the load:
// no message that nothing runs, the status "stopped", the maps not taken,
// and the next run loads its maps as usual.
TEST_F(ZelmWindowTest, StopDuringTheWaitBeforeTheMapsLoadCancelsTheLoad) {
  FinishingZelmFo();
  z->Button1->click();
  WaitForProgram();
  QTimer::singleShot(0, z, [&] { z->StopPNRbutton->click(); });
  z->ZELMTimerTimer();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_EQ(w->ZELMstatus->text(), "stopped");
  EXPECT_EQ(Spectres2D.Count(), 0);
  EXPECT_FALSE(z->ZELMTimer->isActive());

  z->Button1->click();
  WaitForProgram();
  z->ZELMTimerTimer();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_EQ(w->ZELMstatus->text(), "idle");
  EXPECT_EQ(Spectres2D.Count(), 4);
}

// zelm_FO has written its completion line and ended, and the poll's next tick
// has not begun its wait: the status reads "Calculating", and "STOP" then
// cancels the load as it does during the wait, whether "simul" was chosen at
// the end or chosen again after "fit". While "fit" pauses the poll nothing
// calculates, and "STOP" says so.
TEST_F(ZelmWindowTest, StopRightAfterZelmFoEndedCancelsTheLoad) {
  FinishingZelmFo();
  for (const bool simulChosenAgain : {false, true}) {
    SCOPED_TRACE(simulChosenAgain ? "simul chosen again after fit" : "simul chosen at the end");
    Spectres2D.Clear();
    folder->messages->texts.clear();
    w->SimulFitRadio->SetItemIndex(0);
    z->Button1->click();
    if (simulChosenAgain) w->SimulFitRadio->SetItemIndex(1);
    WaitForProgram();
    if (simulChosenAgain) {
      EXPECT_EQ(w->ZELMstatus->text(), kZelmFoEndedPaused);
      z->StopPNRbutton->click();
      ASSERT_EQ(folder->messages->texts.size(), 1u);
      EXPECT_EQ(folder->messages->texts[0], "No outside calculation is running.");
      folder->messages->texts.clear();
      EXPECT_EQ(w->ZELMstatus->text(), kZelmFoEndedPaused);
      w->SimulFitRadio->SetItemIndex(0);
    }
    EXPECT_FALSE(z->JvCreateProcess1->Running());
    EXPECT_EQ(w->ZELMstatus->text(), "Calculating");
    z->StopPNRbutton->click();
    EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    EXPECT_EQ(w->ZELMstatus->text(), "stopped");
    EXPECT_FALSE(z->ZELMTimer->isActive());  // no tick comes to load the maps
    EXPECT_EQ(Spectres2D.Count(), 0);
    // Choosing "fit" and "simul" again brings back no load.
    w->SimulFitRadio->SetItemIndex(1);
    w->SimulFitRadio->SetItemIndex(0);
    EXPECT_EQ(w->ZELMstatus->text(), "stopped");
  }

  // The next run loads its maps as usual.
  z->Button1->click();
  WaitForProgram();
  z->ZELMTimerTimer();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_EQ(w->ZELMstatus->text(), "idle");
  EXPECT_EQ(Spectres2D.Count(), 4);
}

// zelm_FO has written its completion line but not yet exited when the poll
// finds the line: "STOP" during the wait cancels the load (and ends the
// program), as once it has exited.
TEST_F(ZelmWindowTest, StopWhileZelmFoFinishesAfterItsLineCancelsTheLoad) {
  StandIn(Zelm("zelm_FO"),
          std::string(kWriteZelmMaps) + "echo ' finished' > handshake.txt\nexec sleep 30\n");
  z->Button1->click();
  ASSERT_TRUE(WaitForLine(Zelm("handshake.txt"), " finished"));
  ASSERT_TRUE(z->JvCreateProcess1->Running());
  QTimer::singleShot(0, z, [&] { z->StopPNRbutton->click(); });
  z->ZELMTimerTimer();
  WaitForProgram();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_EQ(w->ZELMstatus->text(), "stopped");
  EXPECT_EQ(Spectres2D.Count(), 0);
  EXPECT_FALSE(z->ZELMTimer->isActive());
}

// zelm_FO has written its completion line and ended, and its maps wait for
// the poll's next tick. With "simul" chosen every outside start is refused
// then, as during the poll's wait, and the maps that load are that run's; with
// "fit" chosen the ended run blocks no start: a second zelm_FO run runs.
TEST_F(ZelmWindowTest, AStartRightAfterZelmFoEndedIsRefusedOnSimulAndRunsOnFit) {
  const auto mapValue = [](const char* name) {
    const spectre* m = GetSpectrum(Spectres2D, name);
    return m != nullptr ? m->Points(0, 0).Value : -1.0;
  };
  // The second run's maps "10 20 -3.5".
  const std::string secondRun =
      "for c in pp mm pm mp; do echo '10 20 -3.5' > refdiff_reso_$c.out; done\n"
      "echo ' finished' > handshake.txt\n";

  FinishingZelmFo();
  z->Button1->click();
  WaitForProgram();
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  ASSERT_TRUE(z->ZELMTimer->isActive());
  EXPECT_EQ(w->ZELMstatus->text(), "Calculating");
  StandIn(Zelm("zelm_FO"), secondRun);
  StandIn(Zelm("zelm"), "echo ran > ran.txt\n");
  StandIn(Zelm("zelm_noncoll"), "echo ran > ran.txt\n");
  StandIn(Pnr("pnr"), "echo ran > ran.txt\n");
  fs::remove(Pnr("fit_pnr_mult.ent"));
  for (QPushButton* start :
       {z->Button1, z->StartZELMButton, z->ZELMnoncollButton, z->StartPNRbutton}) {
    SCOPED_TRACE(start->text().toStdString());
    folder->messages->texts.clear();
    start->click();
    EXPECT_EQ(folder->messages->texts, std::vector<std::string>{kStillRunning});
    EXPECT_FALSE(z->JvCreateProcess1->Running());
    EXPECT_EQ(z->ExternalJobTag, "ZELMmod_simul");
    EXPECT_EQ(w->ZELMstatus->text(), "Calculating");
    EXPECT_TRUE(z->ZELMTimer->isActive());
    EXPECT_EQ(FirstLine(Zelm("handshake.txt")), " finished");
  }
  EXPECT_FALSE(fs::exists(Zelm("ran.txt")));
  EXPECT_FALSE(fs::exists(Pnr("ran.txt")));
  EXPECT_FALSE(fs::exists(Pnr("fit_pnr_mult.ent")));  // refused before its input was written
  folder->messages->texts.clear();
  z->ZELMTimerTimer();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_EQ(w->ZELMstatus->text(), "idle");
  EXPECT_FALSE(z->ZELMTimer->isActive());
  for (const char* name : {"zelm_pp", "zelm_mm", "zelm_pm", "zelm_mp"})
    EXPECT_DOUBLE_EQ(mapValue(name), 0.01) << name;  // the first run's

  // "fit" chosen once the run has ended: a second run starts, and its maps
  // load once "simul" is chosen again.
  Spectres2D.Clear();
  FinishingZelmFo();
  z->Button1->click();
  WaitForProgram();
  w->SimulFitRadio->SetItemIndex(1);
  StandIn(Zelm("zelm_FO"), secondRun);
  z->Button1->click();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_EQ(z->ExternalJobTag, "ZELMmod_simul");
  WaitForProgram();
  w->SimulFitRadio->SetItemIndex(0);
  z->ZELMTimerTimer();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_EQ(w->ZELMstatus->text(), "idle");
  EXPECT_DOUBLE_EQ(mapValue("zelm_pp"), std::pow(10.0, -3.5));
}

// zelm_FO writes its completion line and exits only later, after the poll
// has loaded its maps: the status says "Calculating" while the program runs
// and then how it ended (its exit sets it, as for every outside program):
// normally, with a code or by a signal. Each stand-in exits once the test
// lets it (the file "exit.txt"), however long the load took.
TEST_F(ZelmWindowTest, AZelmFoExitingAfterItsMapsLoadedLeavesCalculating) {
  const struct {
    const char* exit;
    const char* status;
  } cases[] = {
      {"exit 0", "idle"},
      {"exit 3", "ended with code 3"},
      {"kill -KILL $$", "ended by signal 9"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.status);
    Spectres2D.Clear();
    folder->messages->texts.clear();
    fs::remove(Zelm("exit.txt"));
    StandIn(Zelm("zelm_FO"), std::string(kWriteZelmMaps) + "echo ' finished' > handshake.txt\n" +
                                 "while [ ! -e exit.txt ]; do sleep 0.05; done\n" + k.exit + "\n");
    z->Button1->click();
    ASSERT_TRUE(WaitForLine(Zelm("handshake.txt"), " finished"));
    ASSERT_TRUE(z->JvCreateProcess1->Running());
    z->ZELMTimerTimer();
    EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    EXPECT_EQ(Spectres2D.Count(), 4);
    EXPECT_FALSE(z->ZELMTimer->isActive());
    ASSERT_TRUE(z->JvCreateProcess1->Running());
    EXPECT_EQ(w->ZELMstatus->text(), "Calculating");
    WriteText(Zelm("exit.txt"), "");
    WaitForProgram();
    EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    EXPECT_EQ(w->ZELMstatus->text().toStdString(), k.status);
    EXPECT_EQ(Spectres2D.Count(), 4);
    // Nothing runs any more, and nothing waits: "STOP" says so.
    z->StopPNRbutton->click();
    EXPECT_EQ(folder->messages->texts,
              std::vector<std::string>{"No outside calculation is running."});
    EXPECT_EQ(w->ZELMstatus->text().toStdString(), k.status);
  }
}

// zelm_FO has written its completion line and exits later: "STOP" before the
// poll's next tick ends the program and cancels the load ("stopped", no
// message, the poll off, the maps not taken); choosing "fit" and "simul"
// again brings back no load. The next run loads its maps as usual.
TEST_F(ZelmWindowTest, StopAfterZelmFosLineBeforeItExitsCancelsTheLoad) {
  StandIn(Zelm("zelm_FO"),
          std::string(kWriteZelmMaps) + "echo ' finished' > handshake.txt\nexec sleep 30\n");
  z->Button1->click();
  ASSERT_TRUE(WaitForLine(Zelm("handshake.txt"), " finished"));
  ASSERT_TRUE(z->JvCreateProcess1->Running());
  z->StopPNRbutton->click();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_FALSE(z->JvCreateProcess1->Running());
  EXPECT_EQ(w->ZELMstatus->text(), "stopped");
  EXPECT_FALSE(z->ZELMTimer->isActive());  // no tick comes to load the maps
  w->SimulFitRadio->SetItemIndex(1);
  w->SimulFitRadio->SetItemIndex(0);
  EXPECT_EQ(w->ZELMstatus->text(), "stopped");
  EXPECT_EQ(Spectres2D.Count(), 0);
  // Nothing waits: a new start runs, and its maps load.
  FinishingZelmFo();
  z->Button1->click();
  WaitForProgram();
  z->ZELMTimerTimer();
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  EXPECT_EQ(w->ZELMstatus->text(), "idle");
  EXPECT_EQ(Spectres2D.Count(), 4);
}

TEST_F(ZelmWindowTest, LibraryButtonsNameTheirSpectraInTheFrameStatusLine) {
  RecordingLibrary library;
  z->Library = &library;
  w->ANrPtsBox->setValue(5);
  const struct {
    QPushButton* button;
    const char* shown;
  } runs[] = {
      {z->ZELMnonpolButton, "2D: Reso, OS_roughC"},
      {z->ZELM1Dnonpol_Button, "1D: Reso, OS_roughC"},
      {z->ZELMpolButton,
       "2D: OS_rough, OS_magxx_pp, OS_magxx_mm, OS_magxx_pm, OS_magxx_mp, OS_magyy_pp, "
       "OS_magyy_mm, OS_magyy_pm, OS_magyy_mp, OS_pp, ... (14 in all)"},
      {z->ZELM1Dpol_Button,
       "1D: Reso, OS_roughC, OS_magxx_ppC, OS_magxx_mmC, OS_magxx_pmC, OS_magxx_mpC, "
       "OS_magyy_ppC, OS_magyy_mmC, OS_magyy_pmC, OS_magyy_mpC, ... (14 in all)"},
      {z->TOF2Dbutton, "2D: OS_rough"},
  };
  for (const auto& run : runs) {
    frame->statusBar()->clearMessage();
    run.button->click();
    EXPECT_EQ(frame->statusBar()->currentMessage().toStdString(), run.shown)
        << run.button->text().toStdString();
    EXPECT_EQ(w->ZELMstatus->text(), "Idle");
  }
  EXPECT_TRUE(folder->messages->texts.empty());
}

TEST_F(ZelmWindowTest, MenusMapsAndTabs) {
  QMenu* zelm = nullptr;
  for (QAction* a : w->MainMenu->actions())
    if (a->text() == "ZELM") zelm = a->menu();
  ASSERT_NE(zelm, nullptr);
  QStringList texts;
  for (QAction* a : zelm->actions()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"------- PNR -------", "Export parameters", "Load *.ref",
                                "Load experimental data", "Load simulated data", "Load fit",
                                "------- ZELM -------", "Load Data"}));
  ASSERT_NE(z->Open00DataFileHALDU1, nullptr);
  EXPECT_EQ(z->Open00DataFileHALDU1->text(), "Open .00 Data File (HALDU)");

  z->CalculateTOF2D->trigger();
  const spectre* tof = GetSpectrum(Spectres2D, "ToF");
  ASSERT_NE(tof, nullptr);
  EXPECT_EQ(tof->Nx, 241);
  EXPECT_EQ(tof->Ny, 151);
  z->Zeeman1Click();
  EXPECT_TRUE(w->TabShown("Zeeman"));
  EXPECT_TRUE(w->TabShown("Field"));
  z->Multifits1Click();
  EXPECT_TRUE(w->TabShown("MultiFits"));
}

}  // namespace

// A user's Ni film (Nmag 1.4) under 10 nm of Ti, ZELM Phi 0: the depth
// integrals split the waves by the field along y, the amplitudes by the whole
// field, so at angles between the film's two critical angles (6.9 to 7.4
// mrad) an up-going wave grows in the integrals and crosses the film
// undamped in the amplitudes. 20 um, "2D polarized" with exit angles up to 5
// mrad: every value lies in the range, and the maps are stored without a
// message (they used to be refused: "No finite diffuse intensity at ...").
// Where both beams lie between the edges the terms themselves exceed the
// range of numbers (1e635 at 7 mrad in 10 um, checked with 60 digits): the
// default grid meets 4 such points in 10 um and is refused with one message
// that names the film, the maps of the last calculation staying.
TEST_F(ZelmWindowTest, AThickFilmAtPhi0GivesFiniteMapsWhereverItsTermsLieInTheRange) {
  const auto film = [&](const char* nm) {
    FillLayers(w->MultiLayerGrid, {{"0", "5", "4.15", "0", "0", "90", "0", "0"},
                                   {nm, "9.13", "10.3", "0", "0.6055", "90", "0", "0"},
                                   {"10", "5.67", "-3.44", "0", "0", "90", "0", "0"},
                                   {"0", "0", "0", "0", "0", "90", "0", "0"}});
  };
  film("20000");
  w->PhiBox->SetValue(0);
  w->ainmaxbox->SetValue(20);
  w->aoutmaxbox->SetValue(5);
  z->ZELMpolButton->click();
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts.front();
  for (const char* name : kZelmPolarisedNames) {
    const spectre* s = GetSpectrum(Spectres2D, name);
    ASSERT_NE(s, nullptr) << name;
    for (int i = 0; i < s->Nx; ++i)
      for (int j = 0; j < s->Ny; ++j) ASSERT_TRUE(std::isfinite(s->Points(i, j).Value)) << name;
  }
  const double kept = GetSpectrum(Spectres2D, "OS_pp")->Points(35, 10).Value;

  film("10000");
  w->ainmaxbox->SetValue(40);
  w->aoutmaxbox->SetValue(40);
  z->ZELMpolButton->click();
  ASSERT_EQ(folder->messages->texts.size(), 1u);
  const std::string& text = folder->messages->texts.front();
  EXPECT_EQ(text.rfind("No finite diffuse intensity at 4 of 10000 points (the first in "
                       "OS_magyy_mm at alpha i 6.8 mrad, alpha f 6.8 mrad): at that point the "
                       "waves of the diffuse terms grow by exp(",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find(") through table row 2 "), std::string::npos) << text;
  EXPECT_NE(text.find(", 1E4 nm thick, and the terms lie outside the range of numbers. "
                      "Nothing was stored."),
            std::string::npos)
      << text;
  EXPECT_EQ(GetSpectrum(Spectres2D, "OS_pp")->Points(35, 10).Value, kept);
  EXPECT_EQ(w->ZELMstatus->text(), "Idle");
}
