// The number boxes of the graph windows at the windows' default sizes: a
// box's text is its value in the box's own format, at the font of its panel
// (a text wider than the box scrolls and the tooltip holds it whole); the
// boxes themselves are whole; and a box edited with the mouse and the keys
// takes what the user typed, where the user clicked.
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "graphs/TGraph2D3DForm.h"
#include "graphs/TImgView.h"
#include "graphs/TWaveFunctionPlotting.h"
#include "graphs/Tgraph1dform.h"
#include "graphs/Tgraph2DForm.h"
#include "graphs/core/ContourView.h"
#include "graphs/core/CurvePoints.h"
#include "graphs/core/PictureBuffers.h"
#include "parser/ui/TEditReal.h"
#include "platform/Services.h"
#include "platform/qt/TxyGraph.h"
#include "spectra/Spectrum.h"
#include "spectra/StoredSpectra.h"
#include "spectra/ui/TDropDownComboBox.h"
#include "tests/graphs/gui_app.h"
#include "tests/graphs/selection_check.h"
#include "tests/graphs/shown_whole.h"

namespace {

// The box shows v: its text is v in the box's format, the value the program
// reads is that text's, its font is its panel's, and a text wider than the
// box is whole in the tooltip.
void ExpectWhole(const TEditReal& box, double v, const std::string& where) {
  const QString t = box.text();
  SCOPED_TRACE(where + " shows \"" + t.toStdString() + "\" in " + std::to_string(box.width()) +
               " pixels");
  EXPECT_GT(box.width(), 0);
  EXPECT_LT(box.TextRoom(), box.width());
  EXPECT_EQ(t, box.FormatValue(v));
  EXPECT_DOUBLE_EQ(box.GetValue(), t.toDouble());
  EXPECT_GE(box.font().pointSizeF(), box.parentWidget()->font().pointSizeF());
  if (box.fontMetrics().horizontalAdvance(t) > box.TextRoom()) {
    EXPECT_TRUE(box.toolTip().contains(t)) << box.toolTip().toStdString();
  }
}

// The mouse as the platform delivers it: press, moves with the button held,
// release.
void Drag(QWidget* w, QPoint from, QPoint to) {
  const auto send = [w](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  send(QEvent::MouseButtonPress, from, Qt::LeftButton);
  for (int k = 1; k <= 4; ++k) send(QEvent::MouseMove, from + (to - from) * k / 4, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}
QPoint EndOf(const QWidget* box) { return {box->width() - 4, box->height() / 2}; }
QPoint StartOf(const QWidget* box) { return {1, box->height() / 2}; }

class NumberBoxTest : public GuiTest {
 protected:
  void SetUp() override {
    Spectres1D.Clear();
    Spectres2D.Clear();
    Spectres3D.Clear();
    PictureBuffers().Clear();
    ContourView = TContourViewState{};
    SetMessageService(std::make_unique<RecordingMessageService>());
    SetDialogService(std::make_unique<RecordingDialogService>());
    // The sums of the two totals of the examples, on 2 x 2 maps.
    Put("ACUP", 985232.42);
    Put("big", 1265084.9);
  }
  void TearDown() override {
    SetMessageService(nullptr);
    SetDialogService(nullptr);
    Spectres1D.Clear();
    Spectres2D.Clear();
    Spectres3D.Clear();
    PictureBuffers().Clear();
  }
  static void Put1D(const std::string& name, double xEnd, double yTop) {
    spectre& s = *Spectres1D.Slot(AllocateSpectrum(Spectres1D, name, 3, 1, 1));
    const double xs[3] = {0, xEnd / 2, xEnd}, ys[3] = {0, yTop, yTop / 2};
    for (int i = 0; i < 3; ++i) {
      s.Points(i, 0, 0).X = xs[i];
      s.Points(i, 0, 0).Value = ys[i];
      s.Points(i, 0, 0).Monitor = 1;
    }
    s.TypeX = "raw";
  }
  static void Put(const std::string& name, double total) {
    spectre& s = *Spectres2D.Slot(AllocateSpectrum(Spectres2D, name, 2, 2, 1));
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        s.Points(i, j).X = i;
        s.Points(i, j).Y = j;
        s.Points(i, j).Value = i == 0 && j == 0 ? total : 0;
      }
    s.MonitorCount = 1;
  }
  // Shows a window at its default size, as its creation leaves it.
  static void ShowAtDefaultSize(QWidget& w, QSize size) {
    w.setWindowState(Qt::WindowNoState);
    w.resize(size);
    w.show();
    QCoreApplication::processEvents();
  }
  // The same, made the active window so that a click gives a box the focus.
  static void ShowActive(QWidget& w, QSize size) {
    ShowAtDefaultSize(w, size);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  }
};

}  // namespace

// "somme Tot" of the contour window, in a column that holds the widest
// number of its boxes' formats.
TEST_F(NumberBoxTest, ContourTotalsShowTheirWholeValue) {
  TGraph2D3DForm w;
  w.FormCreate();
  ShowAtDefaultSize(w, QSize(575, 670));
  QWidget* column = w.findChild<QWidget*>("RightColumn");
  ASSERT_NE(column, nullptr);
  for (const TEditReal* box : column->findChildren<TEditReal*>()) {
    EXPECT_LE(box->fontMetrics().horizontalAdvance(box->FormatValue(-1.234567891e-10)),
              box->TextRoom())
        << box->objectName().toStdString();
  }
  w.InfoPages->setCurrentIndex(0);  // "Sums"
  QCoreApplication::processEvents();
  ASSERT_TRUE(w.sommetotal->isVisible());
  for (const auto& [name, total] : {std::pair{"ACUP", 985232.42}, {"big", 1265084.9}}) {
    w.ChoixSpectre->setCurrentText(name);
    w.ChoixSpectreChange();
    ExpectWhole(*w.sommetotal, total, name);
  }
}

// Every number box shown by the four graph windows at their default sizes
// shows each example value in its own format and keeps its width.
TEST_F(NumberBoxTest, EveryShownBoxOfTheGraphWindowsHoldsLargeValues) {
  const struct {
    const char* window;
    std::function<std::unique_ptr<QWidget>()> make;
    QSize size;
  } windows[] = {
      {"Graph1D",
       [] {
         auto w = std::make_unique<Tgraph1dform>();
         w->FormCreate();
         return std::unique_ptr<QWidget>(std::move(w));
       },
       QSize(520, 400)},
      {"Graph2D",
       [] {
         auto w = std::make_unique<Tgraph2DForm>();
         w->FormCreate();
         return std::unique_ptr<QWidget>(std::move(w));
       },
       QSize(640, 670)},
      {"Graph2D3D",
       [] {
         auto w = std::make_unique<TGraph2D3DForm>();
         w->FormCreate();
         return std::unique_ptr<QWidget>(std::move(w));
       },
       QSize(575, 670)},
      {"WaveFunctionPlotting",
       [] {
         auto w = std::make_unique<TWaveFunctionPlotting>();
         w->FormCreate();
         return std::unique_ptr<QWidget>(std::move(w));
       },
       QSize(335, 287)},
  };
  for (const auto& win : windows) {
    std::unique_ptr<QWidget> w = win.make();
    ShowAtDefaultSize(*w, win.size);
    // Every page of the window's page controls in turn.
    const QList<QTabWidget*> pages = w->findChildren<QTabWidget*>();
    int shown = 0;
    const auto check = [&] {
      for (TEditReal* box : w->findChildren<TEditReal*>()) {
        if (!box->isVisible()) continue;
        ++shown;
        const std::string where = std::string(win.window) + "." + box->objectName().toStdString();
        // The box keeps its width whatever it shows.
        const int width = box->width();
        for (double v : {985232.42, 1265084.9, 3.4e-6, 1e8}) {
          box->SetValue(v);
          QCoreApplication::processEvents();
          ExpectWhole(*box, v, where);
          EXPECT_EQ(box->width(), width) << where;
        }
      }
    };
    check();
    for (QTabWidget* tabs : pages)
      for (int k = 0; k < tabs->count(); ++k) {
        tabs->setCurrentIndex(k);
        QCoreApplication::processEvents();
        check();
      }
    EXPECT_GT(shown, 0) << win.window;
  }
}

// Graph1D: a click at the end of the axis box and the keys replace its
// number; a drag selects it and what is typed replaces the selection.
TEST_F(NumberBoxTest, Graph1DAxisBoxesTakeWhatIsTypedAfterAClick) {
  Put1D("curve", 127, 50);
  Tgraph1dform w;
  w.FormCreate();
  ShowAtDefaultSize(w, QSize(520, 400));
  w.Choosers[0]->setEditText("curve");
  QCoreApplication::processEvents();
  TEditReal& box = *w.XmaxBox;
  ASSERT_EQ(box.text().toStdString(), "127");
  QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, EndOf(&box));
  for (int k = 0; k < 3; ++k) QTest::keyClick(&box, Qt::Key_Backspace);
  QTest::keyClicks(&box, "10");
  QTest::keyClick(&box, Qt::Key_Return);
  EXPECT_EQ(box.text().toStdString(), "10");
  EXPECT_DOUBLE_EQ(w.xyGraph1->XAxis().Max(), 10);
  Drag(&box, StartOf(&box), EndOf(&box));
  EXPECT_EQ(box.selectedText().toStdString(), "10");
  QTest::keyClicks(&box, "50");
  QTest::keyClick(&box, Qt::Key_Return);
  EXPECT_EQ(box.text().toStdString(), "50");
  EXPECT_DOUBLE_EQ(w.xyGraph1->XAxis().Max(), 50);
}

