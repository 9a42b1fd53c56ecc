#include "model/ui/FormBoxes.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>

bool IsEnterKey(const QKeyEvent* event) {
  return event != nullptr && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
}

void SetBoxShown(QLineEdit* box, bool shown) {
  QPalette palette = box->palette();
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, shown ? Qt::black : Qt::white);
  box->setPalette(palette);
}

bool BoxShown(const QLineEdit* box) {
  return box->palette().color(QPalette::Text) != box->palette().color(QPalette::Base);
}
