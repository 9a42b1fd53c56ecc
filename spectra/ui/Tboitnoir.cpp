/*
 * Window of the logbook, showing a file name, an experiment folder, a comment line and a read-only
 * view of the logbook's lines. Each action goes to the shared Logbook(). Errors come back as
 * exceptions and are shown as a message, after which the boxes show whatever folder and file the
 * logbook has. FormCreate must run to hook the view to the logbook's change callback and open the
 * log. The destructor unhooks the callback and saves the window's placement.
 */
#include "spectra/ui/Tboitnoir.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <exception>
#include <filesystem>

#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/qt/WindowPlacement.h"
#include "spectra/LogbookFile.h"
#include "spectra/ui/TenterDlg.h"

Tboitnoir* boitnoir = nullptr;

namespace {

// Shows the exception's text as an error message; the caller goes on.
void ShowError(const std::exception& e) { Messages().Show(MsgKind::Error, e.what()); }

// A base name typed by the user names one file inside the experiment folder.
std::string BaseNameOf(const QString& text) { return paths::SafeFileName(text.toStdString()); }

}  // namespace

Tboitnoir::Tboitnoir(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("boitnoir"));
  setWindowTitle(QStringLiteral("boitnoir"));

  FileNameBox = new QLineEdit(this);
  FileNameBox->setObjectName(QStringLiteral("FileNameBox"));
  repertoiremanip = new QLineEdit(this);
  repertoiremanip->setObjectName(QStringLiteral("repertoiremanip"));
  OpenFileBoiteNoire = new QPushButton(QStringLiteral("Open"), this);
  OpenFileBoiteNoire->setObjectName(QStringLiteral("OpenFileBoiteNoire"));
  CommentBox = new QLineEdit(this);
  CommentBox->setObjectName(QStringLiteral("CommentBox"));
  CommentBox->setToolTip(QStringLiteral("Text box to add a comment in the data file"));
  RichEdit1 = new QPlainTextEdit(this);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  // Read-only, so lines reach the logbook only through the comment box.
  RichEdit1->setReadOnly(true);
  // No wrapping, with both bars always shown, so each logbook line stays on one row.
  RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
  RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  auto* grid = new QGridLayout(this);
  grid->addWidget(new QLabel(QStringLiteral("File"), this), 0, 0);
  grid->addWidget(FileNameBox, 0, 1);
  grid->addWidget(OpenFileBoiteNoire, 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Directory"), this), 1, 0);
  grid->addWidget(repertoiremanip, 1, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Comment"), this), 2, 0);
  grid->addWidget(CommentBox, 2, 1, 1, 2);
  grid->addWidget(RichEdit1, 3, 0, 1, 3);
  grid->setRowStretch(3, 1);
  grid->setColumnStretch(1, 1);

  // Each box acts on Enter; the button acts on a click.
  connect(CommentBox, &QLineEdit::returnPressed, this, [this] { CommentBoxKeyDown(); });
  connect(FileNameBox, &QLineEdit::returnPressed, this, [this] { FileNameBoxKeyDown(); });
  connect(repertoiremanip, &QLineEdit::returnPressed, this, [this] { repertoiremanipKeyDown(); });
  connect(OpenFileBoiteNoire, &QPushButton::clicked, this, [this] { OpenFileBoiteNoireClick(); });
}

Tboitnoir::~Tboitnoir() {
  WindowPlacement().Save(this);
  // Cleared so that the logbook never calls into a destroyed window.
  Logbook().OnChanged = nullptr;
}

std::string Tboitnoir::LogFilePath() const { return Logbook().LogFilePath(); }

void Tboitnoir::FormCreate() {
  setGeometry(0, 0, 468, 387);
  // Its place, size and state come back once the frame has adopted it.
  WindowPlacement().Keep(this);
  setWindowState(Qt::WindowMinimized);
  TLogbook& logbook = Logbook();
  // Hooked before Initialise, so any change it reports already reaches the view.
  logbook.OnChanged = [this] { ShowLines(); };
  try {
    logbook.Initialise(paths::ProgramFolder());
  } catch (const std::exception& e) {
    // The program goes on without a written logbook; say why.
    const std::string folder = logbook.ExperimentFolder();
    // The error_code form returns false on failure instead of throwing inside the handler.
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
      Messages().Show(MsgKind::Warning, "The experiment folder \"" + folder +
                                            "\" cannot be created: the logbook is not written.");
    else
      ShowError(e);
  }
  // Runs whether or not Initialise threw, so the boxes show the folder and name the logbook
  // actually has.
  ShowOpened();
}

void Tboitnoir::ShowLines() {
  const std::vector<std::string>& lines = Logbook().Lines();
  // Exactly one new line after a non-empty view is appended alone; any other case rebuilds the
  // whole text. With 5 shown and 6 now, only the last is appended; with 0 shown and 1 now, or with
  // fewer lines than before, the text is rebuilt.
  if (lines.size() == shownLines_ + 1 && shownLines_ > 0) {
    RichEdit1->appendPlainText(QString::fromStdString(lines.back()));
  } else {
    QStringList all;
    all.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines) all << QString::fromStdString(line);
    RichEdit1->setPlainText(all.join(QLatin1Char('\n')));
  }
  // Remembered for the next call's choice between appending and rebuilding.
  shownLines_ = lines.size();
}

