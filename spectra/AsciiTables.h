// Plain-text spectrum files: the tab-separated tables of 1D, 2D and 3D spectra
// (numbers in the general 15-digit form, "." as decimal separator, CR LF), the
// UXD scan of a powder diffractometer and the ".dat" scan of the W62 and W73
// diffractometers. Readers check the whole file before they change the
// spectrum; on bad input they throw ESpectrumError and change nothing.
#pragma once

#include <string>

#include "spectra/Spectrum.h"

// Comment; Nx; then Nx lines "X<tab>Value".
void SaveSpectrumAscii1D(const spectre& s, const std::string& file);
// Comment; Nx; Ny; then Nx x Ny lines "X<tab>Y<tab>Value" (i outer, j inner).
void SaveSpectrumAscii2D(const spectre& s, const std::string& file);
// Comment; Nx; Ny; Nz; then lines "X<tab>Y<tab>Z<tab>Value" (k innermost).
void SaveSpectrumAscii3D(const spectre& s, const std::string& file);

// A UXD scan: the step width from line 16, the start angle from line 18, the
// point count n from line 29, then n counts each closed by "." from line 31.
// s becomes n x 1 x 1 with X = start + i step, Value = count i, TypeX "deg";
// the grid keeps what overlaps, added points are 0.
void LoadUxdFile(spectre& s, const std::string& file);

// A W62/W73 ".dat" scan: line 1 the comment, line 5 start, step and end, from
// line 6 the blank-separated values; n = Round((end - start) / step) points
// (the end angle itself has no value), X = start + i step, TypeX "deg".
void LoadW62DatFile(spectre& s, const std::string& file);
