// TCopyForm: the print and copy dialog "PRINT & COPY". It exports one of the
// graph pictures of the picture-buffer registry (PictureBuffers.h): to the
// clipboard, to the printer at low resolution (the screen image scaled) or
// high resolution (the drawing replayed), to a bitmap file (.bmp) or to a
// metafile (SVG, ".svg", drawn 1, 2 or 4 times larger). Made once at
// start-up and hidden; ShowCopyDialog shows it modally, CopyBufferToClipboard
// copies the chosen picture without showing it.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QPrinter;
class QPushButton;
class QRadioButton;
class QTimer;

class TCopyForm : public QDialog {
  Q_OBJECT
 public:
  // A dialog of `owner` (a top-level window, not a child of the frame).
  explicit TCopyForm(QWidget* owner = nullptr);
  ~TCopyForm() override;

  // Remembers the active form's name and shows the dialog modally.
  void ShowCopyDialog(const std::string& activeFormName);
  // Makes the chosen buffer current (when it exists) and copies the current
  // picture to the clipboard.
  void CopyBufferToClipboard();

  // Handlers.
  void FormCreate();
  void FormShow();
  void ComboBox1Change();
  void BitBtn1Click();  // GO
  void BitBtn2Click();  // Printer SetUp
  void BitBtn3Click();  // Cancel
  void Timer1Timer();   // the export itself

  // The export items of the radio group, by index.
  int RadioIndex() const;
  void SetRadioIndex(int index);
  QRadioButton* RadioItem(int index) const;

  std::string ActiveFormName;
  int ChosenBuffer = 0;
  int ChosenBufferIndex = 0;
  bool SeveralBuffers = false;
  std::string LastBitmapFile;
  std::string LastMetafileFile;
  // When set, prints go to this PDF file instead of the printer.
  std::string PrintToFile;

  QGroupBox* RadioGroup1 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QPushButton* BitBtn3 = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void EnableExportKinds(int k);
  // Prints the current picture; "" on success, otherwise why it failed.
  std::string Print(bool highRes);
  QButtonGroup* group_ = nullptr;
  std::unique_ptr<QPrinter> printer_;  // the settings of "Printer SetUp", never printed on
};

extern TCopyForm* CopyForm;
