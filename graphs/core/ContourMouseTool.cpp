/*
 * Holds the state of one mouse drag over the contour view. Press picks the tool from the modifier
 * keys and records the start, Move follows the mouse, and Release applies the result and returns
 * to Mode::None. Pixels become data through the caller's TPlotMapping, whose ToData clamps to the
 * plot frame.
 */
#include "graphs/core/ContourMouseTool.h"

#include <cmath>
#include <cstdio>

void TContourMouseTool::Press(QPointF pixel, bool ctrl, bool shift, const TPlotMapping& m) {
  // Shift wins over Ctrl when both are held.
  mode_ = shift ? Mode::Section : ctrl ? Mode::Zoom : Mode::Ruler;
  press_ = current_ = pixel;
  const QPointF d = m.ToData(pixel);
  x0_ = x_ = d.x();
  y0_ = y_ = d.y();
}

void TContourMouseTool::Move(QPointF pixel, const TPlotMapping& m) {
  current_ = pixel;
  const QPointF d = m.ToData(pixel);
  x_ = d.x();
  y_ = d.y();
}

void TContourMouseTool::Release(QPointF pixel, const TPlotMapping& m, const TFloatGrid& grid,
                                TContourSettings& settings) {
  // The release point counts as the last move.
  Move(pixel, m);
  if (mode_ == Mode::Zoom) {
    const double dx = std::abs(pixel.x() - press_.x()), dy = std::abs(pixel.y() - press_.y());
    // Less than 3 pixels both ways counts as a click and zooms out. A drag with zero data width or
    // height, or one over a map that could not be drawn, leaves the zoom unchanged.
    if (dx < 3 && dy < 3) {
      settings.Zoomed = false;
    } else if (m.Valid && x_ != x0_ && y_ != y0_) {
      settings.Zoomed = true;
      settings.ZoomX0 = std::min(x0_, x_);
      settings.ZoomX1 = std::max(x0_, x_);
      settings.ZoomY0 = std::min(y0_, y_);
      settings.ZoomY1 = std::max(y0_, y_);
    }
  } else if (mode_ == Mode::Section) {
    // An undrawable map leaves an empty sample list, not the previous one.
    samples_ = m.Valid ? SampleCrossSection(grid, x0_, y0_, x_, y_)
                       : std::vector<std::pair<float, float>>{};
  }
  mode_ = Mode::None;
}

std::string TContourMouseTool::RulerText(const TFloatGrid& grid) const {
  const double fi = GridIndexOf(grid, 0, x_), fj = GridIndexOf(grid, 1, y_);
  // Outside the grid the index is NaN, so z is printed as NaN.
  const double z = GridValueAt(grid, fi, fj);
  char text[160];
  std::snprintf(text, sizeof text, "x = %.4g  y = %.4g  z = %.4g", x_, y_, z);
  return text;
}

std::vector<std::pair<float, float>> SampleCrossSection(const TFloatGrid& grid, double xa,
                                                        double ya, double xb, double yb) {
  std::vector<std::pair<float, float>> samples;
  const double ia = GridIndexOf(grid, 0, xa), ja = GridIndexOf(grid, 1, ya);
  const double ib = GridIndexOf(grid, 0, xb), jb = GridIndexOf(grid, 1, yb);
  // If either end lies outside the grid, no samples are produced.
  if (!std::isfinite(ia) || !std::isfinite(ja) || !std::isfinite(ib) || !std::isfinite(jb))
    return samples;
  // One sample per cell crossed on the longer axis: from index (1, 2) to (4.5, 3) gives floor(3.5)
  // + 1 = 4 samples, at t = 0, 1/3, 2/3, 1.
  const int n = static_cast<int>(std::floor(std::max(std::abs(ib - ia), std::abs(jb - ja)))) + 1;
  samples.reserve(n);
  for (int k = 0; k < n; ++k) {
    const double t = n > 1 ? static_cast<double>(k) / (n - 1) : 0.0;
    const double x = xa + t * (xb - xa), y = ya + t * (yb - ya);
    // The value is read at fraction t in index space; the distance uses fraction t in data units
    // from the start.
    const double v = GridValueAt(grid, ia + t * (ib - ia), ja + t * (jb - ja));
    samples.emplace_back(static_cast<float>(std::hypot(x - xa, y - ya)), static_cast<float>(v));
  }
  return samples;
}
