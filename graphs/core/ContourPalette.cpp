/*
 * Builds the six 256-entry colour ramps from their stop lists on first use and hands out
 * references to them. MakeRamp spreads the stops evenly over the 256 entries and mixes
 * neighbouring stops linearly. The table lives in a function-local static, so all callers share
 * one copy.
 */
#include "graphs/core/ContourPalette.h"

#include <cmath>
#include <vector>

namespace {

struct Stop {
  int r, g, b;
};

// Palette 0 has two stops and each of the others has nine.
const std::vector<Stop> kStops[kContourPaletteCount] = {
    {{0, 0, 0}, {255, 255, 255}},
    {{0, 0, 0},
     {64, 64, 128},
     {128, 128, 255},
     {0, 192, 0},
     {192, 192, 0},
     {160, 128, 64},
     {96, 64, 32},
     {128, 128, 128},
     {255, 255, 255}},
    {{0, 0, 0},
     {96, 0, 0},
     {128, 0, 128},
     {0, 0, 255},
     {128, 128, 255},
     {32, 255, 32},
     {255, 255, 0},
     {255, 128, 0},
     {224, 0, 0}},
    {{0, 0, 0},
     {32, 0, 0},
     {64, 0, 0},
     {96, 0, 0},
     {128, 0, 0},
     {160, 0, 0},
     {192, 0, 0},
     {224, 0, 0},
     {255, 255, 255}},
    {{0, 0, 0},
     {0, 0, 32},
     {0, 0, 64},
     {0, 0, 96},
     {0, 0, 128},
     {0, 0, 160},
     {0, 0, 192},
     {0, 0, 224},
     {255, 255, 255}},
    {{0, 0, 128},
     {32, 32, 160},
     {96, 96, 192},
     {160, 160, 224},
     {255, 255, 255},
     {240, 128, 128},
     {224, 96, 96},
     {208, 64, 64},
     {192, 32, 32}},
};

TColourRamp MakeRamp(const std::vector<Stop>& stops) {
  TColourRamp ramp{};
  const int segments = static_cast<int>(stops.size()) - 1;
  for (int k = 0; k < 256; ++k) {
    // Position of entry k along the stops. With 9 stops (8 segments), k = 128 gives t = 4.016, so
    // that entry mixes stops 4 and 5 with f = 0.016.
    const double t = k * segments / 255.0;
    // The clamp keeps k = 255 (t = segments) in the last segment with f = 1, so the final entry is
    // exactly the last stop. With two stops, entry k is grey level k.
    const int s = std::min(static_cast<int>(t), segments - 1);
    const double f = t - s;
    auto mix = [&](int a, int b) { return static_cast<int>(std::nearbyint(a + (b - a) * f)); };
    ramp[k] = qRgb(mix(stops[s].r, stops[s + 1].r), mix(stops[s].g, stops[s + 1].g),
                   mix(stops[s].b, stops[s + 1].b));
  }
  return ramp;
}

}  // namespace

const TColourRamp& ContourPaletteRamp(int index) {
  static const std::array<TColourRamp, kContourPaletteCount> ramps = [] {
    std::array<TColourRamp, kContourPaletteCount> r;
    for (int i = 0; i < kContourPaletteCount; ++i) r[i] = MakeRamp(kStops[i]);
    return r;
  }();
  // Out-of-range indices fall back to palette 0 instead of reading past the array.
  if (index < 0 || index >= kContourPaletteCount) index = 0;
  return ramps[index];
}
