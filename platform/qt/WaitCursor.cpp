/*
 * Pushes Qt's wait override cursor only when an application exists; shown_ makes its one matching
 * restore happen exactly once.
 */
#include "platform/qt/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

TWaitCursor::TWaitCursor() {
  if (QGuiApplication::instance() == nullptr) return;
  QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  shown_ = true;
}

TWaitCursor::~TWaitCursor() { Release(); }

void TWaitCursor::Release() {
  if (!shown_) return;
  shown_ = false;
  QGuiApplication::restoreOverrideCursor();
}
