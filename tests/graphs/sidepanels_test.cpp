// The graph windows at the sizes the program gives them: every control of
// every page is whole once its page is chosen and, where the page scrolls,
// once it is scrolled into sight; boxes show their whole text and buttons,
// check boxes and combos their whole caption.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "graphs/TGraph2D3DForm.h"
#include "graphs/Tgraph1dform.h"
#include "graphs/Tgraph2DForm.h"
#include "parser/ui/TEditReal.h"
#include "platform/qt/ChildWindowSize.h"
#include "tests/graphs/gui_app.h"
#include "tests/graphs/shown_whole.h"

namespace {

// The controls a user works with, not the parts that Qt builds inside a
// combo, a spin box, a tab bar or a scroll area.
bool IsControl(const QWidget* w) {
  if (w->objectName().isEmpty() || w->objectName().startsWith("qt_")) return false;
  const QWidget* parent = w->parentWidget();
  if (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent) ||
      qobject_cast<const QTabBar*>(parent))
    return false;
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractButton*>(w) ||
         qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
         qobject_cast<const QSlider*>(w) || qobject_cast<const QLabel*>(w);
}

// Chooses, in every page control above w, the page that holds w.
void ChoosePagesOf(QWidget* w) {
  for (QWidget* child = w; child->parentWidget() != nullptr; child = child->parentWidget())
    if (auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget()))
      stack->setCurrentWidget(child);
  QCoreApplication::processEvents();
}

// Scrolls the scroll areas that a page holds so that w comes into sight; a
// panel that scrolls as a whole is left as it is, for its pages are to be in
// sight at the default size, unless `panelsToo` (a window below that size).
void ScrollPageTo(QWidget* w, bool panelsToo = false) {
  for (QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(p);
    if (area == nullptr || area->widget() == nullptr) continue;
    bool onPage = panelsToo;
    for (QWidget* q = area->parentWidget(); q != nullptr && !onPage; q = q->parentWidget())
      onPage = qobject_cast<QStackedWidget*>(q) != nullptr;
    if (!onPage) continue;
    const QPoint centre = w->mapTo(area->widget(), w->rect().center());
    area->ensureVisible(centre.x(), centre.y(), w->width() / 2 + 1, w->height() / 2 + 1);
  }
  QCoreApplication::processEvents();
}

// The width the caption of a push or tool button needs, beside the smallest
// width a style may give every button.
int CaptionWidth(const QAbstractButton& b) {
  const QStyle* style = b.style();
  int w = b.fontMetrics().size(Qt::TextShowMnemonic, b.text()).width();
  if (!b.icon().isNull()) w += b.iconSize().width() + 4;
  return w + style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &b) +
         2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &b);
}

// Why c is not seen whole, or "" when it is.
std::string CutReason(QWidget* c) {
  const auto px = [](int n) { return std::to_string(n); };
  if (!ShownWhole(c)) return "cut by its page or panel";
  if (auto* box = qobject_cast<QLineEdit*>(c)) {
    const int text = box->fontMetrics().horizontalAdvance(box->text());
    const int room = LineEditTextRoom(*box, box->fontMetrics());
    if (text > room) return "text of " + px(text) + " px in " + px(room);
  } else if (auto* combo = qobject_cast<QComboBox*>(c)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    const int room =
        combo->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
            .width();
    // An editable combo shows what was typed or chosen; another its entries.
    QStringList texts{combo->currentText()};
    if (!combo->isEditable())
      for (int k = 0; k < combo->count(); ++k) texts << combo->itemText(k);
    for (const QString& t : texts)
      if (combo->fontMetrics().horizontalAdvance(t) > room)
        return "\"" + t.toStdString() + "\" in " + px(room) + " px";
  } else if (auto* label = qobject_cast<QLabel*>(c)) {
    if (!label->wordWrap() && label->pixmap().isNull() && c->width() < c->minimumSizeHint().width())
      return px(c->width()) + " px of " + px(c->minimumSizeHint().width());
  } else if (auto* tool = qobject_cast<QToolButton*>(c);
             tool != nullptr && tool->text().isEmpty()) {
    // An arrow is drawn to the button's size; an icon needs its own.
    if (tool->arrowType() == Qt::NoArrow && c->width() < tool->iconSize().width() + 2)
      return px(c->width()) + " px for an icon of " + px(tool->iconSize().width());
  } else if (qobject_cast<QPushButton*>(c) || qobject_cast<QToolButton*>(c)) {
    const int need = CaptionWidth(*qobject_cast<QAbstractButton*>(c));
    if (c->width() < need) return px(c->width()) + " px of " + px(need);
  } else if (!qobject_cast<QSlider*>(c)) {
    // Check boxes, radio buttons and spin boxes: caption or widest value.
    if (c->width() < c->minimumSizeHint().width())
      return px(c->width()) + " px of " + px(c->minimumSizeHint().width());
  }
  return "";
}

