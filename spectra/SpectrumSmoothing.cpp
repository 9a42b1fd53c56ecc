/*
 * Smooths a named 1-D or 2-D spectrum with a centred box mean and stores the result as a new
 * spectrum. Each function checks the width, copies the source's coordinates and values into a
 * fresh result and a flat scratch array, and then overwrites the interior points with means read
 * from that array. The source pointer is dropped before storing.
 */
#include "spectra/SpectrumSmoothing.h"

#include <cstddef>
#include <vector>

#include "spectra/SpectrumOpsSupport.h"

namespace {

// Odd widths centre the box on the point, with h points on each side; w = 5 gives h = 2.
void CheckWidth(int w) {
  if (w < 1 || w % 2 == 0)
    throw ESpectrumError("The smoothing width " + std::to_string(w) +
                         " is not a positive odd number");
}

}  // namespace

bool SmoothSpectrum1D(spectlist& store, const std::string& A, int w, const std::string& B) {
  CheckWidth(w);
  const spectre* a = GetSpectrum(store, A);
  if (!a) return false;
  spectrum_ops::CheckGrid(*a);
  const int nx = a->Nx;
  const int row = spectrum_ops::RowLength(*a);

  spectre r;
  r.Name = B;
  r.Allocate(nx, 1, 1);
  ResetSpectrumPoints(r);
  r.TypeX = a->TypeX;
  // The means read this unsmoothed copy, so points already averaged never feed their neighbours.
  std::vector<double> v(static_cast<std::size_t>(row));
  for (int i = 0; i < row; ++i) {
    const TSpectrumPoint& p = a->Points(i, 0, 0);
    r.Points(i, 0, 0).X = p.X;
    v[i] = p.Value;
    r.Points(i, 0, 0).Value = p.Value;
  }
  const int h = (w - 1) / 2;
  // With row = 10 and w = 3, h = 1 and only points 1..8 change; if row < w the loop does nothing.
  for (int i = h; i < row - h; ++i) {
    double sum = 0;
    for (int m = i - h; m <= i + h; ++m) sum += v[m];
    r.Points(i, 0, 0).Value = sum / w;
  }
  a = nullptr;  // B may name A: A is freed when R is stored
  // A slot below 1 means the store did not take r.
  return StoreNewSpectrum(store, std::move(r)) >= 1;
}

bool SmoothSpectrum2D(spectlist& store, const std::string& A, int w, const std::string& B) {
  CheckWidth(w);
  const spectre* a = GetSpectrum(store, A);
  if (!a) return false;
  spectrum_ops::CheckGrid(*a);
  const int nx = a->Nx, ny = a->Ny;
  const bool plane = spectrum_ops::HasFirstPlane(*a);

  spectre r;
  r.Name = B;
  r.Allocate(nx, ny, 1);
  ResetSpectrumPoints(r);
  r.TypeX = a->TypeX;
  r.TypeY = a->TypeY;
  // Without a first plane, the result keeps only its reset points.
  if (!plane) {
    a = nullptr;
    return StoreNewSpectrum(store, std::move(r)) >= 1;
  }
  // Row-major index: with ny = 4, (2, 1) maps to 9.
  const auto at = [ny](int i, int j) {
    return static_cast<std::size_t>(i) * static_cast<std::size_t>(ny) + static_cast<std::size_t>(j);
  };
  std::vector<double> v(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      const TSpectrumPoint& p = a->Points(i, j, 0);
      TSpectrumPoint& q = r.Points(i, j, 0);
      q.X = p.X;
      q.Y = p.Y;
      q.Value = p.Value;
      v[at(i, j)] = p.Value;
    }
  const int h = (w - 1) / 2;
  // Each mean divides by all w × w box points, e.g. 9 for w = 3.
  const double area = static_cast<double>(w) * static_cast<double>(w);
  // Each point's sum is its own (the same order whatever the threads).
#pragma omp parallel for schedule(static) if (static_cast <long long>(nx) * ny * w * w > 4000000)
  for (int i = h; i < nx - h; ++i)
    for (int j = h; j < ny - h; ++j) {
      double sum = 0;
      for (int m = i - h; m <= i + h; ++m)
        for (int n = j - h; n <= j + h; ++n) sum += v[at(m, n)];
      r.Points(i, j, 0).Value = sum / area;
    }
  a = nullptr;
  return StoreNewSpectrum(store, std::move(r)) >= 1;
}
