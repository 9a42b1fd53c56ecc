// Interpolation, row and column cuts, projections, sums, the circular
// sum and cut, and the flips. The masks are in SpectrumMasks.cpp, the small-angle
// sum in SpectrumSansSum.cpp.
#include "spectra/SpectrumCuts.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "spectra/SpectrumOpsSupport.h"

using spectrum_ops::CheckGrid;
using spectrum_ops::HasFirstPlane;
using spectrum_ops::NewSpectrum;
using spectrum_ops::RoundToIndex;
using spectrum_ops::RowLength;

namespace {

// More bins than this in a circular sum would not fit a spectrum sensibly.
constexpr long long kMaxBins = 1LL << 24;

// Coordinates and Value of point (i, j) in the first plane. Every operation below reads the grid
// only through k = 0.
double Px(const spectre& s, int i, int j) { return s.Points(i, j, 0).X; }
double Py(const spectre& s, int i, int j) { return s.Points(i, j, 0).Y; }
double Pv(const spectre& s, int i, int j) { return s.Points(i, j, 0).Value; }

}  // namespace

// The direction test compares only the two end abscissae. The scan stops at the first point at or
// past x and interpolates on the segment that ends there. Example: X = 0, 1, 2 with Value 10, 20,
// 40 and x = 1.5 stops at i = 2 and gives 20 + (40 − 20)/(2 − 1)·0.5 = 30. The same points stored
// descending stop at i = 1 and give 40 + (−20)/(−1)·(−0.5) = 30.
double InterpolateSpectrum1D(const spectre& s, double x) {
  CheckGrid(s);
  const int n = RowLength(s);
  if (n == 0) return 0.0;
  auto X = [&](int i) { return Px(s, i, 0); };
  auto V = [&](int i) { return Pv(s, i, 0); };
  auto between = [&](int i) {
    return V(i - 1) + (V(i) - V(i - 1)) / (X(i) - X(i - 1)) * (x - X(i - 1));
  };
  if (X(n - 1) > X(0)) {  // ascending
    if (x <= X(0)) return V(0);
    if (x > X(n - 1)) return V(n - 1);
    for (int i = 1; i < n; ++i)
      if (X(i) >= x) return between(i);
  } else {  // descending or equal ends
    // Equal ends land here as well. With a single point these two tests cover every non-NaN x, so
    // the result is V(0).
    if (x <= X(n - 1)) return V(n - 1);
    if (x >= X(0)) return V(0);
    for (int i = 1; i < n; ++i)
      if (X(i) <= x) return between(i);
  }
  // Only a NaN abscissa (or NaN coordinates) gets here.
  return std::numeric_limits<double>::quiet_NaN();
}

double InterpolateSpectrum2D(const spectre& s, double x, double y) {
  CheckGrid(s);
  if (!HasFirstPlane(s)) return 0.0;
  const int nx = s.Nx, ny = s.Ny;
  const double x0 = Px(s, 0, 0), xl = Px(s, nx - 1, 0);
  const double y0 = Py(s, 0, 0), yl = Py(s, 0, ny - 1);
  // The box test runs before the size check, so a point outside gives 0 even on a 1-wide grid. NaN
  // fails every comparison, so it passes here and is caught by the index check further down.
  if (x < x0 || x > xl || y < y0 || y > yl) return 0.0;
  if (nx < 2 || ny < 2)
    throw ESpectrumError("Interpolation in " + s.Name + " needs two points along each axis");
  const double dx = Px(s, 1, 0) - Px(s, 0, 0);
  const double dy = Py(s, 0, 1) - Py(s, 0, 0);
  int a = -1, b = -1;
  if (x <= x0) {
    a = 0;
  } else {
    // a is the cell whose right edge is the first X at or past x. An x equal to the last X gives a
    // = nx − 2 and t = 1, so a + 1 stays on the grid.
    for (int i = 1; i < nx && a < 0; ++i)
      if (Px(s, i, 0) >= x) a = i - 1;
  }
  if (y <= y0) {
    b = 0;
  } else {
    for (int j = 1; j < ny && b < 0; ++j)
      if (Py(s, 0, j) >= y) b = j - 1;
  }
  if (a < 0 || b < 0) return std::numeric_limits<double>::quiet_NaN();  // NaN input
  const double t = (x - Px(s, a, b)) / dx;
  const double u = (y - Py(s, a, b)) / dy;
  return (1 - t) * (1 - u) * Pv(s, a, b) + (1 - t) * u * Pv(s, a, b + 1) +
         t * (1 - u) * Pv(s, a + 1, b) + t * u * Pv(s, a + 1, b + 1);
}