// Graph1D: the Y axis box shows a large limit whole; typing that text
// again keeps it the limit.
TEST_F(NumberBoxTest, Graph1DTypingTheShownTextKeepsTheLimit) {
  for (double top : {98865432.12, 1.358e10}) {
    Spectres1D.Clear();
    Put1D("curve", 10, top);
    Tgraph1dform w;
    w.FormCreate();
    ShowAtDefaultSize(w, QSize(520, 400));
    w.Choosers[0]->setEditText("curve");
    QCoreApplication::processEvents();
    TEditReal& box = *w.YmaxBox;
    const double limit = w.xyGraph1->YAxis().Max();
    const QString shown = box.text();
    SCOPED_TRACE("Ymax shows " + shown.toStdString() + " for " + std::to_string(limit));
    ExpectWhole(box, top, "Ymax");
    EXPECT_EQ(shown.toDouble(), limit);
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, EndOf(&box));
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&box, shown);
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(w.xyGraph1->YAxis().Max(), limit);
    EXPECT_EQ(box.text(), shown);
  }
}

// Graph1D as the program shows it, a child window of the frame's area: a
// click on a zoom button leaves the limit box the focus (the child window
// takes it and hands it straight back), and the text being typed in the box
// stays over the redraws until Enter, or until the user moves the focus to
// another control.
TEST_F(NumberBoxTest, Graph1DZoomClicksLeaveTheTypedLimitAlone) {
  Put1D("curve", 127, 50);
  QMdiArea area;
  auto* form = new Tgraph1dform;
  form->FormCreate();
  QMdiSubWindow* child = area.addSubWindow(form);
  area.resize(700, 560);
  child->resize(520, 400);
  ShowActive(area, QSize(700, 560));
  area.setActiveSubWindow(child);
  Tgraph1dform& w = *form;
  w.Choosers[0]->setEditText("curve");
  QCoreApplication::processEvents();
  auto* zoomIn = w.findChild<QToolButton*>("SpeedButton6");
  auto* zoomOut = w.findChild<QToolButton*>("SpeedButton5");
  ASSERT_NE(zoomIn, nullptr);
  ASSERT_NE(zoomOut, nullptr);
  const auto click = [](QWidget* b) {
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
    QCoreApplication::processEvents();
  };
  TEditReal& box = *w.YminBox;
  const auto typeInYmin = [&](const char* typed) {
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, EndOf(&box));
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&box, typed);
    ASSERT_TRUE(box.hasFocus());
  };
  typeInYmin("0.5");
  click(zoomIn);
  EXPECT_EQ(w.ZoomLevel(), 1);
  EXPECT_TRUE(box.hasFocus());
  EXPECT_EQ(box.text().toStdString(), "0.5");
  click(zoomOut);
  EXPECT_EQ(w.ZoomLevel(), 0);
  EXPECT_EQ(box.text().toStdString(), "0.5");
  // Typing goes on where it was, and Enter makes it the limit.
  QTest::keyClicks(&box, "5");
  QTest::keyClick(&box, Qt::Key_Return);
  EXPECT_EQ(box.text().toStdString(), "0.55");
  EXPECT_DOUBLE_EQ(w.xyGraph1->YAxis().Min(), 0.55);

  // The focus moved to another control, by Tab or by a click, ends the edit:
  // the next redraw shows the limit.
  typeInYmin("0.25");
  click(zoomIn);
  EXPECT_EQ(box.text().toStdString(), "0.25");
  QTest::keyClick(&box, Qt::Key_Tab);
  ASSERT_FALSE(box.hasFocus());
  click(zoomOut);
  EXPECT_EQ(box.text().toStdString(), "0.55");
  typeInYmin("0.25");
  QTest::mouseClick(w.XmaxBox, Qt::LeftButton, Qt::NoModifier, EndOf(w.XmaxBox));
  ASSERT_TRUE(w.XmaxBox->hasFocus());
  click(zoomIn);
  EXPECT_EQ(box.text().toStdString(), "0.55");
}

