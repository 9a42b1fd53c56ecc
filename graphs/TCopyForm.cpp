#include "graphs/TCopyForm.h"

TCopyForm* CopyForm = nullptr;

TCopyForm::TCopyForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("CopyForm");
  setWindowTitle("PRINT & COPY");
  // Fixed width, height 254 to 255; no title-bar buttons.
  setFixedWidth(160);
  setMinimumHeight(254);
  setMaximumHeight(255);
  resize(160, 254);
}
