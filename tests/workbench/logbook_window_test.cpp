// The logbook window: the first opening, comments, ".spe" saves, switching
// logbooks by name, by folder (through the text-input dialog) and by file
// dialog, and an experiment folder that cannot be created.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "spectra/LogbookFile.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumFiles.h"
#include "spectra/ui/Tboitnoir.h"
#include "spectra/ui/TenterDlg.h"
#include "workbench_fixture.h"

namespace {

// Runs `answer` on the text-input dialog once it is shown modally.
void WhenDialogShows(std::function<void(TenterDlg*)> answer) {
  // The timer has no parent and fires every millisecond. The modal dialog blocks the test's key
  // press until it closes, so the answer has to come from this timer running inside the dialog's
  // event loop. It stops and deletes itself, so the answer runs only once.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    // enterDlg is global. The timer waits until the dialog both exists and is the active modal
    // widget before acting on it.
    if (enterDlg == nullptr || QApplication::activeModalWidget() != enterDlg) return;
    timer->stop();
    timer->deleteLater();
    answer(enterDlg);
  });
  timer->start(1);
}

class LogbookWindow : public WorkbenchTest {
 protected:
  // A fixed clock makes the time stamp on each logbook line known in advance, so whole file
  // contents can be compared.
  LogbookWindow() {
    TDateTime t;
    t.Year = 2026;
    t.Month = 12;
    t.Day = 1;
    t.Hour = 9;
    t.Minute = 5;
    t.Second = 7;
    SetClock(std::make_unique<FixedClock>(t));
  }
  ~LogbookWindow() override {
    // The window goes first. The global dialog is then deleted and set to null, so a later test's
    // WhenDialogShows cannot see a stale one.
    w.reset();
    delete enterDlg;
    enterDlg = nullptr;
    SetClock(nullptr);
    Logbook() = TLogbook();
  }
  std::unique_ptr<Tboitnoir> w;
};

TEST_F(LogbookWindow, FirstOpeningCommentsAndSaves) {
  w = CreateWindow<Tboitnoir>();
  const std::filesystem::path folder = dir / "prog" / "MyData";
  const std::filesystem::path file = folder / "logFile.txt";
  EXPECT_TRUE(messages->texts.empty());
  EXPECT_EQ(w->repertoiremanip->text().toStdString(), folder.string());
  EXPECT_EQ(w->FileNameBox->text(), "logFile");
  EXPECT_EQ(w->windowTitle().toStdString(), file.string());
  EXPECT_EQ(w->LogFilePath(), file.string());
  // The file holds CRLF line ends, while the text view shows the same lines joined with "\n".
  const std::string opening = "01/12/2026  09:05:07\r\nouverture de " + file.string() + "\r\n";
  EXPECT_EQ(Read(file), opening);
  EXPECT_EQ(w->RichEdit1->toPlainText().toStdString(),
            "01/12/2026  09:05:07\nouverture de " + file.string());

  w->CommentBox->setText("sample 3 mounted");
  QTest::keyClick(w->CommentBox, Qt::Key_Return);
  EXPECT_TRUE(w->CommentBox->text().isEmpty());
  EXPECT_EQ(Read(file), opening + "sample 3 mounted\r\n");
  EXPECT_TRUE(w->RichEdit1->toPlainText().endsWith("\nsample 3 mounted"));

  spectre s;
  s.Name = "scan";
  s.Allocate(2, 1, 1);
  const std::string saved = SaveSpectrumSpe(s, (dir / "scan").string());
  // Saving a spectrum adds a "sauvegarde sous <saved path>" line both to the file and to the view.
  EXPECT_NE(Read(file).find("sauvegarde sous " + saved + "\r\n"), std::string::npos);
  EXPECT_TRUE(
      w->RichEdit1->toPlainText().endsWith(QString::fromStdString("sauvegarde sous " + saved)));

  // A later opening keeps the earlier lines.
  w->FileNameBox->setText("logFile");
  QTest::keyClick(w->FileNameBox, Qt::Key_Return);
  // rfind with position 0 tests that the file still begins with the first opening and the comment,
  // so a later opening appends rather than rewrites.
  EXPECT_EQ(Read(file).rfind(opening + "sample 3 mounted\r\n", 0), 0u);
  EXPECT_EQ(w->RichEdit1->toPlainText().count("ouverture de"), 2);
}

