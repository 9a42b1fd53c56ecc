// The windows' Ctrl keys under X11's key bindings, where a one-line box would
// otherwise take Ctrl+E ("end of line") and Ctrl+U before the window's
// shortcuts. These tests need the xcb platform: CTest runs them on an X
// server of their own (tests/run-under-xvfb); under any other platform they
// are skipped.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Startup.h"
#include "app/TVeltraneWindow.h"
#include "app/principalform.h"
#include "app_support.h"
#include "graphs/TGraph2D3DForm.h"
#include "graphs/Tgraph2DForm.h"
#include "model/FitWorkbook.h"
#include "parser/ui/TEditReal.h"
#include "platform/CellTable.h"
#include "platform/qt/CellGridView.h"
#include "script/Tinterpreteurform.h"
#include "script/tmultimemo.h"
#include "spectra/Spectrum.h"

namespace {

class X11KeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != "xcb")
      GTEST_SKIP() << "X11's key bindings need the xcb platform (tests/run-under-xvfb)";
    // The bindings that made a box take the window's keys.
    ASSERT_TRUE(QKeySequence::keyBindings(QKeySequence::MoveToEndOfLine)
                    .contains(QKeySequence(Qt::CTRL | Qt::Key_E)));
    folder = std::make_unique<TestProgramFolder>("x11keys_test");
    CopyDefaultWorkbook(folder->dir);
    CreateApplicationWindows();
    ASSERT_NE(principalform, nullptr);
    principalform->setWindowState(Qt::WindowNoState);
    principalform->resize(1500, 1100);
    principalform->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(principalform));
    principalform->activateWindow();
    QApplication::setActiveWindow(principalform);
    ASSERT_TRUE(QTest::qWaitForWindowActive(principalform, 60000));
  }
  void TearDown() override {
    ReleaseApplicationWindows();
    folder.reset();
  }

  // Makes `form`'s child window the active one, shows the pages that hold
  // `widget` and gives it the keyboard.
  static void FocusIn(QWidget* form, QWidget* widget) {
    QMdiSubWindow* sub = Tprincipalform::ChildFrameOf(form);
    ASSERT_NE(sub, nullptr);
    sub->showNormal();
    principalform->MdiArea()->setActiveSubWindow(sub);
    for (QWidget* p = widget; p != nullptr && p != form; p = p->parentWidget())
      if (auto* pages = qobject_cast<QTabWidget*>(
              p->parentWidget() ? p->parentWidget()->parentWidget() : nullptr);
          pages != nullptr && pages->indexOf(p) >= 0)
        pages->setCurrentWidget(p);
    QCoreApplication::processEvents();
    ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
    widget->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), widget) << widget->objectName().toStdString();
  }

  // Opens the editor of `index` as the user does, with a click and a
  // double-click, and types `text` over what it holds; the editor stays open.
  // Null (with the failure reported) when no editor opened.
  static QWidget* ClickAndTypeIntoCell(QWidget* form, CellGridView& grid, const QModelIndex& index,
                                       const char* text) {
    FocusIn(form, &grid);
    if (HasFatalFailure()) return nullptr;
    grid.scrollTo(index);
    const QPoint at = grid.visualRect(index).center();
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, at);
    QWidget* editor = grid.indexWidget(index);
    if (editor == nullptr) {
      ADD_FAILURE() << "no editor opened";
      return nullptr;
    }
    EXPECT_EQ(QApplication::focusWidget(), editor);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, text);
    return editor;
  }

  std::unique_ptr<TestProgramFolder> folder;
};

int Rows(const TVeltraneWindow* w) { return w->MultiLayerGrid->Table().RowCount(); }

}  // namespace

