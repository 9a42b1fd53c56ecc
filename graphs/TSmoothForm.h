// TSmoothForm: the smoothing and regridding tool, a child window of the frame
// that turns scattered points of up to five polarisation channels into maps on
// a regular grid (graphs/core/SmoothingTool.h does the work), and writes the
// input of the outside program tolvex4 and starts it.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "graphs/core/SmoothingTool.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TEditReal;
namespace Ui {
class TSmoothForm;
}

class TSmoothForm : public QWidget {
  Q_OBJECT
 public:
  // The owner is the frame, which adopts the window as one of its children.
  explicit TSmoothForm(QWidget* owner = nullptr);
  ~TSmoothForm() override;

  QLineEdit* FilenameBox;  // base file name
  QLineEdit* PathBox;      // folder of the files ("\" or "/")
  QCheckBox* CheckBox1;    // "xx"
  QCheckBox* CheckBox2;    // "uu"
  QCheckBox* CheckBox3;    // "dd"
  QCheckBox* CheckBox4;    // "ud"
  QCheckBox* CheckBox5;    // "du"
  TEditReal* xsigmabox;    // sx
  TEditReal* ysigmabox;    // sy
  TEditReal* stepbox;      // grid step of both axes
  TEditReal* XoffsetBox;   // subtracted from every x
  TEditReal* YoffsetBox;   // subtracted from every y
  TEditReal* WidthBox;     // for tolvex4 only
  QSpinBox* NrPtsBox;      // for tolvex4 only
  QSpinBox* NrPtsAvBox;    // for tolvex4 only
  QPushButton* ProcessButton;
  QPushButton* ProcessORVIKbutton;
  QPushButton* Tolvex4button;

  // The creation handler: minimised, at (0, 0), 392 x 235.
  void FormCreate();
  // "Process HADAS": the four column files of each checked channel.
  void ProcessButtonClick();
  // "Process ORVIK": the one column file of each checked channel.
  void ProcessORVIKbuttonClick();
  // "Tolvex4": writes "tolvex4.ent" into the folder, makes the folder the
  // current folder and starts tolvex4 there with that file as its input.
  void Tolvex4buttonClick();

  // The settings value that names the tolvex4 program: a name looked up on
  // the search path (never in the data folder), or a path (a relative one is
  // taken from the program folder). "tolvex4" when it is not set.
  static constexpr const char* kSettingsSection = "Smooth";
  static constexpr const char* kProgramValue = "Tolvex4Program";

 private:
  smoothing::TSmoothingSettings Settings() const;
  void Process(smoothing::TInputFormat format);
  std::unique_ptr<Ui::TSmoothForm> ui_;
};

extern TSmoothForm* SmoothForm;
