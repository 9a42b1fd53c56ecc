// Every number box of every window of the program, as the start-up creates
// them: at the window's default size and at larger sizes, the box gives its
// text the room for the widest number of its own format, -1.234567891E-10
// (a sign, its digits, the point, a two-digit negative exponent).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/Startup.h"
#include "app/principalform.h"
#include "graphs/TAxisSeriesDialog.h"
#include "parser/ui/TEditReal.h"
#include "platform/qt/TxyGraph.h"
#include "tests/app/app_support.h"

namespace {

constexpr double kWidest = -1.234567891e-10;

// Chooses, in every page control above w, the page that holds w, and
// scrolls every scroll area above it so that w is in sight.
void BringIntoSight(QWidget* w) {
  for (QWidget* child = w; child->parentWidget() != nullptr; child = child->parentWidget())
    if (auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget());
        stack != nullptr && stack->indexOf(child) >= 0)
      stack->setCurrentWidget(child);
  QCoreApplication::processEvents();
  // Twice: a scroll bar that a page shows once laid out takes room.
  for (int k = 0; k < 2; ++k) {
    for (QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(p);
          area != nullptr && area->widget() != nullptr && area->widget()->isAncestorOf(w)) {
        // The whole box, not only its text cursor.
        const QPoint centre = w->mapTo(area->widget(), w->rect().center());
        area->ensureVisible(centre.x(), centre.y(), w->width() / 2 + 1, w->height() / 2 + 1);
      }
    QCoreApplication::processEvents();
  }
}

// The part of w that its ancestors within `form` leave in sight is the
// whole of it.
bool SeenWhole(const QWidget* w, const QWidget* form) {
  QRect r = w->rect();
  const QRect own = QRect(w->mapTo(form, QPoint(0, 0)), w->size());
  for (const QWidget* p = w; p != form && p->parentWidget() != nullptr; p = p->parentWidget()) {
    r.translate(p->pos());
    r &= p->parentWidget()->rect();
  }
  return r == own;
}

// The box's name, or for a box without one the caption of the form row
// that holds it.
std::string NameOf(const QWidget* box) {
  if (!box->objectName().isEmpty()) return box->objectName().toStdString();
  for (const QWidget* w = box; w->parentWidget() != nullptr; w = w->parentWidget())
    if (auto* form = qobject_cast<QFormLayout*>(w->parentWidget()->layout()))
      if (auto* label = qobject_cast<QLabel*>(form->labelForField(const_cast<QWidget*>(w))))
        return "\"" + label->text().toStdString() + "\"";
  return "a box of " + box->parentWidget()->objectName().toStdString();
}

// The boxes of `form` that do not give the widest number of their format
// its room, each with the pixels it needs and has; `shown` counts the
// boxes the window shows.
std::string Cramped(QWidget& form, int& shown) {
  std::string cramped;
  shown = 0;
  for (TEditReal* box : form.findChildren<TEditReal*>()) {
    BringIntoSight(box);
    // A box the window keeps hidden (another mode's) is not asked for.
    if (!box->isVisible()) continue;
    ++shown;
    const QString widest = box->FormatValue(kWidest);
    const int need = box->fontMetrics().horizontalAdvance(widest);
    const int room = box->TextRoom();
    std::string why;
    if (need > room)
      why = "\"" + widest.toStdString() + "\" needs " + std::to_string(need) + " px, has " +
            std::to_string(room);
    else if (!SeenWhole(box, &form))
      why = "cut by its panel";
    if (!why.empty()) cramped += (cramped.empty() ? "" : "; ") + NameOf(box) + ": " + why;
  }
  return cramped;
}

class BoxRoomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::make_unique<TestProgramFolder>("boxroom_test");
    CopyDefaultWorkbook(folder->dir);
    CreateApplicationWindows();
    ASSERT_NE(principalform, nullptr);
    // The frame on a screen of 1366 x 768, without the window manager's
    // title bar.
    principalform->setWindowState(Qt::WindowNoState);
    principalform->resize(1366, 740);
    principalform->show();
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    ReleaseApplicationWindows();
    folder.reset();
  }
  std::unique_ptr<TestProgramFolder> folder;
};

}  // namespace