// The row index scales y linearly between the first and last Y of column 0, in long double. With
// Ny = 5 and Y running from 0 to 2, y = 1.2 gives 2.4, so row 2. y = 1.25 gives 2.5, which also
// rounds to row 2.
std::unique_ptr<spectre> ExtractRowAtY(const spectre& s, const std::string& name, double y) {
  CheckGrid(s);
  long long j = -1;
  if (HasFirstPlane(s)) {
    const long double y0 = Py(s, 0, 0), yl = Py(s, 0, s.Ny - 1);
    RoundToIndex((static_cast<long double>(y) - y0) * (s.Ny - 1) / (yl - y0), 0, s.Ny - 1, j);
  }
  if (j < 0) throw ESpectrumError("The row at that Y lies outside the spectrum " + s.Name);
  // Only X, Value and Monitor are copied; Y and Z keep what NewSpectrum gave them.
  auto r = NewSpectrum(name, s.Nx, 1, 1);
  r->TypeX = s.TypeX;
  for (int i = 0; i < s.Nx; ++i) {
    const TSpectrumPoint& p = s.Points(i, static_cast<int>(j), 0);
    TSpectrumPoint& q = r->Points(i, 0, 0);
    q.X = p.X;
    q.Value = p.Value;
    q.Monitor = p.Monitor;
  }
  return r;
}

// Same rounding as ExtractRowAtY, taken along the X of row 0. The cut's X takes the column's Y, so
// the result is a 1-D spectrum against Y.
std::unique_ptr<spectre> ExtractColumnAtX(const spectre& s, const std::string& name, double x) {
  CheckGrid(s);
  long long i = -1;
  if (HasFirstPlane(s)) {
    const long double x0 = Px(s, 0, 0), xl = Px(s, s.Nx - 1, 0);
    RoundToIndex((static_cast<long double>(x) - x0) * (s.Nx - 1) / (xl - x0), 0, s.Nx - 1, i);
  }
  if (i < 0) throw ESpectrumError("The column at that X lies outside the spectrum " + s.Name);
  auto r = NewSpectrum(name, s.Ny, 1, 1);
  r->TypeX = s.TypeX;
  for (int j = 0; j < s.Ny; ++j) {
    const TSpectrumPoint& p = s.Points(static_cast<int>(i), j, 0);
    TSpectrumPoint& q = r->Points(j, 0, 0);
    q.X = p.Y;
    q.Value = p.Value;
    q.Monitor = p.Monitor;
  }
  return r;
}

// Each output point j sums, over i, the points whose own X lies in [lo, hi], so the test follows
// irregular grids point by point. lo > hi or NaN bounds select nothing, and the point keeps what
// NewSpectrum set.
std::unique_ptr<spectre> ProjectOntoY(const spectre& s, const std::string& name, double lo,
                                      double hi) {
  CheckGrid(s);
  auto r = NewSpectrum(name, s.Ny, 1, 1);
  r->TypeX = s.TypeX;
  if (!HasFirstPlane(s)) return r;
  for (int j = 0; j < s.Ny; ++j) {
    TSpectrumPoint& q = r->Points(j, 0, 0);
    q.X = Py(s, 0, j);
    for (int i = 0; i < s.Nx; ++i) {
      const TSpectrumPoint& p = s.Points(i, j, 0);
      if (lo <= p.X && p.X <= hi) {
        q.Value += p.Value;
        q.Monitor += p.Monitor;
      }
    }
  }
  return r;
}

