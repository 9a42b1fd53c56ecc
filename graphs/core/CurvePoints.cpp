/*
 * Builds the point series the curve window plots from one spectrum row and formats the cursor
 * readouts. BuildCurvePlot chooses the point range and the log-axis filter from TypeX. AddRange
 * then copies the points, scaled by the factor, into the real series and, for a complex spectrum,
 * the imaginary one. CursorIntegral sums a built series between the cursors.
 */
#include "graphs/core/CurvePoints.h"

#include <algorithm>

#include "platform/NumberText.h"

namespace {

bool IsPlainAxisType(const std::string& t) {
  return t == "raw" || t == "RMNdir" || t == "RMN" || t == "FFT";
}

// Points i = first..last of the first row, kept within the grid.
void AddRange(const spectre& s, int first, int last, double f, bool skipNonPositiveX,
              std::vector<TCurvePoint>& real, std::vector<TCurvePoint>* imaginary) {
  for (int i = first; i <= last; ++i) {
    // The loop stops at the first index outside the point grid, so an Nx or FillI larger than the
    // grid is cut short.
    if (!s.Points.contains(i, 0, 0)) break;
    const TSpectrumPoint& p = s.Points(i, 0, 0);
    // The imaginary point is added before the X <= 0 test, so on a log axis the imaginary series
    // keeps points the real one drops.
    if (imaginary != nullptr) imaginary->push_back({p.X, f * p.Monitor});
    if (skipNonPositiveX && p.X <= 0) continue;
    real.push_back({p.X, f * p.Value});
  }
}

}  // namespace

bool IsComplexSpectrum(const spectre& s) {
  return s.NbExpCond == 1 && !s.ExpCond.empty() && s.ExpCond.front().Name == "Complex";
}

TCurvePlot BuildCurvePlot(const spectre& s, double factor, bool logX) {
  TCurvePlot plot;
  plot.Name = s.Name;
  const bool plain = IsPlainAxisType(s.TypeX);
  const bool reflec = s.TypeX == "reflec";
  plot.HasImaginary = (plain || reflec) && IsComplexSpectrum(s);
  std::vector<TCurvePoint>* imaginary = plot.HasImaginary ? &plot.Imaginary : nullptr;
  if (plain) {
    AddRange(s, 0, s.Nx - 1, factor, logX, plot.Points, imaginary);
  } else if (reflec) {
    AddRange(s, 1, s.FillI, factor, false, plot.Points, imaginary);
  } else {
    AddRange(s, 0, s.Nx - 1, factor, false, plot.Points, nullptr);
  }
  if (plot.HasImaginary) {
    if (plain) plot.Name = s.Name + "_re";
    plot.ImaginaryName = s.Name + "_im";
  }
  return plot;
}

double CursorIntegral(const std::vector<TCurvePoint>& points, double red, double blue) {
  double sum = 0;
  // The negated test also returns 0 when either bound is NaN.
  if (!(blue > red)) return 0;
  for (const TCurvePoint& p : points)
    if (p.x > red && p.x <= blue) sum += p.y;
  return sum;
}

int CurveOfLetter(const std::string& letter) {
  if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'D') return 0;
  return letter[0] - 'A' + 1;
}

std::string SpectrumHintText(const spectre& s) {
  std::string text = s.Comment;
  const std::size_t n =
      std::min(static_cast<std::size_t>(std::max(s.NbExpCond, 0)), s.ExpCond.size());
  for (std::size_t i = 0; i < n; ++i)
    text += "\n" + s.ExpCond[i].Name + " : " + numtext::FloatToStr(s.ExpCond[i].Value);
  return text;
}

std::string CursorPositionText(double x) { return numtext::Fixed(x, 5, 7); }
std::string CursorValueText(double y) { return numtext::Fixed(y, 4, 8); }
