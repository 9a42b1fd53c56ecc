#include "script/Tfunctionslisteform.h"

Tfunctionslisteform* functionslisteform = nullptr;

Tfunctionslisteform::Tfunctionslisteform(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName("functionslisteform");
  setWindowTitle("liste des fonctions");
  move(466, 181);
  resize(270, 480);
}
