// The curve window: creation, curves by type and scale, curve controls,
// cursors and their sum, zoom, the expression line, deletes, error bars, and
// the file menu with the refusals that must leave store and curves alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "graphs/Tgraph1dform.h"
#include "graphs/Tperbox.h"
#include "gui_app.h"
#include "parser/ui/TEditReal.h"
#include "platform/Services.h"
#include "platform/qt/TxyGraph.h"
#include "platform/qt/WindowMessages.h"
#include "refused_files.h"
#include "spectra/LogbookFile.h"
#include "spectra/SpectrumFiles.h"
#include "spectra/nexus/NexusFiles.h"
#include "spectra/nexus/checker/NexusApi.h"
#include "spectra/nexus/program/CheckProcess.h"
#include "spectra/ui/TDropDownComboBox.h"
#include "tests/spectra/nexus_test_items.h"

namespace fs = std::filesystem;

namespace {

// Answers file dialogs from a queue and keeps where each one started.
class AnsweringDialogs : public IDialogService {
 public:
  bool OpenFile(const std::string& caption, const std::string& filter, std::string& file) override {
    return Answer(caption, filter, file);
  }
  bool SaveFile(const std::string& caption, const std::string& filter, std::string& file,
                ReplaceQuestion question) override {
    replaceQuestions.push_back(question);
    return Answer(caption, filter, file);
  }
  bool InputText(const std::string&, const std::string&, std::string&) override { return false; }
  std::vector<std::string> answers;  // "" cancels
  std::vector<std::string> starts, filters, captions;
  std::vector<ReplaceQuestion> replaceQuestions;  // each save dialog's

 private:
  bool Answer(const std::string& caption, const std::string& filter, std::string& file) {
    captions.push_back(caption);
    filters.push_back(filter);
    starts.push_back(file);
    if (answers.empty()) return false;
    file = answers.front();
    answers.erase(answers.begin());
    return !file.empty();
  }
};

spectre& Put(const std::string& name, const std::string& typeX, const std::vector<double>& x,
             const std::vector<double>& v) {
  const int slot = AllocateSpectrum(Spectres1D, name, static_cast<int>(x.size()), 1, 1);
  spectre& s = *Spectres1D.Slot(slot);
  s.TypeX = typeX;
  for (std::size_t i = 0; i < x.size(); ++i) {
    s.Points(static_cast<int>(i), 0, 0).X = x[i];
    s.Points(static_cast<int>(i), 0, 0).Value = v[i];
    s.Points(static_cast<int>(i), 0, 0).Monitor = 10 * v[i];
  }
  return s;
}

std::vector<double> Ys(TDataSeries& s) {
  std::vector<double> y;
  for (const TxyPoint& p : s.Points()) y.push_back(p.y);
  return y;
}

std::vector<double> Xs(TDataSeries& s) {
  std::vector<double> x;
  for (const TxyPoint& p : s.Points()) x.push_back(p.x);
  return x;
}

QAction* Entry(QWidget* menuOwner, const QStringList& path) {
  QList<QAction*> actions = static_cast<QMenuBar*>(menuOwner)->actions();
  QAction* found = nullptr;
  for (const QString& step : path) {
    found = nullptr;
    for (QAction* a : actions)
      if (a->text() == step) found = a;
    if (found == nullptr) return nullptr;
    if (found->menu() != nullptr) actions = found->menu()->actions();
  }
  return found;
}

class Graph1DTest : public GuiTest {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("veltrane_graph1d_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    oldCurrent_ = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(dir_.string()));
    Spectres1D.Clear();
    Logbook().SetExperimentFolder(dir_.string());
    // The defaults the frame stores at start-up, in slots 1..4.
    Put("C1H", "raw", {1, 2, 3}, {1, 1, 1});
    Put("C1V", "raw", {1, 2, 3}, {2, 2, 2});
    Put("C2H", "raw", {1, 2, 3}, {3, 3, 3});
    Put("C2V", "raw", {1, 2, 3}, {4, 4, 4});
    auto dialogs = std::make_unique<AnsweringDialogs>();
    dialogs_ = dialogs.get();
    SetDialogService(std::move(dialogs));
    auto messages = std::make_unique<RecordingMessageService>();
    messages_ = messages.get();
    SetMessageService(std::move(messages));
  }
  void TearDown() override {
    windows_.clear();
    SetDialogService(nullptr);
    SetMessageService(nullptr);
    Spectres1D.Clear();
    Logbook() = TLogbook();
    QDir::setCurrent(oldCurrent_);
    fs::remove_all(dir_);
  }
  Tgraph1dform& NewWindow() {
    windows_.push_back(std::make_unique<Tgraph1dform>());
    windows_.back()->FormCreate();
    return *windows_.back();
  }
  static void Choose(Tgraph1dform& w, int k, const std::string& name) {
    w.Choosers[k - 1]->setEditText(QString::fromStdString(name));
  }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }
  void WriteText(const std::string& name, const std::string& text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  fs::path dir_;
  QString oldCurrent_;
  AnsweringDialogs* dialogs_ = nullptr;
  RecordingMessageService* messages_ = nullptr;
  std::vector<std::unique_ptr<Tgraph1dform>> windows_;
};

TEST_F(Graph1DTest, CreationShowsTheFirstFourSpectraAtScaleOne) {
  Tgraph1dform& w = NewWindow();
  const char* names[] = {"C1H", "C1V", "C2H", "C2V"};
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(w.Choosers[k - 1]->currentText().toStdString(), names[k - 1]);
    EXPECT_EQ(w.Perboxes[k - 1]->ValueEdit()->text(), "   1");
    EXPECT_EQ(CurveScales[k - 1], 6);
    EXPECT_EQ(Ys(w.xyGraph1->Series(k)), std::vector<double>(3, k)) << k;
    EXPECT_EQ(w.xyGraph1->Series(k).Name().toStdString(), names[k - 1]);
  }
  EXPECT_EQ(w.windowTitle(), "Graph1D");
  EXPECT_EQ(w.ZoomLevel(), 0);
  EXPECT_EQ(w.xyGraph1->Series(1).Zero(), -1e-8);
  // The cursors were placed at the ends of the X axis as it was then.
  EXPECT_EQ(w.xyGraph1->MarkX(1), 0);
  EXPECT_EQ(w.xyGraph1->MarkX(2), 1);
  EXPECT_TRUE(w.AutoSave->isChecked());
  EXPECT_EQ(w.FileNrSpinEdit->value(), 88888);
}