TEST_F(LogbookWindow, AnotherNameStaysInTheFolder) {
  w = CreateWindow<Tboitnoir>();
  // The "/" in the typed name becomes "_", so the file stays in the folder, and ".txt" is added
  // even though the name already ends in it. The settings keep the name without that last ".txt".
  w->FileNameBox->setText("../run1.txt");
  QTest::keyClick(w->FileNameBox, Qt::Key_Return);
  const std::filesystem::path folder = dir / "prog" / "MyData";
  EXPECT_TRUE(std::filesystem::exists(folder / ".._run1.txt.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "prog" / "run1.txt.txt"));
  EXPECT_EQ(AppSettings().ReadString("QNL_programs", "currentfile"), ".._run1.txt");
}

TEST_F(LogbookWindow, NewFolderAsksForTheName) {
  w = CreateWindow<Tboitnoir>();
  const std::filesystem::path other = dir / "beamtime";
  w->repertoiremanip->setText(QString::fromStdString(other.string()));
  // The dialog opens holding the current name and limited to 30 characters. OK with "day1" creates
  // day1.txt in the new folder and records that folder in the settings.
  WhenDialogShows([](TenterDlg* d) {
    EXPECT_EQ(d->windowTitle(), "Text input");
    EXPECT_EQ(d->editeur->text(), "logFile");
    EXPECT_EQ(d->editeur->maxLength(), 30);
    d->editeur->setText("day1");
    d->OKBtn->click();
  });
  QTest::keyClick(w->repertoiremanip, Qt::Key_Return);
  EXPECT_TRUE(std::filesystem::exists(other / "day1.txt"));
  EXPECT_EQ(w->FileNameBox->text(), "day1");
  EXPECT_EQ(AppSettings().ReadString("QNL_programs", "RepertoireManip"), other.string());

  // Cancel keeps the name and still opens the logbook in the folder.
  WhenDialogShows([](TenterDlg* d) { d->CancelBtn->click(); });
  QTest::keyClick(w->repertoiremanip, Qt::Key_Return);
  EXPECT_EQ(w->FileNameBox->text(), "day1");
}

TEST_F(LogbookWindow, OpenButtonTakesFolderAndBaseName) {
  w = CreateWindow<Tboitnoir>();
  std::filesystem::create_directories(dir / "data");
  // The chosen file gives the folder and the base name. The ".log" extension is replaced by
  // ".txt", and that file is created.
  dialogs->files.push_back((dir / "data" / "run5.log").string());
  w->OpenFileBoiteNoire->click();
  EXPECT_EQ(w->repertoiremanip->text().toStdString(), (dir / "data").string());
  EXPECT_EQ(w->LogFilePath(), (dir / "data" / "run5.txt").string());
  EXPECT_TRUE(std::filesystem::exists(dir / "data" / "run5.txt"));
  // Cancelled: nothing changes.
  w->OpenFileBoiteNoire->click();
  EXPECT_EQ(w->LogFilePath(), (dir / "data" / "run5.txt").string());
}

TEST_F(LogbookWindow, FolderThatCannotBeCreated) {
  // A plain file at prog/MyData keeps the folder from being created. The window still opens and
  // gives one warning.
  Write("prog/MyData", "a file where the folder should be");
  w = CreateWindow<Tboitnoir>();
  ASSERT_EQ(messages->texts.size(), 1u);
  EXPECT_NE(messages->texts[0].find("cannot be created"), std::string::npos);
  EXPECT_EQ(messages->kinds[0], MsgKind::Warning);
  // The window goes on; a comment that cannot be written is reported.
  w->CommentBox->setText("x");
  // The failed write adds a second message. The comment stays in the box, so the text typed is not
  // lost.
  QTest::keyClick(w->CommentBox, Qt::Key_Return);
  EXPECT_EQ(messages->texts.size(), 2u);
  EXPECT_EQ(w->CommentBox->text(), "x");
}

}  // namespace
