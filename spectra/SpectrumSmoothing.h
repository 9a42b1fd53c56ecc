// Smoothing of one- and two-dimensional spectra by a centred moving box
// average of w points (w x w in two dimensions). The result is a new spectrum
// of the source's sizes that holds the source's coordinates and values, the
// values at least h = (w - 1) / 2 points away from every edge replaced by the
// mean over the box around them; points nearer an edge keep their values.
// The result's Z and Monitor (and Y in one dimension) keep their reset values
// (0 and 1), its Comment is empty and it has no named values.
//
// The source is read before the result is stored, so the result may name the
// source (the source is then smoothed in place). A missing source or a full
// store gives false and changes nothing; a width that is not a positive odd
// number, or a source whose grid disagrees with its sizes, throws
// ESpectrumError before anything changes.
#pragma once

#include <string>

#include "spectra/Spectrum.h"
#include "spectra/SpectrumError.h"

// Result B in `store` from source A in `store`: Nx x 1 x 1 points, TypeX and
// X from A (first row of A's first plane).
bool SmoothSpectrum1D(spectlist& store, const std::string& A, int w, const std::string& B);
// Result B in `store` from source A in `store`: Nx x Ny x 1 points, TypeX,
// TypeY, X and Y from A (its first plane).
bool SmoothSpectrum2D(spectlist& store, const std::string& A, int w, const std::string& B);
