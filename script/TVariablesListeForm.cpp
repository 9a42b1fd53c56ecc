#include "script/TVariablesListeForm.h"

TVariablesListeForm* VariablesListeForm = nullptr;

TVariablesListeForm::TVariablesListeForm(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName("VariablesListeForm");
  setWindowTitle("liste des variables ");
  move(228, 162);
  resize(192, 480);
}
