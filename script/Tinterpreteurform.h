// Tinterpreteurform: the script window "Parser", a child window of the frame
// that holds the script editor, the command box and the script interpreter.
// Made once at start-up and minimised.
#pragma once

#include <QWidget>
#include <memory>

#include "script/core/ScriptInterpreter.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QTimer;
class tmultimemo;

namespace Ui {
class Tinterpreteurform;
}

class Tinterpreteurform : public QWidget {
  Q_OBJECT
 public:
  // The owner is the frame, which adopts the window as one of its children.
  explicit Tinterpreteurform(QWidget* owner = nullptr);
  ~Tinterpreteurform() override;

  // The creation handler: minimised, at (0, 401), 520 x 270 unless the
  // placement keeper remembers another place; the editor's filter, default
  // extension and folder.
  void FormCreate();

  TScriptInterpreter& Interpreter() { return *interpreter_; }

  // The buttons, the command box and the menu entries.
  void ScriptExecuteButtonClick();
  void ScriptExecuteSelectionButtonClick();
  void ScriptStopButtonClick();
  void ContinueButtonClick();
  void Edit1KeyDown();
  void suividevariable1Click();
  void variables1Click();
  void fonctions1Click();
  // The timer's tick: one statement.
  void Timer1Timer();

  QLabel* ScriptStatus = nullptr;
  QLineEdit* Edit1 = nullptr;
  tmultimemo* mem1 = nullptr;
  QPushButton* ScriptExecuteButton = nullptr;
  QPushButton* ScriptExecuteSelectionButton = nullptr;
  QPushButton* ScriptStopButton = nullptr;
  QPushButton* ContinueButton = nullptr;
  QTimer* Timer1 = nullptr;
  QMenuBar* MainMenu1 = nullptr;
  QAction* suividevariable1 = nullptr;
  QAction* variables1 = nullptr;
  QAction* fonctions1 = nullptr;

 private:
  class Host;
  std::unique_ptr<Ui::Tinterpreteurform> ui_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<TScriptInterpreter> interpreter_;
};

extern Tinterpreteurform* interpreteurform;