// Every control of the window, on its page and scrolled into sight where
// the page (or, with `panelsToo`, any panel) scrolls; returns those that are
// cut, each with its reason.
std::string CutControls(QWidget& window, bool panelsToo = false) {
  std::string cut;
  int seen = 0;
  for (QWidget* c : window.findChildren<QWidget*>()) {
    if (!IsControl(c)) continue;
    ChoosePagesOf(c);
    // A control that the window itself keeps hidden is not asked for.
    if (!c->isVisible()) continue;
    ScrollPageTo(c, panelsToo);
    ++seen;
    const std::string why = CutReason(c);
    if (!why.empty()) cut += (cut.empty() ? "" : "; ") + c->objectName().toStdString() + ": " + why;
  }
  EXPECT_GT(seen, 10) << window.objectName().toStdString();
  return cut;
}

// The part of w its ancestors leave in sight, in the window's coordinates.
QRect SeenRect(const QWidget* w) {
  QRect r = w->rect();
  for (const QWidget* p = w; !p->isWindow() && p->parentWidget() != nullptr;
       p = p->parentWidget()) {
    r.translate(p->pos());
    r &= p->parentWidget()->rect();
  }
  return r;
}

// The controls in sight on the pages chosen now that cover one another.
std::string CoveredControls(QWidget& window) {
  std::vector<std::pair<const QWidget*, QRect>> seen;
  for (QWidget* c : window.findChildren<QWidget*>()) {
    if (!IsControl(c) || !c->isVisible()) continue;
    // A label without text or picture shows nothing.
    if (auto* label = qobject_cast<QLabel*>(c);
        label != nullptr && label->text().isEmpty() && label->pixmap().isNull())
      continue;
    const QRect r = SeenRect(c);
    if (!r.isEmpty()) seen.emplace_back(c, r);
  }
  std::string covered;
  for (std::size_t i = 0; i < seen.size(); ++i)
    for (std::size_t j = i + 1; j < seen.size(); ++j) {
      const auto& [a, ra] = seen[i];
      const auto& [b, rb] = seen[j];
      if (a->isAncestorOf(b) || b->isAncestorOf(a) || !ra.intersects(rb)) continue;
      covered += (covered.empty() ? "" : "; ") + a->objectName().toStdString() + " and " +
                 b->objectName().toStdString();
    }
  return covered;
}

// The same on every page of every page control of the window.
std::string CoveredControlsOnEveryPage(QWidget& window) {
  std::string covered = CoveredControls(window);
  for (QTabWidget* tabs : window.findChildren<QTabWidget*>())
    for (int k = 0; k < tabs->count(); ++k) {
      tabs->setCurrentIndex(k);
      QCoreApplication::processEvents();
      const std::string more = CoveredControls(window);
      if (!more.empty()) covered += "; " + tabs->tabText(k).toStdString() + ": " + more;
    }
  return covered;
}

class SidePanelTest : public GuiTest {
 protected:
  // Creates the form and makes it a child window of a frame as the program
  // does: the size the form gives itself is that of its child window, title
  // bar and borders included.
  template <class TForm>
  TForm& ShowAsChildWindow(QSize expected) {
    auto* form = new TForm;
    form->FormCreate();
    const QSize size = form->size();
    EXPECT_EQ(size, expected);
    form->setWindowState(Qt::WindowNoState);
    area_.resize(1280, 1024);
    area_.show();
    QMdiSubWindow* frame = area_.addSubWindow(form);
    frame->resize(size);
    frame->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->size(), size);
    EXPECT_LT(form->height(), size.height());
    return *form;
  }
  // The form as a child window that keeps its controls whole: made as
  // small as the frame allows, and at the given widths (at least that
  // smallest one), nothing covers another control or is cut, and the
  // default size can be had again.
  template <class TForm>
  void ExpectWholeAtEverySize(QSize defaultSize, std::initializer_list<int> widths) {
    auto& form = ShowAsChildWindow<TForm>(defaultSize);
    auto* frame = qobject_cast<QMdiSubWindow*>(form.parentWidget());
    ASSERT_NE(frame, nullptr);
    KeepChildWindowWhole(frame);
    frame->move(0, 0);
    frame->resize(1, 1);
    QCoreApplication::processEvents();
    const QSize smallest = frame->size();
    SCOPED_TRACE(form.windowTitle().toStdString() + " at " + std::to_string(smallest.width()) +
                 " x " + std::to_string(smallest.height()));
    EXPECT_GT(smallest.width(), 150);
    EXPECT_GT(smallest.height(), 150);
    EXPECT_LE(smallest.width(), defaultSize.width());
    EXPECT_LE(smallest.height(), defaultSize.height());
    EXPECT_GE(form.width(), form.minimumSizeHint().width());
    EXPECT_GE(form.height(), form.minimumSizeHint().height());
    EXPECT_EQ(CoveredControlsOnEveryPage(form), "");
    EXPECT_EQ(CutControls(form, true), "");
    for (int width : widths) {
      frame->resize(width, defaultSize.height());
      QCoreApplication::processEvents();
      EXPECT_EQ(frame->width(), std::max(width, smallest.width()));
      EXPECT_EQ(CoveredControlsOnEveryPage(form), "") << width;
      EXPECT_EQ(CutControls(form, true), "") << width;
    }
    frame->resize(defaultSize);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame->size(), defaultSize);
  }
  QMdiArea area_;
};

}  // namespace

