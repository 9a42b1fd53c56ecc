#include "graphs/Tdialogaddform.h"

Tdialogaddform* dialogaddform = nullptr;

Tdialogaddform::Tdialogaddform(QWidget* owner) : QWidget(owner) {
  setObjectName("dialogaddform");
  setWindowTitle("2D spectra operations");
}

void Tdialogaddform::FormCreate() {
  move(0, 0);
  resize(230, 228);
  setWindowState(Qt::WindowMinimized);
}