// Graph1D in the frame as the program shows it: a child window of the
// frame's area beside another child window holding a table, under the
// frame's own menus. The limit being typed stays over the redraws until
// Enter: a menu opened and closed (Graph1D's own or the frame's), a click
// into the other child window and back, and a click on the chart placing a
// cursor end nothing, and the chart takes no focus.
TEST_F(NumberBoxTest, Graph1DTypedLimitStaysOverMenusOtherWindowsAndChartClicks) {
  Put1D("curve", 127, 50);
  QMainWindow frame;
  QMenu* windows = frame.menuBar()->addMenu("Windows");
  windows->addAction("Cascade");
  auto* area = new QMdiArea;
  frame.setCentralWidget(area);
  auto* form = new Tgraph1dform;
  form->FormCreate();
  QMdiSubWindow* child = area->addSubWindow(form);
  auto* table = new QTableWidget(6, 4);
  QMdiSubWindow* tableChild = area->addSubWindow(table);
  ShowActive(frame, QSize(960, 600));
  child->setGeometry(0, 0, 560, 440);
  tableChild->setGeometry(570, 0, 300, 240);
  area->setActiveSubWindow(child);
  Tgraph1dform& w = *form;
  w.Choosers[0]->setEditText("curve");
  QCoreApplication::processEvents();
  auto* redraw = w.findChild<QToolButton*>("SpeedButton2");
  ASSERT_NE(redraw, nullptr);
  const auto click = [](QWidget* b) {
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
    QCoreApplication::processEvents();
  };
  TEditReal& box = *w.YminBox;
  const std::string limit = box.text().toStdString();
  ASSERT_NE(limit, "0.5");
  const auto typeInYmin = [&] {
    QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, EndOf(&box));
    QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&box, "0.5");
    ASSERT_TRUE(box.hasFocus());
  };
  // A menu of a menu bar opened with a click and closed with Escape. A
  // desktop gives the activation back to the frame; the offscreen platform
  // leaves no window active after a popup.
  const auto menuOpenedAndClosed = [&](QMenuBar* bar, QMenu* menu) {
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                      bar->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }));
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([menu] { return !menu->isVisible(); }));
    QCoreApplication::processEvents();
    if (!frame.isActiveWindow()) {
      QApplication::setActiveWindow(&frame);
      ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    }
  };
  const auto expectTyped = [&](const char* after) {
    SCOPED_TRACE(after);
    click(redraw);
    EXPECT_TRUE(box.hasFocus());
    EXPECT_EQ(box.text().toStdString(), "0.5");
  };

  QMenu* operation = nullptr;
  for (QAction* a : w.MenuBar->actions())
    if (a->text() == "Operation") operation = a->menu();
  ASSERT_NE(operation, nullptr);
  typeInYmin();
  menuOpenedAndClosed(w.MenuBar, operation);
  expectTyped("Graph1D's Operation menu");
  menuOpenedAndClosed(frame.menuBar(), windows);
  expectTyped("the frame's Windows menu");

  // A cell of the other child window, then Graph1D's title bar.
  QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                    table->visualRect(table->model()->index(2, 1)).center());
  ASSERT_TRUE(table->hasFocus());
  w.RefreshCurves();
  EXPECT_EQ(box.text().toStdString(), "0.5");
  QTest::mouseClick(child, Qt::LeftButton, Qt::NoModifier, {child->width() / 2, 8});
  ASSERT_TRUE(QTest::qWaitFor([&] { return box.hasFocus(); }));
  expectTyped("a cell of the other window and back");

  // A click on the chart places the red cursor on the point nearest in x
  // and leaves the focus where it was.
  QCustomPlot* plot = w.xyGraph1->Plot();
  const QPoint onCurve(static_cast<int>(plot->xAxis->coordToPixel(63.5)),
                       static_cast<int>(plot->yAxis->coordToPixel(30)));
  QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier, onCurve);
  QCoreApplication::processEvents();
  EXPECT_EQ(w.PosCurseurRouge->text().toStdString(), "63.5000000");
  EXPECT_EQ(w.RedCursorPoint, 1);
  EXPECT_TRUE(box.hasFocus());
  expectTyped("a click on the chart");

  // Typing goes on; Enter makes it the limit.
  QTest::keyClicks(&box, "5");
  QTest::keyClick(&box, Qt::Key_Return);
  EXPECT_EQ(box.text().toStdString(), "0.55");
  EXPECT_DOUBLE_EQ(w.xyGraph1->YAxis().Min(), 0.55);
}

// The contour window's Z bounds with AutoScale off: click at the end, edit,
// Enter.
TEST_F(NumberBoxTest, ContourZmaxTakesWhatIsTypedAfterAClick) {
  TGraph2D3DForm w;
  w.FormCreate();
  ShowAtDefaultSize(w, QSize(575, 670));
  w.AutoScaleCheckBox->click();
  ASSERT_FALSE(w.AutoScaleCheckBox->isChecked());
  QCoreApplication::processEvents();
  TEditReal& box = *w.ZmaxBox;
  ASSERT_TRUE(box.isEnabled());
  ASSERT_EQ(box.text().toStdString(), "100");
  QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, EndOf(&box));
  for (int k = 0; k < 3; ++k) QTest::keyClick(&box, Qt::Key_Backspace);
  QTest::keyClicks(&box, "50");
  QTest::keyClick(&box, Qt::Key_Return);
  EXPECT_EQ(box.text().toStdString(), "50");
  EXPECT_DOUBLE_EQ(w.ContourSettings().ZMax, 50);
  Drag(&box, StartOf(&box), EndOf(&box));
  QTest::keyClicks(&box, "70");
  QTest::keyClick(&box, Qt::Key_Return);
  EXPECT_EQ(box.text().toStdString(), "70");
}

