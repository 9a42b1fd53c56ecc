#include "graphs/Tdialogscaladdform.h"

Tdialogscaladdform* dialogscaladdform = nullptr;

Tdialogscaladdform::Tdialogscaladdform(QWidget* owner) : QWidget(owner) {
  setObjectName("dialogscaladdform");
  setWindowTitle("2D spectra scalar operations");
}

void Tdialogscaladdform::FormCreate() {
  move(0, 0);
  resize(230, 228);
  setWindowState(Qt::WindowMinimized);
}
