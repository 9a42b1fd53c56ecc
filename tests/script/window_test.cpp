// The script window, its editor and the two lists, offscreen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/Services.h"
#include "platform/TextLines.h"
#include "platform/qt/CellGridView.h"
#include "script/TVariablesListeForm.h"
#include "script/Tfunctionslisteform.h"
#include "script/Tinterpreteurform.h"
#include "script/tmultimemo.h"

namespace {

class ScriptWindowTest : public ::testing::Test {
 protected:
  // The recording services are installed before any form is created and removed only in TearDown,
  // so every box or file dialog raised by a test is captured rather than shown. Each global form
  // pointer is set only after that form's FormCreate has run, and it names the object the fixture
  // owns.
  void SetUp() override {
    SetMessageService(std::make_unique<RecordingMessageService>());
    SetDialogService(std::make_unique<RecordingDialogService>());
    form = std::make_unique<Tinterpreteurform>();
    form->FormCreate();
    interpreteurform = form.get();
    variables = std::make_unique<TVariablesListeForm>();
    variables->FormCreate();
    VariablesListeForm = variables.get();
    functions = std::make_unique<Tfunctionslisteform>();
    functions->FormCreate();
    functionslisteform = functions.get();
  }
  // The globals are cleared here, before the fixture's unique_ptr members destroy the forms, so no
  // global is left naming a destroyed form once the test ends.
  void TearDown() override {
    interpreteurform = nullptr;
    VariablesListeForm = nullptr;
    functionslisteform = nullptr;
    SetMessageService(nullptr);
    SetDialogService(nullptr);
  }
  // These casts hold only because SetUp installed the recording services; a test that installs
  // other services must not call them.
  RecordingMessageService& Msgs() { return static_cast<RecordingMessageService&>(Messages()); }
  RecordingDialogService& Dlgs() { return static_cast<RecordingDialogService&>(Dialogs()); }
  // Pressing Return runs the typed statement, and the tests show that the box then holds the
  // statement with a ";" appended.
  void Enter(const QString& text) {
    form->Edit1->setText(text);
    QTest::keyClick(form->Edit1, Qt::Key_Return);
  }
  // The ticks of the line timer, driven by hand.
  void Ticks(int max = 100) {
    // The loop stops as soon as the timer goes inactive or after max ticks, so a script that never
    // ends cannot hang a test.
    for (int i = 0; i < max && form->Timer1->isActive(); ++i) form->Timer1Timer();
  }
  // The parser keeps names in upper case: the statement "x=2" is read back here as "X".
  long double Var(const char* name) { return form->Interpreter().Parser1.GetParserVariable(name); }

