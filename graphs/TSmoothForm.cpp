/*
 * Runs two-dimensional smoothing and the external tolvex4 program from the parameters typed into
 * this window. Process takes each checked channel of five in turn for the Hadas or Orvik input
 * format. It stores every map a channel writes, then asks the frame to redraw all graphs.
 * Tolvex4buttonClick writes the program's input file into the path box's folder. It then makes
 * that folder the current directory and starts the program detached there. Errors go to the
 * standard error box.
 */
#include "graphs/TSmoothForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <array>
#include <exception>
#include <iostream>

#include "parser/ui/NumberBoxRoom.h"
#include "parser/ui/TEditReal.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "platform/Settings.h"
#include "platform/qt/ProcessRunner.h"
#include "platform/qt/WindowMessages.h"
#include "platform/qt/WindowPlacement.h"
#include "spectra/SmoothedMapFiles.h"
#include "spectra/StoredSpectra.h"
#include "ui_TSmoothForm.h"

TSmoothForm* SmoothForm = nullptr;

namespace {

// Shows a wait cursor while a command runs.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  // Restoring in the destructor puts the cursor back even when the command throws.
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

void ShowError(const std::string& text) { Messages().Show(MsgKind::Error, text); }

}  // namespace

TSmoothForm::TSmoothForm(QWidget* owner)
    : QWidget(owner), ui_(std::make_unique<Ui::TSmoothForm>()) {
  ui_->setupUi(this);
  setObjectName("SmoothForm");
  setWindowTitle("SmoothForm");
  FilenameBox = ui_->FilenameBox;
  PathBox = ui_->PathBox;
  CheckBox1 = ui_->CheckBox1;
  CheckBox2 = ui_->CheckBox2;
  CheckBox3 = ui_->CheckBox3;
  CheckBox4 = ui_->CheckBox4;
  CheckBox5 = ui_->CheckBox5;
  xsigmabox = ui_->xsigmabox;
  ysigmabox = ui_->ysigmabox;
  stepbox = ui_->stepbox;
  XoffsetBox = ui_->XoffsetBox;
  YoffsetBox = ui_->YoffsetBox;
  WidthBox = ui_->WidthBox;
  NrPtsBox = ui_->NrPtsBox;
  NrPtsAvBox = ui_->NrPtsAvBox;
  ProcessButton = ui_->ProcessButton;
  ProcessORVIKbutton = ui_->ProcessORVIKbutton;
  Tolvex4button = ui_->Tolvex4button;

  // The system's temporary folder stands where a fixed drive was.
  PathBox->setText(QDir::toNativeSeparators(QDir::tempPath()) + QDir::separator());

  connect(ProcessButton, &QPushButton::clicked, this, [this] { ProcessButtonClick(); });
  connect(ProcessORVIKbutton, &QPushButton::clicked, this, [this] { ProcessORVIKbuttonClick(); });
  connect(Tolvex4button, &QPushButton::clicked, this, [this] { Tolvex4buttonClick(); });
  GiveNumberBoxesTheirRoom(this);

  // Its place, size and state come back once the frame has adopted it.
  WindowPlacement().Keep(this);
}

// The place and size are saved when the window is destroyed, to be given back by Keep at the next
// construction.
TSmoothForm::~TSmoothForm() { WindowPlacement().Save(this); }

void TSmoothForm::FormCreate() {
  move(0, 0);
  resize(392, 235);
  setWindowState(Qt::WindowMinimized);
}

smoothing::TSmoothingSettings TSmoothForm::Settings() const {
  smoothing::TSmoothingSettings s;
  s.sigmaX = xsigmabox->GetValue();
  s.sigmaY = ysigmabox->GetValue();
  s.step = stepbox->GetValue();
  s.offsetX = XoffsetBox->GetValue();
  s.offsetY = YoffsetBox->GetValue();
  return s;
}

