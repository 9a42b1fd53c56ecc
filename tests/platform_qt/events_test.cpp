// Window messages, the event-loop error guard and the shortcut helpers.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/Services.h"
#include "platform/qt/CellGridView.h"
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

// A child window with a grid, a table widget and its own menu: "Calculate"
// (Ctrl+K) notes what cell (1, 1) of the grid holds when it runs, "Delete
// layer" (Ctrl+X) counts; the program-wide Ctrl+L notes the cell too.
struct GridWindow {
  GridWindow() {
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    grid = new CellGridView(window.get());
    layout->addWidget(grid);
    other = new QTableWidget(2, 2, window.get());
    other->setItem(0, 0, new QTableWidgetItem(QStringLiteral("before")));
    layout->addWidget(other);
    QMenuBar* bar = EmbedMenuBar(window.get());
    menuBar = bar;
    menu = bar->addMenu(QStringLiteral("Calculation"));
    calculate = AddWindowAction(window.get(), menu, QStringLiteral("Calculate"),
                                QKeySequence(Qt::CTRL | Qt::Key_K));
    deleteLayer = AddWindowAction(window.get(), menu, QStringLiteral("Delete layer"),
                                  QKeySequence(Qt::CTRL | Qt::Key_X));
    programWide = AddApplicationShortcut(window.get(), QKeySequence(Qt::CTRL | Qt::Key_L));
    for (QAction* a : {calculate, programWide})
      QObject::connect(a, &QAction::triggered, [this] {
        seen.push_back(grid->Cell(1, 1));
        seenOther.push_back(other->item(0, 0)->text().toStdString());
      });
    QObject::connect(deleteLayer, &QAction::triggered, [this] { ++deleted; });
    grid->SetCell(1, 1, "20");
    window->resize(400, 400);
    window->show();
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  // Opens the editor of the grid's cell (1, 1) and types `text` over it.
  QWidget* Type(const char* text) {
    QApplication::setActiveWindow(window.get());
    grid->setFocus();
    grid->edit(Cell());
    QWidget* editor = grid->indexWidget(Cell());
    if (editor == nullptr) return nullptr;
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, text);
    return editor;
  }
  QModelIndex Cell() const { return grid->Model()->IndexOf(1, 1); }
  void OpenMenu() {
    QTest::mouseClick(menuBar, Qt::LeftButton, {},
                      menuBar->actionGeometry(menu->menuAction()).center());
    EXPECT_TRUE(QTest::qWaitFor([this] { return menu->isVisible(); }));
  }
  std::unique_ptr<QWidget> window;
  CellGridView* grid;
  QTableWidget* other;
  QMenuBar* menuBar;
  QMenu* menu;
  QAction* calculate;
  QAction* deleteLayer;
  QAction* programWide;
  std::vector<std::string> seen, seenOther;
  int deleted = 0;
};

// A command started while a cell editor is open finds the typed text in the
// table, however it starts: the window's key, a program-wide key, its menu
// entry clicked or chosen with Enter or its letter. The editor is closed and
// the cell keeps the text.
TEST(CellEditorsAndCommands, ACommandFindsTheOpenEditorsTextInTheTable) {
  GridWindow g;
  g.menu->addSeparator();
  QAction* lettered = g.menu->addAction(QStringLiteral("&Run"));
  QObject::connect(lettered, &QAction::triggered, [&g] { g.seen.push_back(g.grid->Cell(1, 1)); });
  const std::pair<const char*, std::function<void(QWidget*)>> ways[] = {
      {"window key", [](QWidget* e) { QTest::keyClick(e, Qt::Key_K, Qt::ControlModifier); }},
      {"program-wide key", [](QWidget* e) { QTest::keyClick(e, Qt::Key_L, Qt::ControlModifier); }},
      {"entry clicked",
       [&g](QWidget*) {
         g.OpenMenu();
         QTest::mouseClick(g.menu, Qt::LeftButton, {},
                           g.menu->actionGeometry(g.calculate).center());
       }},
      {"entry chosen with Enter",
       [&g](QWidget*) {
         g.OpenMenu();
         g.menu->setActiveAction(g.calculate);
         QTest::keyClick(g.menu, Qt::Key_Return);
       }},
      {"entry chosen by its letter",
       [&g](QWidget*) {
         g.OpenMenu();
         QTest::keyClick(g.menu, Qt::Key_R);
       }},
  };
  int n = 0;
  for (const auto& [how, start] : ways) {
    SCOPED_TRACE(how);
    g.grid->SetCell(1, 1, "20");
    const std::string typed = "3" + std::to_string(++n);
    QWidget* editor = g.Type(typed.c_str());
    ASSERT_NE(editor, nullptr);
    start(editor);
    QCoreApplication::processEvents();
    ASSERT_EQ(g.seen.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(g.seen.back(), typed);
    EXPECT_EQ(g.grid->Cell(1, 1), typed);
    EXPECT_EQ(g.grid->indexWidget(g.Cell()), nullptr);
  }

  // A table widget's editor is ended the same way.
  QApplication::setActiveWindow(g.window.get());
  g.other->setFocus();
  g.other->setCurrentCell(0, 0);
  g.other->editItem(g.other->item(0, 0));
  QWidget* editor = g.other->indexWidget(g.other->model()->index(0, 0));
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, "typed");
  QTest::keyClick(editor, Qt::Key_K, Qt::ControlModifier);
  ASSERT_FALSE(g.seenOther.empty());
  EXPECT_EQ(g.seenOther.back(), "typed");
  EXPECT_EQ(g.other->item(0, 0)->text(), QStringLiteral("typed"));
}

// What starts no command ends no edit: the editing keys edit the cell's text
// (Ctrl+X cuts, the window's Ctrl+X does not run), a menu opened and closed
// leaves the editor open, and Escape still cancels.
TEST(CellEditorsAndCommands, EditingKeysAndAMenuOpenedLeaveTheEditEscapeCancels) {
  GridWindow g;
  QWidget* editor = g.Type("35");
  ASSERT_NE(editor, nullptr);
  auto* line = qobject_cast<QLineEdit*>(editor);
  ASSERT_NE(line, nullptr);
  line->selectAll();
  QTest::keyClick(editor, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(line->text(), QString());
  EXPECT_EQ(g.deleted, 0);
  QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(line->text(), QStringLiteral("35"));
  EXPECT_EQ(g.grid->indexWidget(g.Cell()), editor);
  EXPECT_EQ(g.grid->Cell(1, 1), "20");

  // (Where the menu's end leaves the focus differs between platforms.)
  g.OpenMenu();
  EXPECT_EQ(g.grid->indexWidget(g.Cell()), editor);
  EXPECT_EQ(g.grid->Cell(1, 1), "20");
  QTest::keyClick(g.menu, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&g] { return !g.menu->isVisible(); }));
  EXPECT_TRUE(g.seen.empty());

  g.grid->SetCell(1, 1, "20");
  editor = g.Type("99");
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(g.grid->indexWidget(g.Cell()), nullptr);
  EXPECT_EQ(g.grid->Cell(1, 1), "20");
  QTest::keyClick(g.grid, Qt::Key_K, Qt::ControlModifier);
  ASSERT_EQ(g.seen.size(), 1u);
  EXPECT_EQ(g.seen[0], "20");
}

}  // namespace
