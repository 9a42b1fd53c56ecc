// The curve control: what each user action and each write of its value sends
// to the window it reports to, and what it shows.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <utility>
#include <vector>

#include "graphs/Tperbox.h"
#include "gui_app.h"
#include "platform/qt/WindowMessages.h"

namespace {

// Records every WM_PERBOXNOTIFY with the check box's state at that moment.
class Receiver : public QObject {
 public:
  bool event(QEvent* e) override {
    if (WindowMessageOf(e) != WM_PERBOXNOTIFY) return QObject::event(e);
    const auto* m = static_cast<const WindowMessageEvent*>(e);
    messages.emplace_back(static_cast<int>(m->WParam()), static_cast<int>(m->LParam()));
    checkedThen.push_back(box != nullptr && box->CheckBox()->isChecked());
    return true;
  }
  std::vector<std::pair<int, int>> messages;
  std::vector<bool> checkedThen;
  Tperbox* box = nullptr;
};

using Messages = std::vector<std::pair<int, int>>;

class PerboxTest : public GuiTest {
 protected:
  void SetUp() override {
    EnsureGuiApplication();
    box_.Setspectre(2);
    box_.Setvaleur(6);
    box_.Loaded();
    box_.NotifyWindow = &receiver_;
    receiver_.box = &box_;
  }
  QWidget parent_;
  Tperbox box_{&parent_};
  Receiver receiver_;
};

TEST_F(PerboxTest, WritesAreHeldWithinTheBoundsAndAlwaysSent) {
  box_.Setvaleur(0);
  EXPECT_EQ(box_.Getvaleur(), 1);
  EXPECT_EQ(box_.ValueEdit()->text(), "1/32");
  box_.Setvaleur(40);
  EXPECT_EQ(box_.Getvaleur(), 31);
  EXPECT_EQ(box_.ValueEdit()->text(), " 32M");
  EXPECT_EQ(box_.ScrollBar()->value(), 31);
  box_.Setvaleur(31);  // unchanged, sent again
  EXPECT_EQ(receiver_.messages, (Messages{{12, 1}, {12, 31}, {12, 31}}));
}

TEST_F(PerboxTest, LoadingHoldsTheBoundsAndReportsToTheParent) {
  QWidget parent;
  Tperbox box(&parent);
  box.Setmax(40);
  box.Setmin(0);
  box.Loaded();
  EXPECT_EQ(box.Getmax(), 31);
  EXPECT_EQ(box.Getmin(), 1);
  // The bar's range was set before the bounds were held.
  EXPECT_EQ(box.ScrollBar()->minimum(), 0);
  EXPECT_EQ(box.ScrollBar()->maximum(), 40);
  EXPECT_TRUE(box.CheckBox()->isChecked());
  EXPECT_EQ(box.NotifyWindow, &parent);
  EXPECT_EQ(box.size(), QSize(125, 15));
  EXPECT_EQ(box.ScrollBar()->geometry(), QRect(30, 0, 55, 15));
}

TEST_F(PerboxTest, ADragSendsOneMessageWhenItEnds) {
  QScrollBar* bar = box_.ScrollBar();
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 7));
  for (int v : {7, 8, 9}) {
    bar->setValue(v);
    EXPECT_EQ(box_.ValueEdit()->text().toStdString(), v == 7 ? "   2" : v == 8 ? "   4" : "   8");
  }
  EXPECT_TRUE(receiver_.messages.empty());
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 7));
  EXPECT_EQ(receiver_.messages, (Messages{{12, 9}}));
  EXPECT_EQ(box_.Getvaleur(), 9);
}