TEST_F(Graph1DTest, DropDownListsEveryStoredNameAndKeepsTheTexts) {
  Tgraph1dform& w = NewWindow();
  Choose(w, 2, "typed");
  Put("late", "raw", {1}, {1});
  w.cocourbe2->showPopup();  // the lists are refilled before they open
  w.cocourbe2->hidePopup();
  for (QComboBox* c : w.Choosers) {
    ASSERT_EQ(c->count(), 5);
    EXPECT_EQ(c->itemText(4), "late");
  }
  EXPECT_EQ(w.cocourbe1->currentText(), "C1H");
  EXPECT_EQ(w.cocourbe2->currentText(), "typed");
  EXPECT_EQ(w.xyGraph1->Series(1).Count(), 3);
}

TEST_F(Graph1DTest, ReflecCurveShowsOnlyFilledPoints) {
  spectre& r = Put("refl", "reflec", {0, 1, 2}, {5, 6, 7});
  Tgraph1dform& w = NewWindow();
  Choose(w, 1, "refl");
  EXPECT_EQ(w.xyGraph1->Series(1).Count(), 0);
  r.FillI = 2;
  SendWindowMessage(&w, WM_GRAPHREDRAW);
  EXPECT_EQ(Xs(w.xyGraph1->Series(1)), (std::vector<double>{1, 2}));
}

TEST_F(Graph1DTest, ScaleOfACurveIsSharedByEveryWindowAtItsNextRedraw) {
  Tgraph1dform& first = NewWindow();
  Tgraph1dform& second = NewWindow();
  first.perbox2->Setvaleur(8);
  EXPECT_EQ(Ys(first.xyGraph1->Series(2)), std::vector<double>(3, 8.0));
  EXPECT_EQ(Ys(second.xyGraph1->Series(2)), std::vector<double>(3, 2.0));
  SendWindowMessage(&second, WM_GRAPHREDRAW);
  EXPECT_EQ(Ys(second.xyGraph1->Series(2)), std::vector<double>(3, 8.0));
  EXPECT_EQ(second.perbox2->ValueEdit()->text(), "   1");
  EXPECT_EQ(first.perbox2->ValueEdit()->text(), "   4");
}

TEST_F(Graph1DTest, TheScaleFollowsTheScrollBarsMenuAndLaterWheelTurns) {
  Tgraph1dform& w = NewWindow();
  QScrollBar* bar = w.perbox1->ScrollBar();
  ASSERT_TRUE(PickFromContextMenu(bar, QPoint(bar->width() / 2, 7), "Right edge"));
  EXPECT_EQ(w.perbox1->ValueEdit()->text(), " 32M");
  EXPECT_EQ(CurveScales[0], 31);
  EXPECT_EQ(Ys(w.xyGraph1->Series(1)), std::vector<double>(3, std::ldexp(1.0, 25)));
  // Wheel turns, one against the edge, then two back from it.
  for (int delta : {-120, 120, 120}) TurnWheel(bar, delta);
  EXPECT_EQ(CurveScales[0], bar->value());
  EXPECT_NE(bar->value(), 31);
  EXPECT_EQ(Ys(w.xyGraph1->Series(1)), std::vector<double>(3, std::ldexp(1.0, bar->value() - 6)));
}

TEST_F(Graph1DTest, ComplexSpectraAndTheCheckBox) {
  spectre& f = Put("f", "FFT", {1, 2}, {3, 4});
  SetSpectrumExpCond(f, "Complex", 0);
  Tgraph1dform& w = NewWindow();
  Choose(w, 1, "f");
  EXPECT_EQ(w.xyGraph1->Series(1).Name(), "f_re");
  EXPECT_EQ(w.xyGraph1->Series(5).Name(), "f_im");
  EXPECT_EQ(Ys(w.xyGraph1->Series(5)), (std::vector<double>{30, 40}));
  // Hiding curve A leaves its imaginary part shown.
  QTest::mouseClick(w.perbox1->CheckBox(), Qt::LeftButton);
  EXPECT_FALSE(w.xyGraph1->Series(1).Active());
  EXPECT_TRUE(w.xyGraph1->Series(5).Active());
  QTest::mouseClick(w.perbox1->CheckBox(), Qt::LeftButton);
  EXPECT_TRUE(w.xyGraph1->Series(1).Active());
  // Another type: one plain series, and the imaginary one is emptied.
  f.TypeX = "deg";
  SendWindowMessage(&w, WM_GRAPHREDRAW);
  EXPECT_EQ(w.xyGraph1->Series(1).Name(), "f");
  EXPECT_EQ(w.xyGraph1->Series(5).Count(), 0);
}