void Tboitnoir::ShowOpened() {
  const TLogbook& logbook = Logbook();
  repertoiremanip->setText(QString::fromStdString(logbook.ExperimentFolder()));
  // While no log file is open, the title keeps its last text.
  if (!logbook.LogFilePath().empty()) setWindowTitle(QString::fromStdString(logbook.LogFilePath()));
  FileNameBox->setText(QString::fromStdString(logbook.BaseName()));
  RichEdit1->moveCursor(QTextCursor::End);
  RichEdit1->moveCursor(QTextCursor::StartOfLine);  // keep the line starts in view
}

// True only when the logbook wrote the line; otherwise the error has already been shown.
bool Tboitnoir::AppendLogLine(const std::string& line) {
  try {
    Logbook().AppendLogLine(line);
    return true;
  } catch (const std::exception& e) {
    ShowError(e);
    return false;
  }
}

void Tboitnoir::OpenLogFile(const std::string& base) {
  try {
    Logbook().OpenLogFile(base);
  } catch (const std::exception& e) {
    ShowError(e);
  }
  // Runs even after a failure, so the boxes reflect the file the logbook has open.
  ShowOpened();
}

void Tboitnoir::CommentBoxKeyDown() {
  // A comment that could not be written stays in the box.
  if (AppendLogLine(CommentBox->text().toStdString())) CommentBox->clear();
}

void Tboitnoir::FileNameBoxKeyDown() { OpenLogFile(BaseNameOf(FileNameBox->text())); }

void Tboitnoir::repertoiremanipKeyDown() {
  if (enterDlg == nullptr) enterDlg = new TenterDlg();  // lives as long as the program
  // Limits the name typed in the dialog to 30 characters.
  enterDlg->editeur->setMaxLength(30);
  enterDlg->editeur->setText(FileNameBox->text());
  // A cancelled dialog or an empty name keeps the box's name, but the folder is still set and the
  // log reopened.
  if (enterDlg->exec() == QDialog::Accepted && !enterDlg->editeur->text().isEmpty())
    FileNameBox->setText(enterDlg->editeur->text());
  // The folder is set before the open, so the base name is taken inside the new folder.
  Logbook().SetExperimentFolder(repertoiremanip->text().toStdString());
  OpenLogFile(BaseNameOf(FileNameBox->text()));
}

void Tboitnoir::OpenFileBoiteNoireClick() {
  // The dialog starts in the experiment folder with "*.txt" as its proposed name.
  std::string file =
      (std::filesystem::path(repertoiremanip->text().toStdString()) / "*.txt").string();
  // A cancelled dialog changes nothing; otherwise file holds the chosen path.
  if (!Dialogs().OpenFile("Open", "*.txt|*.txt", file)) return;
  try {
    Logbook().OpenChosenLogFile(file);
  } catch (const std::exception& e) {
    ShowError(e);
  }
  ShowOpened();
}
