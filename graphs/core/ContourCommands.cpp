#include "graphs/core/ContourCommands.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "spectra/CurveTextFiles.h"
#include "spectra/SpectrumCuts.h"
#include "spectra/SpectrumError.h"

namespace {

void Store1D(const spectre& s) {
  if (!StoreSpectrumCopy(Spectres1D, s))
    throw ESpectrumError("No free place in the spectrum store for \"" + s.Name + "\"");
}

}  // namespace

void StoreCursorCuts(const spectre& S, int cursor, double x, double y) {
  const std::string h = cursor == 1 ? "C1H" : "C2H", v = cursor == 1 ? "C1V" : "C2V";
  auto row = ExtractRowAtY(S, h, y);
  auto column = ExtractColumnAtX(S, v, x);
  row->TypeX = S.TypeX;
  column->TypeX = S.TypeY;
  Store1D(*row);
  Store1D(*column);
}

double StoreCursorProjections(const spectre& S, double x1, double y1, double x2, double y2) {
  auto pv = ProjectOntoY(S, "PV", std::min(x1, x2), std::max(x1, x2));
  auto ph = ProjectOntoX(S, "PH", std::min(y1, y2), std::max(y1, y2));
  const double sum =
      SumInWindow(S, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
  ph->TypeX = S.TypeX;
  pv->TypeX = S.TypeY;
  Store1D(*pv);
  Store1D(*ph);
  return sum;
}

bool StoreCrossSection(const std::vector<std::pair<float, float>>& samples) {
  if (samples.size() < 2) return false;
  spectre cs;
  cs.Name = "CS";
  cs.Allocate(static_cast<int>(samples.size()), 1, 1);
  ResetSpectrumPoints(cs);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    cs.Points(static_cast<int>(i), 0).X = samples[i].first;
    cs.Points(static_cast<int>(i), 0).Value = samples[i].second;
  }
  Store1D(cs);
  return true;
}

int ExtractSelection(const spectre& S, const std::string& name, double x1, double y1, double x2,
                     double y2) {
  const int nx = std::min(S.Nx, S.Points.nx()), ny = std::min(S.Ny, S.Points.ny());
  if (nx < 1 || ny < 1 || S.Points.nz() < 1)
    throw ESpectrumError("The spectrum \"" + S.Name + "\" holds no points");
  const double xa0 = S.Points(0, 0).X, xb0 = S.Points(nx - 1, ny - 1).X;
  const double ya0 = S.Points(0, 0).Y, yb0 = S.Points(nx - 1, ny - 1).Y;
  const double xlo = std::min(xa0, xb0), xhi = std::max(xa0, xb0);
  const double ylo = std::min(ya0, yb0), yhi = std::max(ya0, yb0);
  const double dx = nx > 1 ? (xhi - xlo) / (nx - 1) : 0.0;
  const double dy = ny > 1 ? (yhi - ylo) / (ny - 1) : 0.0;
  // Cell index of a cursor coordinate, kept inside the grid.
  auto cell = [](double v, double lo, double step, int add, int n) {
    double k = step > 0 ? std::trunc((v - lo) / step) : 0.0;
    if (!std::isfinite(k)) k = 0;
    k = std::clamp(k + add, 0.0, static_cast<double>(n - 1));
    return static_cast<int>(k);
  };
  const double xa = S.Points(cell(x1, xlo, dx, 0, nx), 0).X;
  const double ya = S.Points(0, cell(y1, ylo, dy, 0, ny)).Y;
  const double xb = S.Points(cell(x2, xlo, dx, 1, nx), 0).X;
  const double yb = S.Points(0, cell(y2, ylo, dy, 1, ny)).Y;
  const double I = std::min(xa, xb), J = std::max(xa, xb);
  const double K = std::min(ya, yb), L = std::max(ya, yb);
  auto count = [](double span, double step) {
    return step > 0 ? static_cast<int>(std::nearbyint(span / step + 1)) : 1;
  };
  spectre E;
  E.Name = name;
  E.Allocate(count(J - I, dx), count(L - K, dy), 1);
  ResetSpectrumPoints(E);
  E.TypeX = S.TypeX;
  E.TypeY = S.TypeY;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      const TSpectrumPoint& q = S.Points(i, j, 0);
      if (!(q.X >= I && q.X <= J && q.Y >= K && q.Y <= L)) continue;
      const int a = dx > 0 ? static_cast<int>(std::nearbyint((q.X - I) / dx)) : 0;
      const int b = dy > 0 ? static_cast<int>(std::nearbyint((q.Y - K) / dy)) : 0;
      if (!E.Points.contains(a, b, 0)) continue;
      TSpectrumPoint& e = E.Points(a, b, 0);
      e.X = q.X;
      e.Y = q.Y;
      e.Value = q.Value;
    }
  const int slot = StoreNewSpectrum(Spectres2D, std::move(E));
  if (slot < 0) throw ESpectrumError("No free place in the spectrum store for \"" + name + "\"");
  return slot;
}

std::string NextFileType(const std::string& caption) {
  if (caption == ".2D") return ".nxs";
  if (caption == ".nxs") return ".dat";
  if (caption == ".dat") return ".2D";
  return caption;
}

void ReadMcStasFile(const std::string& file, const std::string& name) {
  // The same listing as the curve window reads, stored as a map of one row.
  const std::vector<double> values = ReadMcStasListing(file).Value;
  spectre s;
  s.Name = name;
  s.Allocate(static_cast<int>(values.size()), 1, 1);
  ResetSpectrumPoints(s);
  for (std::size_t j = 0; j < values.size(); ++j) {
    s.Points(static_cast<int>(j), 0).X = static_cast<double>(j);
    s.Points(static_cast<int>(j), 0).Value = values[j];
  }
  if (StoreNewSpectrum(Spectres2D, std::move(s)) < 0)
    throw ESpectrumError("No free place in the spectrum store for \"" + name + "\"");
}
