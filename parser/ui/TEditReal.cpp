#include "parser/ui/TEditReal.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/NumberText.h"

TEditReal::TEditReal(QWidget* parent) : QLineEdit(parent) {
  // Once the user edits the text, the text is the value: a shortened text
  // typed again means what it says, not the value it stood for.
  connect(this, &QLineEdit::textEdited, this, [this] {
    if (!hasExact_) return;
    hasExact_ = false;
    if (toolTip() != ownToolTip_) setToolTip(ownToolTip_);
  });
}

double TEditReal::GetValue() const {
  if (fit_ && hasExact_ && text() == exactText_) return exact_;
  // Leading blanks are skipped; the valid leading number is taken (0 when
  // there is none), so no text ever raises.
  return numtext::LeadingDouble(text().toStdString());
}

QString TEditReal::FormatValue(double v) const {
  const int precision = std::clamp(NbrDecimales, 2, 18);
  const int expDigits = NbrCarac < 4 ? std::max(NbrCarac, 0) : 0;
  return QString::fromStdString(numtext::General(v, precision, expDigits));
}

void TEditReal::SetValue(double v) { Write(v, false); }

void TEditReal::Write(double v, bool byUser) {
  if (fit_) {
    exact_ = v;
    hasExact_ = true;
    Refit(byUser);
    return;
  }
  ShowText(FormatValue(v), byUser);
}

void TEditReal::ShowText(const QString& t, bool byUser) {
  const QString old = text();
  if (t == old) {
    // The same text again: a value of the program brings the start of a
    // fitted number into sight, unless the user is at work in the box.
    if (fit_ && !byUser && !hasFocus()) setCursorPosition(0);
    return;
  }
  if (!byUser) {
    setText(t);
    if (fit_) setCursorPosition(0);
    return;
  }
  // Rewritten on the user's click or key: the cursor and the selection keep
  // their places in the new text (the end stays the end, a whole selection
  // stays whole), and an edit not yet entered stays an edit.
  const int cursor = cursorPosition();
  const int start = selectionStart();
  const int length = hasSelectedText() ? static_cast<int>(selectedText().size()) : 0;
  const bool backwards = length > 0 && cursor == start;
  const bool modified = isModified();
  const int size = static_cast<int>(t.size());
  const auto place = [size](int p) { return std::clamp(p, 0, size); };
  int from = place(start), to = place(start + length);
  if (length > 0 && length == old.size()) {
    from = 0;
    to = size;
  }
  setText(t);
  if (length > 0 && to > from) {
    if (backwards) {
      setSelection(to, from - to);
    } else {
      setSelection(from, to - from);
    }
  } else {
    setCursorPosition(cursor == old.size() ? size : place(length > 0 ? from : cursor));
  }
  setModified(modified);
}

void TEditReal::SetFitToWidth(bool on) {
  if (on && !fit_) {
    ownToolTip_ = toolTip();
    ownFont_ = font();
  }
  fit_ = on;
}

int TEditReal::TextRoom() const { return TextRoom(fontMetrics()); }

int TEditReal::TextRoom(const QFontMetrics& fm) const { return LineEditTextRoom(*this, fm); }

int LineEditTextRoom(const QLineEdit& edit, const QFontMetrics& fm) {
  // The frame option the line edit paints itself with.
  QStyleOptionFrame option;
  option.initFrom(&edit);
  option.rect = edit.contentsRect();
  option.lineWidth =
      edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  if (edit.isReadOnly()) option.state |= QStyle::State_ReadOnly;
  option.features = QStyleOptionFrame::None;
  QRect r = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
  r = r.marginsRemoved(edit.textMargins());
  // The line edit keeps 2 pixels on each side and 1 for the text cursor,
  // and may draw a text that is near its width shifted right by the font's
  // largest left bearing.
  return r.width() - 5 - std::max(0, -fm.minLeftBearing());
}

int LineEditWidthFor(const QLineEdit& edit, const QString& text) {
  const QFontMetrics fm = edit.fontMetrics();
  return fm.horizontalAdvance(text) + edit.width() - LineEditTextRoom(edit, fm);
}

