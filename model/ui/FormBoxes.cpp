#include "model/ui/FormBoxes.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPalette>

#include "parser/ui/TEditReal.h"

TEditReal* MakeRealBox(QWidget* parent, const char* objectName, int nbrDecimales, int nbrCarac,
                       const QString& text) {
  auto* box = new TEditReal(parent);
  box->setObjectName(QString::fromLatin1(objectName));
  box->NbrDecimales = nbrDecimales;
  box->NbrCarac = nbrCarac;
  bool number = false;
  const double v = text.toDouble(&number);
  if (number && v != 0)
    box->SetValue(v);
  else
    box->setText(text);
  SetBoxShown(box, true);
  return box;
}

bool IsEnterKey(const QKeyEvent* event) {
  return event != nullptr && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
}

QLabel* MakeLabel(QWidget* parent, const QString& text) { return new QLabel(text, parent); }

void SetBoxShown(QLineEdit* box, bool shown) {
  QPalette palette = box->palette();
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, shown ? Qt::black : Qt::white);
  box->setPalette(palette);
}

bool BoxShown(const QLineEdit* box) {
  return box->palette().color(QPalette::Text) != box->palette().color(QPalette::Base);
}
