// The zoom levels of the curve window: level 0 keeps the X range and the two
// cursors as they were before the first zoom, levels 1..15 the zooms made
// since (each the range between the cursors). A sixteenth zoom drops the
// oldest one after level 0.
#pragma once

#include <array>

class TZoomStack {
 public:
  static constexpr int kLevels = 16;
  struct Entry {
    double XMin = 0, XMax = 0;  // X axis range
    double Red = 0, Blue = 0;   // x of the red and the blue cursor
  };

  int Level() const { return level_; }
  void SetLevel(int level) { level_ = level; }
  const Entry& At(int level) const { return entries_.at(static_cast<std::size_t>(level)); }

  // Zoom in from the view `now` (axis range and cursors): at level 0 the view
  // is kept as level 0 first. Then, when blue > red, one level more holding
  // (red, blue, red, blue); returns whether the view changes (to red..blue).
  bool ZoomIn(const Entry& now);
  // One level back: false at level 0; otherwise the view to restore.
  bool ZoomOut(Entry& view);

 private:
  std::array<Entry, kLevels> entries_{};
  int level_ = 0;
};