TEST_F(Graph1DTest, LogarithmicXAxisDropsNonPositiveXOfTheFourTypesOnly) {
  Put("r", "raw", {-1, 0, 1, 2}, {1, 1, 1, 1});
  Put("q", "q", {-1, 0, 1, 2}, {1, 1, 1, 1});
  Tgraph1dform& w = NewWindow();
  w.xyGraph1->XAxis().SetLog(true);
  Choose(w, 1, "r");
  Choose(w, 2, "q");
  EXPECT_EQ(Xs(w.xyGraph1->Series(1)), (std::vector<double>{1, 2}));
  EXPECT_EQ(Xs(w.xyGraph1->Series(2)), (std::vector<double>{-1, 0, 1, 2}));
  EXPECT_EQ(w.xyGraph1->XAxis().Title(), "raw");
}

TEST_F(Graph1DTest, AChooserNamingNoSpectrumEmptiesItsCurveAndHint) {
  spectre& f = Put("f", "FFT", {1, 2}, {3, 4});
  SetSpectrumExpCond(f, "Complex", 0);
  f.Comment = "fft of run";
  Tgraph1dform& w = NewWindow();
  Choose(w, 3, "f");
  EXPECT_EQ(w.cocourbe3->toolTip().toStdString(), "fft of run\nComplex : 0");
  Choose(w, 3, "nothing");
  EXPECT_EQ(w.xyGraph1->Series(3).Count(), 0);
  EXPECT_EQ(w.xyGraph1->Series(7).Count(), 0);
  EXPECT_TRUE(w.cocourbe3->toolTip().isEmpty());
}

TEST_F(Graph1DTest, CursorsGiveTheSumBetweenThem) {
  Put("c", "raw", {1, 2, 3, 4, 5, 6}, {1, 10, 100, 1000, 10000, 100000});
  Tgraph1dform& w = NewWindow();
  Choose(w, 1, "c");
  w.xyGraph1->Redraw();
  const double y = w.xyGraph1->ShownYMax();
  w.CursorPlacement(2.0, y, Qt::LeftButton);
  w.CursorPlacement(5.1, y, Qt::RightButton);
  EXPECT_EQ(w.PosCurseurRouge->text(), "2.0000000");
  EXPECT_EQ(w.Edit2->text(), "10.00000000");
  EXPECT_EQ(w.PosCurseurBleu->text(), "5.0000000");
  EXPECT_EQ(w.xyGraph1->MarkX(2), 5.0);
  EXPECT_EQ(w.IntegralBox->GetValue(), 11100);  // 2 < x <= 5
  // The middle button moves no cursor, but the sum is made again.
  w.IntegralBox->SetValue(-1);
  w.CursorPlacement(3.0, y, Qt::MiddleButton);
  EXPECT_EQ(w.PosCurseurRouge->text(), "2.0000000");
  EXPECT_EQ(w.PosCurseurBleu->text(), "5.0000000");
  EXPECT_EQ(w.xyGraph1->MarkX(1), 2.0);
  EXPECT_EQ(w.xyGraph1->MarkX(2), 5.0);
  EXPECT_EQ(w.RedCursorPoint, 1);
  EXPECT_EQ(w.IntegralBox->GetValue(), 11100);
  // The spin button steps the red cursor to the next point.
  w.StepCursor(true, 1);
  EXPECT_EQ(w.PosCurseurRouge->text(), "3.0000000");
  EXPECT_EQ(w.RedCursorPoint, 2);
  // Swapped cursors sum nothing.
  w.CursorPlacement(6.0, y, Qt::LeftButton);
  EXPECT_EQ(w.IntegralBox->GetValue(), 0);
  // "Total counts" leaves the box; "Monitor counts" shows the monitor count.
  w.CursorPlacement(1.0, y, Qt::LeftButton);
  EXPECT_EQ(w.IntegralBox->GetValue(), 11110);  // placing a cursor always sums
  w.CalculationCombo->setCurrentText("Total counts");
  EXPECT_EQ(w.IntegralBox->GetValue(), 11110);
  GetSpectrum(Spectres1D, "c")->MonitorCount = 42;
  w.CalculationCombo->setCurrentText("Monitor counts");
  EXPECT_EQ(w.IntegralBox->GetValue(), 42);
  w.CourbeAintegrerBox->setEditable(true);
  w.CourbeAintegrerBox->setEditText("E");
  EXPECT_EQ(w.CurveMonitor(), 0);
  EXPECT_EQ(w.CursorIntegral(), 0);
}

