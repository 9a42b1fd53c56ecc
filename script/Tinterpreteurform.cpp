/*
 * The script window links its widgets to a TScriptInterpreter through the nested Host adapter. The
 * buttons, the command box, the menu entries and the timer forward to the interpreter. The
 * interpreter calls back through Host to start or stop the timer, set the caption and status
 * label, show errors, refresh the variables list and handle pending events. FormCreate sets the
 * window's place, its minimised state and the editor's file settings. The destructor stops the
 * timer and saves the placement.
 */
#include "script/Tinterpreteurform.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "platform/qt/Shortcuts.h"
#include "platform/qt/VeltraneApplication.h"
#include "platform/qt/WindowPlacement.h"
#include "script/TVariablesListeForm.h"
#include "script/Tfunctionslisteform.h"
#include "script/tmultimemo.h"
#include "ui_Tinterpreteurform.h"

// The window's global pointer; it stays null until something assigns it.
Tinterpreteurform* interpreteurform = nullptr;

// The interpreter's view of the window: the line timer, the caption, the
// status label, the standard error box and the variables list.
class Tinterpreteurform::Host : public ProgramScriptHost {
 public:
  explicit Host(Tinterpreteurform& form) : form_(form) {}
  void SetTimerActive(bool on) override {
    if (on)
      form_.Timer1->start();
    else
      form_.Timer1->stop();
  }
  bool TimerActive() const override { return form_.Timer1->isActive(); }
  void SetCaption(const std::string& caption) override {
    form_.setWindowTitle(QString::fromStdString(caption));
  }
  void SetStatus(const std::string& status) override {
    form_.ScriptStatus->setText(QString::fromStdString(status));
  }
  void ShowError(const std::string& message) override { ShowStandardError(message); }
  // Does nothing while no variables list window exists.
  void RefreshVariablesList() override {
    if (VariablesListeForm != nullptr)
      VariablesListeForm->RefreshVariablesList(form_.Interpreter().Parser1);
  }
  // Handles pending events of the application's loop, such as button clicks, before the
  // interpreter goes on.
  void ProcessEvents() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }

 private:
  // The Host belongs to the form through host_, so the reference is valid for as long as the Host
  // lives.
  Tinterpreteurform& form_;
};

Tinterpreteurform::Tinterpreteurform(QWidget* owner)
    : QWidget(owner), ui_(std::make_unique<Ui::Tinterpreteurform>()) {
  ui_->setupUi(this);
  setObjectName("interpreteurform");
  setWindowTitle("Parser");
  // Public pointers to the widgets made by setupUi, which Qt parents to this form.
  ScriptStatus = ui_->ScriptStatus;
  Edit1 = ui_->Edit1;
  mem1 = ui_->mem1;
  ScriptExecuteButton = ui_->ScriptExecuteButton;
  ScriptExecuteSelectionButton = ui_->ScriptExecuteSelectionButton;
  ScriptStopButton = ui_->ScriptStopButton;
  ContinueButton = ui_->ContinueButton;

  mem1->setMaxvalue(10);
  mem1->setActivepage(1);
  // The TypeWriter hint lets Qt fall back to another fixed-pitch font when Courier is not
  // installed.
  QFont courier(QStringLiteral("Courier"));
  courier.setStyleHint(QFont::TypeWriter);
  courier.setPixelSize(11);
  mem1->setMemofont(courier);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  // Each timeout calls Timer1Timer, so a timer-driven script gets at most five ticks a second.
  Timer1->setInterval(200);

  // The window's own menu bar.
  MainMenu1 = EmbedMenuBar(this);
  MainMenu1->setObjectName("MainMenu1");
  // A disabled action, so the entry shows as a label in the menu bar.
  QAction* title = MainMenu1->addAction(QStringLiteral("Parser :"));
  title->setEnabled(false);
  suividevariable1 = MainMenu1->addAction(QStringLiteral("suivi "));
  variables1 = MainMenu1->addAction(QStringLiteral("variables"));
  QMenu* fonctions = MainMenu1->addMenu(QStringLiteral("fonctions"));
  fonctions1 = fonctions->addAction(QStringLiteral("fonctions mathématiques"));
  fonctions->addAction(QStringLiteral("fonctions du programme"));

  // The Host must exist first because the interpreter keeps a reference to it. Members are
  // destroyed in reverse order, so the interpreter goes before the Host.
  host_ = std::make_unique<Host>(*this);
  interpreter_ = std::make_unique<TScriptInterpreter>(*host_);

  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(ScriptExecuteButton, &QPushButton::clicked, this, [this] { ScriptExecuteButtonClick(); });
  connect(ScriptExecuteSelectionButton, &QPushButton::clicked, this,
          [this] { ScriptExecuteSelectionButtonClick(); });
  connect(ScriptStopButton, &QPushButton::clicked, this, [this] { ScriptStopButtonClick(); });
  connect(ContinueButton, &QPushButton::clicked, this, [this] { ContinueButtonClick(); });
  connect(Edit1, &QLineEdit::returnPressed, this, [this] { Edit1KeyDown(); });
  connect(suividevariable1, &QAction::triggered, this, [this] { suividevariable1Click(); });
  connect(variables1, &QAction::triggered, this, [this] { variables1Click(); });
  connect(fonctions1, &QAction::triggered, this, [this] { fonctions1Click(); });
}

