// Window messages, the event-loop error guard and the shortcut helpers.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/Services.h"
#include "platform/qt/Shortcuts.h"
#include "platform/qt/VeltraneApplication.h"
#include "platform/qt/WindowMessages.h"

namespace {

// Records the window messages it receives, in order.
class Receiver : public QObject {
 public:
  explicit Receiver(std::vector<int>* log) : log_(log) {}
  bool event(QEvent* e) override {
    if (const int m = WindowMessageOf(e)) {
      const auto* w = static_cast<WindowMessageEvent*>(e);
      log_->push_back(m);
      lastW = w->WParam();
      lastL = w->LParam();
      return true;
    }
    return QObject::event(e);
  }
  intptr_t lastW = 0;
  intptr_t lastL = 0;

 private:
  std::vector<int>* log_;
};

TEST(WindowMessages, CarryTheirNumbersAndArriveBeforeSendReturns) {
  EXPECT_EQ(WM_GRAPHCLOSE, 0x0800);
  EXPECT_EQ(WM_GRAPHREDRAW, 0x0801);
  EXPECT_EQ(WM_REDRAWALLGRAPHS, 0x0803);
  EXPECT_EQ(WM_REDRAWGRAPH1D, 0x0804);
  EXPECT_EQ(WM_PERBOXNOTIFY, 0x2CA0);
  std::vector<int> log;
  Receiver a(&log), b(&log);
  for (int m :
       {WM_GRAPHCLOSE, WM_GRAPHREDRAW, WM_REDRAWALLGRAPHS, WM_REDRAWGRAPH1D, WM_PERBOXNOTIFY}) {
    EXPECT_EQ(static_cast<int>(WindowMessageType(m)), m);
  }
  EXPECT_TRUE(SendWindowMessage(&b, WM_GRAPHREDRAW));
  EXPECT_TRUE(SendWindowMessage(&a, WM_PERBOXNOTIFY, 3, -1));
  EXPECT_EQ(log, (std::vector<int>{WM_GRAPHREDRAW, WM_PERBOXNOTIFY}));
  EXPECT_EQ(a.lastW, 3);
  EXPECT_EQ(a.lastL, -1);
  EXPECT_FALSE(SendWindowMessage(nullptr, WM_GRAPHREDRAW));
  QEvent other(QEvent::User);
  EXPECT_EQ(WindowMessageOf(&other), 0);
}

// Throws from its event handler once for each "throw" message.
class Thrower : public QObject {
 public:
  bool event(QEvent* e) override {
    if (WindowMessageOf(e) == WM_GRAPHREDRAW) throw std::runtime_error("Indx > Length-1");
    if (WindowMessageOf(e) == WM_GRAPHCLOSE) throw 42;
    if (WindowMessageOf(e) == WM_REDRAWALLGRAPHS) {
      ++handled;
      return true;
    }
    return QObject::event(e);
  }
  int handled = 0;
};

class ErrorGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    auto rec = std::make_unique<RecordingMessageService>();
    messages = rec.get();
    SetMessageService(std::move(rec));
  }
  void TearDown() override { SetMessageService(std::make_unique<RecordingMessageService>()); }
  RecordingMessageService* messages = nullptr;
};

TEST_F(ErrorGuard, AnErrorInAHandlerIsShownAndTheProgramGoesOn) {
  ASSERT_NE(qobject_cast<VeltraneApplication*>(QCoreApplication::instance()), nullptr);
  Thrower t;
  EXPECT_FALSE(SendWindowMessage(&t, WM_GRAPHREDRAW));
  ASSERT_EQ(messages->texts.size(), 1u);
  EXPECT_EQ(messages->texts[0], "Indx > Length-1");
  EXPECT_EQ(messages->kinds[0], MsgKind::Error);
  // The next event is handled as usual.
  EXPECT_TRUE(SendWindowMessage(&t, WM_REDRAWALLGRAPHS));
  EXPECT_EQ(t.handled, 1);
  // Not a standard exception: still caught.
  SendWindowMessage(&t, WM_GRAPHCLOSE);
  EXPECT_EQ(messages->texts.size(), 2u);
}

// A clicked handler that raises, as the window commands do: the error reaches
// the event loop through the button's own code and the signal, is shown once,
// and the button works again at the next click.
TEST_F(ErrorGuard, AButtonWhoseHandlerRaisesWorksAgainAtTheNextClick) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* button = new QPushButton(QStringLiteral("Calculate"), &window);
  layout->addWidget(button);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&clicks] {
    if (++clicks == 1) throw std::runtime_error("Indx > Length-1");
  });
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_EQ(messages->texts.size(), 1u);
  EXPECT_EQ(messages->texts[0], "Indx > Length-1");
  EXPECT_FALSE(button->isDown());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(messages->texts.size(), 1u);
}

