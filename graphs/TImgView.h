// The image window's two drawing controls: the image view (a bitmap shown at
// a zoom factor in a scroll area, centred when smaller than its viewport) and
// the colour bar (the 1 x 256 bar map stretched to the control's height, with
// its value labels beside it).
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QWidget>
#include <vector>

#include "graphs/core/ImageCursors.h"

class TImgView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit TImgView(QWidget* parent = nullptr);

  // The visible bitmap (stretched, with the lines drawn over it).
  QImage& Bitmap() { return bitmap_; }
  const QImage& Bitmap() const { return bitmap_; }
  // Call after changing the bitmap: resizes the scroll range and repaints.
  void Changed();

  double Scale() const { return scale_; }
  void SetScale(double zoom);
  // Sampling of the zoomed display: bilinear when true, nearest otherwise.
  void SetSmooth(bool smooth);
  bool Smooth() const { return smooth_; }

  // Where the bitmap's top-left corner lies in the viewport.
  double OffsetHorz() const;
  double OffsetVert() const;
  // The rectangle the zoomed bitmap occupies in the viewport.
  QRect BitmapRect() const;
  // Scrolls so that bitmap pixel (x, y) is in the viewport's centre.
  void ScrollToCenter(int x, int y);
  QSize ViewportSize() const;
  // Tick marks below and left of the bitmap (pixels of the viewport); they
  // stay until the bitmap, the zoom or the scroll position changes.
  void SetTicks(std::vector<graph2d::TTick> x, std::vector<graph2d::TTick> y);
  const std::vector<graph2d::TTick>& XTicks() const { return xTicks_; }
  const std::vector<graph2d::TTick>& YTicks() const { return yTicks_; }

 signals:
  void MousePressed(QPointF pos, Qt::MouseButton button);
  void MouseMoved(QPointF pos);
  // A wheel turn over the view: delta in eighths of a degree (120 a notch).
  void WheelTurned(int delta);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  // The view takes no keys (not even the arrows): they go to the window.
  void keyPressEvent(QKeyEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void UpdateScrollBars();
  QImage bitmap_;
  double scale_ = 1.0;
  bool smooth_ = false;
  std::vector<graph2d::TTick> xTicks_, yTicks_;
};

class TColorScale : public QWidget {
  Q_OBJECT
 public:
  explicit TColorScale(QWidget* parent = nullptr);
  static constexpr int kBarWidth = 33;
  // The bar map written through the palette (1 x 256, opaque).
  void SetBar(const QImage& bar);
  // Top and height of the bar in this control.
  int BarTop() const { return 0; }
  int BarHeight() const { return height(); }

 signals:
  void Resized();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage bar_;
};