TEST_F(Graph1DTest, ZoomLevelsAndTheirWayBack) {
  Tgraph1dform& w = NewWindow();
  TAxis& x = w.xyGraph1->XAxis();
  x.SetAutoSize(false);
  x.SetMin(0);
  x.SetMax(100);
  double red = 10, blue = 90;
  for (int n = 1; n <= 16; ++n) {
    w.xyGraph1->MoveMark(1, red);
    w.xyGraph1->MoveMark(2, blue);
    w.ZoomInClick();
    EXPECT_EQ(x.Min(), red);
    EXPECT_EQ(x.Max(), blue);
    red += 1;
    blue -= 1;
  }
  EXPECT_EQ(w.ZoomLevel(), 15);
  for (int n = 1; n <= 15; ++n) w.ZoomOutClick();
  EXPECT_EQ(w.ZoomLevel(), 0);
  EXPECT_EQ(x.Min(), 0);
  EXPECT_EQ(x.Max(), 100);
  EXPECT_EQ(w.xyGraph1->MarkX(1), 10);
  w.ZoomOutClick();
  EXPECT_EQ(x.Max(), 100);
  // Cursors in the wrong order: nothing changes.
  w.xyGraph1->MoveMark(1, 60);
  w.xyGraph1->MoveMark(2, 40);
  w.ZoomInClick();
  EXPECT_EQ(w.ZoomLevel(), 0);
  EXPECT_EQ(x.Min(), 0);
}

TEST_F(Graph1DTest, ExpressionLineAddsItsResultAndSavesIt) {
  Tgraph1dform& w = NewWindow();
  w.Edit5->setText("sum=C1H+C2V");
  QTest::keyClick(w.Edit5, Qt::Key_Return);
  for (QComboBox* c : w.Choosers) EXPECT_GE(c->findText("sum"), 0);
  EXPECT_EQ(GetSpectrum(Spectres1D, "sum")->Points(0, 0, 0).Value, 5);
  EXPECT_TRUE(fs::exists(dir_ / "sum.txt"));
  // Without "=" nothing is saved; a bad expression shows its error once.
  w.Edit5->setText("C1H");
  QTest::keyClick(w.Edit5, Qt::Key_Return);
  EXPECT_FALSE(fs::exists(dir_ / "C1H.txt"));
  messages_->texts.clear();
  w.Edit5->setText("bad=C1H+(");
  QTest::keyClick(w.Edit5, Qt::Key_Return);
  EXPECT_EQ(messages_->texts.size(), 1u);
  EXPECT_EQ(GetSpectrum(Spectres1D, "bad"), nullptr);
  // A line without a target name is refused with a message; a line naming no
  // stored spectrum stores nothing. Neither saves a file.
  const int count = Spectres1D.Count();
  const auto files = [this] {
    return std::distance(fs::directory_iterator(dir_), fs::directory_iterator());
  };
  const auto before = files();
  for (const char* line : {"=C1H", " =C1H*2", "=", "new=nothing*2"}) {
    messages_->texts.clear();
    w.Edit5->setText(line);
    QTest::keyClick(w.Edit5, Qt::Key_Return);
    EXPECT_EQ(messages_->texts.size(), line[0] == 'n' ? 0u : 1u) << line;
    EXPECT_EQ(Spectres1D.Count(), count) << line;
    EXPECT_EQ(files(), before) << line;
  }
  EXPECT_EQ(GetSpectrum(Spectres1D, ""), nullptr);
  EXPECT_EQ(w.cocourbe1->findText(""), -1);
}

TEST_F(Graph1DTest, ExpressionLineNamesItsResultInTheStatusLine) {
  Tgraph1dform& w = NewWindow();
  StoredSpectraRecorder status;
  w.Edit5->setText("twice=2*C1H");
  QTest::keyClick(w.Edit5, Qt::Key_Return);
  EXPECT_EQ(status.shown, std::vector<std::string>{"1D: twice"});
  // A line that stores nothing says nothing.
  w.Edit5->setText("bad=C1H+(");
  QTest::keyClick(w.Edit5, Qt::Key_Return);
  EXPECT_EQ(status.shown.size(), 1u);
}

