// Window messages, the event-loop error guard and the shortcut helpers.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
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
    ShownPopup();
  }
  // The offscreen platform activates a popup as it shows: that activation,
  // served only after the popup closed, would take the focus from the editor.
  // Served while the popup is open, it changes nothing, as on a desktop.
  static void ShownPopup() { QCoreApplication::processEvents(); }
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

// The line edit's own menu (Undo, Cut, Copy, Paste, Select All) of an open
// cell editor, as a right-click opens it: the press, the request Qt makes of
// it, and the release, which reaches the menu just opened under the pointer
// (here over its first entry, "Undo" once something was typed: Qt takes such
// a release for no choice, as nothing in the menu is active yet).
QMenu* RightClickMenu(QWidget* editor) {
  const QPoint at = editor->rect().center();
  QTest::mousePress(editor, Qt::RightButton, {}, at);
  QContextMenuEvent request(QContextMenuEvent::Mouse, at, editor->mapToGlobal(at));
  QApplication::sendEvent(editor, &request);
  GridWindow::ShownPopup();
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (menu == nullptr || menu->actions().isEmpty()) {
    ADD_FAILURE() << "the editor shows no menu";
    return nullptr;
  }
  EXPECT_EQ(menu->activeAction(), nullptr);
  QTest::mouseRelease(menu, Qt::RightButton, {},
                      menu->actionGeometry(menu->actions().first()).center());
  return menu;
}

// The entry of `menu` whose caption starts with `caption` (mnemonic included).
QAction* EntryOf(const QMenu& menu, const char* caption) {
  for (QAction* a : menu.actions())
    if (a->text().startsWith(QLatin1String(caption))) return a;
  return nullptr;
}