// Graph1D's cursor boxes show their whole text at the default size: the
// start-up texts, a cursor placed on a curve, and the widest texts of the
// two formats.
TEST_F(NumberBoxTest, Graph1DCursorBoxesShowTheirWholeText) {
  Tgraph1dform w;
  w.FormCreate();
  ShowAtDefaultSize(w, QSize(520, 400));
  EXPECT_EQ(w.size(), QSize(520, 400));
  QLineEdit* boxes[] = {w.PosCurseurRouge, w.Edit2, w.PosCurseurBleu, w.Edit4};
  for (QLineEdit* b : boxes) ExpectBoxWhole(*b, "at start-up " + b->objectName().toStdString());
  const struct {
    double x, y;
  } cursors[] = {{2, 1}, {-12345.6, -1234.5}, {-0.000123456, 98765.4}, {1.5e7, -1.5e-10}};
  for (const auto& c : cursors)
    for (bool red : {true, false}) {
      QLineEdit* pos = red ? w.PosCurseurRouge : w.PosCurseurBleu;
      QLineEdit* value = red ? w.Edit2 : w.Edit4;
      pos->setText(QString::fromStdString(CursorPositionText(c.x)));
      value->setText(QString::fromStdString(CursorValueText(c.y)));
      QCoreApplication::processEvents();
      ExpectBoxWhole(*pos, pos->objectName().toStdString());
      ExpectBoxWhole(*value, value->objectName().toStdString());
    }
  EXPECT_EQ(w.PosCurseurRouge->text().toStdString(), CursorPositionText(1.5e7));
  // Cursors placed on a curve keep their full texts, which the sum reads.
  Put1D("curve", 127, 50);
  w.Choosers[0]->setEditText("curve");
  w.CursorPlacement(1, 30, Qt::LeftButton);
  w.CursorPlacement(120, 30, Qt::RightButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(w.PosCurseurRouge->text().toStdString(), "0.0000000");
  EXPECT_EQ(w.PosCurseurBleu->text().toStdString(), "127.0000000");
  EXPECT_EQ(w.Edit4->text().toStdString(), "25.00000000");
  for (QLineEdit* b : boxes) ExpectBoxWhole(*b, "on the curve " + b->objectName().toStdString());
  EXPECT_DOUBLE_EQ(w.CursorIntegral(), 75);
}

// The contour window's Masks page: every box, check box, combo and button
// of the page is whole at the default size once scrolled into sight.
TEST_F(NumberBoxTest, ContourMasksPageIsWholeAtTheDefaultSize) {
  TGraph2D3DForm w;
  w.FormCreate();
  ShowAtDefaultSize(w, QSize(575, 670));
  auto* scroll = w.findChild<QScrollArea*>("MasksScroll");
  ASSERT_NE(scroll, nullptr);
  for (QTabWidget* tabs : w.findChildren<QTabWidget*>())
    for (int k = 0; k < tabs->count(); ++k)
      if (tabs->tabText(k) == "Masks") tabs->setCurrentIndex(k);
  QCoreApplication::processEvents();
  ASSERT_TRUE(scroll->isVisible());
  int seen = 0;
  for (QWidget* c : scroll->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    scroll->ensureWidgetVisible(c, 0, 10);
    QCoreApplication::processEvents();
    SCOPED_TRACE(c->objectName().toStdString() + " " + std::to_string(c->width()) + " of " +
                 std::to_string(c->sizeHint().width()));
    EXPECT_TRUE(ShownWhole(c));
    if (auto* box = qobject_cast<QLineEdit*>(c)) {
      ExpectBoxWhole(*box, box->objectName().toStdString());
    } else if (qobject_cast<QCheckBox*>(c) || qobject_cast<QPushButton*>(c) ||
               qobject_cast<QComboBox*>(c)) {
      // A caption needs its width; nothing is cut from it.
      EXPECT_GE(c->width(), c->minimumSizeHint().width());
    }
    ++seen;
  }
  EXPECT_GE(seen, 20);
  // A ring's outer radius of 10 reads whole in the parameter boxes.
  for (TEditReal* b :
       {w.ParamBox1, w.ParamBox2, w.paramBox3, w.ParamBox4, w.ParamBox5, w.ParamBox6}) {
    b->SetValue(123.25);
    EXPECT_EQ(b->text().toStdString(), "123.25") << b->objectName().toStdString();
  }
}

namespace {

// Chooses, in every page control above w, the page that holds w, and
// scrolls every scroll area above it so that w is in sight.
void BringIntoSight(QWidget* w) {
  for (QWidget* child = w; child->parentWidget() != nullptr; child = child->parentWidget())
    if (auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget()))
      stack->setCurrentWidget(child);
  QCoreApplication::processEvents();
  for (QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(p); area != nullptr && area->widget() != nullptr)
      area->ensureWidgetVisible(w, 0, 0);
  QCoreApplication::processEvents();
}

// The point of the box where a click puts the cursor before character
// `index` of its text (the box scrolled so that this place is in sight, as
// the line edit does when it paints).
QPoint PlaceBefore(QLineEdit& box, int index) {
  box.setCursorPosition(index);
  box.repaint();
  return box.inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
}

// What the user does: click into the box, select all, type a number, click
// before one of its characters, type again.
struct EditCase {
  const char* typed;
  int at;  // the character the second click puts the cursor before
  const char* then;
  const char* shown;  // the text after the second typing
};

void TypeClickAndType(TEditReal& box, const EditCase& c) {
  SCOPED_TRACE(box.objectName().toStdString() + ": \"" + c.typed + "\", click before " +
               std::to_string(c.at) + ", \"" + c.then + "\"");
  BringIntoSight(&box);
  ASSERT_TRUE(box.isVisible());
  ASSERT_TRUE(box.isEnabled());
  QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, EndOf(&box));
  QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(&box, c.typed);
  ASSERT_EQ(box.text().toStdString(), c.typed);
  QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, PlaceBefore(box, c.at));
  QTest::keyClicks(&box, c.then);
  EXPECT_EQ(box.text().toStdString(), c.shown);
  EXPECT_GE(box.font().pointSizeF(), box.parentWidget()->font().pointSizeF());
  QTest::keyClick(&box, Qt::Key_Return);
  const QString entered = box.FormatValue(std::stod(c.shown));
  EXPECT_EQ(box.text().toStdString(), entered.toStdString());
  EXPECT_EQ(box.GetValue(), entered.toDouble());
}

// The sequences of the issue, for a box of 10 digits and one of 6; the
// last two: a click that writes ".5" as "0.5" keeps the cursor before ".".
const EditCase kTenDigitCases[] = {{"123456.789", 3, "0", "1230456.789"},
                                   {"98765.43219", 3, "0", "987065.43219"},
                                   {"0.000123456", 8, "0", "0.0001230456"},
                                   {".5", 0, "1", "01.5"},
                                   {"-.25", 1, "1", "-01.25"}};
const EditCase kSixDigitCases[] = {{"123457", 3, "0", "1230457"},
                                   {"98765.4", 3, "0", "987065.4"},
                                   {"0.000123456", 8, "0", "0.0001230456"},
                                   {".5", 0, "1", "01.5"},
                                   {"-.25", 1, "1", "-01.25"}};
const EditCase kFourDigitCases[] = {{"1.235E6", 3, "0", "1.2035E6"},
                                    {"0.0001235", 8, "0", "0.00012305"},
                                    {".5", 0, "1", "01.5"},
                                    {"-.25", 1, "1", "-01.25"}};

}  // namespace

// Graph1D with a curve that reaches 1e8: what is typed after a click goes
// where the user clicked, and Enter makes it the limit.
TEST_F(NumberBoxTest, Graph1DTypingAfterAClickGoesWhereTheUserClicked) {
  Put1D("curve", 98765, 1e8);
  Tgraph1dform w;
  w.FormCreate();
  ShowActive(w, QSize(520, 400));
  w.Choosers[0]->setEditText("curve");
  QCoreApplication::processEvents();
  for (TEditReal* box : {w.YmaxBox, w.XmaxBox})
    for (const EditCase& c : kTenDigitCases) {
      TypeClickAndType(*box, c);
      const TAxis& axis = box == w.YmaxBox ? w.xyGraph1->YAxis() : w.xyGraph1->XAxis();
      EXPECT_EQ(axis.Max(), box->GetValue()) << box->objectName().toStdString();
    }
}