// Mirror of ProjectOntoY: output point i sums, over j, the points with lo ≤ Y ≤ hi.
std::unique_ptr<spectre> ProjectOntoX(const spectre& s, const std::string& name, double lo,
                                      double hi) {
  CheckGrid(s);
  auto r = NewSpectrum(name, s.Nx, 1, 1);
  r->TypeX = s.TypeX;
  if (!HasFirstPlane(s)) return r;
  for (int i = 0; i < s.Nx; ++i) {
    TSpectrumPoint& q = r->Points(i, 0, 0);
    q.X = Px(s, i, 0);
    for (int j = 0; j < s.Ny; ++j) {
      const TSpectrumPoint& p = s.Points(i, j, 0);
      if (lo <= p.Y && p.Y <= hi) {
        q.Value += p.Value;
        q.Monitor += p.Monitor;
      }
    }
  }
  return r;
}

// Reads only row j = 0 of the first plane. A NaN X, or lo > hi, adds nothing.
double SumInXRange(const spectre& s, double lo, double hi) {
  CheckGrid(s);
  double sum = 0.0;
  const int n = RowLength(s);
  for (int i = 0; i < n; ++i) {
    const TSpectrumPoint& p = s.Points(i, 0, 0);
    if (lo <= p.X && p.X <= hi) sum += p.Value;
  }
  return sum;
}

// The window is not reordered, so x1 > x2 or y1 > y2 gives 0.
double SumInWindow(const spectre& s, double x1, double y1, double x2, double y2) {
  CheckGrid(s);
  double sum = 0.0;
  if (!HasFirstPlane(s)) return sum;
  for (int i = 0; i < s.Nx; ++i)
    for (int j = 0; j < s.Ny; ++j) {
      const TSpectrumPoint& p = s.Points(i, j, 0);
      if (x1 <= p.X && p.X <= x2 && y1 <= p.Y && p.Y <= y2) sum += p.Value;
    }
  return sum;
}

std::unique_ptr<spectre> CircularSum(const spectre& s, const std::string& name, double x0,
                                     double y0, double step) {
  CheckGrid(s);
  // Written as !(step > 0) so that NaN is refused too.
  if (!(step > 0.0)) throw ESpectrumError("The binning step of a circular sum must be above 0");
  auto empty = [&] {
    auto r = NewSpectrum(name, 0, 1, 1);
    r->TypeX = s.TypeX;
    return r;
  };
  if (!HasFirstPlane(s)) return empty();
  const int nx = s.Nx, ny = s.Ny;
  // The box is taken from the two corner points only, with min and max so that descending axes
  // work.
  const double xa = Px(s, 0, 0), xb = Px(s, nx - 1, ny - 1);
  const double ya = Py(s, 0, 0), yb = Py(s, nx - 1, ny - 1);
  const double xmin = std::min(xa, xb), xmax = std::max(xa, xb);
  const double ymin = std::min(ya, yb), ymax = std::max(ya, yb);
  if (!(xmin <= x0 && x0 <= xmax && ymin <= y0 && y0 <= ymax)) return empty();

  const double D = std::sqrt((xmax - xmin) * (xmax - xmin) + (ymax - ymin) * (ymax - ymin));
  long long binsD = 0;
  // Bounding D/step by kMaxBins keeps a tiny step from sizing a huge histogram.
  if (!RoundToIndex(static_cast<long double>(D) / step, 0, kMaxBins, binsD))
    throw ESpectrumError("The binning step is too small for the spectrum " + s.Name);
  // Distances and bins first; the histogram is sized to the bin of D and, for
  // points beyond the corners' box (irregular grids), to the farthest bin met.
  const std::size_t count = static_cast<std::size_t>(nx) * ny;
  std::vector<long long> bin(count, -1);
  double rmax = 0.0;
  long long top = binsD;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      const TSpectrumPoint& p = s.Points(i, j, 0);
      const double r = std::sqrt((p.X - x0) * (p.X - x0) + (p.Y - y0) * (p.Y - y0));
      long long b;
      // A NaN coordinate belongs to no ring.
      if (!RoundToIndex(static_cast<long double>(r) / step, 0, kMaxBins, b)) continue;
      // Row-major by i. A value of −1 marks a point in no ring.
      bin[static_cast<std::size_t>(i) * ny + j] = b;
      if (r > rmax) rmax = r;
      top = std::max(top, b);
    }
  const std::size_t bins = static_cast<std::size_t>(top) + 1;
  // hm starts at 1, so a bin's Monitor becomes (1 + sum of monitors)/count. A bin with no counted
  // point keeps Value 0 and Monitor 1.
  std::vector<double> hx(bins), hv(bins, 0.0), hm(bins, 1.0);
  std::vector<long long> counter(bins, 0);
  // hx holds the bin index until some point falls in the bin; it then becomes step × b.
  for (std::size_t b = 0; b < bins; ++b) hx[b] = static_cast<double>(b);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      const long long b = bin[static_cast<std::size_t>(i) * ny + j];
      if (b < 0) continue;
      const TSpectrumPoint& p = s.Points(i, j, 0);
      hx[b] = step * static_cast<double>(b);
      // A point with Monitor ≤ 0 still sets its bin's X but adds nothing to the sums or the count.
      if (p.Monitor > 0) {
        ++counter[b];
        hv[b] += p.Value;
        hm[b] += p.Monitor;
      }
    }
  long long kept = 0;
  // kept is the rounded rmax/step, capped at top. Bin number kept itself is never returned.
  RoundToIndex(static_cast<long double>(rmax) / step, 0, top, kept);
  auto r = NewSpectrum(name, static_cast<int>(kept), 1, 1);
  r->TypeX = s.TypeX;
  for (long long b = 0; b < kept; ++b) {
    TSpectrumPoint& q = r->Points(static_cast<int>(b), 0, 0);
    q.X = hx[b];
    q.Value = hv[b];
    q.Monitor = hm[b];
    if (counter[b] != 0) {
      q.Value /= static_cast<double>(counter[b]);
      q.Monitor /= static_cast<double>(counter[b]);
    }
  }
  return r;
}

