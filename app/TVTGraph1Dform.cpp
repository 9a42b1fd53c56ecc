#include "app/TVTGraph1Dform.h"

TVTGraph1Dform* VTGraph1Dform = nullptr;

TVTGraph1Dform::TVTGraph1Dform(QWidget* owner) : QWidget(owner) {
  setObjectName("VTGraph1Dform");
  setWindowTitle("Reflectivities");
}

void TVTGraph1Dform::FormCreate() {
  setWindowState(Qt::WindowMinimized);
  move(0, 0);
  resize(700, 420);
}