// Graph2D: the centre of the circular sum and the first cursor's X.
TEST_F(NumberBoxTest, Graph2DTypingAfterAClickGoesWhereTheUserClicked) {
  Tgraph2DForm w;
  w.FormCreate();
  ShowActive(w, QSize(640, 670));
  ASSERT_EQ(w.Xcen->NbrDecimales, 10);
  ASSERT_EQ(w.Xpos1->NbrDecimales, 4);
  for (const EditCase& c : kTenDigitCases) TypeClickAndType(*w.Xcen, c);
  for (const EditCase& c : kFourDigitCases) TypeClickAndType(*w.Xpos1, c);
}

// The contour window: the centre of the circular sum and Zmax with
// AutoScale off.
TEST_F(NumberBoxTest, ContourTypingAfterAClickGoesWhereTheUserClicked) {
  TGraph2D3DForm w;
  w.FormCreate();
  ShowActive(w, QSize(575, 670));
  w.AutoScaleCheckBox->click();
  QCoreApplication::processEvents();
  for (TEditReal* box : {w.Xcen, w.ZmaxBox}) {
    ASSERT_EQ(box->NbrDecimales, 6);
    for (const EditCase& c : kSixDigitCases) TypeClickAndType(*box, c);
  }
  EXPECT_EQ(w.ContourSettings().ZMax, -1.25);
}

// Graph1D at its default size reads curves whose limits are 1e8, 12345.7
// and 3.4e-6: every limit box keeps the width and the font it has without
// a curve, and its text is the limit in the box's format.
TEST_F(NumberBoxTest, Graph1DLimitBoxesKeepTheirWidthAndShowTheLimits) {
  Tgraph1dform w;
  w.FormCreate();
  ShowAtDefaultSize(w, QSize(520, 400));
  TEditReal* boxes[] = {w.XminBox, w.XmaxBox, w.YminBox, w.YmaxBox};
  const auto widths = [&] {
    std::vector<int> ws;
    for (TEditReal* b : boxes) ws.push_back(b->width());
    return ws;
  };
  const std::vector<int> atDefault = widths();
  w.resize(442, 400);
  QCoreApplication::processEvents();
  const std::vector<int> narrower = widths();
  w.resize(520, 400);
  QCoreApplication::processEvents();
  const QFont font = w.XminBox->font();
  for (TEditReal* b : boxes) EXPECT_GE(b->width(), 50) << b->objectName().toStdString();

  const struct {
    double x0, x1, y0, y1;
  } curves[] = {{3.4e-6, 12345.7, 3.4e-6, 1e8},
                {12345.7, 1e8, -1e8, 12345.7},
                {-1e8, 3.4e-6, -12345.7, 3.4e-6},
                {-12345.7, 1e8, 3.4e-6, 12345.7}};
  int n = 0;
  for (const auto& c : curves) {
    const std::string name = "curve" + std::to_string(++n);
    spectre& s = *Spectres1D.Slot(AllocateSpectrum(Spectres1D, name, 3, 1, 1));
    const double xs[3] = {c.x0, (c.x0 + c.x1) / 2, c.x1}, ys[3] = {c.y0, c.y1, c.y0};
    for (int i = 0; i < 3; ++i) {
      s.Points(i, 0, 0).X = xs[i];
      s.Points(i, 0, 0).Value = ys[i];
      s.Points(i, 0, 0).Monitor = 1;
    }
    s.TypeX = "raw";
    w.Choosers[0]->setEditText(QString::fromStdString(name));
    QCoreApplication::processEvents();
    const double limits[] = {c.x0, c.x1, c.y0, c.y1};
    for (int k = 0; k < 4; ++k) {
      TEditReal& b = *boxes[k];
      SCOPED_TRACE(name + " " + b.objectName().toStdString() + " \"" + b.text().toStdString() +
                   "\"");
      EXPECT_EQ(b.width(), atDefault[k]);
      EXPECT_EQ(b.font().pointSizeF(), font.pointSizeF());
      EXPECT_EQ(b.text().toStdString(), b.FormatValue(limits[k]).toStdString());
      EXPECT_EQ(b.GetValue(), limits[k]);
      // A text wider than the box scrolls, and the tooltip holds it whole.
      if (b.fontMetrics().horizontalAdvance(b.text()) > b.TextRoom()) {
        EXPECT_TRUE(b.toolTip().contains(b.text())) << b.toolTip().toStdString();
      }
    }
    // Narrower and back: the boxes' widths follow the window's, not the
    // values.
    w.resize(442, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(widths(), narrower) << name;
    w.resize(520, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(widths(), atDefault) << name;
  }
}

namespace {

// A map whose X needs more digits than the cursor boxes show:
// X = x0 + i, Y = j, Value = i.
spectre& PutWideMap(const std::string& name, int n, double x0) {
  spectre& s = *Spectres2D.Slot(AllocateSpectrum(Spectres2D, name, n, n, 1));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      s.Points(i, j, 0).X = x0 + i;
      s.Points(i, j, 0).Y = j;
      s.Points(i, j, 0).Value = i;
    }
  s.MonitorCount = 1;
  s.TypeX = "x";
  s.TypeY = "y";
  return s;
}

// The sum of the values of the grid points of s between two positions.
double SumBetween(const spectre& s, double xa, double ya, double xb, double yb) {
  double sum = 0;
  for (int i = 0; i < s.Nx; ++i)
    for (int j = 0; j < s.Ny; ++j) {
      const TSpectrumPoint& p = s.Points(i, j, 0);
      if (p.X >= std::min(xa, xb) && p.X <= std::max(xa, xb) && p.Y >= std::min(ya, yb) &&
          p.Y <= std::max(ya, yb))
        sum += p.Value;
    }
  return sum;
}

// The pixel of the contour view nearest to the data point (x, y) among
// those between the same grid lines.
QPoint PixelNear(const TPlotMapping& m, double x, double y) {
  const QPoint centre = m.ToPixel(x, y).toPoint();
  QPoint best = centre;
  double nearest = -1;
  for (int dx = -3; dx <= 3; ++dx)
    for (int dy = -3; dy <= 3; ++dy) {
      const QPoint p = centre + QPoint(dx, dy);
      const QPointF d = m.ToData(p);
      if (std::floor(d.x()) != std::floor(x) || std::floor(d.y()) != std::floor(y)) continue;
      const double r = std::hypot(d.x() - x, d.y() - y);
      if (nearest < 0 || r < nearest) {
        nearest = r;
        best = p;
      }
    }
  return best;
}

}  // namespace

// Graph2D: the box sum, the projections and "Extract selection" take the
// grid points the clicks chose, not the boxes' four digits; a value typed
// into a cursor box since is that cursor's position.
TEST_F(NumberBoxTest, Graph2DCursorsComputeWithThePointsTheClicksChose) {
  const spectre& map = PutWideMap("wide", 16, 10000);
  Tgraph2DForm w;
  w.FormCreate();
  ShowActive(w, QSize(495, 670));
  w.ChoixSpectre->setEditText("wide");
  QCoreApplication::processEvents();
  ASSERT_EQ(w.ChosenSpectrum(), &map);
  QWidget* view = w.ImgView->viewport();
  const auto at = [&](int i, int j) {
    return QPoint(static_cast<int>(w.ImgView->OffsetHorz() + (i + 0.5) * w.ZoomScale * w.Sx()),
                  static_cast<int>(w.ImgView->OffsetVert() + (j + 0.5) * w.ZoomScale * w.Sy()));
  };
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at(5, 7));
  QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, at(9, 9));
  EXPECT_EQ(w.Xpos1->text().toStdString(), "1.001E4");
  EXPECT_EQ(w.Xpos2->text().toStdString(), "1.001E4");
  EXPECT_EQ(w.Ypos1->text().toStdString(), "7");
  EXPECT_EQ(w.Ypos2->text().toStdString(), "9");
  EXPECT_EQ(w.somme->GetValue(), 105);  // 3 rows of 5 + 6 + 7 + 8 + 9
  const spectre* pv = GetSpectrum(Spectres1D, "PV");
  ASSERT_NE(pv, nullptr);
  EXPECT_EQ(pv->Points(8, 0, 0).Value, 35);
  // A redraw keeps the positions.
  w.CursorsReplot();
  EXPECT_EQ(w.somme->GetValue(), 105);

  w.Extractselection1->trigger();
  const spectre* e = GetSpectrum(Spectres2D, "wide_e");
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->Nx, 5);
  ASSERT_EQ(e->Ny, 3);
  EXPECT_EQ(e->Points(0, 0, 0).X, 10005);
  EXPECT_EQ(e->Points(4, 2, 0).X, 10009);
  EXPECT_EQ(e->Points(0, 0, 0).Y, 7);
  EXPECT_EQ(e->Points(4, 2, 0).Value, 9);

  // The user types the second cursor's Y: that is its position.
  TEditReal& y2 = *w.Ypos2;
  QTest::mouseClick(&y2, Qt::LeftButton, Qt::NoModifier, EndOf(&y2));
  QTest::keyClick(&y2, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(&y2, "8");
  QTest::keyClick(&y2, Qt::Key_Return);
  DeleteSpectrum(Spectres2D, "wide_e");
  w.Extractselection1->trigger();
  e = GetSpectrum(Spectres2D, "wide_e");
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->Nx, 5);
  ASSERT_EQ(e->Ny, 2);
  EXPECT_EQ(e->Points(4, 1, 0).X, 10009);
  EXPECT_EQ(e->Points(4, 1, 0).Y, 8);
}

