#include "script/Tinterpreteurform.h"

Tinterpreteurform* interpreteurform = nullptr;

Tinterpreteurform::Tinterpreteurform(QWidget* owner) : QWidget(owner) {
  setObjectName("interpreteurform");
  setWindowTitle("Parser");
}

void Tinterpreteurform::FormCreate() {
  setWindowState(Qt::WindowMinimized);
  move(0, 401);
  resize(520, 270);
}