QString TEditReal::FittedText(double v, QFont& f) const {
  const QString full = FormatValue(v);
  f = ownFont_;
  if (!isVisible()) return full;
  // The box's own format; the whole number rounded to units when the format
  // writes it with an exponent; then fewer digits, each also in the
  // exponent form without padding.
  std::vector<QString> texts{full};
  const int digits = std::clamp(NbrDecimales, 2, 18);
  if (std::isfinite(v) && std::fabs(v) >= 1) {
    const int whole = static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 1;
    if (whole > digits && whole <= 18)
      texts.push_back(QString::fromStdString(numtext::General(v, whole, 0)));
  }
  const int expDigits = NbrCarac < 4 ? std::max(NbrCarac, 0) : 0;
  for (int p = digits - 1; p >= 1; --p)
    for (int e : {expDigits, 0}) texts.push_back(QString::fromStdString(numtext::General(v, p, e)));
  // Each text at the box's font or a font up to a quarter smaller, the
  // longest text first; then, where none fits, smaller fonts still.
  const double points = ownFont_.pointSizeF();
  if (points <= 0) {
    const int room = TextRoom(fontMetrics());
    for (const QString& t : texts)
      if (fontMetrics().horizontalAdvance(t) <= room) return t;
  }
  constexpr double kSmallestPoints = 5;
  const double readable = std::max(kSmallestPoints, 0.75 * points);
  QFont tried = ownFont_;
  const auto fits = [&](const QString& t, double size) {
    tried.setPointSizeF(size);
    const QFontMetrics fm(tried);
    return fm.horizontalAdvance(t) <= TextRoom(fm);
  };
  if (points > 0) {
    for (const QString& t : texts)
      for (double size = points; size >= readable; size -= 0.25)
        if (fits(t, size)) {
          f = tried;
          return t;
        }
    for (double size = readable - 0.25; size >= kSmallestPoints; size -= 0.25)
      for (const QString& t : texts)
        if (fits(t, size)) {
          f = tried;
          return t;
        }
  }
  f = tried;
  return *std::min_element(texts.begin(), texts.end(),
                           [](const QString& a, const QString& b) { return a.size() < b.size(); });
}

void TEditReal::Refit(bool byUser) {
  if (refitting_) return;  // a font change may resize the box
  refitting_ = true;
  QFont f;
  const QString t = FittedText(exact_, f);
  if (f != font()) setFont(f);
  const bool shortened = t != FormatValue(exact_);
  exactText_ = t;
  ShowText(t, byUser);
  const QString full = QString::fromStdString(numtext::General(exact_, 15, 0));
  const QString tip = !shortened              ? ownToolTip_
                      : ownToolTip_.isEmpty() ? full
                                              : ownToolTip_ + "\n" + full;
  if (tip != toolTip()) setToolTip(tip);
  refitting_ = false;
}

// A new size shows the value in the form that fits it; the cursor of a user
// at work in the box stays where it is.
void TEditReal::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  if (fit_ && hasExact_ && text() == exactText_) Refit(hasFocus());
}

void TEditReal::showEvent(QShowEvent* event) {
  QLineEdit::showEvent(event);
  if (fit_ && hasExact_ && text() == exactText_) Refit(hasFocus());
}

void FitNumberBoxesToWidth(QWidget* window) {
  for (TEditReal* box : window->findChildren<TEditReal*>()) {
    const bool had = box->FitToWidth();
    box->SetFitToWidth(true);
    // A value written so far is taken as the box's exact value.
    if (!had && !box->text().isEmpty() && box->text() == box->FormatValue(box->GetValue()))
      box->SetValue(box->GetValue());
  }
}

void TEditReal::Reformat() { Write(GetValue(), true); }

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
      Write(GetValue() * 10, true);
    } else {
      Write(GetValue() + Increment, true);
    }
  } else if (key == Qt::Key_Down) {
    if (shift) {
      Increment = Increment / 10;
    } else if (ctrl) {
      NbrDecimales = NbrDecimales - 1;
      Reformat();
    } else if (logIncrement) {
      Write(GetValue() / 10, true);
    } else {
      Write(GetValue() - Increment, true);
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
