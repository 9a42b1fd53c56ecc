#include "parser/ui/TEditReal.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "platform/NumberText.h"

TEditReal::TEditReal(QWidget* parent) : QLineEdit(parent) {}

double TEditReal::GetValue() const {
  // Leading blanks are skipped; the valid leading number is taken (0 when
  // there is none), so no text ever raises.
  return numtext::LeadingDouble(text().toStdString());
}

QString TEditReal::FormatValue(double v) const {
  const int precision = std::clamp(NbrDecimales, 2, 18);
  const int expDigits = NbrCarac < 4 ? std::max(NbrCarac, 0) : 0;
  return QString::fromStdString(numtext::General(v, precision, expDigits));
}

void TEditReal::SetValue(double v) {
  const QString t = FormatValue(v);
  // Rewriting the same text would only move the cursor and drop the
  // selection.
  if (t != text()) setText(t);
}

void TEditReal::Reformat() { SetValue(GetValue()); }

void TEditReal::keyPressEvent(QKeyEvent* event) {
  emit KeyDown(event);
  // The numeric-pad flag is not a modifier key the user holds.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const bool shift = mods == Qt::ShiftModifier;
  const bool ctrl = mods == Qt::ControlModifier;
  const int key = event->key();

  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    Reformat();
  } else if (key == Qt::Key_Up) {
    if (shift) {
      Increment = Increment * 10;
    } else if (ctrl) {
      NbrDecimales = NbrDecimales + 1;
      Reformat();
    } else if (logIncrement) {
      SetValue(GetValue() * 10);
    } else {
      SetValue(GetValue() + Increment);
    }
  } else if (key == Qt::Key_Down) {
    if (shift) {
      Increment = Increment / 10;
    } else if (ctrl) {
      NbrDecimales = NbrDecimales - 1;
      Reformat();
    } else if (logIncrement) {
      SetValue(GetValue() / 10);
    } else {
      SetValue(GetValue() - Increment);
    }
  }

  bool consumed = key == Qt::Key_Up || key == Qt::Key_Down;
  if (ctrl) {
    const bool pad = (event->modifiers() & Qt::KeypadModifier) != 0;
    if (pad && key >= Qt::Key_0 && key <= Qt::Key_9) {
      NbrDecimales = key - Qt::Key_0 + 1;
      consumed = true;  // the digit is not typed into the box
    }
    Reformat();
  }
  if (consumed) {
    event->accept();
    return;
  }
  // Everything else (typing, editing keys, Enter's returnPressed) as usual.
  QLineEdit::keyPressEvent(event);
}

void TEditReal::mouseReleaseEvent(QMouseEvent* event) {
  QLineEdit::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  emit Clicked();
  Reformat();
}