TEST_F(Graph1DTest, AxisBoxesShowTheDrawnLimitsAndRefuseText) {
  Tgraph1dform& w = NewWindow();
  TxyGraph& chart = *w.xyGraph1;
  TAxis& x = chart.XAxis();
  x.SetAutoSize(false);
  x.SetMin(0);
  x.SetMax(100);
  chart.Redraw();
  EXPECT_EQ(w.XminBox->text(), "0");
  EXPECT_EQ(w.XmaxBox->text(), "100");
  // The Y axis sizes itself to the curves (values 1 to 4).
  EXPECT_EQ(w.YminBox->GetValue(), chart.ShownYMin());
  EXPECT_EQ(w.YmaxBox->GetValue(), chart.ShownYMax());
  EXPECT_EQ(w.YminBox->text(), "1");
  EXPECT_EQ(w.YmaxBox->text(), "4");

  // After a zoom the boxes show the zoomed range, and after the way back
  // the range before.
  chart.MoveMark(1, 20);
  chart.MoveMark(2, 30.5);
  w.ZoomInClick();
  chart.Redraw();
  EXPECT_EQ(w.XminBox->text(), "20");
  EXPECT_EQ(w.XmaxBox->text(), "30.5");
  EXPECT_EQ(chart.ShownXMin(), 20);
  w.ZoomOutClick();
  QCoreApplication::processEvents();  // the queued redraw
  EXPECT_EQ(w.XminBox->text(), "0");
  EXPECT_EQ(w.XmaxBox->text(), "100");

  // Text that is not a finite number is refused: the box gets its limit
  // back, the axis stays and keeps sizing itself.
  // A number beyond the range of a double reads as the nearest finite one,
  // which the chart cannot draw: refused, naming the value taken.
  const struct {
    const char* typed;
    std::string says;
  } refused[] = {
      {"abc", "\"abc\" is not a number"},
      {"", "\"\" is not a number"},
      {"12abc", "\"12abc\" is not a number"},
      {"-", "\"-\" is not a number"},
      {"1e999", "1.797693135E308 is beyond the largest limit the chart draws, 1E250"},
      {"-1e400", "-1.797693135E308 is beyond the largest limit the chart draws, 1E250"},
      {"2e250", "2E250 is beyond the largest limit the chart draws, 1E250"},
  };
  for (const auto& [typed, says] : refused) {
    messages_->texts.clear();
    w.YminBox->setText(typed);
    QTest::keyClick(w.YminBox, Qt::Key_Return);
    EXPECT_EQ(w.YminBox->text(), "1") << typed;
    ASSERT_EQ(messages_->texts.size(), 1u) << typed;
    EXPECT_EQ(messages_->texts[0], says + ": Ymin stays 1");
    EXPECT_TRUE(chart.YAxis().AutoSize()) << typed;
    EXPECT_EQ(w.SpeedButton7->text(), "Yauto") << typed;
  }
  // A number is taken, and the box shows it after the redraw.
  messages_->texts.clear();
  w.XminBox->setText(" 2.5e1 ");
  QTest::keyClick(w.XminBox, Qt::Key_Return);
  EXPECT_TRUE(messages_->texts.empty());
  EXPECT_EQ(x.Min(), 25);
  chart.Redraw();
  EXPECT_EQ(w.XminBox->text(), "25");
  EXPECT_EQ(chart.ShownXMin(), 25);
}

TEST_F(Graph1DTest, DeletesOfCurvesAndOfAll) {
  Put("x", "raw", {1}, {1});
  Tgraph1dform& w = NewWindow();
  Choose(w, 2, "x");
  w.DeleteCurveClick(2);
  EXPECT_EQ(GetSpectrum(Spectres1D, "x"), nullptr);
  EXPECT_EQ(w.cocourbe2->currentText(), "C1H");  // the spectrum of slot 1
  EXPECT_EQ(Ys(w.xyGraph1->Series(2)), std::vector<double>(3, 1.0));
  Put("y", "raw", {1}, {1});
  Choose(w, 4, "y");
  Entry(w.MenuBar, {"Edit", "Delete", "All"})->trigger();
  EXPECT_EQ(Spectres1D.Count(), 4);
  EXPECT_EQ(w.cocourbe4->currentText(), "C2V");
  // With slot 1 empty a deleted curve's chooser is left empty.
  FreeSpectrumSlot(Spectres1D, 1);
  w.DeleteCurveClick(3);
  EXPECT_EQ(w.cocourbe3->currentText(), "");
  EXPECT_EQ(w.xyGraph1->Series(3).Count(), 0);
}

TEST_F(Graph1DTest, ErrorBarsReplaceEachPointKeepingItsNumber) {
  Tgraph1dform& w = NewWindow();
  w.perbox4->Setvaleur(8);  // curve D drawn at 16
  w.CalculateErrorBarsClick();
  TDataSeries& d = w.xyGraph1->Series(4);
  ASSERT_EQ(d.Count(), 3);
  EXPECT_EQ(d.Point(1).yError, 4.0);
  EXPECT_EQ(d.Point(1).number, 1);
  w.DisplayErrorBars->trigger();
  EXPECT_TRUE(d.ShowErrorBars());
  w.ToggleLinLogClick();
  EXPECT_FALSE(d.ShowErrorBars());
  EXPECT_EQ(w.ToggleLinLog->text(), "Log");
}

TEST_F(Graph1DTest, ReadFromAsciiTableAndRefusedFiles) {
  Tgraph1dform& w = NewWindow();
  WriteText("tab.txt", "comment\n3\n1 10\n2 20\n3 30\n4 40\n5 50\n");
  dialogs_->answers = {File("tab.txt")};
  Entry(w.MenuBar, {"Open", "Read From ASCII"})->trigger();
  EXPECT_EQ(dialogs_->filters.back(), "*.txt");
  EXPECT_EQ(w.cocourbe1->currentText(), "tab");
  EXPECT_EQ(Ys(w.xyGraph1->Series(1)), (std::vector<double>{10, 20, 30}));
  // A refused table leaves the stored spectrum and the curve as they were.
  WriteText("tab.txt", "comment\n9\n1 1\n");
  dialogs_->answers = {File("tab.txt")};
  Entry(w.MenuBar, {"Open", "Read From ASCII"})->trigger();
  EXPECT_NE(messages_->texts.back().find("line 4"), std::string::npos);
  EXPECT_EQ(GetSpectrum(Spectres1D, "tab")->Nx, 3);
  EXPECT_EQ(w.xyGraph1->Series(1).Count(), 3);
  // A binary read of a damaged file, the same.
  WriteText("tab.1D", "garbage");
  dialogs_->answers = {File("tab.1D")};
  messages_->texts.clear();
  Entry(w.MenuBar, {"Open", "Read", "A"})->trigger();
  EXPECT_EQ(messages_->texts.size(), 1u);
  EXPECT_EQ(GetSpectrum(Spectres1D, "tab")->Nx, 3);
  EXPECT_EQ(w.cocourbe1->currentText(), "tab");
  // The .00 table and the listing.
  WriteText("run.00", "c\n1 2\n3 4\n");
  dialogs_->answers = {File("run.00")};
  Entry(w.MenuBar, {"Open", "Read From .00", "A"})->trigger();
  EXPECT_EQ(Ys(w.xyGraph1->Series(1)), (std::vector<double>{2, 4}));
  WriteText("mc.out", "PSD_counter_N=5\"\nPSD_counter_N=6\"\nOutput file: 'mcstas.sci'\n");
  dialogs_->answers = {File("mc.out")};
  Entry(w.MenuBar, {"Open", "Read McStas"})->trigger();
  EXPECT_EQ(Xs(w.xyGraph1->Series(1)), (std::vector<double>{0, 1}));
  // A cancelled dialog changes nothing.
  w.ReadMcStas1Click();
  EXPECT_EQ(w.cocourbe1->currentText(), "mc");
}

