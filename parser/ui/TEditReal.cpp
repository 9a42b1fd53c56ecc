#include "parser/ui/TEditReal.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <vector>

#include "platform/NumberText.h"

namespace {

// The child window that holds w: the nearest child window of an area (the
// program's windows inside its frame), or w's own top-level window.
const QWidget* HoldingWindow(const QWidget* w) {
  for (const QWidget* p = w->parentWidget(); p != nullptr && !p->isWindow(); p = p->parentWidget())
    if (qobject_cast<const QMdiSubWindow*>(p) != nullptr) return p;
  return w->window();
}

// A menu bar or a menu: it holds the focus only while the user is in the
// menus, and hands it back when they close.
bool IsMenu(const QWidget* w) {
  return qobject_cast<const QMenuBar*>(w) != nullptr || qobject_cast<const QMenu*>(w) != nullptr;
}

}  // namespace

TEditReal::TEditReal(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, [this] { UpdateToolTip(); });
  connect(this, &QLineEdit::textEdited, this, [this] { edited_ = true; });
  // Another control of the child window that holds the box taking the focus
  // ends the edit. The focus passing through that child window itself (its
  // frame handing it straight back after a click on a button that takes no
  // focus), a menu bar or a menu, another child window of the frame, the
  // frame itself or another window ends none: the box stays its child
  // window's control.
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    focusWatch_ =
        connect(app, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
          if (now == this) {
            heldFocus_ = true;
          } else if (now != nullptr && now->isAncestorOf(this)) {
            // A menu bar that kept the focus after its menu closed (Escape)
            // loses it to the child window on the next click on a control that
            // takes no focus; the child window would hand it back to the menu
            // bar, which takes none, so the box being edited takes it back.
            if (edited_ && heldFocus_ && old != nullptr && IsMenu(old))
              setFocus(Qt::MenuBarFocusReason);
          } else if (now != nullptr && !now->isAncestorOf(this) && !IsMenu(now) &&
                     HoldingWindow(this)->isAncestorOf(now)) {
            heldFocus_ = false;
            edited_ = false;
          }
        });
  }
}

TEditReal::~TEditReal() { disconnect(focusWatch_); }

double TEditReal::GetValue() const {
  // Leading blanks are skipped; the valid leading number is taken (0 when
  // there is none), so no text ever raises.
  return numtext::LeadingFiniteDouble(text().toStdString());
}

bool TEditReal::HoldsNumber() const {
  bool found = false;
  numtext::LeadingFiniteDouble(text().toStdString(), &found);
  return found;
}

bool TEditReal::Editing() const {
  // The focus a box keeps in its child window while the user is in a menu,
  // another child window or another window still counts.
  return edited_ && (hasFocus() || heldFocus_ || window()->focusWidget() == this);
}

QString TEditReal::FormatValue(double v) const {
  const int precision = std::clamp(NbrDecimales, 2, 18);
  const int expDigits = NbrCarac < 4 ? std::max(NbrCarac, 0) : 0;
  return QString::fromStdString(numtext::General(v, precision, expDigits));
}

void TEditReal::SetValue(double v) {
  if (Editing()) return;
  // A text changed in a box that is not its window's control (one that
  // never took the focus) is no edit the program's write leaves alone.
  edited_ = false;
  Write(v, false);
}

void TEditReal::ReplaceValue(double v) {
  edited_ = false;
  Write(v, false);
}

void TEditReal::Reformat() { Write(GetValue(), true); }

int PlaceAfterRewrite(const QString& from, const QString& to, int place) {
  const int n = static_cast<int>(from.size()), m = static_cast<int>(to.size());
  place = std::clamp(place, 0, n);
  if (place == n) return m;
  const int kept = std::clamp(place, 0, m);
  // Texts far longer than a number are not aligned.
  if (static_cast<long long>(n) * m > 1'000'000) return kept;
  // common[i][j]: how many characters from[i..] and to[j..] share in order.
  std::vector<int> common(static_cast<std::size_t>(n + 1) * (m + 1), 0);
  const auto at = [&](int i, int j) -> int& {
    return common[static_cast<std::size_t>(i) * (m + 1) + j];
  };
  for (int i = n - 1; i >= 0; --i)
    for (int j = m - 1; j >= 0; --j)
      at(i, j) = from[i] == to[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
  // Walks one longest shared sequence, matching characters as early as it
  // can, up to the character at `place`.
  int i = 0, j = 0;
  while (i < n && j < m) {
    if (from[i] == to[j] && at(i, j) == at(i + 1, j + 1) + 1) {
      if (i == place) return j;
      ++i;
      ++j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      if (i == place) return kept;  // the rewrite dropped this character
      ++i;
    } else {
      ++j;
    }
  }
  return kept;
}

void TEditReal::Write(double v, bool byUser) {
  const QString t = FormatValue(v);
  const QString old = text();
  if (!byUser) {
    // A new text of the program shows from its start; the same text leaves
    // the cursor where it is.
    if (t != old) {
      setText(t);
      setCursorPosition(0);
    }
    return;
  }
  if (t == old) return;
  // Rewritten on the user's click or key: the cursor stays before the
  // character that followed it, a selection keeps the characters it held
  // (a whole selection stays whole, its direction is kept), and an edit not
  // yet entered stays an edit.
  const int cursor = cursorPosition();
  const bool selected = hasSelectedText();
  const int start = selectionStart();
  const int end = selected ? selectionEnd() : start;
  const bool backwards = selected && cursor == start;
  const bool modified = isModified();
  int from = PlaceAfterRewrite(old, t, start), to = PlaceAfterRewrite(old, t, end);
  if (selected && start == 0 && end == old.size()) {
    from = 0;
    to = static_cast<int>(t.size());
  }
  setText(t);
  if (selected && to > from) {
    if (backwards) {
      setSelection(to, from - to);
    } else {
      setSelection(from, to - from);
    }
  } else {
    setCursorPosition(PlaceAfterRewrite(old, t, cursor));
  }
  setModified(modified);
}

int TEditReal::TextRoom() const { return LineEditTextRoom(*this, fontMetrics()); }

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

void TEditReal::UpdateToolTip() {
  // A tooltip set from outside since the last one the box wrote is the
  // form's own.
  if (toolTip() != shownToolTip_) ownToolTip_ = toolTip();
  const bool wider = fontMetrics().horizontalAdvance(text()) > TextRoom();
  QString tip = ownToolTip_;
  if (wider) tip = ownToolTip_.isEmpty() ? text() : ownToolTip_ + "\n" + text();
  shownToolTip_ = tip;
  if (tip != toolTip()) setToolTip(tip);
}

void TEditReal::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  UpdateToolTip();
}

void TEditReal::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) UpdateToolTip();
}

void TEditReal::focusOutEvent(QFocusEvent* event) {
  // Tab and Backtab move the focus on to another control.
  if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
    edited_ = false;
  QLineEdit::focusOutEvent(event);
}

void TEditReal::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  // Enter hands the typed value over: the form's handlers and the program's
  // writes that follow may rewrite the box.
  if (enter) edited_ = false;
  emit KeyDown(event);
  // The numeric-pad flag is not a modifier key the user holds.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const bool shift = mods == Qt::ShiftModifier;
  const bool ctrl = mods == Qt::ControlModifier;
  const QString before = text();

  if (enter) {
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

  // A value stepped with the arrows is the user's edit as typing is.
  if ((key == Qt::Key_Up || key == Qt::Key_Down) && !ctrl && !shift && text() != before)
    edited_ = true;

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
