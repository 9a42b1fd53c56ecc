/*
 * Draws the image window's zoomed bitmap inside a scroll area and paints a colour bar. BitmapRect
 * is the one place that derives where the bitmap lies; painting, the offsets and the scroll ranges
 * all use it. The tick marks are stored in viewport pixels. For that reason any change of bitmap,
 * zoom or scroll position clears them. Mouse and wheel input leave as signals, and keys are passed
 * on to the parent.
 */
#include "graphs/TImgView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSizeGrip>
#include <QWheelEvent>
#include <cmath>

TImgView::TImgView(QWidget* parent) : QAbstractScrollArea(parent) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCornerWidget(new QSizeGrip(this));
  viewport()->setMouseTracking(true);
  setMouseTracking(true);
  // A click gives the view the keyboard; the arrow keys are not taken.
  setFocusPolicy(Qt::ClickFocus);
  viewport()->setFocusPolicy(Qt::ClickFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setMinimumSize(64, 64);
}

void TImgView::Changed() {
  // The ticks are positioned for the previous geometry, so they are dropped here rather than drawn
  // in the wrong place.
  xTicks_.clear();
  yTicks_.clear();
  UpdateScrollBars();
  viewport()->update();
}

void TImgView::SetScale(double zoom) {
  // Using !(zoom > 0) also rejects NaN, and isfinite rejects infinity. A rejected value keeps the
  // old scale.
  if (!(zoom > 0) || !std::isfinite(zoom)) return;
  scale_ = zoom;
  Changed();
}

void TImgView::SetSmooth(bool smooth) {
  smooth_ = smooth;
  viewport()->update();
}

QRect TImgView::BitmapRect() const {
  const int w = static_cast<int>(std::lround(bitmap_.width() * scale_));
  const int h = static_cast<int>(std::lround(bitmap_.height() * scale_));
  const QSize vp = viewport()->size();
  // A bitmap smaller than the viewport is centred, otherwise it is shifted by the scroll position.
  // For example, 100 x 50 at scale 2 becomes 200 x 100; in a 300 x 300 viewport that gives x = 50
  // and y = 100.
  const int x = w < vp.width() ? (vp.width() - w) / 2 : -horizontalScrollBar()->value();
  const int y = h < vp.height() ? (vp.height() - h) / 2 : -verticalScrollBar()->value();
  return QRect(x, y, w, h);
}

double TImgView::OffsetHorz() const { return BitmapRect().x(); }
double TImgView::OffsetVert() const { return BitmapRect().y(); }
QSize TImgView::ViewportSize() const { return viewport()->size(); }

void TImgView::ScrollToCenter(int x, int y) {
  // The ranges are brought up to date first so that setValue clamps against the current scale. For
  // example, x = 300 at scale 2 in a 400-pixel-wide viewport gives 600 - 200 = 400.
  UpdateScrollBars();
  const QSize vp = viewport()->size();
  horizontalScrollBar()->setValue(static_cast<int>(std::lround(x * scale_ - vp.width() / 2.0)));
  verticalScrollBar()->setValue(static_cast<int>(std::lround(y * scale_ - vp.height() / 2.0)));
  viewport()->update();
}

void TImgView::UpdateScrollBars() {
  const QRect r = BitmapRect();
  const QSize vp = viewport()->size();
  horizontalScrollBar()->setRange(0, std::max(0, r.width() - vp.width()));
  horizontalScrollBar()->setPageStep(vp.width());
  verticalScrollBar()->setRange(0, std::max(0, r.height() - vp.height()));
  verticalScrollBar()->setPageStep(vp.height());
}

void TImgView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
  if (!bitmap_.isNull()) {
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth_);
    p.drawImage(BitmapRect(), bitmap_);
  }
  if (!xTicks_.empty() || !yTicks_.empty()) {
    const QRect r = BitmapRect();
    const int left = r.left(), bottom = r.top() + r.height();
    const QFontMetrics fm = p.fontMetrics();
    p.setPen(palette().color(QPalette::WindowText));
    for (const graph2d::TTick& t : xTicks_) {
      const QString text = QString::fromStdString(t.Text);
      const int w = fm.horizontalAdvance(text);
      p.drawLine(t.Pixel, bottom, t.Pixel, bottom + 3);
      // Each x label is centred on the tick's exact position and sits 4 pixels below the bitmap.
      // Each y label ends 4 pixels left of the bitmap.
      const int x = static_cast<int>(std::nearbyint(t.Exact - w / 2.0));
      p.drawText(QRect(x, bottom + 4, w, fm.height()), Qt::AlignLeft | Qt::AlignTop, text);
    }
    for (const graph2d::TTick& t : yTicks_) {
      const QString text = QString::fromStdString(t.Text);
      const int w = fm.horizontalAdvance(text), h = fm.height();
      p.drawLine(left, t.Pixel, left - 3, t.Pixel);
      const int y = static_cast<int>(std::nearbyint(t.Exact - h / 2.0));
      p.drawText(QRect(left - w - 4, y, w, h), Qt::AlignLeft | Qt::AlignTop, text);
    }
  }
  p.end();
}

void TImgView::SetTicks(std::vector<graph2d::TTick> x, std::vector<graph2d::TTick> y) {
  xTicks_ = std::move(x);
  yTicks_ = std::move(y);
  viewport()->update();
}

void TImgView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void TImgView::mousePressEvent(QMouseEvent* event) {
  viewport()->setFocus(Qt::MouseFocusReason);
  emit MousePressed(event->position(), event->button());
}

void TImgView::mouseMoveEvent(QMouseEvent* event) { emit MouseMoved(event->position()); }

void TImgView::wheelEvent(QWheelEvent* event) {
  emit WheelTurned(event->angleDelta().y());
  // The event is accepted so that the scroll area does not also scroll on the wheel.
  event->accept();
}

void TImgView::keyPressEvent(QKeyEvent* event) { event->ignore(); }

// The base class is not called, so nothing is scrolled directly. The repaint places the bitmap
// anew, because BitmapRect reads the scroll values.
void TImgView::scrollContentsBy(int, int) {
  xTicks_.clear();
  yTicks_.clear();
  viewport()->update();
}

TColorScale::TColorScale(QWidget* parent) : QWidget(parent) {}

void TColorScale::SetBar(const QImage& bar) {
  bar_ = bar;
  update();
}

void TColorScale::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!bar_.isNull()) p.drawImage(QRect(0, BarTop(), kBarWidth, BarHeight()), bar_);
}

void TColorScale::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  emit Resized();
}
