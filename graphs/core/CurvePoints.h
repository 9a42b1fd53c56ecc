// What the curve window draws of a 1D spectrum: the points of a curve (its
// values times the curve's scale factor) and, for a complex spectrum, those of
// its imaginary part; the sum of a drawn curve between the two cursors; the
// hint text of a spectrum chooser.
#pragma once

#include <string>
#include <vector>

#include "spectra/Spectrum.h"

struct TCurvePoint {
  double x = 0;
  double y = 0;
};

// The series of one curve built from a spectrum.
struct TCurvePlot {
  std::string Name;                 // name of the curve's series
  std::vector<TCurvePoint> Points;  // in the spectrum's order
  bool HasImaginary = false;        // the imaginary series is to be shown
  std::string ImaginaryName;        // <name>"_im"
  std::vector<TCurvePoint> Imaginary;
};

// True when the spectrum keeps an imaginary part in its monitors: exactly one
// named value, named "Complex".
bool IsComplexSpectrum(const spectre& s);

// The curve of spectrum s drawn at factor f on an X axis that is logarithmic
// or not (first row and layer only):
// - TypeX "raw", "RMNdir", "RMN", "FFT": (X, f Value) of every point, leaving
//   out X <= 0 on a logarithmic axis; a complex spectrum is named <name>"_re"
//   and its imaginary part (X, f Monitor) of every point is <name>"_im";
// - "reflec": points 1..FillI (those the point appender filled), the
//   imaginary part of a complex spectrum from the same points;
// - any other type: every point, real part only.
TCurvePlot BuildCurvePlot(const spectre& s, double factor, bool logX);

// The sum of y over the points with red < x <= blue (0 when blue <= red).
double CursorIntegral(const std::vector<TCurvePoint>& points, double red, double blue);

// The curve number of a letter "A".."D" (1..4), 0 for any other text.
int CurveOfLetter(const std::string& letter);

// The hint of a chooser naming spectrum s: its Comment, then for each named
// value a line feed, the Name, " : " and the value in the general 15-digit
// form.
std::string SpectrumHintText(const spectre& s);

// Texts of a cursor's position (5 significant digits, 7 decimals) and value
// (4 significant digits, 8 decimals) boxes.
std::string CursorPositionText(double x);
std::string CursorValueText(double y);
