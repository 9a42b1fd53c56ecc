#include "graphs/Tgraph1dform.h"

#include <QMdiSubWindow>

#include "platform/qt/WindowMessages.h"

Tgraph1dform* graph1dform = nullptr;

Tgraph1dform::Tgraph1dform(QWidget* owner) : QWidget(owner) {
  setObjectName("graph1dform");
  setWindowTitle("Graph1D");
}

void Tgraph1dform::FormCreate() {
  move(0, 0);
  resize(520, 400);
  setWindowState(Qt::WindowMinimized);
}

bool Tgraph1dform::event(QEvent* event) {
  switch (WindowMessageOf(event)) {
    case WM_GRAPHREDRAW:
      return true;
    case WM_GRAPHCLOSE: {
      // Released once the current message has been handled; inside the frame
      // the child-window frame goes with it.
      QWidget* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
      (frame != nullptr ? frame : static_cast<QWidget*>(this))->deleteLater();
      return true;
    }
    default:
      return QWidget::event(event);
  }
}