// The contour window: the box sum takes the data coordinates the view gave
// at the releases, not the boxes' five digits.
TEST_F(NumberBoxTest, ContourCursorsComputeWithTheClickedPositions) {
  const spectre& map = PutWideMap("wide", 12, 100000);
  TGraph2D3DForm w;
  w.FormCreate();
  ShowActive(w, QSize(495, 670));
  w.ChoixSpectre->setCurrentText("wide");
  w.ChoixSpectreChange();
  QCoreApplication::processEvents();
  const TPlotMapping& m = w.ContourMapping();
  const QPoint first = PixelNear(m, 100003.98, 6.58);
  const QPoint second = PixelNear(m, 100009.49, 9.64);
  QTest::mouseClick(w.PaintBoxContour, Qt::LeftButton, Qt::NoModifier, first);
  QTest::mouseClick(w.PaintBoxContour, Qt::RightButton, Qt::NoModifier, second);
  const std::array<double, 4> c = w.CursorPositions();
  EXPECT_NEAR(c[0], 100003.98, 0.2);
  EXPECT_NEAR(c[1], 6.58, 0.2);
  EXPECT_NEAR(c[2], 100009.49, 0.2);
  EXPECT_NEAR(c[3], 9.64, 0.2);
  EXPECT_EQ(w.Xpos1->text().toStdString(), "1E5");
  EXPECT_EQ(w.Xpos2->text().toStdString(), "1.0001E5");
  EXPECT_EQ(w.somme->GetValue(), SumBetween(map, c[0], c[1], c[2], c[3]));
  EXPECT_EQ(w.somme->GetValue(), 117);  // 3 rows of 4 + 5 + ... + 9
}

// "Extract selection" after real clicks, on a map with uneven X and on one
// whose Y runs downward: the points between the clicked grid points, each
// once, columns in ascending X and rows in ascending Y.
TEST_F(NumberBoxTest, Graph2DExtractSelectionTakesTheClickedPointsOnUnevenAndDownwardGrids) {
  using selection_check::GridMap;
  const auto valueI = [](int i, int) { return double(i); };
  struct Case {
    const char* grid;
    spectre map;
    double firstX, firstY;
  };
  const Case cases[] = {
      {"uneven X",
       GridMap(
           "grid", 24, 16, [](int i, int) { return selection_check::UnevenX(i); },
           [](int, int j) { return double(j); }, valueI),
       10014.35, 7},
      {"downward Y",
       GridMap(
           "grid", 24, 16, [](int i, int) { return 10000.0 + i; },
           [](int, int j) { return 15.0 - j; }, valueI),
       10005, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid);
    DeleteSpectrum(Spectres2D, "grid");
    DeleteSpectrum(Spectres2D, "grid_e");
    ASSERT_GE(StoreNewSpectrum(Spectres2D, spectre(c.map)), 1);
    Tgraph2DForm w;
    w.FormCreate();
    ShowActive(w, QSize(495, 670));
    w.ChoixSpectre->setEditText("grid");
    QCoreApplication::processEvents();
    ASSERT_EQ(w.ChosenSpectrum(), GetSpectrum(Spectres2D, "grid"));
    QWidget* view = w.ImgView->viewport();
    const auto at = [&](int i, int j) {
      return QPoint(static_cast<int>(w.ImgView->OffsetHorz() + (i + 0.5) * w.ZoomScale * w.Sx()),
                    static_cast<int>(w.ImgView->OffsetVert() + (j + 0.5) * w.ZoomScale * w.Sy()));
    };
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at(5, 7));
    QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, at(9, 9));
    EXPECT_EQ(w.somme->GetValue(), 105);
    w.Extractselection1->trigger();
    const spectre* e = GetSpectrum(Spectres2D, "grid_e");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Nx, 5);
    EXPECT_EQ(e->Ny, 3);
    if (e->Nx != 5 || e->Ny != 3) continue;
    const TSpectrumPoint &p1 = c.map.Points(5, 7, 0), &p2 = c.map.Points(9, 9, 0);
    EXPECT_EQ(selection_check::ExpectHoldsTheSelection(c.map, *e, std::min(p1.X, p2.X),
                                                       std::min(p1.Y, p2.Y), std::max(p1.X, p2.X),
                                                       std::max(p1.Y, p2.Y)),
              105);
    EXPECT_DOUBLE_EQ(e->Points(0, 0, 0).X, c.firstX);
    EXPECT_EQ(e->Points(0, 0, 0).Y, c.firstY);
    EXPECT_EQ(w.Cursors.Cursor1I, 0);
    EXPECT_EQ(w.Cursors.Cursor1J, 0);
    EXPECT_EQ(w.Cursors.Cursor2I, 4);
    EXPECT_EQ(w.Cursors.Cursor2J, 2);
  }
}