Tinterpreteurform::~Tinterpreteurform() {
  // The timer is a child object that only the QWidget base destroys, after interpreter_ and host_
  // are gone. Stopping it here keeps a tick from reaching them.
  Timer1->stop();
  WindowPlacement().Save(this);
}

void Tinterpreteurform::FormCreate() {
  setGeometry(0, 401, 520, 270);
  // A place remembered from an earlier run wins once the frame adopts the window.
  WindowPlacement().Keep(this);
  setWindowState(Qt::WindowMinimized);
  // Marks the interpreter as having no script running.
  interpreter_->ScriptRunning = 0;
  mem1->setFilter(QStringLiteral("Séquences (*.seq)|*.seq|textes (*.txt)|*.txt"));
  mem1->setDefaultext(QStringLiteral("seq"));
  mem1->setDirectory(QString::fromStdString(host_->SequencesFolder().string()));
}

void Tinterpreteurform::ScriptExecuteButtonClick() {
  interpreter_->ExecuteText(mem1->Text().toStdString());
}

void Tinterpreteurform::ScriptExecuteSelectionButtonClick() {
  // With no selection, this passes an empty string.
  interpreter_->ExecuteText(mem1->SelectedText().toStdString());
}

void Tinterpreteurform::ScriptStopButtonClick() { interpreter_->StopScript(); }

void Tinterpreteurform::ContinueButtonClick() { interpreter_->ContinueScript(); }

void Tinterpreteurform::Edit1KeyDown() {
  std::string text = Edit1->text().toStdString();
  // A ';' is added only when the text has none anywhere. For example, "a=1" becomes "a=1;" and is
  // written back into the box, while "a=1; b" is sent unchanged.
  if (text.find(';') == std::string::npos) {
    text += ';';
    Edit1->setText(QString::fromStdString(text));
  }
  interpreter_->ExecuteTypedStatement(text);
}

// Only toggles visibility. Unlike variables1Click, it shows the list without refreshing it.
void Tinterpreteurform::suividevariable1Click() {
  if (VariablesListeForm == nullptr) return;
  VariablesListeForm->setVisible(!VariablesListeForm->isVisible());
}

void Tinterpreteurform::variables1Click() {
  if (VariablesListeForm == nullptr) return;
  if (VariablesListeForm->isVisible()) {
    VariablesListeForm->hide();
    return;
  }
  // Refreshed from Parser1 before showing, so the list matches the current variables.
  VariablesListeForm->RefreshVariablesList(interpreter_->Parser1);
  VariablesListeForm->show();
}

void Tinterpreteurform::fonctions1Click() {
  if (functionslisteform == nullptr) return;
  if (functionslisteform->isVisible()) {
    functionslisteform->hide();
    return;
  }
  // Filled anew from Parser1 each time before the list is shown.
  functionslisteform->FillFunctionsList(interpreter_->Parser1);
  functionslisteform->show();
}

void Tinterpreteurform::Timer1Timer() { interpreter_->Timer1Timer(); }
