/*
 * Three corrections copy the first plane of a detector image into a result spectrum. Each works
 * only over the columns and rows that both grids hold, and each returns without writing when
 * either spectrum has no plane.
 */
#include "script/core/DetectorCorrections.h"

#include <algorithm>

namespace {

// Sizes that both grids hold along i and j (first plane).
int Columns(const spectre& a, const spectre& b) {
  // The smallest of the declared and stored sizes of both spectra, so every index stays inside
  // both grids.
  return std::min({a.Nx, a.Points.nx(), b.Nx, b.Points.nx()});
}
int Rows(const spectre& a, const spectre& b) {
  return std::min({a.Ny, a.Points.ny(), b.Ny, b.Points.ny()});
}
bool HasPlane(const spectre& s) { return s.Nz > 0 && s.Points.nz() > 0; }

}  // namespace

void ShiftLeftDetectorColumns(const spectre& image, spectre& result) {
  if (!HasPlane(image) || !HasPlane(result)) return;
  const int nx = Columns(image, result), ny = Rows(image, result);
  // Row j takes the Value of row j - 1, so row 1 gets row 0's count. Row 0 of these columns is
  // never written.
  for (int i = 0; i < std::min(nx, 64); ++i)
    for (int j = ny - 1; j >= 1; --j) {
      TSpectrumPoint& p = result.Points(i, j, 0);
      p.X = image.Points(i, j, 0).X;
      p.Y = image.Points(i, j, 0).Y;
      p.Value = image.Points(i, j - 1, 0).Value;
    }
  // This loop does not run when nx is 64 or less.
  for (int i = 64; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      TSpectrumPoint& p = result.Points(i, j, 0);
      const TSpectrumPoint& q = image.Points(i, j, 0);
      p.X = q.X;
      p.Y = q.Y;
      p.Value = q.Value;
    }
}

void DivideDetectorCounts(const spectre& image, spectre& result) {
  if (!HasPlane(image) || !HasPlane(result)) return;
  const int nx = std::min(Columns(image, result), 128), ny = std::min(Rows(image, result), 128);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      TSpectrumPoint& p = result.Points(i, j, 0);
      const TSpectrumPoint& q = image.Points(i, j, 0);
      p.X = q.X;
      p.Y = q.Y;
      p.Value = q.Value / kDetectorCountDivisor;
    }
}

void RotateDetectorColumns(const spectre& image, int shift, spectre& result) {
  if (!HasPlane(image) || !HasPlane(result)) return;
  const int nx = std::min(Columns(image, result), 128), ny = std::min(Rows(image, result), 128);
  // Copies column i's X and Y in place and writes its scaled counts into column target. A target
  // outside 0 .. nx - 1 is skipped.
  auto move = [&](int i, int target) {
    for (int j = 0; j < ny; ++j) {
      const TSpectrumPoint& q = image.Points(i, j, 0);
      TSpectrumPoint& p = result.Points(i, j, 0);
      p.X = q.X;
      p.Y = q.Y;
      if (target >= 0 && target < nx)
        result.Points(target, j, 0).Value = q.Value / kDetectorCountDivisor;
    }
  };
  // Example with shift 3 and nx 128: columns 0..2 go to 123..125, then columns 3..127 go to
  // 0..124, overwriting 123 and 124. The Values of columns 126 and 127 are left as the result held
  // them.
  for (int i = 0; i < std::min(shift, nx); ++i) move(i, i + 126 - shift);
  for (int i = std::max(shift, 0); i < nx; ++i) move(i, i - shift);
}
