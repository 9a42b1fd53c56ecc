// The images of an area detector: one record of a 256-character text header at
// fixed columns followed by N x N big-endian unsigned 16-bit pixels, row after
// row (N = 128: 33024 bytes; N = 64: 8448 bytes). The writer stores row r from
// the spectrum's j = 127 - r, the readers put row r at j = r, so an image
// written and read back has its rows reversed.
#pragma once

#include <string>

#include "spectra/Spectrum.h"

// The header texts the readers hand back (Windows-1252 converted to UTF-8).
struct TDetectorImageHeader {
  std::string Title;   // columns 7 to 12
  std::string Sample;  // columns 13 to 24
  std::string Text25;  // columns 25 to 30
  std::string Date;    // columns 39 to 48
  std::string Time;    // columns 49 to 56
};

// The fixed text of columns 1 to 67 of every image the program writes.
inline constexpr const char* kDetectorImageHeaderText =
    "XY0000titre MySample    0999991111111117/09/200419:41:4600855042300";

// Writes the 128 x 128 record: the fixed header text, the spectrum's Comment
// (blank-padded) in columns 68 to 256, and the truncated values of the points
// (c, 127 - r). The spectrum must cover 128 x 128 points of its first plane.
// Throws ESpectrumError when it does not or when the file cannot be written.
void SaveDetectorImage128(const spectre& s, const std::string& file);

// Read a 128 x 128 (64 x 64) image into s: MonitorCount from columns 31 to 38,
// Comment from columns 68 to 256, point (c, r) gets X = c, Y = r and the
// pixel as Value; TypeX = TypeY = "raw", Nz = 1. Monitor and Z keep what the
// grid held (the grid is resized to N x N x 1 keeping its overlap). Return
// false, changing nothing, when the file cannot be read; throw ESpectrumError,
// changing nothing, for a short file or a monitor count that is not a number.
bool LoadDetectorImage128(spectre& s, const std::string& file, TDetectorImageHeader& header);
bool LoadDetectorImage64(spectre& s, const std::string& file, TDetectorImageHeader& header);