TEST_F(ErrorGuard, GuardedCreation) {
  EXPECT_TRUE(RunGuarded([] {}));
  EXPECT_TRUE(messages->texts.empty());
  EXPECT_FALSE(RunGuarded([] { throw std::runtime_error("cannot create window"); }));
  ASSERT_EQ(messages->texts.size(), 1u);
  EXPECT_EQ(messages->texts[0], "cannot create window");
  // Memory that runs out is told in a sentence, not by the exception's name.
  EXPECT_FALSE(RunGuarded([] { throw std::bad_alloc(); }));
  ASSERT_EQ(messages->texts.size(), 2u);
  EXPECT_EQ(messages->texts[1].find("std::"), std::string::npos);
  EXPECT_NE(messages->texts[1].find("Not enough memory"), std::string::npos);
}

// A child window with its own menu bar and Ctrl+K, and an edit box in it.
struct ChildWindow {
  ChildWindow() {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    edit = new QLineEdit(window.get());
    layout->addWidget(edit);
    QMenuBar* bar = EmbedMenuBar(window.get());
    QMenu* menu = bar->addMenu(QStringLiteral("Edit"));
    action = AddWindowAction(window.get(), menu, QStringLiteral("Copy selected layer"),
                             QKeySequence(Qt::CTRL | Qt::Key_K));
    QObject::connect(action, &QAction::triggered, [this] { ++fired; });
  }
  std::unique_ptr<QWidget> window;
  QLineEdit* edit;
  QAction* action;
  int fired = 0;
};

// An error raised by a window's key or by a timer served by the event loop:
// shown once each, and the key and the loop go on working.
TEST_F(ErrorGuard, AKeyAndATimerWhoseHandlersRaise) {
  ChildWindow window;
  QObject::connect(window.action, &QAction::triggered,
                   [] { throw std::runtime_error("Cannot open file"); });
  window.window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window.get()));
  window.edit->setFocus();
  QTest::keyClick(window.edit, Qt::Key_K, Qt::ControlModifier);
  QTest::keyClick(window.edit, Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(window.fired, 2);
  ASSERT_EQ(messages->texts.size(), 2u);
  EXPECT_EQ(messages->texts[1], "Cannot open file");

  bool later = false;
  QTimer::singleShot(0, [] { throw std::runtime_error("timer"); });
  QTimer::singleShot(0, [&later] { later = true; });
  QTest::qWait(20);
  EXPECT_TRUE(later);
  ASSERT_EQ(messages->texts.size(), 3u);
  EXPECT_EQ(messages->texts[2], "timer");
}

TEST(Shortcuts, ActOnlyInTheWindowThatHasTheFocus) {
  // Both child windows sit in one top-level window, as in the frame.
  QWidget frame;
  auto* layout = new QVBoxLayout(&frame);
  ChildWindow a, b;
  layout->addWidget(a.window.release());
  layout->addWidget(b.window.release());
  EXPECT_EQ(a.action->shortcutContext(), Qt::WidgetWithChildrenShortcut);
  EXPECT_FALSE(a.edit->parentWidget()->findChild<QMenuBar*>()->isNativeMenuBar());
  frame.show();
  QApplication::setActiveWindow(&frame);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
  a.edit->setFocus();
  QTest::keyClick(a.edit, Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(a.fired, 1);
  EXPECT_EQ(b.fired, 0);
  b.edit->setFocus();
  QTest::keyClick(b.edit, Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(a.fired, 1);
  EXPECT_EQ(b.fired, 1);
}

TEST(Shortcuts, AProgramWideKeyIsDefinedOnceAndShownElsewhere) {
  QWidget frame;
  QAction* calc = AddApplicationShortcut(&frame, QKeySequence(Qt::CTRL | Qt::Key_R));
  EXPECT_EQ(calc->shortcutContext(), Qt::ApplicationShortcut);
  QMenu menu;
  QAction* entry = menu.addAction(QStringLiteral("Calculate Reflectivity"));
  ShowShortcutText(entry, QKeySequence(Qt::CTRL | Qt::Key_R));
  EXPECT_TRUE(entry->shortcut().isEmpty());
  EXPECT_TRUE(entry->text().startsWith(QStringLiteral("Calculate Reflectivity\t")));
  ShowShortcutText(entry, QKeySequence(Qt::CTRL | Qt::Key_D));
  EXPECT_EQ(entry->text().count(QLatin1Char('\t')), 1);
}

}  // namespace