// Each child window with number boxes, restored to the size its creation
// gives it, then wider, higher and maximised. `grows`: the form's design size
// is smaller than its controls need, and its child window is made as large as
// they need.
TEST_F(BoxRoomTest, EveryNumberBoxHoldsTheWidestNumberOfItsFormat) {
  const struct {
    const char* form;
    QSize size;
    bool grows;
  } windows[] = {
      {"VeltraneWindow", {1160, 340}, false},     {"VTGraph1Dform", {860, 420}, false},
      {"graph1dform", {520, 400}, false},         {"graph2DForm", {640, 670}, false},
      {"Graph2D3DForm", {575, 670}, false},       {"WaveFunctionPlotting", {335, 287}, true},
      {"dialogscaladdform", {230, 228}, false},   {"SmoothForm", {392, 235}, true},
      {"ConversionsXraysForm", {289, 109}, true}, {"ConversionsNeutronsForm", {295, 128}, true},
      {"dataBaseReadingForm", {253, 272}, true},
  };
  const QSize area = principalform->MdiArea()->viewport()->size();
  int boxes = 0;
  QStringList seen;
  for (const auto& win : windows) {
    QWidget* form = principalform->findChild<QWidget*>(win.form);
    ASSERT_NE(form, nullptr) << win.form;
    seen << win.form;
    QMdiSubWindow* frame = Tprincipalform::ChildFrameOf(form);
    ASSERT_NE(frame, nullptr) << win.form;
    const bool minimised = frame->isMinimized();
    frame->showNormal();
    frame->resize(win.size);
    QCoreApplication::processEvents();
    const QSize size = frame->size();
    const std::string name = std::string(win.form) + " (" + form->windowTitle().toStdString() + ")";
    if (win.grows) {
      EXPECT_GE(size.width(), win.size.width()) << name;
      EXPECT_GE(size.height(), win.size.height()) << name;
    } else {
      EXPECT_EQ(size, win.size) << name;
    }
    // The default size fits beside the frame's menu and tool bars.
    EXPECT_LE(size.width(), area.width()) << name;
    EXPECT_LE(size.height(), area.height()) << name;
    const struct {
      const char* at;
      QSize size;
      bool maximised;
    } sizes[] = {{"default size", size, false},
                 {"wider", size + QSize(120, 0), false},
                 {"higher", size + QSize(0, 80), false},
                 {"maximised", size, true}};
    for (const auto& s : sizes) {
      if (s.maximised) {
        frame->showMaximized();
      } else {
        frame->showNormal();
        frame->resize(s.size);
      }
      QCoreApplication::processEvents();
      int shown = 0;
      EXPECT_EQ(Cramped(*form, shown), "")
          << name << " at its " << s.at << " " << frame->width() << " x " << frame->height();
      if (const char* dir = std::getenv("VELTRANE_SCREENSHOT_DIR"))
        frame->grab().save(QString("%1/%2_%3.png").arg(dir, form->objectName(), QString(s.at)));
      if (s.at == std::string("default size")) boxes += shown;
    }
    // As the start-up left it: the places kept between runs stay as they were.
    frame->showNormal();
    frame->resize(size);
    if (minimised) frame->showMinimized();
  }
  // No window with number boxes is left out of the table.
  for (QWidget* form : principalform->ChildWindows()) {
    if (form->findChildren<TEditReal*>().isEmpty()) continue;
    EXPECT_TRUE(seen.contains(form->objectName())) << form->objectName().toStdString();
  }
  EXPECT_GE(boxes, 160);
}

// The graph windows' axis dialog, at its own size.
TEST_F(BoxRoomTest, AxisDialogBoxesHoldTheWidestNumberOfTheirFormat) {
  TxyGraph graph;
  for (auto page : {TAxisSeriesDialog::AxesPage, TAxisSeriesDialog::SeriesPage}) {
    TAxisSeriesDialog dialog(&graph, page, principalform);
    dialog.show();
    QCoreApplication::processEvents();
    int shown = 0;
    EXPECT_EQ(Cramped(dialog, shown), "");
    EXPECT_GT(shown, 0);
  }
}
