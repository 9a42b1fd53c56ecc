// Corrections of 128 x 128 detector images. Each fills `result`, a spectrum of
// the image's sizes with its points reset (X = i, Y = j, Value 0, Monitor 1);
// reads and writes outside a smaller image are left out.
#pragma once

#include "spectra/Spectrum.h"

// The divisor of the count corrections: 2^24.
inline constexpr double kDetectorCountDivisor = 16777216.0;

// The left 64 columns moved up by one row (row 0 of them keeps its reset
// point); the other columns copied (X, Y and Value).
void ShiftLeftDetectorColumns(const spectre& image, spectre& result);

// Every pixel of the first 128 x 128: X and Y copied, Value / 2^24.
void DivideDetectorCounts(const spectre& image, spectre& result);

// Columns rotated by `shift` (0 .. 127) with the counts / 2^24: the image's
// columns 0 .. shift - 1 go to shift columns from 126 - shift, then columns
// shift .. 127 to 0 .. 127 - shift (overwriting what they share). X and Y of
// every pixel stay the image's.
void RotateDetectorColumns(const spectre& image, int shift, spectre& result);