// Every text reader of the window refuses a binary file and a page of prose
// with a message naming the file and the line; no spectrum and no curve
// changes.
TEST_F(Graph1DTest, TextReadersRefuseBinaryFilesAndProse) {
  Tgraph1dform& w = NewWindow();
  const struct {
    QStringList menu;
    const char* file;
  } readers[] = {
      {{"Open", "Read From ASCII"}, "t.txt"},     {{"Open", "Read From .00", "A"}, "t.00"},
      {{"Open", "Read McStas"}, "t.mc"},          {{"Open", "Read .UXD"}, "t.uxd"},
      {{"Open", "Read .dat (W62 W73)"}, "t.dat"},
  };
  const std::pair<const char*, std::string> contents[] = {{"binary", refused::BinaryBytes()},
                                                          {"prose", refused::ProseText()}};
  const refused::Snapshot before = refused::Stores();
  for (const auto& r : readers)
    for (const auto& [kind, bytes] : contents) {
      const std::string what = r.menu.join(" > ").toStdString() + ", " + kind;
      WriteText(r.file, bytes);
      dialogs_->answers = {File(r.file)};
      messages_->texts.clear();
      Entry(w.MenuBar, r.menu)->trigger();
      ASSERT_EQ(messages_->texts.size(), 1u) << what;
      refused::ExpectRefusalMessage(messages_->texts[0], File(r.file), what);
      EXPECT_EQ(refused::Stores(), before) << what;
      EXPECT_EQ(w.cocourbe1->currentText(), "C1H") << what;
    }
}

// "Read From .00" reads its lines as the simulation window's ".00" reader
// does (a leading tab, a blank and a tab between numbers, numbers separated
// by commas alone, empty lines between points skipped) and refuses a number
// written with a decimal comma, naming the file and the line; the curves and
// the store stay as they were.
TEST_F(Graph1DTest, ReadFrom00TakesTheLinesAsTheSimulationWindowDoes) {
  Tgraph1dform& w = NewWindow();
  WriteText("tabs.00",
            "HALDU run 17\r\n\t0.01 0.9 0.05\r\n\r\n0.02 \t0.5 \t0.03\r\n \t\r\n0.03,1,0\r\n");
  dialogs_->answers = {File("tabs.00")};
  messages_->texts.clear();
  Entry(w.MenuBar, {"Open", "Read From .00", "A"})->trigger();
  EXPECT_TRUE(messages_->texts.empty()) << messages_->texts.front();
  EXPECT_EQ(Xs(w.xyGraph1->Series(1)), (std::vector<double>{0.01, 0.02, 0.03}));
  EXPECT_EQ(Ys(w.xyGraph1->Series(1)), (std::vector<double>{0.9, 0.5, 1}));

  WriteText("comma.00", "HALDU run 17\r\n0.01 0.9 0.05\r\n0,02 0,5 0,03\r\n");
  dialogs_->answers = {File("comma.00")};
  messages_->texts.clear();
  const refused::Snapshot before = refused::Stores();
  Entry(w.MenuBar, {"Open", "Read From .00", "A"})->trigger();
  ASSERT_EQ(messages_->texts.size(), 1u);
  refused::ExpectRefusalMessage(messages_->texts[0], File("comma.00"), "decimal comma");
  EXPECT_NE(messages_->texts[0].find("line 3: \"0,02 0,5 0,03\": 0,02 is written with a decimal "
                                     "comma; the numbers of a .00 file have a decimal point"),
            std::string::npos)
      << messages_->texts[0];
  EXPECT_EQ(refused::Stores(), before);
  EXPECT_EQ(w.cocourbe1->currentText(), "tabs");
  EXPECT_EQ(Ys(w.xyGraph1->Series(1)), (std::vector<double>{0.9, 0.5, 1}));
}

