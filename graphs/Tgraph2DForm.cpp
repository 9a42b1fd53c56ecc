#include "graphs/Tgraph2DForm.h"

#include "platform/qt/WindowMessages.h"

Tgraph2DForm* graph2DForm = nullptr;

Tgraph2DForm::Tgraph2DForm(QWidget* owner) : QWidget(owner) {
  setObjectName("graph2DForm");
  setWindowTitle("Graph2D");
}

Tgraph2DForm::Tgraph2DForm(QWidget* owner, int, int) : Tgraph2DForm(owner) {}

void Tgraph2DForm::FormCreate() {
  move(521, 0);
  resize(495, 670);
  setWindowState(Qt::WindowMinimized);
}

bool Tgraph2DForm::event(QEvent* event) {
  // The image window redraws on WM_GRAPHREDRAW and does not act on
  // WM_GRAPHCLOSE.
  if (WindowMessageOf(event) == WM_GRAPHREDRAW) return true;
  return QWidget::event(event);
}