// A cell editor's own menu edits the editor's text and ends no edit: its Paste
// chosen with the mouse or with the Menu key and its letter, after typing or
// before, puts the clipboard's text into the open editor; Enter then enters
// it, and a menu bar entry chosen later still ends the edit first.
TEST(CellEditorsAndCommands, ACellEditorsOwnMenuEditsItsTextAndEndsNoEdit) {
  GridWindow g;
  struct {
    const char* how;
    const char* typed;  // null: the editor opened and nothing typed
    bool menuKey;       // the Menu key and P, else a right-click and Paste clicked
  } const cases[] = {
      {"typed, right-click, Paste clicked", "35", false},
      {"untyped, right-click, Paste clicked", nullptr, false},
      {"typed, Menu key, P", "35", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    g.grid->SetCell(1, 1, "20");
    QGuiApplication::clipboard()->setText(QStringLiteral("77"));
    QWidget* editor = nullptr;
    if (c.typed != nullptr) {
      editor = g.Type(c.typed);
    } else {
      QApplication::setActiveWindow(g.window.get());
      g.grid->setFocus();
      g.grid->edit(g.Cell());
      editor = g.grid->indexWidget(g.Cell());
    }
    auto* line = qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QPointer<QMenu> menu;
    if (c.menuKey) {
      const QPoint at = editor->rect().center();
      QContextMenuEvent request(QContextMenuEvent::Keyboard, at, editor->mapToGlobal(at));
      QApplication::sendEvent(editor, &request);
      GridWindow::ShownPopup();
      menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_FALSE(menu.isNull());
      QTest::keyClick(menu, Qt::Key_P);
    } else {
      menu = RightClickMenu(editor);
      ASSERT_FALSE(menu.isNull());
      QAction* undo = EntryOf(*menu, "&Undo");
      QAction* paste = EntryOf(*menu, "&Paste");
      ASSERT_NE(undo, nullptr);
      ASSERT_NE(paste, nullptr);
      EXPECT_EQ(undo->isEnabled(), c.typed != nullptr);
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
    }
    EXPECT_EQ(menu->objectName(), QStringLiteral("qt_edit_menu"));
    QCoreApplication::processEvents();
    ASSERT_EQ(g.grid->indexWidget(g.Cell()), editor) << "the menu ended the edit";
    EXPECT_EQ(line->text(), QStringLiteral("77"));
    EXPECT_EQ(g.grid->Cell(1, 1), "20");
    EXPECT_TRUE(g.seen.empty());
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // (the delegate ends the edit by a queued call)
    EXPECT_EQ(g.grid->indexWidget(g.Cell()), nullptr);
    EXPECT_EQ(g.grid->Cell(1, 1), "77");
  }

  // After the menu, a menu bar entry still ends the edit first.
  QWidget* editor = g.Type("35");
  ASSERT_NE(editor, nullptr);
  QPointer<QMenu> own = RightClickMenu(editor);
  ASSERT_FALSE(own.isNull());
  QTest::keyClick(own, Qt::Key_Escape);
  ASSERT_EQ(g.grid->indexWidget(g.Cell()), editor);
  g.OpenMenu();
  QTest::mouseClick(g.menu, Qt::LeftButton, {}, g.menu->actionGeometry(g.calculate).center());
  QCoreApplication::processEvents();
  ASSERT_EQ(g.seen.size(), 1u);
  EXPECT_EQ(g.seen[0], "35");
  EXPECT_EQ(g.grid->indexWidget(g.Cell()), nullptr);
}

// A release in a program menu ends an edit only where Qt takes it for a
// choice: over the menu's active entry. A release over an entry that is not
// the active one (none active: the release of the press that opened the menu;
// another one active) chooses nothing, and the edit stays open.
TEST(CellEditorsAndCommands, AReleaseThatChoosesNothingEndsNoEdit) {
  GridWindow g;
  for (QAction* active : {static_cast<QAction*>(nullptr), g.deleteLayer}) {
    SCOPED_TRACE(active == nullptr ? "no entry active" : "another entry active");
    g.grid->SetCell(1, 1, "20");
    QWidget* editor = g.Type("35");
    ASSERT_NE(editor, nullptr);
    g.OpenMenu();
    if (active != nullptr) g.menu->setActiveAction(active);
    ASSERT_EQ(g.menu->activeAction(), active);
    const QPoint over = g.menu->actionGeometry(g.calculate).center();
    QMouseEvent release(QEvent::MouseButtonRelease, over, g.menu->mapToGlobal(over), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    EXPECT_FALSE(StartsACommand(g.menu, release));
    QTest::mouseRelease(g.menu, Qt::LeftButton, {}, over);
    QCoreApplication::processEvents();
    EXPECT_TRUE(g.seen.empty());
    EXPECT_EQ(g.deleted, 0);
    EXPECT_EQ(g.grid->indexWidget(g.Cell()), editor);
    EXPECT_EQ(g.grid->Cell(1, 1), "20");
    if (g.menu->isVisible()) QTest::keyClick(g.menu, Qt::Key_Escape);
    QTest::keyClick(editor, Qt::Key_Escape);
  }
}

// A popup menu the program builds itself (the script window's) and marks as
// one of its menus is a program menu, its submenus too: an entry chosen there
// ends an edit as a menu bar's does. A menu nobody marked (a widget's own
// menu) ends none.
TEST(CellEditorsAndCommands, AMarkedPopupMenuIsAProgramMenu) {
  GridWindow g;
  for (const bool marked : {true, false}) {
    SCOPED_TRACE(marked ? "marked" : "not marked");
    g.grid->SetCell(1, 1, "20");
    QMenu popup(g.window.get());
    if (marked) MarkAsProgramMenu(&popup);
    QMenu* edition = popup.addMenu(QStringLiteral("&Edition"));
    int copied = 0;
    QAction* copy = edition->addAction(QStringLiteral("Co&pier"), [&] { ++copied; });
    QWidget* editor = g.Type("35");
    ASSERT_NE(editor, nullptr);
    popup.popup(editor->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup.isVisible(); }));
    GridWindow::ShownPopup();
    popup.setActiveAction(edition->menuAction());
    QTest::keyClick(&popup, Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return edition->isVisible(); }));
    GridWindow::ShownPopup();
    QTest::mouseClick(edition, Qt::LeftButton, {}, edition->actionGeometry(copy).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(copied, 1);
    if (marked) {
      EXPECT_EQ(g.grid->indexWidget(g.Cell()), nullptr);
      EXPECT_EQ(g.grid->Cell(1, 1), "35");
    } else {
      EXPECT_EQ(g.grid->indexWidget(g.Cell()), editor);
      EXPECT_EQ(g.grid->Cell(1, 1), "20");
      QTest::keyClick(editor, Qt::Key_Escape);
    }
  }
}

}  // namespace