void TSmoothForm::Process(smoothing::TInputFormat format) {
  const std::array<bool, 5> chosen = {CheckBox1->isChecked(), CheckBox2->isChecked(),
                                      CheckBox3->isChecked(), CheckBox4->isChecked(),
                                      CheckBox5->isChecked()};
  TStoredSpectraReport report;
  try {
    WaitCursor wait;
    // Channel by channel, so that each map written is also in the store when
    // a later channel fails.
    for (std::size_t c = 0; c < chosen.size(); ++c) {
      if (!chosen[c]) continue;
      // Only channel c is set in the array passed on, so each call processes exactly one channel.
      // The parameters are read again for each channel.
      std::array<bool, 5> one{};
      one[c] = true;
      for (const std::string& base : smoothing::ProcessChannels(
               format, PathBox->text().toStdString(), FilenameBox->text().toStdString(), one,
               Settings(), std::cout))
        smoothing::StoreSmoothedMap(base);
    }
  } catch (const std::exception& e) {
    // An error ends the whole loop, so later checked channels are not processed. The maps of
    // earlier channels remain stored.
    ShowError(e.what());
  }
  // The graph windows see the maps stored.
  if (QWidget* frame = window(); frame != this) SendWindowMessage(frame, WM_REDRAWALLGRAPHS);
}

void TSmoothForm::ProcessButtonClick() { Process(smoothing::TInputFormat::Hadas); }

void TSmoothForm::ProcessORVIKbuttonClick() { Process(smoothing::TInputFormat::Orvik); }

void TSmoothForm::Tolvex4buttonClick() {
  const std::filesystem::path folder = paths::FromNativeName(PathBox->text().toStdString());
  smoothedmap::TTolvex4Input input;
  input.fileName = FilenameBox->text().toStdString();
  input.xOffset = XoffsetBox->GetValue();
  input.yOffset = YoffsetBox->GetValue();
  input.nrPts = NrPtsBox->value();
  input.width = WidthBox->GetValue();
  input.step = stepbox->GetValue();
  input.nrPtsAverage = NrPtsAvBox->value();
  std::filesystem::path inputFile;
  try {
    inputFile = std::filesystem::absolute(smoothedmap::WriteTolvex4Input(folder, input));
  } catch (const std::exception& e) {
    ShowError(e.what());
    return;
  }
  const QString workingFolder = QString::fromStdString(folder.string());
  // An empty path box gives an empty folder, and the current directory then falls back to ".".
  QDir::setCurrent(workingFolder.isEmpty() ? QStringLiteral(".") : workingFolder);

  // The program comes from the settings or the search path, never from the
  // data folder, and gets no command interpreter between it and its input.
  const QString name =
      QString::fromStdString(AppSettings().ReadString(kSettingsSection, kProgramValue, "tolvex4"));
  QString program;
  // A name containing a separator is taken as a path. A relative one is resolved against the
  // program's folder, not the data folder made current above, so "bin/tolvex4" becomes
  // ProgramFolder()/bin/tolvex4. A bare name is looked up on the search path.
  if (name.contains('/') || name.contains('\\')) {
    const QString path = QString::fromStdString(paths::FromNativeName(name.toStdString()).string());
    program = QFileInfo(path).isAbsolute()
                  ? path
                  : QString::fromStdString((paths::ProgramFolder() / path.toStdString()).string());
  } else {
    program = QStandardPaths::findExecutable(name);
    if (program.isEmpty()) {
      ShowError("The program \"" + name.toStdString() +
                "\" was not found on the search path; \"tolvex4.ent\" is written in \"" +
                folder.string() + "\"");
      return;
    }
  }
  QString error;
  // The working directory is the folder set current above, and the written input file is handed to
  // the runner. Nothing is shown when the start succeeds.
  if (!ProcessRunner::StartDetached(program, {}, QDir::currentPath(),
                                    QString::fromStdString(inputFile.string()), &error))
    ShowError("The program \"" + program.toStdString() +
              "\" could not be started: " + error.toStdString());
}
