#include "graphs/TSmoothForm.h"

TSmoothForm* SmoothForm = nullptr;

TSmoothForm::TSmoothForm(QWidget* owner) : QWidget(owner) {
  setObjectName("SmoothForm");
  setWindowTitle("SmoothForm");
}

void TSmoothForm::FormCreate() {
  move(0, 0);
  resize(392, 235);
  setWindowState(Qt::WindowMinimized);
}
