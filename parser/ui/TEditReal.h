// TEditReal: the single-line box of the program's numeric fields. Its text is
// a number and the only state the box has: Value reads it ("." as decimal
// separator whatever the locale) and writes it in the general format with
// NbrDecimales significant digits and, below 4, NbrCarac exponent digits.
// The arrow keys step the value (or multiply it by 10 with logIncrement),
// Shift+arrows change the step, Ctrl+arrows and Ctrl+numeric pad change the
// number of digits shown. A text wider than the box scrolls as in any line
// edit and shows whole in the tooltip. A value the program writes leaves a box
// the user is editing alone (see Editing()).
#pragma once

#include <QLineEdit>

class QFontMetrics;
class QKeyEvent;
class QMouseEvent;

class TEditReal : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(int NbrCarac READ nbrCarac WRITE setNbrCarac)
  Q_PROPERTY(int NbrDecimales READ nbrDecimales WRITE setNbrDecimales)
  Q_PROPERTY(double Increment READ increment WRITE setIncrement)
  Q_PROPERTY(bool logIncrement READ LogIncrement WRITE setLogIncrement)
  Q_PROPERTY(double Value READ GetValue WRITE SetValue STORED false)

 public:
  explicit TEditReal(QWidget* parent = nullptr);
  ~TEditReal() override;

  // Minimum number of exponent digits (padding only when below 4).
  int NbrCarac = 8;
  // Significant digits shown (held within 2..18 when formatting).
  int NbrDecimales = 10;
  // Step of the arrow keys.
  double Increment = 0;
  // When true the arrow keys multiply or divide by 10.
  bool logIncrement = false;

  // The number read from the text: its valid leading part, 0 when the text
  // does not start with a number; a number beyond the range of a double
  // reads as the nearest finite one. Never raises.
  double GetValue() const;
  // True when the text starts with a number (the one GetValue reads); false
  // for an empty text or a word, which read 0 but show no number.
  bool HoldsNumber() const;
  // The program's write: the number into the text in the box's format, a
  // new text shown from its start. A box the user is editing keeps the
  // user's text.
  void SetValue(double v);
  // The same write, made also over the user's edit (which it ends): for an
  // input of the user newer than the edit (a click placing a cursor) and
  // for a typed value the window refuses.
  void ReplaceValue(double v);
  // True while the user is editing the box: the box is the control of the
  // child window that holds it (a child window of the frame's area, or else
  // the box's own window): it took the focus, and no other control of that
  // window has taken it since (a click on another box, a table, a list, a
  // button that takes the focus); and the user changed its text (typing,
  // pasting, the arrow keys) since then, since the last Enter, Tab or
  // Backtab in the box, and since the program last wrote over the edit
  // (ReplaceValue). Nothing else ends the edit: a click on a button that
  // takes no focus, a chart, a menu bar or a menu opened and closed, another
  // child window or another window and back, a dialog.
  bool Editing() const;
  double Value() const { return GetValue(); }
  void setValue(double v) { SetValue(v); }

  // The text Value := v would show.
  QString FormatValue(double v) const;
  // Value := Value (rewrites the text in the box's format), as the box's
  // own click and keys do: the cursor stays before the character that
  // followed it, and a selection stays selected.
  void Reformat();

  // The width (pixels) a text may take in the box without scrolling.
  int TextRoom() const;

  // Accessors for the form descriptions (property setters).
  int nbrCarac() const { return NbrCarac; }
  void setNbrCarac(int n) { NbrCarac = n; }
  int nbrDecimales() const { return NbrDecimales; }
  void setNbrDecimales(int n) { NbrDecimales = n; }
  double increment() const { return Increment; }
  void setIncrement(double v) { Increment = v; }
  bool LogIncrement() const { return logIncrement; }
  void setLogIncrement(bool on) { logIncrement = on; }

 signals:
  // The form's own handlers; they run before the box acts on the key or
  // click.
  void KeyDown(QKeyEvent* event);
  void Clicked();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // Writes v as the box's text; byUser: the rewrite comes from the user's
  // click or key, and the cursor and the selection keep their places.
  void Write(double v, bool byUser);
  // The form's tooltip, followed by the whole text when it is wider than
  // the box.
  void UpdateToolTip();
  QString ownToolTip_, shownToolTip_;
  bool edited_ = false;  // see Editing()
  // The box took the focus, and no other control of its child window has
  // taken it since.
  bool heldFocus_ = false;
  // The watch on the application's focus; ended before the widget's own
  // destruction, which moves the focus while the box is no longer a TEditReal.
  QMetaObject::Connection focusWatch_;
};

// The width (pixels) a text may take in a line edit, at a font of the given
// metrics, without scrolling.
int LineEditTextRoom(const QLineEdit& edit, const QFontMetrics& fm);
// The width a line edit needs to show the text whole at its font.
int LineEditWidthFor(const QLineEdit& edit, const QString& text);

// Where a place in a text (a cursor position, 0 to its length) goes when the
// text is rewritten: before the same character, where the rewrite kept it
// (the characters both texts share in order); the end stays the end; a
// place before a character the rewrite dropped keeps its index, within the
// new text.
int PlaceAfterRewrite(const QString& from, const QString& to, int place);
