/*
 * Small Qt helpers for the converter and database windows: an Enter test, hiding a number by
 * painting its text white on white, and box widths measured as the text width plus an overhead
 * taken from the size hint.
 */
#include "model/ui/FormBoxes.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <algorithm>

#include "parser/ui/TEditReal.h"

namespace {

// What a line edit adds to its text: its size hint is 17 "x" wide plus the
// frame, the margins and the cursor.
int BoxOverhead(const QLineEdit* box) {
  return box->sizeHint().width() - 17 * box->fontMetrics().horizontalAdvance(QLatin1Char('x'));
}

}  // namespace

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
  // Shown means the text colour differs from the background, which SetBoxShown always sets to
  // white.
  return box->palette().color(QPalette::Text) != box->palette().color(QPalette::Base);
}

void FitNumberBoxes(QWidget* window) {
  for (TEditReal* box : window->findChildren<TEditReal*>()) {
    // Precision is held to 2 to 18 digits: NbrDecimales 4 gives the sample "-0.8888".
    const int digits = std::clamp(box->NbrDecimales, 2, 18);
    const QString widest = QStringLiteral("-0.") + QString(digits, QLatin1Char('8'));
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(widest) + BoxOverhead(box));
  }
}

int BoxTextWidth(const QLineEdit* box) { return box->width() - BoxOverhead(box); }