// The contour window's "Extract selection" after real clicks: the cursors
// snap to the map's own grid lines around them, on uneven and downward grids.
TEST_F(NumberBoxTest, ContourExtractSelectionSnapsToTheGridLinesAroundTheClicks) {
  using selection_check::GridMap;
  using selection_check::UnevenX;
  const auto valueI = [](int i, int) { return double(i); };
  struct Case {
    const char* grid;
    spectre map;
    double x1, y1, x2, y2;  // the clicks
    double I, J, K, L;      // the grid lines they snap to
    int G, H;
    double sum;
  };
  const Case cases[] = {
      // Cursor 1 between columns 5 and 6, rows 7 and 8; cursor 2 between
      // columns 8 and 9, rows 8 and 9.
      {"uneven X",
       GridMap(
           "grid", 24, 16, [](int i, int) { return UnevenX(i); },
           [](int, int j) { return double(j); }, valueI),
       (UnevenX(5) + UnevenX(6)) / 2, 7.5, (UnevenX(8) + UnevenX(9)) / 2, 8.5, UnevenX(5),
       UnevenX(9), 7, 9, 5, 3, 105},
      {"downward Y",
       GridMap(
           "grid", 24, 16, [](int i, int) { return 10000.0 + i; },
           [](int, int j) { return 15.0 - j; }, valueI),
       10005.35, 7.72, 10009.34, 5.69, 10005, 10010, 6, 7, 6, 2, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.grid);
    DeleteSpectrum(Spectres2D, "grid");
    DeleteSpectrum(Spectres2D, "grid_e");
    ASSERT_GE(StoreNewSpectrum(Spectres2D, spectre(c.map)), 1);
    TGraph2D3DForm w;
    w.FormCreate();
    ShowActive(w, QSize(495, 670));
    w.ChoixSpectre->setCurrentText("grid");
    w.ChoixSpectreChange();
    QCoreApplication::processEvents();
    const TPlotMapping& m = w.ContourMapping();
    QTest::mouseClick(w.PaintBoxContour, Qt::LeftButton, Qt::NoModifier,
                      m.ToPixel(c.x1, c.y1).toPoint());
    QTest::mouseClick(w.PaintBoxContour, Qt::RightButton, Qt::NoModifier,
                      m.ToPixel(c.x2, c.y2).toPoint());
    // The cursors hold the data positions of the clicks (within a pixel).
    const std::array<double, 4> at = w.CursorPositions();
    const QPointF d1 = m.ToData(m.ToPixel(c.x1, c.y1).toPoint());
    const QPointF d2 = m.ToData(m.ToPixel(c.x2, c.y2).toPoint());
    EXPECT_EQ(at[0], d1.x());
    EXPECT_EQ(at[1], d1.y());
    EXPECT_EQ(at[2], d2.x());
    EXPECT_EQ(at[3], d2.y());
    w.ExtractSelectionEntry->trigger();
    const spectre* e = GetSpectrum(Spectres2D, "grid_e");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Nx, c.G);
    EXPECT_EQ(e->Ny, c.H);
    if (e->Nx != c.G || e->Ny != c.H) continue;
    EXPECT_EQ(selection_check::ExpectHoldsTheSelection(c.map, *e, c.I, c.K, c.J, c.L), c.sum);
    EXPECT_EQ(e->Points(0, 0, 0).X, c.I);
    EXPECT_EQ(e->Points(0, 0, 0).Y, c.K);
    // All four cursor positions are cleared.
    EXPECT_EQ(ContourView.Cursor1PixelX, NoCursor);
    EXPECT_EQ(ContourView.Cursor2PixelY, NoCursor);
  }
}

// The contour window on maps it cannot draw (duplicated X values, X values
// beyond single precision, a NaN in X, one row, one column): clicks on the view place no cursor and
// leave the cursor boxes, the box sum and the cuts as they were, with no message; "Extract
// selection" refuses, saying why, and makes no map.
TEST_F(NumberBoxTest, ContourClicksOnAMapItCannotDrawPlaceNoCursor) {
  using selection_check::GridMap;
  auto recorder = std::make_unique<RecordingMessageService>();
  RecordingMessageService& messages = *recorder;
  SetMessageService(std::move(recorder));
  const auto valueIJ = [](int i, int j) { return 1.0 + i + 10.0 * j; };
  const auto column = [](int i, int) { return double(i); };
  const auto row = [](int, int j) { return 5.0 + j; };
  ASSERT_GE(StoreNewSpectrum(Spectres2D, GridMap("good", 8, 6, column, row, valueIJ)), 1);
  struct Case {
    const char* name;
    spectre map;
    const char* why;
  };
  const Case cases[] = {
      {"duplicated X",
       GridMap(
           "bad", 6, 5, [](int i, int) { return i < 2 ? double(i) : i - 1.0; }, row, valueIJ),
       "not strictly monotonic"},
      {"X of 1e300 i, strictly increasing",
       GridMap(
           "bad", 6, 5, [](int i, int) { return 1e300 * i; }, row, valueIJ),
       "an axis value (1E300) lies beyond the range of the numbers the map is drawn with"},
      {"a NaN in X",
       GridMap(
           "bad", 6, 5,
           [](int i, int) { return i == 3 ? std::numeric_limits<double>::quiet_NaN() : i; }, row,
           valueIJ),
       "an axis value is not a number"},
      {"one row", GridMap("bad", 6, 1, column, row, valueIJ), "fewer than 2 points"},
      {"one column", GridMap("bad", 1, 5, column, row, valueIJ), "fewer than 2 points"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteSpectrum(Spectres2D, "bad");
    ASSERT_GE(StoreNewSpectrum(Spectres2D, spectre(c.map)), 1);
    messages.texts.clear();
    TGraph2D3DForm w;
    w.FormCreate();
    ShowActive(w, QSize(495, 670));
    // Cursors placed on a map the window draws.
    w.ChoixSpectre->setCurrentText("good");
    w.ChoixSpectreChange();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.ContourMapping().Valid);
    const TPlotMapping& good = w.ContourMapping();
    QTest::mouseClick(w.PaintBoxContour, Qt::LeftButton, Qt::NoModifier,
                      good.ToPixel(2.3, 7.4).toPoint());
    QTest::mouseClick(w.PaintBoxContour, Qt::RightButton, Qt::NoModifier,
                      good.ToPixel(5.6, 9.2).toPoint());
    const std::array<double, 4> placed = w.CursorPositions();
    EXPECT_NEAR(placed[0], 2.3, 0.1);
    EXPECT_NEAR(placed[3], 9.2, 0.1);
    const double sum = w.somme->GetValue();
    EXPECT_GT(sum, 0);
    const auto texts = [&] {
      std::vector<std::string> t;
      for (const TEditReal* b : {w.Xpos1, w.Ypos1, w.Xpos2, w.Ypos2, w.somme})
        t.push_back(b->text().toStdString());
      return t;
    };
    const std::vector<std::string> before = texts();
    Spectres1D.Clear();

    // A press on the drawn map, the map replaced by the one the view cannot
    // draw, the release.
    QTest::mousePress(w.PaintBoxContour, Qt::LeftButton, Qt::NoModifier,
                      good.ToPixel(4.4, 8.1).toPoint());
    w.ChoixSpectre->setCurrentText("bad");
    w.ChoixSpectreChange();
    QCoreApplication::processEvents();
    ASSERT_FALSE(w.ContourMapping().Valid);
    QTest::mouseRelease(w.PaintBoxContour, Qt::LeftButton, Qt::NoModifier,
                        w.PaintBoxContour->rect().center());
    EXPECT_EQ(texts(), before);
    const QRect view = w.PaintBoxContour->rect();
    for (const QPoint at : {view.center(), view.center() + QPoint(40, -60),
                            view.topLeft() + QPoint(view.width() / 4, view.height() / 3)}) {
      QTest::mouseClick(w.PaintBoxContour, Qt::LeftButton, Qt::NoModifier, at);
      QTest::mouseClick(w.PaintBoxContour, Qt::RightButton, Qt::NoModifier, at);
    }
    EXPECT_EQ(texts(), before);
    EXPECT_EQ(w.CursorPositions(), placed);
    EXPECT_EQ(w.somme->GetValue(), sum);
    EXPECT_EQ(ContourView.Cursor1PixelX, NoCursor);
    EXPECT_EQ(ContourView.Cursor2PixelX, NoCursor);
    for (const char* cut : {"C1H", "C1V", "C2H", "C2V", "PV", "PH"})
      EXPECT_EQ(GetSpectrum(Spectres1D, cut), nullptr) << cut;
    EXPECT_TRUE(messages.texts.empty()) << messages.texts.front();

    w.ExtractSelectionEntry->trigger();
    EXPECT_EQ(GetSpectrum(Spectres2D, "bad_e"), nullptr);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("The map \"bad\" cannot be drawn"), std::string::npos)
        << messages.texts[0];
    EXPECT_NE(messages.texts[0].find(c.why), std::string::npos) << messages.texts[0];
    if (std::string(c.why) != "not strictly monotonic") {
      EXPECT_EQ(messages.texts[0].find("monotonic"), std::string::npos) << messages.texts[0];
    }
    EXPECT_EQ(texts(), before);
  }
}

