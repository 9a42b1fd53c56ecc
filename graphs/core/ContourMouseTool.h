// The mouse tools of the contour view: a plain drag shows x, y and the value
// under the mouse (the ruler); a Ctrl drag zooms into the rectangle it spans
// and a Ctrl click without a drag zooms back out; a Shift drag samples the
// value grid bilinearly along the line it draws, max(|di|, |dj|) + 1 samples
// for a line spanning di x dj grid cells. After a release the tool reports
// the data coordinates under the mouse.
#pragma once

#include <QPointF>
#include <string>
#include <utility>
#include <vector>

#include "graphs/core/ContourRenderer.h"

class TContourMouseTool {
 public:
  enum class Mode { None, Ruler, Zoom, Section };

  void Reset() { mode_ = Mode::None; }
  void Press(QPointF pixel, bool ctrl, bool shift, const TPlotMapping& m);
  void Move(QPointF pixel, const TPlotMapping& m);
  // Finishes the tool; updates the zoom window of `settings` for a zoom.
  void Release(QPointF pixel, const TPlotMapping& m, const TFloatGrid& grid,
               TContourSettings& settings);

  Mode CurrentMode() const { return mode_; }
  QPointF PressPixel() const { return press_; }
  QPointF CurrentPixel() const { return current_; }
  // Data coordinates under the mouse at the last press, move or release.
  double X() const { return x_; }
  double Y() const { return y_; }
  // "x = ..  y = ..  z = .." at the mouse.
  std::string RulerText(const TFloatGrid& grid) const;
  // Samples of the last cross-section: distance from the start, value.
  const std::vector<std::pair<float, float>>& Samples() const { return samples_; }

 private:
  Mode mode_ = Mode::None;
  QPointF press_, current_;
  double x0_ = 0, y0_ = 0, x_ = 0, y_ = 0;
  std::vector<std::pair<float, float>> samples_;
};

// The samples of a cross-section from (xa, ya) to (xb, yb) in data units.
std::vector<std::pair<float, float>> SampleCrossSection(const TFloatGrid& grid, double xa,
                                                        double ya, double xb, double yb);
