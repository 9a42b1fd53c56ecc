// The logbook window: shows the logbook file of the experiment, appends the
// user's comments to it, switches to another logbook (by base name, by
// experiment folder, or through a file dialog), and holds the experiment
// folder that the graph windows start their file dialogs in. The file itself
// is kept by the logbook of the run (Logbook()).
#pragma once

#include <QWidget>
#include <string>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class Tboitnoir : public QWidget {
  Q_OBJECT

 public:
  explicit Tboitnoir(QWidget* parent = nullptr);
  ~Tboitnoir() override;

  QLineEdit* FileNameBox;
  QLineEdit* repertoiremanip;
  QPushButton* OpenFileBoiteNoire;
  QLineEdit* CommentBox;
  QPlainTextEdit* RichEdit1;

  // The full path of the logbook file ("" before one is open).
  std::string LogFilePath() const;

  // The creation steps, run by the start-up right after the constructor.
  void FormCreate();
  // Appends a line to the logbook and shows it; false (after the error
  // message) when it could not be written.
  bool AppendLogLine(const std::string& line);
  // Switches to <experiment folder>/<base>.txt.
  void OpenLogFile(const std::string& base);

  void CommentBoxKeyDown();
  void FileNameBoxKeyDown();
  void repertoiremanipKeyDown();
  void OpenFileBoiteNoireClick();

 private:
  // Shows the logbook's lines (called on every change of them).
  void ShowLines();
  // Caption, boxes and cursor after a logbook was opened.
  void ShowOpened();
  std::size_t shownLines_ = 0;
};

extern Tboitnoir* boitnoir;