// Graph2D at 640 x 670: its side panel's pages, the Legends page with its
// tick steps among them.
TEST_F(SidePanelTest, Graph2DEveryControlIsWholeAtTheDefaultSize) {
  auto& w = ShowAsChildWindow<Tgraph2DForm>(QSize(640, 670));
  for (const char* box : {"XTickStepBox", "YtickStepBox"}) {
    auto* b = w.findChild<QLineEdit*>(box);
    ASSERT_NE(b, nullptr) << box;
    ChoosePagesOf(b);
    ScrollPageTo(b);
    ExpectBoxWhole(*b, box);
  }
  EXPECT_EQ(CutControls(w), "");
  // A mask's corner or radius reads whole in the parameter boxes.
  for (const char* name :
       {"ParamBox1", "ParamBox2", "paramBox3", "ParamBox4", "ParamBox5", "ParamBox6"}) {
    auto* b = w.findChild<TEditReal*>(name);
    ASSERT_NE(b, nullptr) << name;
    b->SetValue(123.25);
    EXPECT_EQ(b->text().toStdString(), "123.25") << name;
  }
}

// Graph2D in a lower child window: the panel scrolls as a whole and keeps
// the width of its column beside the scroll bar, nothing cut at the right.
TEST_F(SidePanelTest, Graph2DPanelScrollsWithinItsColumnInALowWindow) {
  auto& w = ShowAsChildWindow<Tgraph2DForm>(QSize(640, 670));
  QWidget* frame = w.parentWidget();
  frame->resize(640, 450);
  QCoreApplication::processEvents();
  auto* scroll = w.findChild<QScrollArea*>("RightScroll");
  ASSERT_NE(scroll, nullptr);
  EXPECT_GT(scroll->widget()->height(), scroll->viewport()->height());
  EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
  for (const char* name : {"ZlogCheckBox", "AutoScaleCheckBox", "ParamBox1", "YtickStepBox"}) {
    auto* c = w.findChild<QWidget*>(name);
    ASSERT_NE(c, nullptr) << name;
    ChoosePagesOf(c);
    const QPoint centre = c->mapTo(scroll->widget(), c->rect().center());
    scroll->ensureVisible(centre.x(), centre.y(), c->width() / 2 + 1, c->height() / 2 + 1);
    ScrollPageTo(c);
    EXPECT_EQ(CutReason(c), "") << name;
  }
}

// The contour and surface window at 575 x 670, in each of its two views.
TEST_F(SidePanelTest, Graph2D3DEveryControlIsWholeAtTheDefaultSize) {
  auto& w = ShowAsChildWindow<TGraph2D3DForm>(QSize(575, 670));
  auto* views = w.findChild<QTabWidget*>("PageControl1");
  ASSERT_NE(views, nullptr);
  ASSERT_EQ(views->count(), 2);
  for (int view = 0; view < 2; ++view) {
    views->setCurrentIndex(view);
    QCoreApplication::processEvents();
    EXPECT_EQ(CutControls(w), "") << views->tabText(view).toStdString();
  }
}

// Graph1D at 520 x 400.
TEST_F(SidePanelTest, Graph1DEveryControlIsWholeAtTheDefaultSize) {
  auto& w = ShowAsChildWindow<Tgraph1dform>(QSize(520, 400));
  EXPECT_EQ(CutControls(w), "");
  // The buttons' other captions, "Log" and ".nex", are whole too.
  for (const char* name : {"ToggleLinLog", "FileTypeButton"}) {
    auto* b = w.findChild<QPushButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    const QString first = b->text();
    b->click();
    QCoreApplication::processEvents();
    EXPECT_NE(b->text(), first) << name;
    EXPECT_EQ(CutReason(b), "") << b->text().toStdString();
  }
}

// Each graph window made as small as its child window allows, and at the
// widths where controls covered one another (Graph1D's cursor boxes and
// spin buttons, the contour window's Get button over the chooser's arrow,
// Graph1D's "mini-parser" cut).
TEST_F(SidePanelTest, AtItsSmallestSizeNoControlCoversAnotherOrIsCut) {
  ExpectWholeAtEverySize<Tgraph1dform>(QSize(520, 400), {446, 480});
  ExpectWholeAtEverySize<TGraph2D3DForm>(QSize(575, 670), {346, 380, 420});
  ExpectWholeAtEverySize<Tgraph2DForm>(QSize(640, 670), {346, 420});
}
