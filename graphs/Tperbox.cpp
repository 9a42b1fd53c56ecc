#include "graphs/Tperbox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include "graphs/core/CurveScale.h"
#include "platform/qt/WindowMessages.h"

namespace {

// A check box that tells its control before a click changes its state.
class TPerboxCheck : public QCheckBox {
 public:
  TPerboxCheck(QWidget* parent, std::function<void(bool wasChecked)> before)
      : QCheckBox(parent), before_(std::move(before)) {}

 protected:
  void nextCheckState() override {
    before_(isChecked());
    QCheckBox::nextCheckState();
  }

 private:
  std::function<void(bool)> before_;
};

}  // namespace

Tperbox::Tperbox(QWidget* parent) : QWidget(parent) {
  check_ =
      new TPerboxCheck(this, [this](bool wasChecked) { Notify(spectre_, wasChecked ? 3 : 2); });
  check_->setFocusPolicy(Qt::NoFocus);
  bar_ = new QScrollBar(Qt::Horizontal, this);
  bar_->setSingleStep(1);
  bar_->setPageStep(1);
  bar_->installEventFilter(this);
  edit_ = new QLineEdit(this);
  edit_->setReadOnly(true);
  edit_->setFrame(false);
  edit_->setAlignment(Qt::AlignRight);
  edit_->setFocusPolicy(Qt::NoFocus);
  QFont small = font();
  small.setPointSize(7);
  edit_->setFont(small);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  connect(bar_, &QScrollBar::valueChanged, this, &Tperbox::BarMoved);
  connect(bar_, &QScrollBar::actionTriggered, this, &Tperbox::BarAction);
  bar_->setRange(min_, max_);
  Setvaleur(1);
  Setspectre(1);
  setFixedSize(125, 15);
}

int Tperbox::Held(int v) const {
  if (v > max_) v = max_;
  if (v < min_) v = min_;
  return v;
}

void Tperbox::Notify(int wParam, int lParam) {
  if (NotifyWindow != nullptr) SendWindowMessage(NotifyWindow, WM_PERBOXNOTIFY, wParam, lParam);
}

void Tperbox::Setvaleur(int v) {
  valeur_ = Held(v);
  edit_->setText(QString::fromStdString(ScaleLabel(valeur_)));
  settingBar_ = true;
  bar_->setValue(valeur_);
  settingBar_ = false;
  Notify(spectre_ + 10, valeur_);
}

void Tperbox::Setspectre(int v) {
  spectre_ = v;
  update();
}

void Tperbox::Setcouleur(const QColor& c) {
  couleur_ = c;
  update();
}

void Tperbox::Loaded() {
  check_->setGeometry(15, 0, 15, 15);
  bar_->setGeometry(30, 0, 55, 15);
  edit_->setGeometry(90, 0, 35, 15);
  edit_->setReadOnly(true);
  settingBar_ = true;
  bar_->setRange(min_, max_);
  bar_->setValue(min_);
  settingBar_ = false;
  check_->setChecked(true);
  if (max_ >= 32) max_ = 31;
  if (min_ <= 0) min_ = 1;
  NotifyWindow = parentWidget();
}

void Tperbox::Resend() {
  Setvaleur(valeur_);
  update();
}

void Tperbox::BarMoved(int position) {
  if (settingBar_) return;
  valeur_ = Held(position);
  if (scrolling_) {
    // The box follows the bar; the message goes when the scroll ends.
    edit_->setText(QString::fromStdString(ScaleLabel(valeur_)));
  } else {
    // A position set without a scroll action ("Scroll here" of the bar's
    // menu, a program) ends at once.
    Setvaleur(valeur_);
  }
}

void Tperbox::BarAction(int action) {
  if (action == QAbstractSlider::SliderNoAction) return;
  // The bar's position already holds the action's result; its value follows.
  if (scrolling_) {
    edit_->setText(QString::fromStdString(ScaleLabel(Held(bar_->sliderPosition()))));
  } else {
    // The keyboard, a wheel turn or an entry of the bar's menu: the action
    // ends at once, and is sent even when it leaves the value as it was.
    Setvaleur(bar_->sliderPosition());
  }
}

bool Tperbox::StartsScroll(const QMouseEvent& press) const {
  // The bar scrolls with the left button, and with the middle one where the
  // style lets it jump there. The right button opens the bar's menu, whose
  // entries are scroll actions of their own.
  if (press.button() == Qt::LeftButton) return true;
  return press.button() == Qt::MiddleButton &&
         bar_->style()->styleHint(QStyle::SH_ScrollBar_MiddleClickAbsolutePosition, nullptr, bar_);
}

void Tperbox::EndScroll(QEvent* release) {
  // The bar ends its own drag or repeat first, then the final position goes once.
  static_cast<QObject*>(bar_)->event(release);
  scrolling_ = false;
  Setvaleur(bar_->value());
}

bool Tperbox::eventFilter(QObject* watched, QEvent* event) {
  if (watched != bar_) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (!scrolling_ && StartsScroll(*static_cast<QMouseEvent*>(event))) scrolling_ = true;
      break;
    case QEvent::MouseButtonRelease:
      if (scrolling_ && static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
        EndScroll(event);
        return true;
      }
      break;
    case QEvent::ContextMenu:
    case QEvent::Hide:
      // The menu (or hiding) takes the button's release away from the bar:
      // the scroll in progress ends here.
      if (scrolling_) {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(), QPointF(), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        EndScroll(&release);
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void Tperbox::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter painter(this);
  painter.setPen(couleur_);
  painter.setBackgroundMode(Qt::TransparentMode);
  QFont f = font();
  f.setPointSize(8);
  f.setBold(true);
  painter.setFont(f);
  const QString text = QString(QChar(64 + spectre_)) + QLatin1Char(':');
  painter.drawText(QRect(1, 1, 14, 14), Qt::AlignLeft | Qt::AlignTop, text);
}

void Tperbox::mousePressEvent(QMouseEvent* event) {
  // Presses are never passed on: the control raises no mouse events itself.
  const auto x = static_cast<quint16>(event->position().toPoint().x());
  if (x >= 10) return;
  if (event->button() == Qt::LeftButton) {
    Notify(spectre_, 1);
    Resend();
  } else if (event->button() == Qt::RightButton) {
    Notify(spectre_, -1);
  }
}
