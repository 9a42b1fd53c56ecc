#include "app/TdataReflecWindow.h"

TdataReflecWindow* dataReflecWindow = nullptr;

TdataReflecWindow::TdataReflecWindow(QWidget* owner) : QWidget(owner) {
  setObjectName("dataReflecForm");
  setWindowTitle("dataReflecForm");
  dataReflecForm = &Parsers;
}

TdataReflecWindow::~TdataReflecWindow() {
  // The layer model must never reach parsers that are gone.
  if (dataReflecForm == &Parsers) {
    static TdataReflecForm fallback;
    dataReflecForm = &fallback;
  }
}

void TdataReflecWindow::FormCreate() { setWindowState(Qt::WindowMinimized); }