// Graph2D's cursor boxes show every position and value written into them,
// 0 included: at start-up, cursor 2 where the sums take it before it is
// first placed, and a click on a point with Y = 0 into a box the user had
// emptied.
TEST_F(NumberBoxTest, Graph2DCursorBoxesShowZero) {
  Tgraph2DForm w;
  w.FormCreate();
  ShowActive(w, QSize(495, 670));
  ASSERT_EQ(w.ChoixSpectre->currentText().toStdString(), "ACUP");
  const auto texts = [&] {
    std::vector<std::string> t;
    for (TEditReal* b : {w.Xpos1, w.Ypos1, w.Zval1, w.Xpos2, w.Ypos2})
      t.push_back(b->text().toStdString());
    return t;
  };
  EXPECT_EQ(texts(), (std::vector<std::string>{
                         "0", "0", w.Zval1->FormatValue(985232.42).toStdString(), "0", "0"}));
  const auto c = w.CursorCorners();
  EXPECT_EQ((std::array<double, 4>{c.X1, c.Y1, c.X2, c.Y2}), (std::array<double, 4>{0, 0, 0, 0}));
  EXPECT_EQ(w.somme->GetValue(), 985232.42);  // the box from (0, 0) to (0, 0)

  // A map whose first column is at X = 2 and whose values are never 0.
  spectre& s = *Spectres2D.Slot(AllocateSpectrum(Spectres2D, "offset", 6, 4, 1));
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 4; ++j) {
      s.Points(i, j, 0).X = 2 + i;
      s.Points(i, j, 0).Y = j;
      s.Points(i, j, 0).Value = 10 + i + 10 * j;
    }
  s.MonitorCount = 1;
  w.ChoixSpectre->setEditText("offset");
  QCoreApplication::processEvents();
  ASSERT_EQ(w.ChosenSpectrum(), &s);
  EXPECT_EQ(w.Xpos1->text().toStdString(), "2");
  EXPECT_EQ(w.Ypos1->text().toStdString(), "0");
  EXPECT_EQ(w.Xpos2->text().toStdString(), "0");
  EXPECT_EQ(w.Ypos2->text().toStdString(), "0");

  // The user empties Ypos1 and leaves it; a click then puts cursor 1 on a
  // point of the row Y = 0.
  TEditReal& y1 = *w.Ypos1;
  QTest::mouseClick(&y1, Qt::LeftButton, Qt::NoModifier, EndOf(&y1));
  QTest::keyClick(&y1, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&y1, Qt::Key_Delete);
  QTest::keyClick(&y1, Qt::Key_Tab);
  ASSERT_EQ(y1.text().toStdString(), "");
  QWidget* view = w.ImgView->viewport();
  const auto at = [&](int i, int j) {
    return QPoint(static_cast<int>(w.ImgView->OffsetHorz() + (i + 0.5) * w.ZoomScale * w.Sx()),
                  static_cast<int>(w.ImgView->OffsetVert() + (j + 0.5) * w.ZoomScale * w.Sy()));
  };
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, at(3, 0));
  EXPECT_EQ(w.Xpos1->text().toStdString(), "5");
  EXPECT_EQ(y1.text().toStdString(), "0");
  EXPECT_EQ(w.Zval1->text().toStdString(), "13");
  QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, at(4, 2));
  EXPECT_EQ(texts(), (std::vector<std::string>{"5", "0", "13", "6", "2"}));
  EXPECT_EQ(w.somme->GetValue(), 13 + 14 + 23 + 24 + 33 + 34);
}

// Graph2D's Zmax typed beyond the range of a double: the largest double,
// shown after a click and after Enter, and the image drawn with it.
TEST_F(NumberBoxTest, Graph2DZmaxBeyondTheRangeOfADoubleIsTheLargestDouble) {
  Tgraph2DForm w;
  w.FormCreate();
  ShowActive(w, QSize(495, 670));
  w.ChoixSpectre->setEditText("ACUP");
  QCoreApplication::processEvents();
  ASSERT_EQ(w.DataMap.constScanLine(0)[0], 255);  // 985232.42, the largest value
  TEditReal& box = *w.ZmaxBox;
  QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, EndOf(&box));
  QTest::keyClick(&box, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(&box, "1e400");
  QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, EndOf(&box));
  EXPECT_EQ(box.text().toStdString(), "1.797693135E308");
  QTest::keyClick(&box, Qt::Key_Return);
  EXPECT_EQ(box.text().toStdString(), "1.797693135E308");
  EXPECT_EQ(box.GetValue(), std::numeric_limits<double>::max());
  EXPECT_FALSE(w.AutoScaleCheckBox->isChecked());
  EXPECT_EQ(w.DataMap.constScanLine(0)[0], 0);
}