TEST_F(PerboxTest, EveryScrollActionSendsOneMessageWhateverButtonStartedIt) {
  QScrollBar* bar = box_.ScrollBar();
  const QPoint middle(bar->width() / 2, 7);
  // The right button's menu: its entries end at once, also when the value
  // stays; the menu takes the release, and nothing is left held.
  ASSERT_TRUE(PickFromContextMenu(bar, middle, "Right edge"));
  EXPECT_EQ(receiver_.messages, (Messages{{12, 31}}));
  EXPECT_EQ(box_.ValueEdit()->text(), " 32M");
  ASSERT_TRUE(PickFromContextMenu(bar, middle, "Right edge"));
  ASSERT_TRUE(PickFromContextMenu(bar, middle, "Page left"));
  EXPECT_EQ(receiver_.messages, (Messages{{12, 31}, {12, 31}, {12, 30}}));
  // A menu closed without a choice scrolls nothing and sends nothing.
  EXPECT_FALSE(PickFromContextMenu(bar, middle, "no such entry"));
  EXPECT_EQ(receiver_.messages.size(), 3u);
  // Each wheel turn afterwards is an action of its own, at the edge too.
  receiver_.messages.clear();
  for (int turn = 0; turn < 3; ++turn) TurnWheel(bar, -120);
  for (int turn = 0; turn < 3; ++turn) TurnWheel(bar, 120);
  ASSERT_EQ(receiver_.messages.size(), 6u);
  std::vector<int> values;
  for (const auto& [w, l] : receiver_.messages) {
    EXPECT_EQ(w, 12);
    values.push_back(l);
  }
  // One direction meets the edge at 31 and stays there; the other comes back.
  const bool upFirst = values[0] == 31;
  EXPECT_EQ(values, upFirst ? (std::vector<int>{31, 31, 31, 30, 29, 28})
                            : (std::vector<int>{29, 28, 27, 28, 29, 30}));
  EXPECT_EQ(box_.Getvaleur(), values.back());
  // A left press held while the menu opens ends its scroll there, once.
  receiver_.messages.clear();
  QTest::mousePress(bar, Qt::LeftButton, {}, middle);
  ASSERT_TRUE(PickFromContextMenu(bar, middle, "Left edge"));
  ASSERT_EQ(receiver_.messages.size(), 2u);
  EXPECT_EQ(receiver_.messages[1], std::make_pair(12, 1));
  TurnWheel(bar, 120);
  EXPECT_EQ(receiver_.messages.size(), 3u);
}

TEST_F(PerboxTest, CheckBoxClicksAreSentBeforeTheBoxToggles) {
  QCheckBox* check = box_.CheckBox();
  QTest::mouseClick(check, Qt::LeftButton);
  EXPECT_FALSE(check->isChecked());
  QTest::mouseClick(check, Qt::LeftButton);
  EXPECT_TRUE(check->isChecked());
  EXPECT_EQ(receiver_.messages, (Messages{{2, 3}, {2, 2}}));
  EXPECT_EQ(receiver_.checkedThen, (std::vector<bool>{true, false}));
}

TEST_F(PerboxTest, PressesOnTheLetter) {
  QTest::mousePress(&box_, Qt::LeftButton, {}, QPoint(9, 7));
  EXPECT_EQ(receiver_.messages, (Messages{{2, 1}, {12, 6}}));
  receiver_.messages.clear();
  QTest::mousePress(&box_, Qt::LeftButton, {}, QPoint(10, 7));
  QTest::mousePress(&box_, Qt::RightButton, {}, QPoint(12, 7));
  EXPECT_TRUE(receiver_.messages.empty());
  QTest::mousePress(&box_, Qt::RightButton, {}, QPoint(3, 7));
  EXPECT_EQ(receiver_.messages, (Messages{{2, -1}}));
}

TEST_F(PerboxTest, PaintsTheLetterInItsColour) {
  const auto label = [](int spectre) {
    QWidget parent;
    Tperbox box(&parent);
    box.Setspectre(spectre);
    box.Setcouleur(Qt::red);
    box.Loaded();
    return box.grab().toImage().copy(0, 0, 15, 15).convertToFormat(QImage::Format_RGB32);
  };
  const QImage b = label(2);
  bool red = false;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      const QColor c = b.pixelColor(x, y);
      red = red || (c.red() > 150 && c.green() < 100 && c.blue() < 100);
    }
  EXPECT_TRUE(red);
  EXPECT_EQ(b, label(2));
  EXPECT_NE(b, label(1));
}

}  // namespace
