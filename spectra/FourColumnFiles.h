// The four-column text file of a three-dimensional spectrum: a comment line,
// the sizes Nx, Ny and Nz on one line each, then one point per line (X, Y, Z,
// Value separated by blanks, tabs or commas), i outermost, k innermost.
#pragma once

#include <string>

// Reads the file into the spectrum "data3D" of Spectres3D (replacing an
// earlier one) with the comment of line 1 and MonitorCount 1. Lines are read
// as texts of at most 255 characters. Throws ESpectrumError, leaving the
// store as it was, for a missing file, a size line that is not a positive
// integer, or fewer point lines than Nx Ny Nz.
void ReadFourColumnFile(const std::string& file);
