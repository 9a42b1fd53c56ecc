// The colour ramps of the contour and surface views: 256 colours each,
// interpolated linearly between the stop colours of six palettes.
#pragma once

#include <QRgb>
#include <array>

using TColourRamp = std::array<QRgb, 256>;

// Number of palettes: 0 "Gray", 1 "MultiColor", 2 "Rainbow", 3 "Red",
// 4 "Blue", 5 "Blue-Red".
constexpr int kContourPaletteCount = 6;

// The ramp of palette `index` (an index outside 0..5 gives "Gray").
const TColourRamp& ContourPaletteRamp(int index);