// a counts whole degrees from +X towards +Y: a = 0 reads (x0 + r, y0) and a = 90 reads (x0, y0 +
// r). Points off the box read 0, and Monitor stays as NewSpectrum set it.
std::unique_ptr<spectre> CircularCut(const spectre& s, const std::string& name, double x0,
                                     double y0, double radius) {
  CheckGrid(s);
  auto r = NewSpectrum(name, 360, 1, 1);
  r->TypeX = s.TypeX;
  for (int a = 0; a < 360; ++a) {
    const double angle = a * std::numbers::pi / 180.0;
    TSpectrumPoint& q = r->Points(a, 0, 0);
    q.X = a;
    q.Value =
        InterpolateSpectrum2D(s, x0 + radius * std::cos(angle), y0 + radius * std::sin(angle));
  }
  return r;
}

namespace {

// source maps each destination (i, j) to the point it takes. Everything is copied out before
// anything is written back. Without that, a flip would read points it had already overwritten:
// with ny = 4, j = 0 takes 3, and later j = 3 would take the new 0. X, Y and Z stay put, so only
// the data moves.
template <typename Source>
void FlipInPlace(spectre& s, Source source) {
  CheckGrid(s);
  if (!HasFirstPlane(s)) return;
  const int nx = s.Nx, ny = s.Ny;
  // The original's free-standing scratch spectrum "temp": a copy of the flipped
  // values and monitors, copied back.
  std::vector<double> value(static_cast<std::size_t>(nx) * ny), monitor(value.size());
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      int si, sj;
      source(i, j, si, sj);
      const TSpectrumPoint& p = s.Points(si, sj, 0);
      value[static_cast<std::size_t>(i) * ny + j] = p.Value;
      monitor[static_cast<std::size_t>(i) * ny + j] = p.Monitor;
    }
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      TSpectrumPoint& p = s.Points(i, j, 0);
      p.Value = value[static_cast<std::size_t>(i) * ny + j];
      p.Monitor = monitor[static_cast<std::size_t>(i) * ny + j];
    }
}

}  // namespace

// Row j takes row ny − 1 − j; for ny = 5 the middle row 2 stays where it is.
void FlipSpectrumUD(spectre& s) {
  const int ny = s.Ny;
  FlipInPlace(s, [ny](int i, int j, int& si, int& sj) {
    si = i;
    sj = ny - 1 - j;
  });
}

// Column i takes column nx − 1 − i.
void FlipSpectrumLR(spectre& s) {
  const int nx = s.Nx;
  FlipInPlace(s, [nx](int i, int j, int& si, int& sj) {
    si = nx - 1 - i;
    sj = j;
  });
}
