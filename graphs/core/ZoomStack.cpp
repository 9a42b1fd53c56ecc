/*
 * Saves the current view on leaving level 0 and hands back saved views when zooming out.
 */
#include "graphs/core/ZoomStack.h"

bool TZoomStack::ZoomIn(const Entry& now) {
  if (level_ == 0) entries_[0] = now;
  if (!(now.Blue > now.Red)) return false;
  ++level_;
  // Past level 15 the level stays at 15 and entries shift down one, dropping level 1 but never
  // level 0.
  if (level_ > kLevels - 1) {
    level_ = kLevels - 1;
    for (int i = 1; i < kLevels - 1; ++i) entries_[i] = entries_[i + 1];
  }
  entries_[level_] = Entry{now.Red, now.Blue, now.Red, now.Blue};
  return true;
}

bool TZoomStack::ZoomOut(Entry& view) {
  if (level_ < 1) return false;
  --level_;
  view = entries_[level_];
  return true;
}