// Extra columns and blank lines at the end of a table are read as before.
TEST_F(Graph1DTest, TablesWithExtraColumnsAndATrailingBlankLineStillRead) {
  Tgraph1dform& w = NewWindow();
  const struct {
    QStringList menu;
    const char* file;
    const char* text;
  } cases[] = {
      {{"Open", "Read From ASCII"}, "a.txt", "comment\n2\n1 10 7 7\n2,20,7\n\n"},
      {{"Open", "Read From .00", "A"}, "b.00", "comment\n1\t10\t7\n2 20 7 7\n\n\n"},
  };
  for (const auto& c : cases) {
    WriteText(c.file, c.text);
    dialogs_->answers = {File(c.file)};
    messages_->texts.clear();
    Entry(w.MenuBar, c.menu)->trigger();
    EXPECT_TRUE(messages_->texts.empty()) << c.file << ": " << messages_->texts.front();
    EXPECT_EQ(Xs(w.xyGraph1->Series(1)), (std::vector<double>{1, 2})) << c.file;
    EXPECT_EQ(Ys(w.xyGraph1->Series(1)), (std::vector<double>{10, 20})) << c.file;
  }
}

TEST_F(Graph1DTest, OldVersionFilesGetPointNumbersAsX) {
  spectre s;
  s.Name = "whatever";
  s.TypeY = "double";
  s.Allocate(3, 1, 1);
  ResetSpectrumPoints(s);
  for (int i = 0; i < 3; ++i) {
    s.Points(i, 0, 0).X = 7.5 + i;
    s.Points(i, 0, 0).Value = 2 * i + 1;
  }
  const std::string written = SaveSpectrumSpe(s, File("data_12"));
  ASSERT_EQ(written, File("data_12.spe"));
  Tgraph1dform& w = NewWindow();
  dialogs_->answers = {written};
  Entry(w.MenuBar, {"Open", "Read from old version"})->trigger();
  EXPECT_EQ(dialogs_->starts.back(), dir_.string());
  const spectre* d = GetSpectrum(Spectres1D, "data_12");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->TypeX, "raw");
  EXPECT_EQ(Xs(w.xyGraph1->Series(1)), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(Ys(w.xyGraph1->Series(1)), (std::vector<double>{1, 3, 5}));
}

TEST_F(Graph1DTest, SavesNeverOverwriteANeXusFileAndWriteTheXYTable) {
  Tgraph1dform& w = NewWindow();
  WriteText("C1H.nxs", "keep me");
  dialogs_->answers = {File("C1H.nxs")};
  Entry(w.MenuBar, {"Save", "Save to NeXus", "A"})->trigger();
  EXPECT_EQ(messages_->texts, (std::vector<std::string>{"The file already exists"}));
  std::ifstream in(dir_ / "C1H.nxs");
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "keep me");
  // The save dialog starts in the experiment folder with the curve's name,
  // and never offers to replace a file: the command refuses it itself.
  EXPECT_EQ(dialogs_->starts.back(), File("C1H"));
  EXPECT_EQ(dialogs_->replaceQuestions, std::vector<ReplaceQuestion>{ReplaceQuestion::DontAsk});
  for (const char* curve : {"B", "C", "D"}) {
    dialogs_->answers = {""};
    Entry(w.MenuBar, {"Save", "Save to NeXus", curve})->trigger();
    EXPECT_EQ(dialogs_->replaceQuestions.size(), 1u + (curve[0] - 'A')) << curve;
    EXPECT_EQ(dialogs_->replaceQuestions.back(), ReplaceQuestion::DontAsk) << curve;
  }
  // The saves that replace their file ask first.
  w.Edit5->setText("note");
  dialogs_->answers = {File("a.XY")};
  w.SavetoXY1Click();
  EXPECT_EQ(dialogs_->replaceQuestions.back(), ReplaceQuestion::Ask);
  EXPECT_EQ(GetSpectrum(Spectres1D, "C1H")->Comment, "note");
  std::ifstream xy(dir_ / "a.XY", std::ios::binary);
  std::string line;
  std::getline(xy, line);
  EXPECT_EQ(line, "1 1 1\r");
  // A binary save and its read-back into another curve.
  dialogs_->answers = {File("c2.1D")};
  Entry(w.MenuBar, {"Save", "Save", "C"})->trigger();
  EXPECT_EQ(dialogs_->replaceQuestions.back(), ReplaceQuestion::Ask);
  dialogs_->answers = {File("c2.1D")};
  Entry(w.MenuBar, {"Open", "Read", "D"})->trigger();
  EXPECT_EQ(w.cocourbe4->currentText(), "c2");
  EXPECT_EQ(Ys(w.xyGraph1->Series(4)), std::vector<double>(3, 3.0));
}

