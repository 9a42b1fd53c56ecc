// Masks: rectangle, rectangle hole, disc, disc hole and sector masks,
// and the sector test AngleInSector.
#include <cmath>
#include <numbers>

#include "spectra/SpectrumCuts.h"
#include "spectra/SpectrumOpsSupport.h"

using spectrum_ops::CheckGrid;
using spectrum_ops::HasFirstPlane;
using spectrum_ops::NewSpectrum;

namespace {

// A mask of s's Nx × Ny × 1 points with s's X, Y, TypeX and TypeY; inside(i, j, p)
// gives 1 (true) or 0 (false) for Value and Monitor of every point. A pixel for
// which skip(i, j) holds keeps the reset Value 0 and Monitor 1.
template <typename Inside, typename Skip>
std::unique_ptr<spectre> BuildMask(const spectre& s, const std::string& name, Inside inside,
                                   Skip skip) {
  // CheckGrid throws before anything is built when the grid of s does not match Nx × Ny × Nz, so
  // the loops below never read outside it.
  CheckGrid(s);
  auto m = NewSpectrum(name, s.Nx, s.Ny, 1);
  m->TypeX = s.TypeX;
  m->TypeY = s.TypeY;
  // When the first plane is empty, the mask keeps its reset points (X = i, Y = j), since s has no
  // point to copy.
  if (!HasFirstPlane(s)) return m;
  for (int i = 0; i < s.Nx; ++i)
    for (int j = 0; j < s.Ny; ++j) {
      const TSpectrumPoint& p = s.Points(i, j, 0);
      TSpectrumPoint& q = m->Points(i, j, 0);
      q.X = p.X;
      q.Y = p.Y;
      q.Z = 0.0;
      // Skipped pixels have already taken s's X and Y; only their Value and Monitor stay at 0 and
      // 1.
      if (skip(i, j)) continue;
      const double v = inside(i, j, p) ? 1.0 : 0.0;
      q.Value = v;
      q.Monitor = v;
    }
  return m;
}

template <typename Inside>
std::unique_ptr<spectre> BuildMask(const spectre& s, const std::string& name, Inside inside) {
  return BuildMask(s, name, inside, [](int, int) { return false; });
}

double Distance(double di, double dj) { return std::sqrt(di * di + dj * dj); }

}  // namespace

std::unique_ptr<spectre> MakeRectangleHoleMask(const spectre& s, const std::string& name, double x1,
                                               double y1, double x2, double y2) {
  // fmin and fmax accept the corners in either order: x1 = 5, x2 = 2 gives xlo 2, xhi 5.
  const double xlo = std::fmin(x1, x2), xhi = std::fmax(x1, x2);
  const double ylo = std::fmin(y1, y2), yhi = std::fmax(y1, y2);
  return BuildMask(s, name, [&](int, int, const TSpectrumPoint& p) {
    // The hole uses strict bounds, so a point exactly on the rectangle's edge gets 1 here, just as
    // it does in MakeRectangleMask.
    return !(xlo < p.X && p.X < xhi && ylo < p.Y && p.Y < yhi);
  });
}

std::unique_ptr<spectre> MakeRectangleMask(const spectre& s, const std::string& name, double x1,
                                           double y1, double x2, double y2) {
  const double xlo = std::fmin(x1, x2), xhi = std::fmax(x1, x2);
  const double ylo = std::fmin(y1, y2), yhi = std::fmax(y1, y2);
  return BuildMask(s, name, [&](int, int, const TSpectrumPoint& p) {
    return xlo <= p.X && p.X <= xhi && ylo <= p.Y && p.Y <= yhi;
  });
}

std::unique_ptr<spectre> MakeDiscHoleMask(const spectre& s, const std::string& name, double i0,
                                          double j0, double i1, double j1) {
  // Disc masks work in pixel indices i and j, not in X and Y. Centre (10, 10) and edge point (13,
  // 14) give R = 5.
  const double R = Distance(i1 - i0, j1 - j0);
  return BuildMask(s, name, [&](int i, int j, const TSpectrumPoint&) {
    return !(Distance(i - i0, j - j0) <= R);
  });
}

std::unique_ptr<spectre> MakeDiscMask(const spectre& s, const std::string& name, double i0,
                                      double j0, double i1, double j1) {
  const double R = Distance(i1 - i0, j1 - j0);
  return BuildMask(s, name, [&](int i, int j, const TSpectrumPoint&) {
    // Written as !(d > R), so a NaN radius makes this mask 1 everywhere, the same as the hole
    // mask.
    return !(Distance(i - i0, j - j0) > R);
  });
}

std::unique_ptr<spectre> MakeSectorMask(const spectre& s, const std::string& name, double i0,
                                        double j0, double direction, double width) {
  // The sector is centred on direction. Direction 90 and width 30 give limits 75 and 105, in the
  // degrees AngleInSector compares.
  const double start = direction - width / 2, end = direction + width / 2;
  return BuildMask(
      s, name,
      [&](int i, int j, const TSpectrumPoint&) {
        const double r = Distance(i - i0, j - j0);
        // acos of a value held inside [-1, 1]; (i − i0)/r never leaves it beyond rounding.
        double phi = std::acos(std::fmax(-1.0, std::fmin(1.0, (i - i0) / r)));
        // acos gives 0 to π. The sign comes from −(j − j0), so pixels with j below j0 get positive
        // angles.
        if (-(j - j0) / r < 0) phi = -phi;
        return AngleInSector(start, phi, end);
      },
      [&](int i, int j) { return i == i0 && j == j0; });
}

bool AngleInSector(double start, double angle, double end) {
  // Radians from the i axis become degrees counted the other way from 90. Angle 0 gives t = 90,
  // π/2 gives 0, −π/2 gives 180, and π gives −90, then 270.
  double t = 90.0 - angle * 180.0 / std::numbers::pi;
  if (t < 0) t += 360.0;
  // Each limit is shifted by at most one turn of 360.
  if (start < 0) start += 360.0;
  if (start > 360) start -= 360.0;
  if (end < 0) end += 360.0;
  if (end > 360) end -= 360.0;
  if (start < end) return start <= t && t <= end;
  // When start ≥ end the sector wraps past 0: start 350 and end 20 accept t = 355 and t = 10.
  return t <= end || (start <= t && t <= 360.0);
}