// Ctrl+E runs "Differential evolution" from the iteration count, a number
// box and a layer cell's editor, as Ctrl+F runs "Fit Crawling"; the keys that
// edit stay with the box: Ctrl+X there cuts text and deletes no layer.
// Outside a box Ctrl+X deletes the selected layer, as before.
TEST_F(X11KeysTest, TheSimulationWindowsKeysActFromItsBoxes) {
  TVeltraneWindow* w = VeltraneWindow;
  ASSERT_NE(w, nullptr);
  w->SpinEditNbrIter->setValue(1);
  QSignalSpy evolution(w->Differentialevolution1, &QAction::triggered);
  QSignalSpy crawling(w->FitCrawlingMenu, &QAction::triggered);
  QSignalSpy deleted(w->Deleteselectedlayer1, &QAction::triggered);

  for (QWidget* box :
       {static_cast<QWidget*>(w->SpinEditNbrIter), static_cast<QWidget*>(w->NormBox)}) {
    SCOPED_TRACE(box->objectName().toStdString());
    ASSERT_NO_FATAL_FAILURE(FocusIn(w, box));
    const int before = evolution.count();
    QTest::keyClick(box, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(evolution.count(), before + 1);
  }
  // From a layer cell's editor too.
  ASSERT_NO_FATAL_FAILURE(FocusIn(w, w->MultiLayerGrid));
  w->MultiLayerGrid->edit(w->MultiLayerGrid->Model()->IndexOf(2, 1));
  QWidget* editor = QApplication::focusWidget();
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(editor, w->MultiLayerGrid);
  QTest::keyClick(editor, Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(evolution.count(), 3);
  // The command ended the edit as Enter does.
  EXPECT_EQ(w->MultiLayerGrid->indexWidget(w->MultiLayerGrid->Model()->IndexOf(2, 1)), nullptr);

  ASSERT_NO_FATAL_FAILURE(FocusIn(w, w->SpinEditNbrIter));
  QTest::keyClick(w->SpinEditNbrIter, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(crawling.count(), 1);

  // Ctrl+X, Ctrl+V and Ctrl+C in a number box edit its text.
  ASSERT_NO_FATAL_FAILURE(FocusIn(w, w->NormBox));
  const int rows = Rows(w);
  const QString text = w->NormBox->text();
  QGuiApplication::clipboard()->setText("before");
  w->NormBox->selectAll();
  QTest::keyClick(w->NormBox, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
  EXPECT_NE(w->NormBox->text(), text);
  // (The box first writes its value again, then pastes at the cursor.)
  QTest::keyClick(w->NormBox, Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(w->NormBox->text().contains(text)) << w->NormBox->text().toStdString();
  EXPECT_EQ(deleted.count(), 0);
  EXPECT_EQ(Rows(w), rows);

  // Outside a box Ctrl+X deletes the selected layer.
  ASSERT_NO_FATAL_FAILURE(FocusIn(w, w->MultiLayerGrid));
  w->MultiLayerGrid->FocusCell(2, 1);
  QTest::keyClick(w->MultiLayerGrid, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(deleted.count(), 1);
  EXPECT_EQ(Rows(w), rows - 1);
}

// Graph2D's Ctrl+O and Ctrl+S open their dialogs from a box and from the
// rest of the window; Ctrl+Del deletes the map outside a box and deletes the
// next word inside one, as in the contour window's parser line.
TEST_F(X11KeysTest, TheMapWindowsKeysActAsTheirMenuEntries) {
  Tgraph2DForm* g = graph2DForm;
  ASSERT_NE(g, nullptr);
  RecordingDialogService& dialogs = *folder->dialogs;
  QWidget* button = g->StretchButton;
  for (QWidget* at : {static_cast<QWidget*>(g->ZmaxBox), button}) {
    SCOPED_TRACE(at->objectName().toStdString());
    ASSERT_NO_FATAL_FAILURE(FocusIn(g, at));
    const std::size_t asked = dialogs.captions.size();
    QTest::keyClick(at, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(dialogs.captions.size(), asked + 1);
    EXPECT_EQ(dialogs.captions.back(), "Open");
    QTest::keyClick(at, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(dialogs.captions.size(), asked + 2);
    EXPECT_EQ(dialogs.captions.back(), "Save .2D");
  }

  const int maps = Spectres2D.Count();
  ASSERT_GT(maps, 1);
  ASSERT_NO_FATAL_FAILURE(FocusIn(g, g->ZmaxBox));
  g->ZmaxBox->SetValue(1000);
  const QString zmax = g->ZmaxBox->text();
  g->ZmaxBox->setCursorPosition(0);
  QTest::keyClick(g->ZmaxBox, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_NE(g->ZmaxBox->text(), zmax);
  EXPECT_EQ(Spectres2D.Count(), maps);
  ASSERT_NO_FATAL_FAILURE(FocusIn(g, button));
  QTest::keyClick(button, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(Spectres2D.Count(), maps - 1);

  TGraph2D3DForm* contour = Graph2D3DForm;
  ASSERT_NE(contour, nullptr);
  ASSERT_NO_FATAL_FAILURE(FocusIn(contour, contour->MiniParserBox));
  contour->MiniParserBox->setText("first second");
  contour->MiniParserBox->setCursorPosition(0);
  QTest::keyClick(contour->MiniParserBox, Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(contour->MiniParserBox->text(), "second");
  EXPECT_EQ(Spectres2D.Count(), maps - 1);
}

// A real click on the contour window's map or surface gives that view the
// keyboard: Ctrl+Del then deletes the map shown, and the box that had the
// keyboard keeps its text (there Ctrl+Del would delete the next word).
TEST_F(X11KeysTest, AClickOnTheContourViewsGivesThemTheKeyboard) {
  TGraph2D3DForm* contour = Graph2D3DForm;
  ASSERT_NE(contour, nullptr);
  for (TPaintBox* view : {contour->PaintBoxContour, contour->PaintBoxSurface}) {
    SCOPED_TRACE(view->objectName().toStdString());
    ASSERT_GT(Spectres2D.Count(), 0);
    for (QWidget* box : {static_cast<QWidget*>(contour->moniteur),
                         static_cast<QWidget*>(contour->MiniParserBox)}) {
      ASSERT_NO_FATAL_FAILURE(FocusIn(contour, box));
      QTest::keyClicks(box, "12");
    }
    contour->MiniParserBox->setText("first second");
    contour->MiniParserBox->setCursorPosition(0);
    QTabWidget* pages = contour->PageControl1;
    for (int i = 0; i < pages->count(); ++i)
      if (pages->widget(i) == view || pages->widget(i)->isAncestorOf(view))
        pages->setCurrentIndex(i);
    QCoreApplication::processEvents();
    ASSERT_TRUE(view->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), contour->MiniParserBox);
    QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), view);
    const int maps = Spectres2D.Count();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(Spectres2D.Count(), maps - 1);
    EXPECT_EQ(contour->MiniParserBox->text(), "first second");
  }
}

namespace {

// The reflectivities "Calculate Reflectivity" stored for the default model
// (polarised).
std::vector<std::vector<double>> StoredReflectivities() {
  return {StoredValues("Rup"), StoredValues("Rdo")};
}

int NickelRow(const CellGridView& grid) {
  for (int r = 1; r < grid.Table().RowCount(); ++r)
    if (grid.Cell(2, r) == "Ni") return r;
  return -1;
}

}  // namespace

// The nickel film's thickness of the default model opened with a double-click,
// Ctrl+A, 35 typed, and the editor left open: Ctrl+R, Calculation >
// "Calculate Reflectivity" and the window's Ctrl+S take 35 as if Enter had
// ended the edit, and the cell keeps it. A text the table's reader refuses
// stops Ctrl+R with the reader's message and stays in the cell. Escape still
// cancels.
TEST_F(X11KeysTest, ATextLeftInALayerCellsEditorCountsForTheNextCommand) {
  TVeltraneWindow* w = VeltraneWindow;
  ASSERT_NE(w, nullptr);
  CellGridView& grid = *w->MultiLayerGrid;
  const int ni = NickelRow(grid);
  ASSERT_GT(ni, 0) << "the default model holds a nickel film";
  const std::string thickness = grid.Cell(3, ni);
  ASSERT_EQ(thickness, "20.00");
  folder->messages->texts.clear();  // what the start-up said
  grid.Table().SetCell(3, ni, "35");
  w->CalculateReflectivity1->trigger();
  const auto curves35 = StoredReflectivities();
  grid.Table().SetCell(3, ni, thickness);
  grid.Refresh();
  w->CalculateReflectivity1->trigger();
  const auto curves20 = StoredReflectivities();
  ASSERT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
  ASSERT_FALSE(curves35[0].empty());
  ASSERT_NE(curves35, curves20);

  const QModelIndex index = grid.Model()->IndexOf(3, ni);
  QMenu* calculation = MenuOf(w->MainMenu, w->CalculateReflectivity1);
  ASSERT_NE(calculation, nullptr);

  for (const bool byMenu : {false, true}) {
    SCOPED_TRACE(byMenu ? "menu" : "Ctrl+R");
    grid.Table().SetCell(3, ni, thickness);
    grid.Refresh();
    w->CalculateReflectivity1->trigger();
    ASSERT_EQ(StoredReflectivities(), curves20);
    QWidget* editor = ClickAndTypeIntoCell(w, grid, index, "35");
    ASSERT_NE(editor, nullptr);
    if (byMenu) {
      ASSERT_TRUE(OpenFromMenuBar(w->MainMenu, calculation));
      QTest::mouseClick(calculation, Qt::LeftButton, {},
                        calculation->actionGeometry(w->CalculateReflectivity1).center());
      ASSERT_TRUE(QTest::qWaitFor([&] { return !calculation->isVisible(); }));
    } else {
      QTest::keyClick(editor, Qt::Key_R, Qt::ControlModifier);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
    EXPECT_EQ(StoredReflectivities(), curves35);
    EXPECT_EQ(grid.Cell(3, ni), "35");
    EXPECT_EQ(grid.indexWidget(index), nullptr);
  }

  // Refused: the reader's message, nothing calculated, the text kept.
  grid.Table().SetCell(3, ni, thickness);
  grid.Refresh();
  w->CalculateReflectivity1->trigger();
  QWidget* editor = ClickAndTypeIntoCell(w, grid, index, "35,");
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_R, Qt::ControlModifier);
  QCoreApplication::processEvents();
  ASSERT_EQ(folder->messages->texts.size(), 1u);
  EXPECT_EQ(folder->messages->texts[0].rfind("Cell does not contain a float value", 0), 0u)
      << folder->messages->texts[0];
  EXPECT_EQ(StoredReflectivities(), curves20);
  EXPECT_EQ(grid.Cell(3, ni), "35,");
  folder->messages->texts.clear();

  // Escape cancels: the cell and the next calculation keep the old thickness.
  grid.Table().SetCell(3, ni, thickness);
  grid.Refresh();
  editor = ClickAndTypeIntoCell(w, grid, index, "99");
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(grid.indexWidget(index), nullptr);
  EXPECT_EQ(grid.Cell(3, ni), thickness);
  QTest::keyClick(&grid, Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(StoredReflectivities(), curves20);

  // The window's own Ctrl+S saves the typed thickness.
  const std::filesystem::path saved = folder->dir / "saved.xls";
  folder->dialogs->files = {saved.string()};
  editor = ClickAndTypeIntoCell(w, grid, index, "35");
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(std::filesystem::exists(saved));
  CellTable tables[7];
  ReadFitWorkbook(saved, TFitTables{&tables[0], &tables[1], &tables[2], &tables[3], &tables[4],
                                    &tables[5], &tables[6]});
  EXPECT_EQ(tables[0].Cell(3, ni), "35");
  EXPECT_EQ(grid.Cell(3, ni), "35");
  EXPECT_TRUE(folder->messages->texts.empty()) << folder->messages->texts[0];
}

namespace {

// The entry of `menu` whose caption starts with `caption` (mnemonic included).
QAction* EntryOf(const QMenu& menu, const char* caption) {
  for (QAction* a : menu.actions())
    if (a->text().startsWith(QLatin1String(caption))) return a;
  return nullptr;
}

// Clicks `entry` of the open `menu` through the menu's own window, as the
// pointer does: it moves there, presses and releases.
void ChooseWithTheMouse(QMenu* menu, QAction* entry) {
  QWindow* window = menu->windowHandle();
  const QPoint at = menu->actionGeometry(entry).center();
  QTest::mouseMove(window, at);
  QTest::mouseClick(window, Qt::LeftButton, {}, at);
}

}  // namespace

// The nickel film's thickness opened with a double-click, 35 typed and
// selected, 77 on the clipboard: a right-click in the editor shows the
// editor's own menu and leaves the edit open; its Paste puts 77 into the
// editor, which stays open, and Enter enters 77. The script window's popup
// menu, one of the program's menus, ends an edit as a menu bar's entry does.
TEST_F(X11KeysTest, ALayerCellEditorsOwnMenuPastesIntoTheOpenEditor) {
  TVeltraneWindow* w = VeltraneWindow;
  ASSERT_NE(w, nullptr);
  CellGridView& grid = *w->MultiLayerGrid;
  const int ni = NickelRow(grid);
  ASSERT_GT(ni, 0) << "the default model holds a nickel film";
  const QModelIndex index = grid.Model()->IndexOf(3, ni);
  const std::string thickness = grid.Cell(3, ni);

  auto* editor = qobject_cast<QLineEdit*>(ClickAndTypeIntoCell(w, grid, index, "35"));
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QGuiApplication::clipboard()->setText(QStringLiteral("77"));

  // The right button pressed and released where it was pressed, through the
  // window as the X server delivers it: Qt opens the menu under the pointer
  // at the press, and the release reaches the menu.
  QWindow* window = editor->window()->windowHandle();
  ASSERT_NE(window, nullptr);
  const QPoint at = editor->mapTo(editor->window(), editor->rect().center());
  QTest::mouseMove(window, at);
  QTest::mousePress(window, Qt::RightButton, {}, at);
  QMenu* menu = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu != nullptr && menu->isVisible();
  }));
  QTest::mouseRelease(window, Qt::RightButton, {}, at);
  QCoreApplication::processEvents();
  ASSERT_EQ(grid.indexWidget(index), editor) << "the right-click ended the edit";
  ASSERT_EQ(QApplication::activePopupWidget(), menu);
  QAction* undo = EntryOf(*menu, "&Undo");
  ASSERT_NE(undo, nullptr);
  EXPECT_TRUE(undo->isEnabled());
  QAction* paste = EntryOf(*menu, "&Paste");
  ASSERT_NE(paste, nullptr);
  ChooseWithTheMouse(menu, paste);
  QCoreApplication::processEvents();
  ASSERT_EQ(grid.indexWidget(index), editor) << "the menu's Paste ended the edit";
  EXPECT_EQ(editor->text(), QStringLiteral("77"));
  EXPECT_EQ(grid.Cell(3, ni), thickness);
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_EQ(grid.indexWidget(index), nullptr);
  EXPECT_EQ(grid.Cell(3, ni), "77");

  // The script window's popup menu: an entry chosen there ends the edit.
  ASSERT_NE(interpreteurform, nullptr);
  QMenu* popup = interpreteurform->mem1->toto;
  ASSERT_NE(popup, nullptr);
  QWidget* typed = TypeIntoCell(grid, 3, ni, "35");
  ASSERT_NE(typed, nullptr);
  popup->popup(typed->mapToGlobal(typed->rect().bottomLeft()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }));
  QAction* edition = EntryOf(*popup, "&Edition");
  ASSERT_NE(edition, nullptr);
  ASSERT_NE(edition->menu(), nullptr);
  ChooseWithTheMouse(popup, edition);
  ASSERT_TRUE(QTest::qWaitFor([&] { return edition->menu()->isVisible(); }));
  EXPECT_EQ(grid.indexWidget(index), typed);
  QAction* copy = EntryOf(*edition->menu(), "Co&pier");
  ASSERT_NE(copy, nullptr);
  ChooseWithTheMouse(edition->menu(), copy);
  QCoreApplication::processEvents();
  EXPECT_FALSE(popup->isVisible());
  EXPECT_EQ(grid.indexWidget(index), nullptr);
  EXPECT_EQ(grid.Cell(3, ni), "35");
}