// A laboratory-layout file without an axis, read through the checker as the
// program reads files from outside: "Read from Nex QNL" says which item is
// missing from which file, once, and the curve and the store stay as they
// were.
TEST_F(Graph1DTest, ALaboratoryFileWithoutAnAxisIsNamedWithTheMissingItem) {
  // entry/monitor/monitor and entry/data with the given 32-bit float items.
  const auto write = [&](const std::string& name,
                         const std::vector<std::pair<std::string, std::vector<int64_t>>>& items) {
    NXhandle h = nullptr;
    ASSERT_EQ(NexusCoreAPI::NexusOpen(File(name), NexusCoreAPI::kNexusAccessCreate, h), NX_OK);
    ASSERT_EQ(NexusUtilityAPI::NexusMakeOpenGroup(h, "entry", "NXentry"), NX_OK);
    ASSERT_EQ(NexusUtilityAPI::NexusMakeOpenGroup(h, "monitor", "NXmonitor"), NX_OK);
    int64_t one = 1;
    int32_t monitor = 7;
    ASSERT_EQ(NXmakedata64(h, "monitor", NX_INT32, 1, &one), NX_OK);
    NXopendata(h, "monitor");
    NXputdata(h, &monitor);
    NXclosedata(h);
    NXclosegroup(h);
    ASSERT_EQ(NexusUtilityAPI::NexusMakeOpenGroup(h, "data", "NXdata"), NX_OK);
    for (auto [item, dims] : items) {
      ASSERT_EQ(NXmakedata64(h, item.c_str(), NX_FLOAT32, 2, dims.data()), NX_OK);
      NXopendata(h, item.c_str());
      std::vector<float> v(static_cast<std::size_t>(dims[0] * dims[1]), 1.5f);
      NXputdata(h, v.data());
      if (item == "counts") NexusCoreAPI::NexusPutAttrInt32(h, "signal", 1);
      NXclosedata(h);
    }
    NexusCoreAPI::NexusClose(h);
  };
  write("line.nex", {{"counts", {1, 6}}});
  write("map.nex", {{"x_axis", {1, 4}}, {"counts", {3, 4}}});
  SetNexusCheckRunner([](const TNexusCheckTask& task) {
    return RunNexusCheckProcess(NXCHECK_EXE, task, NexusCheckLimitsFor(task.bytes));
  });
  struct Restore {
    ~Restore() { SetNexusCheckRunner(nullptr); }
  } restore;
  Tgraph1dform& w = NewWindow();
  for (const auto& [name, item] :
       {std::pair<std::string, std::string>{"line.nex", "x_axis"}, {"map.nex", "y_axis"}}) {
    SCOPED_TRACE(name);
    messages_->texts.clear();
    dialogs_->answers = {File(name)};
    Entry(w.MenuBar, {"Open", "Read from Nex QNL"})->trigger();
    EXPECT_EQ(messages_->texts,
              std::vector<std::string>{"Cannot open file " + File(name) +
                                       ": the NXdata group holds no data item " + item});
    EXPECT_EQ(GetSpectrum(Spectres1D, name.substr(0, name.find('.'))), nullptr);
    EXPECT_EQ(w.cocourbe1->currentText(), "C1H");
    EXPECT_EQ(Ys(w.xyGraph1->Series(1)), std::vector<double>(3, 1.0));
  }
}

// Files whose axis, signal or monitor count holds texts, or whose top or
// entry group cannot be listed, read through the checker by "Read from
// NeXus" and "Read from Nex QNL": one message naming the file (and the
// item), and the curve and the store stay as they were.
TEST_F(Graph1DTest, ATextItemOrAnUnlistedGroupIsOneMessageNamingTheFile) {
  spectre curve;
  curve.Allocate(4, 1, 1);
  ResetSpectrumPoints(curve);
  ASSERT_TRUE(SaveSpectrumNeXus(curve, File("sound.nxs")));
  const auto files = nexus_test_items::RefusedFiles(dir_.string(), File("sound.nxs"),
                                                    {nexus_test_items::TNotNumeric::VariableText});
  ASSERT_EQ(files.size(), 9u);
  SetNexusCheckRunner([](const TNexusCheckTask& task) {
    return RunNexusCheckProcess(NXCHECK_EXE, task, NexusCheckLimitsFor(task.bytes));
  });
  struct Restore {
    ~Restore() { SetNexusCheckRunner(nullptr); }
  } restore;
  Tgraph1dform& w = NewWindow();
  for (const auto& [file, lab, message] : files) {
    SCOPED_TRACE(file);
    messages_->texts.clear();
    dialogs_->answers = {file};
    Entry(w.MenuBar, lab ? QStringList{"Open", "Read from Nex QNL"}
                         : QStringList{"Open", "Read from NeXus", "A"})
        ->trigger();
    EXPECT_EQ(messages_->texts, std::vector<std::string>{message});
    EXPECT_EQ(GetSpectrum(Spectres1D, fs::path(file).stem().string()), nullptr);
    EXPECT_EQ(w.cocourbe1->currentText(), "C1H");
    EXPECT_EQ(Ys(w.xyGraph1->Series(1)), std::vector<double>(3, 1.0));
  }
}

TEST_F(Graph1DTest, GetButtonReadsTheNumberedFile) {
  spectre s;
  s.Name = "x";
  s.Allocate(2, 1, 1);
  ResetSpectrumPoints(s);
  s.Points(1, 0, 0).Value = 9;
  SaveSpectrumBinary(s, File("run12345.txt"));
  Tgraph1dform& w = NewWindow();
  w.FileNrSpinEdit->setValue(12345);
  QTest::mouseClick(w.GetFileButton, Qt::LeftButton);
  EXPECT_EQ(w.cocourbe1->currentText(), "run12345");
  EXPECT_EQ(Ys(w.xyGraph1->Series(1)), (std::vector<double>{0, 9}));
  w.FileNrSpinEdit->setValue(54321);
  QTest::mouseClick(w.GetFileButton, Qt::LeftButton);
  EXPECT_EQ(messages_->texts.back(), "File not Found");
  w.FileTypeButtonClick();
  EXPECT_EQ(w.FileTypeButton->text(), ".nex");
  w.FileTypeButtonClick();
  EXPECT_EQ(w.FileTypeButton->text(), ".1D");
}

}  // namespace
