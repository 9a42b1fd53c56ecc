#include "graphs/TGraph2D3DForm.h"

#include "platform/qt/WindowMessages.h"

TGraph2D3DForm* Graph2D3DForm = nullptr;

TGraph2D3DForm::TGraph2D3DForm(QWidget* owner) : QWidget(owner) {
  setObjectName("Graph2D3DForm");
  setWindowTitle("Graph2D3D");
}

TGraph2D3DForm::TGraph2D3DForm(QWidget* owner, int, int) : TGraph2D3DForm(owner) {}

void TGraph2D3DForm::FormCreate() {
  setWindowState(Qt::WindowMinimized);
  move(521, 0);
  resize(495, 670);
}

bool TGraph2D3DForm::event(QEvent* event) {
  if (WindowMessageOf(event) == WM_GRAPHREDRAW) return true;
  return QWidget::event(event);
}