  std::unique_ptr<Tinterpreteurform> form;
  std::unique_ptr<TVariablesListeForm> variables;
  std::unique_ptr<Tfunctionslisteform> functions;
};

TEST_F(ScriptWindowTest, DesignAndCreation) {
  EXPECT_EQ(form->windowTitle(), "Parser");
  EXPECT_EQ(form->ScriptStatus->text(), "Paused");
  EXPECT_EQ(form->Edit1->text(), "Edit1");
  EXPECT_EQ(form->Timer1->interval(), 200);
  EXPECT_FALSE(form->Timer1->isActive());
  EXPECT_EQ(form->mem1->maxvalue(), 10);
  EXPECT_EQ(form->mem1->activepage(), 1);
  EXPECT_EQ(form->mem1->defaultext(), "seq");
  EXPECT_EQ(form->mem1->filter(), "Séquences (*.seq)|*.seq|textes (*.txt)|*.txt");
  EXPECT_EQ(form->mem1->PageTitle(1), "inconnu");
  EXPECT_EQ(form->Interpreter().ScriptCommands.size(), 143u);
  EXPECT_EQ(variables->Table.Cell(0, 0), "variable");
  EXPECT_EQ(variables->Table.Cell(1, 0), "valeur");
  EXPECT_EQ(variables->Table.RowCount(), 1);
  EXPECT_EQ(functions->Table.Cell(0, 0), "1 param");
  EXPECT_EQ(functions->Table.Cell(1, 0), "2 params");
}

TEST_F(ScriptWindowTest, EnterRunsTheTypedStatement) {
  Enter("x=2");
  EXPECT_EQ(form->Edit1->text(), "x=2;");
  EXPECT_EQ(Var("X"), 2);
  Enter("foo[1]");
  EXPECT_EQ(form->Edit1->text(), "foo[1];");
  ASSERT_EQ(Msgs().texts.size(), 1u);
  // The error names the line of the typed statement and quotes it with its appended ";".
  EXPECT_EQ(Msgs().texts[0], "fonction non valide à la ligne 1:foo[1];");
  EXPECT_EQ(Msgs().kinds[0], MsgKind::Error);
}

// The parser's error: a plain box (one OK, no icon) reading "erreur", its
// title the parser's message cut to 31 characters; the statement goes on.
TEST_F(ScriptWindowTest, ParserErrorShowsAPlainBoxTitledWithTheMessage) {
  // "y=1+" is incomplete, so the parser itself reports it; the statement runs at once rather than
  // as a script, so the timer stays off.
  Enter("y=1+");
  ASSERT_EQ(Msgs().texts.size(), 1u);
  EXPECT_EQ(Msgs().kinds[0], MsgKind::Plain);
  EXPECT_EQ(Msgs().texts[0], "erreur");
  EXPECT_FALSE(Msgs().captions[0].empty());
  EXPECT_LE(QString::fromStdString(Msgs().captions[0]).size(), 31);
  EXPECT_FALSE(form->Timer1->isActive());
}

TEST_F(ScriptWindowTest, ExecuteRunsTheShownPageStopAndContinue) {
  form->mem1->RichEdit->setPlainText("a=1;\nb=2;\nc=3;");
  form->ScriptExecuteButton->click();
  EXPECT_TRUE(form->Timer1->isActive());
  EXPECT_EQ(form->ScriptStatus->text(), "Running...");
  // Each tick runs one line and shows that line in the window title.
  form->Timer1Timer();
  EXPECT_EQ(form->windowTitle(), "séq : a=1;");
  form->ScriptStopButton->click();
  EXPECT_FALSE(form->Timer1->isActive());
  EXPECT_EQ(form->windowTitle(), "pas de séquence en cours");
  EXPECT_EQ(form->ScriptStatus->text(), "Paused");
  form->ContinueButton->click();
  EXPECT_TRUE(form->Timer1->isActive());
  // Continue goes on from where Stop left off, so the remaining lines set B and C.
  Ticks();
  EXPECT_EQ(Var("B"), 2);
  EXPECT_EQ(Var("C"), 3);
  EXPECT_EQ(form->windowTitle(), "pas de séquence en cours");
  // ExecuteSelection runs only the selected text.
  form->mem1->RichEdit->setPlainText("d=4;\ne=5;");
  // "d=4;\n" takes positions 0 to 4, so positions 5 to 9 select exactly "e=5;". D, which is never
  // assigned, reads 0 below.
  QTextCursor cursor = form->mem1->RichEdit->textCursor();
  cursor.setPosition(5);
  cursor.setPosition(9, QTextCursor::KeepAnchor);
  form->mem1->RichEdit->setTextCursor(cursor);
  form->ScriptExecuteSelectionButton->click();
  Ticks();
  EXPECT_EQ(Var("D"), 0);
  EXPECT_EQ(Var("E"), 5);
}

TEST_F(ScriptWindowTest, PauseIsResumedByADelayInTheBoxNotByAnAssignment) {
  form->mem1->RichEdit->setPlainText("pause;\ny=1;");
  form->ScriptExecuteButton->click();
  // The pause line turns the timer off and leaves "y=1;" unrun.
  Ticks();
  EXPECT_FALSE(form->Timer1->isActive());
  Enter("x=3");
  EXPECT_FALSE(form->Timer1->isActive());
  EXPECT_EQ(Var("Y"), 0);
  // A delay typed in the box restarts the timer, and the paused script then goes on to set Y.
  Enter("delay[0.1]");
  EXPECT_TRUE(form->Timer1->isActive());
  Ticks();
  EXPECT_EQ(Var("Y"), 1);
}

TEST_F(ScriptWindowTest, ContinueDuringADelayNestsNothing) {
  form->mem1->RichEdit->setPlainText("delay[0.3];\nn=1;");
  form->ScriptExecuteButton->click();
  // "Continue" pressed while the delay waits, and the timer's tick then.
  bool pressed = false;
  // The zero-delay shot can only run while the outer tick is still waiting in the delay. That
  // works only if the delay processes events, and pressed being true after that tick returns shows
  // that it did.
  QTimer::singleShot(0, form.get(), [this, &pressed] {
    form->ContinueButton->click();
    form->Timer1Timer();
    pressed = true;
  });
  form->Timer1Timer();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(Var("N"), 0);
  EXPECT_EQ(form->Interpreter().CurrentLine, 1);
  EXPECT_TRUE(form->Timer1->isActive());
  Ticks();
  EXPECT_EQ(Var("N"), 1);
}

TEST_F(ScriptWindowTest, VariablesAndFunctionsLists) {
  EXPECT_EQ(variables->Table.RowCount(), 1);
  Enter("abc=2");
  Enter("Zed=1.5");
  // The list has a header row, then ABC and ZED in upper case; X is left out and 1.5 shows as
  // "1.5".
  Enter("x=1");  // the built-in X is not listed
  ASSERT_EQ(variables->Table.RowCount(), 3);
  EXPECT_EQ(variables->Table.Cell(0, 1), "ABC");
  EXPECT_EQ(variables->Table.Cell(1, 1), "2");
  EXPECT_EQ(variables->Table.Cell(0, 2), "ZED");
  EXPECT_EQ(variables->Table.Cell(1, 2), "1.5");

  // "variables" shows (refreshed) and hides; "suivi " toggles.
  form->variables1->trigger();
  EXPECT_TRUE(variables->isVisible());
  form->variables1->trigger();
  EXPECT_FALSE(variables->isVisible());
  form->suividevariable1->trigger();
  EXPECT_TRUE(variables->isVisible());
  variables->close();
  EXPECT_FALSE(variables->isVisible());

  form->fonctions1->trigger();
  EXPECT_TRUE(functions->isVisible());
  const auto one = form->Interpreter().Parser1.OneArgFunctionNames();
  const auto two = form->Interpreter().Parser1.TwoArgFunctionNames();
  // The functions table has one header row plus as many rows as the longer of the one-argument and
  // two-argument name lists.
  EXPECT_EQ(functions->Table.RowCount(), static_cast<int>(std::max(one.size(), two.size())) + 1);
  EXPECT_EQ(functions->Table.Cell(0, 1), one.front());
  EXPECT_EQ(functions->Table.Cell(1, 1), two.front());
  form->fonctions1->trigger();
  EXPECT_FALSE(functions->isVisible());
}

// Each test gets its own temporary folder under the system temp directory. It is removed before
// the base TearDown resets the services.
class EditorTest : public ScriptWindowTest {
 protected:
  void SetUp() override {
    ScriptWindowTest::SetUp();
    // The process id in the folder name keeps test processes that run at the same time apart.
    folder = std::filesystem::temp_directory_path() /
             ("veltrane_script_editor_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    memo = form->mem1;
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    ScriptWindowTest::TearDown();
  }
  std::filesystem::path folder;
  tmultimemo* memo = nullptr;
};

TEST_F(EditorTest, PagesKeepTheirTextAndMaxvalueIsClamped) {
  memo->RichEdit->setPlainText("page one");
  memo->setActivepage(2);
  EXPECT_EQ(memo->RichEdit->toPlainText(), "");
  memo->RichEdit->setPlainText("page two");
  memo->setActivepage(1);
  EXPECT_EQ(memo->RichEdit->toPlainText(), "page one");
  EXPECT_EQ(memo->PageText(2), "page two");
  struct Case {
    int set, expected;
  };
  // The page count is clamped to 1..19: 25 gives 19, while 0 and -4 give 1. The page selector's
  // maximum follows the same value.
  for (const Case c : {Case{25, 19}, Case{0, 1}, Case{-4, 1}, Case{7, 7}}) {
    memo->setMaxvalue(c.set);
    EXPECT_EQ(memo->maxvalue(), c.expected);
    EXPECT_EQ(memo->PageSelector->maximum(), c.expected);
  }
  // With 7 pages in use, asking for page 12 is ignored and page 1 stays shown.
  memo->setActivepage(12);  // beyond the pages in use: nothing
  EXPECT_EQ(memo->activepage(), 1);
  memo->setMaxvalue(18);
  // With 18 pages, "new" adds and shows page 19. A second "new" at the limit of 19 adds no page
  // and stays on 19.
  memo->NouveauClick();
  EXPECT_EQ(memo->maxvalue(), 19);
  EXPECT_EQ(memo->activepage(), 19);
  memo->NouveauClick();
  EXPECT_EQ(memo->maxvalue(), 19);
  EXPECT_EQ(memo->activepage(), 19);
}

TEST_F(EditorTest, OpenSaveAndTitles) {
  const auto scan = folder / "scan.2d.seq";
  textlines::WriteTextFile(scan, {"x=1;", "y=2;"});
  Dlgs().files = {scan.string()};
  memo->OuvrirClick();
  EXPECT_EQ(memo->RichEdit->toPlainText(), "x=1;\ny=2;");
  // The title drops both ".2d" and ".seq" from "scan.2d.seq", while PageFile keeps the full path.
  EXPECT_EQ(memo->PageTitle(1), "scan");
  EXPECT_EQ(memo->TitleLabel->text(), "scan");
  EXPECT_EQ(memo->PageFile(1), QString::fromStdString(scan.string()));
  // Saving a named page writes its file without a dialog.
  memo->RichEdit->setPlainText("z=3;");
  // The number of captions the recording dialog service holds is the number of dialogs asked so
  // far.
  const std::size_t asked = Dlgs().captions.size();
  memo->EnregistrerClick();
  EXPECT_EQ(Dlgs().captions.size(), asked);
  std::vector<std::string> lines;
  ASSERT_TRUE(textlines::ReadTextFile(scan, lines));
  EXPECT_EQ(lines, std::vector<std::string>{"z=3;"});
  // A page titled "inconnu" always asks; a bare name gets ".seq".
  memo->setActivepage(2);
  memo->RichEdit->setPlainText("w=4;");
  Dlgs().files = {(folder / "another_name_that_is_quite_long_indeed").string()};
  memo->EnregistrerClick();
  EXPECT_EQ(Dlgs().captions.size(), asked + 1);
  EXPECT_TRUE(std::filesystem::exists(folder / "another_name_that_is_quite_long_indeed.seq"));
  // The title is cut to its first 25 characters: "another_name_that_is_quit" is 25 characters
  // long.
  EXPECT_EQ(memo->PageTitle(2), "another_name_that_is_quit");
  // A cancelled dialog changes nothing; a missing file is an error.
  memo->setActivepage(3);
  memo->EnregistrerClick();
  EXPECT_EQ(memo->PageTitle(3), "inconnu");
  Dlgs().files = {(folder / "missing.seq").string()};
  // Opening a file that does not exist leaves page 3 untitled and gives a single message naming
  // the file.
  memo->OuvrirClick();
  EXPECT_EQ(memo->PageTitle(3), "inconnu");
  ASSERT_EQ(Msgs().texts.size(), 1u);
  EXPECT_NE(Msgs().texts[0].find("missing.seq"), std::string::npos);
}

TEST_F(EditorTest, SearchWrapsAndWarnsOnce) {
  memo->RichEdit->setPlainText("alpha\nBeta\ngamma");
  // The search ignores case, so "beta" finds "Beta".
  EXPECT_TRUE(memo->FindNext("beta"));
  EXPECT_EQ(memo->RichEdit->textCursor().selectedText(), "Beta");
  // "alpha\n" takes 6 characters, so "Beta" spans 6 to 10, and the next search starts at its end,
  // 10.
  EXPECT_EQ(memo->FindStart(), 10);
  // Nothing matches after position 10, so the search wraps to the start and finds the same word
  // again without any warning.
  EXPECT_TRUE(memo->FindNext("beta"));  // wraps around
  EXPECT_EQ(memo->RichEdit->textCursor().selectionStart(), 6);
  EXPECT_TRUE(Msgs().texts.empty());
  memo->ChercherClick();
  EXPECT_TRUE(memo->FindDialog->isVisible());
  // A failed search gives a single warning and closes the find dialog.
  EXPECT_FALSE(memo->FindNext("delta"));
  ASSERT_EQ(Msgs().texts.size(), 1u);
  EXPECT_EQ(Msgs().texts[0], "Chaîne non trouvée");
  EXPECT_EQ(Msgs().kinds[0], MsgKind::Warning);
  EXPECT_FALSE(memo->FindDialog->isVisible());
}

TEST_F(EditorTest, SaveAllAndEraseAll) {
  memo->setMaxvalue(2);
  memo->RichEdit->setPlainText("a=1;\nb=2;");
  memo->setActivepage(2);
  // SauverTout also takes the text that is shown in the editor but not yet stored in its page.
  memo->RichEdit->setPlainText("c=3;");  // shown, not yet switched away from
  memo->SauverToutClick();
  EXPECT_EQ(QApplication::clipboard()->text(),
            " \r\nFichier 1 : \r\n \r\na=1;\r\nb=2;\r\n \r\nFichier 1 : \r\n \r\nc=3;\r\n");
  // EffacerTout clears both the shown editor and the stored pages, so page 1 comes back empty.
  memo->EffacerToutClick();
  EXPECT_EQ(memo->RichEdit->toPlainText(), "");
  EXPECT_EQ(memo->PageText(1), "");
  memo->setActivepage(1);
  EXPECT_EQ(memo->RichEdit->toPlainText(), "");
}

}  // namespace
