// Tperbox: the curve control under each chooser of the curve window. It
// shows the curve's letter, a check box that shows or hides the curve, and a
// scroll bar with a read-only box that set the curve's scale exponent
// `valeur` (the curve is drawn times 2^(valeur - 6)). It acts on nothing
// itself: every user action goes to `NotifyWindow` as WM_PERBOXNOTIFY,
// delivered before the control goes on:
//   (spectre, 1)   left press on the letter, followed by (spectre + 10, valeur)
//   (spectre, -1)  right press on the letter
//   (spectre, 3)   the check box is clicked while checked (it becomes unchecked)
//   (spectre, 2)   the check box is clicked while unchecked
//   (spectre + 10, valeur)  every write of valeur, and the end of a scroll
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLineEdit;
class QMouseEvent;
class QScrollBar;

class Tperbox : public QWidget {
  Q_OBJECT
 public:
  explicit Tperbox(QWidget* parent = nullptr);

  // The scale exponent. A write keeps it within min..max, shows its label
  // and bar position, and sends (spectre + 10, valeur), changed or not.
  int Getvaleur() const { return valeur_; }
  void Setvaleur(int v);
  int Getmax() const { return max_; }
  void Setmax(int v) { max_ = v; }
  int Getmin() const { return min_; }
  void Setmin(int v) { min_ = v; }
  // The curve number 1..4; the letter shown is 'A' - 1 + spectre.
  int Getspectre() const { return spectre_; }
  void Setspectre(int v);
  QColor Getcouleur() const { return couleur_; }
  void Setcouleur(const QColor& c);

  // The steps once the form's values are applied: layout, the bar's range
  // min..max at its minimum, the box checked, max held at 31 and min at 1,
  // and the parent made the window notified.
  void Loaded();
  // Write valeur with its own value, then repaint (the left press's effect).
  void Resend();

  // Where the messages go (nobody until loading completes).
  QObject* NotifyWindow = nullptr;
  // Kept for the form descriptions; never called.
  std::function<void()> onchange;

  QCheckBox* CheckBox() const { return check_; }
  QScrollBar* ScrollBar() const { return bar_; }
  QLineEdit* ValueEdit() const { return edit_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Notify(int wParam, int lParam);
  int Held(int v) const;
  void BarMoved(int position);
  void BarAction(int action);
  bool StartsScroll(const QMouseEvent& press) const;
  void EndScroll(QEvent* release);

  int valeur_ = 1;
  int max_ = 31;
  int min_ = 1;
  int spectre_ = 1;
  QColor couleur_ = Qt::black;
  QCheckBox* check_;
  QScrollBar* bar_;
  QLineEdit* edit_;
  bool scrolling_ = false;  // a mouse button holds the bar in a scroll
  bool settingBar_ = false;
};
