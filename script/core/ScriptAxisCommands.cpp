// Axis, resampling, cut and pattern commands; remap and axis-conversion
// commands; three-dimensional commands; spot-finding commands; detector
// correction and PSD data commands.
//
// Every command reads its sources and checks its arguments before it changes
// anything: results are built aside and stored only when complete, so a
// result may carry its source's name and a refused call leaves every spectrum
// as it was.
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "platform/NumberText.h"
#include "platform/TextLines.h"
#include "script/core/DetectorCorrections.h"
#include "script/core/HklRemap.h"
#include "script/core/ScriptHandlers.h"
#include "script/core/SpotFinding.h"
#include "spectra/FileHelpers.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumArithmetic.h"
#include "spectra/SpectrumCuts.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kMaxCount = std::numeric_limits<std::int32_t>::max();
// The largest grid of Remap_HKL_7R4 (about 3.5 GB with its results).
constexpr long double kMaxHklCells = 1 << 25;

// ---- Results built aside

// A new spectrum as the store would make it: points reset (X = i, Y = j,
// Z = k, Value 0, Monitor 1), everything else empty. A grid beyond the memory
// of this process is refused (the executor puts the command's name in front).
std::unique_ptr<spectre> NewResult(const std::string& name, int nx, int ny, int nz) {
  auto s = std::make_unique<spectre>();
  s->Name = name;
  try {
    s->Allocate(nx, ny, nz);
  } catch (const ESpectrumTooLarge& e) {
    throw std::length_error(TooManyPointsText(nx, ny, nz, e.Limit()));
  } catch (const std::bad_alloc&) {
    throw std::runtime_error(OutOfMemoryText(nx, ny, nz));
  }
  s->NbExpCond = 0;
  ResetSpectrumPoints(*s);
  return s;
}

// Refuses the command when the store has no room for all the results (each
// replaces a spectrum of its name), naming the first result, in the order
// they would be stored, that finds no empty slot.
void CheckRoom(const ScriptCall& call, const spectlist& store,
               const std::vector<std::unique_ptr<spectre>>& results) {
  std::vector<std::string> names;
  for (const auto& r : results) names.push_back(r->Name);
  call.RequireRoom(store, names);
}

// Stores the results in their store, each replacing a spectrum of its name;
// refused before anything is replaced when the store has no room for all.
void StoreResults(const ScriptCall& call, spectlist& store,
                  std::vector<std::unique_ptr<spectre>> results) {
  CheckRoom(call, store, results);
  for (auto& r : results) {
    const int slot = AllocateSpectrum(store, r->Name, 0, 0, 0);
    *store.Slot(slot) = std::move(*r);
  }
}

void StoreResult(const ScriptCall& call, spectlist& store, std::unique_ptr<spectre> result) {
  std::vector<std::unique_ptr<spectre>> results;
  results.push_back(std::move(result));
  StoreResults(call, store, std::move(results));
}

// ---- Reading sources

// Points along i of the first row (0 when the grid holds none).
int RowLength(const spectre& s) {
  return (s.Ny > 0 && s.Nz > 0 && s.Points.ny() > 0 && s.Points.nz() > 0)
             ? std::min(s.Nx, s.Points.nx())
             : 0;
}
// Sizes of the first plane that the grid holds.
int Columns(const spectre& s) { return RowLength(s); }
int Rows(const spectre& s) { return RowLength(s) > 0 ? std::min(s.Ny, s.Points.ny()) : 0; }

const TSpectrumPoint& At(const spectre& s, int i, int j = 0) { return s.Points(i, j, 0); }

// The interpolations, 0 where a coordinate is not a number.
double Interpolate1D(const spectre& s, double x) {
  return std::isnan(x) ? 0.0 : InterpolateSpectrum1D(s, x);
}
double Interpolate2D(const spectre& s, double x, double y) {
  return (std::isnan(x) || std::isnan(y)) ? 0.0 : InterpolateSpectrum2D(s, x, y);
}

// ---- Arguments

std::string NumberText(long double v) { return numtext::General(static_cast<double>(v)); }

// A number of points from a rounded quotient: 1 .. 2^31 - 1, else refused
// as argument k.
int PointCount(const ScriptCall& call, int k, const std::string& what, long double count) {
  if (!(count >= 1 && count <= kMaxCount)) call.Refuse(k, what, NumberText(call.Number(k)));
  return static_cast<int>(count);
}

// A step that divides: finite and not 0 (negative steps run downwards).
long double DividingStep(const ScriptCall& call, int k, const std::string& what) {
  const long double v = call.Number(k);
  if (!std::isfinite(v) || v == 0) call.Refuse(k, what, NumberText(v));
  return v;
}

long double FiniteNumber(const ScriptCall& call, int k, const std::string& what) {
  const long double v = call.Number(k);
  if (!std::isfinite(v)) call.Refuse(k, what, NumberText(v));
  return v;
}

// One axis of a target grid from numbers k (first), k + 1 (step), k + 2 (last):
// ((last - first) / step) rounded + 1 points.
struct TargetAxis {
  long double first = 0, step = 1;
  int n = 0;
  double At(int i) const { return static_cast<double>(first + i * step); }
};
TargetAxis ReadAxis(const ScriptCall& call, int k) {
  TargetAxis a;
  a.first = FiniteNumber(call, k, "début");
  a.step = DividingStep(call, k + 1, "pas");
  const long double last = FiniteNumber(call, k + 2, "fin");
  a.n = PointCount(call, k + 2, "fin", std::nearbyint((last - a.first) / a.step) + 1);
  return a;
}

// The X step of a 1-D source taken from its ends; refused for fewer than two
// points or a step of 0.
long double SourceStep(const ScriptCall& call, const spectre& s) {
  const int n = RowLength(s);
  if (n < 2) call.Refuse(1, "spectre", "un seul point, pas de pas");
  const long double d =
      (static_cast<long double>(At(s, n - 1).X) - static_cast<long double>(At(s, 0).X)) / (n - 1);
  if (!std::isfinite(d) || d == 0) call.Refuse(1, "spectre", "pas " + NumberText(d));
  return d;
}

TSpotImage ImageOf(const spectre& s) {
  TSpotImage image(Columns(s), Rows(s));
  for (int j = 0; j < image.ny; ++j)
    for (int i = 0; i < image.nx; ++i) image.at(i, j) = At(s, i, j).Value;
  return image;
}

std::unique_ptr<spectre> SpectrumOf(const std::string& name, const TSpotImage& image) {
  auto s = NewResult(name, image.nx, image.ny, 1);
  for (int j = 0; j < image.ny; ++j)
    for (int i = 0; i < image.nx; ++i) s->Points(i, j, 0).Value = image.at(i, j);
  return s;
}

}  // namespace

// ==================================================================
// Axis, resampling, cut and pattern commands.

// setX1D[name, start, step, unit]: X of point i := start + i step.
int cmdSetX1D(ScriptCall& call) {
  spectre* s = call.Find1D(1);
  if (!s) return 0;
  const long double start = call.Number(2), step = call.Number(3);
  for (int i = 0; i < RowLength(*s); ++i)
    s->Points(i, 0, 0).X = static_cast<double>(start + i * step);
  s->TypeX = call.Text(4);
  return 0;
}

// setX2D[name, start, step, unit]: X of every point (i, j) := start + i step.
int cmdSetX2D(ScriptCall& call) {
  spectre* s = call.Find2D(1);
  if (!s) return 0;
  const long double start = call.Number(2), step = call.Number(3);
  for (int i = 0; i < Columns(*s); ++i)
    for (int j = 0; j < Rows(*s); ++j) s->Points(i, j, 0).X = static_cast<double>(start + i * step);
  s->TypeX = call.Text(4);
  return 0;
}

// setY2D[name, start, step, unit]: Y of every point (i, j) := start + j step.
int cmdSetY2D(ScriptCall& call) {
  spectre* s = call.Find2D(1);
  if (!s) return 0;
  const long double start = call.Number(2), step = call.Number(3);
  for (int i = 0; i < Columns(*s); ++i)
    for (int j = 0; j < Rows(*s); ++j) s->Points(i, j, 0).Y = static_cast<double>(start + j * step);
  s->TypeY = call.Text(4);
  return 0;
}

// resize1D[source, from, to, result]: the source on its own step from `from`
// to `to`, 0 outside it (and at its last point). Values are taken by index:
// X = `from` gets the source's point at `from` when that lies inside.
int cmdResize1D(ScriptCall& call) {
  call.RunWithTimerOff([&] {
    const spectre* src = call.Find1D(1);
    if (!src) return;
    const long double d = SourceStep(call, *src);
    const long double lo = FiniteNumber(call, 2, "X début");
    const long double hi = FiniteNumber(call, 3, "X fin");
    const int count = PointCount(call, 3, "X fin", std::nearbyint((hi - lo) / d) + 1);
    const int n = RowLength(*src);
    const double x0 = At(*src, 0).X, xl = At(*src, n - 1).X;
    const long long offset = lo > x0 ? std::llrint((lo - x0) / d) : 0;
    auto r = NewResult(call.Text(4), count, 1, 1);
    r->TypeX = src->TypeX;
    r->TypeY = "raw";
    long long below = 0;
    for (int i = 0; i < count; ++i) {
      TSpectrumPoint& p = r->Points(i, 0, 0);
      const double x = static_cast<double>(lo + i * d);
      p.X = x;
      p.Y = 0;
      p.Value = 0;
      if (x < x0) {
        ++below;
      } else if (x < xl) {
        const long long from = i - below + offset;
        if (from >= 0 && from < n) p.Value = At(*src, static_cast<int>(from)).Value;
      }
    }
    StoreResult(call, Spectres1D, std::move(r));
  });
  return 0;
}

// resample1D[source, step, result]: the integral of the source over bins of
// the new step centred on x0 + i step, in units of the source's step. The
// sums stop at the source's last point; a bin beyond it gets 0.
int cmdResample1D(ScriptCall& call) {
  call.RunWithTimerOff([&] {
    const spectre* src = call.Find1D(1);
    if (!src) return;
    const long double dl = SourceStep(call, *src);
    const long double hl = call.Step(2, "pas");
    const int n = RowLength(*src);
    const double x0 = At(*src, 0).X, xl = At(*src, n - 1).X;
    const int count = PointCount(call, 2, "pas", std::nearbyint((xl - x0) / hl));
    const double d = static_cast<double>(dl), h = static_cast<double>(hl);
    auto r = NewResult(call.Text(3), count, 1, 1);
    r->TypeX = src->TypeX;
    r->TypeY = "raw";
    auto X = [&](int k) { return At(*src, k).X; };
    auto V = [&](int k) { return At(*src, k).Value; };
    for (int i = 0; i < count; ++i) {
      const double c = x0 + i * h, lo = c - h / 2, hi = c + h / 2;
      int k = 0;
      while (k < n && !(X(k) > lo)) ++k;
      double s = 0;
      if (k < n) {
        s = (X(k) - lo) * V(k) / d;
        for (;;) {
          if (X(k) + d >= hi) {
            s += (hi - X(k)) * V(k) / d;
            break;
          }
          if (k == n - 1) break;
          s += V(k) / 2;
          ++k;
          s += V(k) / 2;
        }
      }
      TSpectrumPoint& p = r->Points(i, 0, 0);
      p.X = c;
      p.Y = 0;
      p.Value = s;
    }
    StoreResult(call, Spectres1D, std::move(r));
  });
  return 0;
}

// Resample[source, step, result]: linear interpolation on the new step from
// the source's first X to its last.
int cmdResample(ScriptCall& call) {
  const spectre* src = call.Find1D(1);
  if (!src || RowLength(*src) == 0) return 0;
  const long double step = DividingStep(call, 2, "pas");
  const int n = RowLength(*src);
  const double x0 = At(*src, 0).X, xl = At(*src, n - 1).X;
  const int count =
      PointCount(call, 2, "pas", std::nearbyint((static_cast<long double>(xl) - x0) / step) + 1);
  auto r = NewResult(call.Text(3), count, 1, 1);
  for (int i = 0; i < count; ++i) {
    TSpectrumPoint& p = r->Points(i, 0, 0);
    p.X = static_cast<double>(x0 + i * step);
    p.Value = Interpolate1D(*src, p.X);
  }
  StoreResult(call, Spectres1D, std::move(r));
  return 0;
}

// Resample2D[source, X step, Y step, result]: bilinear interpolation on the
// new steps from the source's point (0, 0).
int cmdResample2D(ScriptCall& call) {
  const spectre* src = call.Find2D(1);
  if (!src || Columns(*src) == 0 || Rows(*src) == 0) return 0;
  const long double sx = DividingStep(call, 2, "pas X");
  const long double sy = DividingStep(call, 3, "pas Y");
  const int nx = Columns(*src), ny = Rows(*src);
  const double x00 = At(*src, 0, 0).X, y00 = At(*src, 0, 0).Y;
  const int cx =
      PointCount(call, 2, "pas X",
                 std::nearbyint((static_cast<long double>(At(*src, nx - 1, 0).X) - x00) / sx) + 1);
  const int cy =
      PointCount(call, 3, "pas Y",
                 std::nearbyint((static_cast<long double>(At(*src, 0, ny - 1).Y) - y00) / sy) + 1);
  auto r = NewResult(call.Text(4), cx, cy, 1);
  for (int i = 0; i < cx; ++i)
    for (int j = 0; j < cy; ++j) {
      TSpectrumPoint& p = r->Points(i, j, 0);
      p.X = static_cast<double>(x00 + i * sx);
      p.Y = static_cast<double>(y00 + j * sy);
      p.Value = Interpolate2D(*src, p.X, p.Y);
    }
  StoreResult(call, Spectres2D, std::move(r));
  return 0;
}

// Cut[map, x1, y1, x2, y2, step, result]: N = (length / step) rounded + 1
// points spaced length / N from (x1, y1), X the x coordinate.
int cmdCut(ScriptCall& call) {
  const spectre* map = call.Find2D(1);
  if (!map) return 0;
  const long double x1 = FiniteNumber(call, 2, "X début"), y1 = FiniteNumber(call, 3, "Y début");
  const long double x2 = FiniteNumber(call, 4, "X fin"), y2 = FiniteNumber(call, 5, "Y fin");
  const long double step = call.Step(6, "pas");
  const long double length = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
  const int count = PointCount(call, 6, "pas", std::nearbyint(length / step) + 1);
  const long double ex = (x2 - x1) / count, ey = (y2 - y1) / count;
  auto r = NewResult(call.Text(7), count, 1, 1);
  for (int i = 0; i < count; ++i) {
    const double x = static_cast<double>(x1 + i * ex), y = static_cast<double>(y1 + i * ey);
    TSpectrumPoint& p = r->Points(i, 0, 0);
    p.X = x;
    p.Value = Interpolate2D(*map, x, y);
  }
  StoreResult(call, Spectres1D, std::move(r));
  return 0;
}

namespace {

// A map of the model's size and coordinates holding `value` where `on` says so.
template <typename On>
void DrawPattern(ScriptCall& call, const spectre& model, const std::string& name, double value,
                 On on) {
  const int nx = Columns(model), ny = Rows(model);
  auto r = NewResult(name, nx, ny, 1);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      TSpectrumPoint& p = r->Points(i, j, 0);
      p.X = At(model, i, j).X;
      p.Y = At(model, i, j).Y;
      if (on(p.X, p.Y)) p.Value = value;
    }
  StoreResult(call, Spectres2D, std::move(r));
}

// The Y step of a model map from its first two rows; refused for a single row.
double ModelYStep(const ScriptCall& call, const spectre& model) {
  if (Rows(model) < 2) call.Refuse(1, "carte", "une seule ligne, pas de pas en Y");
  return At(model, 0, 1).Y - At(model, 0, 0).Y;
}

}  // namespace

// lineX[model, x, value, result]: `value` on the column within half a step of x.
int cmdLineX(ScriptCall& call) {
  const spectre* model = call.Find2D(1);
  if (!model || Rows(*model) == 0) return 0;
  if (Columns(*model) < 2) call.Refuse(1, "carte", "une seule colonne, pas de pas en X");
  const double dx = At(*model, 1, 0).X - At(*model, 0, 0).X;
  const double x = static_cast<double>(call.Number(2));
  DrawPattern(call, *model, call.Text(4), static_cast<double>(call.Number(3)),
              [&](double px, double) { return std::fabs(px - x) < dx / 2; });
  return 0;
}

// lineY[model, y, value, result]: `value` on the row within half a step of y.
int cmdLineY(ScriptCall& call) {
  const spectre* model = call.Find2D(1);
  if (!model || Columns(*model) == 0) return 0;
  const double dy = ModelYStep(call, *model);
  const double y = static_cast<double>(call.Number(2));
  DrawPattern(call, *model, call.Text(4), static_cast<double>(call.Number(3)),
              [&](double, double py) { return std::fabs(py - y) < dy / 2; });
  return 0;
}

// line[model, x1, y1, x2, y2, value, result]: `value` within half a Y step of
// the line from (x1, y1) to (x2, y2), for x1 <= X <= x2.
int cmdLine(ScriptCall& call) {
  const spectre* model = call.Find2D(1);
  if (!model || Columns(*model) == 0) return 0;
  const double dy = ModelYStep(call, *model);
  const double x1 = static_cast<double>(call.Number(2)), y1 = static_cast<double>(call.Number(3));
  const double x2 = static_cast<double>(call.Number(4)), y2 = static_cast<double>(call.Number(5));
  const double slope = (y2 - y1) / (x2 - x1);
  DrawPattern(call, *model, call.Text(7), static_cast<double>(call.Number(6)),
              [&](double px, double py) {
                return std::fabs(py - (y1 + (px - x1) * slope)) < dy / 2 && x1 <= px && px <= x2;
              });
  return 0;
}

// Grid[result, x0, dx, x1, px, y0, dy, y1, py]: a map of ((x1 - x0) / dx)
// rounded x ((y1 - y0) / dy) rounded points, 1 on every column that is a
// multiple of (px / dx) rounded and every row that is a multiple of
// (py / dy) rounded.
int cmdGrid(ScriptCall& call) {
  const long double x0 = FiniteNumber(call, 2, "X début"), dx = DividingStep(call, 3, "pas X");
  const long double x1 = FiniteNumber(call, 4, "X fin"), px = FiniteNumber(call, 5, "période X");
  const long double y0 = FiniteNumber(call, 6, "Y début"), dy = DividingStep(call, 7, "pas Y");
  const long double y1 = FiniteNumber(call, 8, "Y fin"), py = FiniteNumber(call, 9, "période Y");
  const long double pi = std::nearbyint(px / dx), pj = std::nearbyint(py / dy);
  if (pi == 0 || std::fabs(pi) > kMaxCount) call.Refuse(5, "période X", NumberText(px));
  if (pj == 0 || std::fabs(pj) > kMaxCount) call.Refuse(9, "période Y", NumberText(py));
  const int nx = PointCount(call, 4, "X fin", std::nearbyint((x1 - x0) / dx));
  const int ny = PointCount(call, 8, "Y fin", std::nearbyint((y1 - y0) / dy));
  const long long periodI = static_cast<long long>(pi), periodJ = static_cast<long long>(pj);
  auto r = NewResult(call.Text(1), nx, ny, 1);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      TSpectrumPoint& p = r->Points(i, j, 0);
      p.X = static_cast<double>(x0 + i * dx);
      p.Y = static_cast<double>(y0 + j * dy);
      p.Value = (i % periodI == 0 || j % periodJ == 0) ? 1.0 : 0.0;
    }
  StoreResult(call, Spectres2D, std::move(r));
  return 0;
}

// ==================================================================
// Remap and axis-conversion commands.

namespace {

// The target grid of the map remaps: numbers 3..5 and 6..8.
struct TargetGrid {
  TargetAxis u, w;
};
TargetGrid ReadTargetGrid(const ScriptCall& call) { return {ReadAxis(call, 3), ReadAxis(call, 6)}; }

std::unique_ptr<spectre> NewGridResult(const std::string& name, const TargetGrid& g) {
  auto r = NewResult(name, g.u.n, g.w.n, 1);
  for (int i = 0; i < g.u.n; ++i)
    for (int j = 0; j < g.w.n; ++j) {
      r->Points(i, j, 0).X = g.u.At(i);
      r->Points(i, j, 0).Y = g.w.At(j);
    }
  return r;
}

// RemapTOFtoQxQz and RemapTOFtoPiPf: the source (wavelength, angle in degrees)
// read at the (lam, beta) that `angles` gives for each target point; the
// second result keeps the points whose beta is not negative.
template <typename Angles>
void RemapTimeOfFlight(ScriptCall& call, const char* unit, Angles angles) {
  const spectre* src = call.Find2D(1);
  if (!src) return;
  const double a = static_cast<double>(FiniteNumber(call, 2, "alpha")) * kPi / 180;
  const TargetGrid g = ReadTargetGrid(call);
  auto r = NewGridResult(call.Text(9), g);
  auto r2 = NewGridResult(call.Text(9) + "_AH", g);
  r->TypeX = unit;
  r->TypeY = unit;
  for (int i = 0; i < g.u.n; ++i)
    for (int j = 0; j < g.w.n; ++j) {
      double lam = 0, beta = 0;
      angles(a, r->Points(i, j, 0).X, r->Points(i, j, 0).Y, lam, beta);
      const double v = Interpolate2D(*src, lam, beta * 180 / kPi);
      r->Points(i, j, 0).Value = v;
      r2->Points(i, j, 0).Value = beta >= 0 ? v : 0.0;
    }
  std::vector<std::unique_ptr<spectre>> results;
  results.push_back(std::move(r));
  results.push_back(std::move(r2));
  StoreResults(call, Spectres2D, std::move(results));
}

}  // namespace

// RemapTiTftoQxQz (also RemapTiTftoPiPf, RemapPiPftoTiTf)[source, lambda,
// Qx from, step, to, Qz from, step, to, result]: the source over the incident
// and exit angles (degrees) read at the angles of each (Qx, Qz).
int cmdRemapTiTftoQxQz(ScriptCall& call) {
  const spectre* src = call.Find2D(1);
  if (!src) return 0;
  const double lambda = static_cast<double>(FiniteNumber(call, 2, "lambda"));
  const TargetGrid g = ReadTargetGrid(call);
  auto r = NewGridResult(call.Text(9), g);
  r->TypeX = "µm-1";
  r->TypeY = "nm-1";
  for (int i = 0; i < g.u.n; ++i)
    for (int j = 0; j < g.w.n; ++j) {
      TSpectrumPoint& p = r->Points(i, j, 0);
      const double qx = p.X, qz = p.Y;
      const double s = (qz + 1e-6) * lambda / 2 / kPi;
      const double d = 2 * qx / (qz + 1e-6);
      const double x = (s + d) / 2 * 180 / kPi, y = (s - d) / 2 * 180 / kPi;
      p.Value = Interpolate2D(*src, x, y);
    }
  StoreResult(call, Spectres2D, std::move(r));
  return 0;
}

// RemapTOFtoQxQz[source, alpha, Qx from, step, to, Qz from, step, to, result].
int cmdRemapTOFtoQxQz(ScriptCall& call) {
  RemapTimeOfFlight(call, "nm-1", [](double a, double qx, double qz, double& lam, double& beta) {
    const double p = std::sin(a) * qz - std::cos(a) * qx;
    const double q2 = qx * qx + qz * qz;
    beta = std::asin(2 * qz * p / q2 - std::sin(a));
    lam = 4 * kPi * p / q2 * 10;
  });
  return 0;
}

// RemapTOFtoPiPf[source, alpha, Pi from, step, to, Pf from, step, to, result].
int cmdRemapTOFtoPiPf(ScriptCall& call) {
  RemapTimeOfFlight(call, "au", [](double a, double pi, double pf, double& lam, double& beta) {
    beta = std::asin(std::sin(a) * pf / pi);
    lam = std::sin(a) * 2 * kPi / pi * 10;
  });
  return 0;
}

// RemapZELMtoPiPf[source, lambda, result]: the source's values on the axes
// (2 pi / lambda) X / 1000 and (2 pi / lambda) Y / 1000 (angles in mrad).
int cmdRemapZELMtoPiPf(ScriptCall& call) {
  const spectre* src = call.Find2D(1);
  if (!src) return 0;
  const double lambda = static_cast<double>(DividingStep(call, 2, "lambda"));
  const int nx = Columns(*src), ny = Rows(*src);
  auto r = NewResult(call.Text(3), nx, ny, 1);
  r->TypeX = "nm-1";
  r->TypeY = "nm-1";
  const double k = 2 * kPi / lambda;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      TSpectrumPoint& p = r->Points(i, j, 0);
      p.X = k * At(*src, i, j).X / 1000;
      p.Y = k * At(*src, i, j).Y / 1000;
      p.Value = At(*src, i, j).Value;
    }
  StoreResult(call, Spectres2D, std::move(r));
  return 0;
}

// ConvertL2Q[curve, theta, result]: X := 4 pi sin(theta) / wavelength, the
// points in reverse order.
int cmdConvertL2Q(ScriptCall& call) {
  const spectre* src = call.Find1D(1);
  if (!src) return 0;
  const double factor = std::sin(static_cast<double>(call.Number(2)) * kPi / 180) * 4 * kPi;
  const int n = RowLength(*src);
  auto r = NewResult(call.Text(3), n, 1, 1);
  for (int i = 0; i < n; ++i) {
    TSpectrumPoint& p = r->Points(n - 1 - i, 0, 0);
    p.X = factor / At(*src, i).X;
    p.Value = At(*src, i).Value;
  }
  StoreResult(call, Spectres1D, std::move(r));
  return 0;
}

// SetTOFaxisLambda[curve, width, offset, unit]: X of point i := (i width +
// offset) 0.00059.
int cmdSetTOFaxisLambda(ScriptCall& call) {
  spectre* s = call.Find1D(1);
  if (!s) return 0;
  const long double width = call.Number(2), offset = call.Number(3);
  for (int i = 0; i < RowLength(*s); ++i)
    s->Points(i, 0, 0).X = static_cast<double>((i * width + offset) * 0.00059L);
  s->TypeX = call.Text(4);
  return 0;
}

// SetTOFaxisQz[curve, width, offset, theta, unit]: curve + "_Q", X := 4 pi
// sin(theta) / ((i width + offset) 0.000059), the points in reverse order.
int cmdSetTOFaxisQz(ScriptCall& call) {
  const spectre* src = call.Find1D(1);
  if (!src) return 0;
  const long double width = call.Number(2), offset = call.Number(3);
  const double factor = std::sin(static_cast<double>(call.Number(4)) * kPi / 180) * 4 * kPi;
  const int n = RowLength(*src);
  auto r = NewResult(call.Text(1) + "_Q", n, 1, 1);
  for (int i = 0; i < n; ++i) {
    TSpectrumPoint& p = r->Points(n - 1 - i, 0, 0);
    p.X = factor / static_cast<double>((i * width + offset) * 0.000059L);
    p.Value = At(*src, i).Value;
  }
  r->TypeX = call.Text(5);
  StoreResult(call, Spectres1D, std::move(r));
  return 0;
}

// Kratky[curve]: curve + "k" with the values X^2 V.
int cmdKratky(ScriptCall& call) {
  const spectre* src = call.Find1D(1);
  if (!src) return 0;
  const int n = RowLength(*src);
  auto r = NewResult(call.Text(1) + "k", n, 1, 1);
  for (int i = 0; i < n; ++i) {
    const double x = At(*src, i).X;
    r->Points(i, 0, 0).X = x;
    r->Points(i, 0, 0).Value = x * x * At(*src, i).Value;
  }
  StoreResult(call, Spectres1D, std::move(r));
  return 0;
}

// ==================================================================
// Three-dimensional commands.

// Spectre3DTo2D[source, result, plane from 1, mode]: one plane with the
// source's texts and named values, "lt" its Z and a monitor count by mode.
int cmdSpectre3DTo2D(ScriptCall& call) {
  const spectre* src = call.Find3D(1);
  if (!src) return 0;
  const int nx = std::min(src->Nx, src->Points.nx()), ny = std::min(src->Ny, src->Points.ny());
  const int nz = std::min(src->Nz, src->Points.nz());
  const long double plane = call.Number(3);
  if (!(plane >= 0.5L && plane <= nz + 0.5L)) return 0;
  const long long k = std::llrint(plane) - 1;
  if (k < 0 || k > nz - 1 || nx < 1 || ny < 1) return 0;
  const int kk = static_cast<int>(k);
  const std::string& mode = call.Text(4);
  const double zk = src->Points(0, 0, kk).Z;
  double monitorCount = src->MonitorCount, normMonitor = 0;
  if (mode == "norm/nombre") {
    monitorCount = src->MonitorCount / nz;
    normMonitor = 1;
  } else if (mode == "norm/inter") {
    const double last = src->Points(0, 0, nz - 1).Z;
    if (last == 0) call.Refuse(4, "mode", "norm/inter avec un dernier Z nul");
    const double t = kk > 0 ? zk - src->Points(0, 0, kk - 1).Z : src->Points(0, 0, 0).Z;
    monitorCount = src->MonitorCount * t / last;
    normMonitor = 2;
  }
  auto r = NewResult(call.Text(2), nx, ny, 1);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      const TSpectrumPoint& q = src->Points(i, j, kk);
      TSpectrumPoint& p = r->Points(i, j, 0);
      p.X = q.X;
      p.Y = q.Y;
      p.Value = q.Value;
      p.Z = q.Z;
    }
  r->Comment = src->Comment;
  r->TypeX = src->TypeX;
  r->TypeY = src->TypeY;
  r->TypeZ = src->TypeZ;
  const int named = std::min<int>(src->NbExpCond, static_cast<int>(src->ExpCond.size()));
  for (int n = 0; n < named; ++n)
    SetSpectrumExpCond(*r, src->ExpCond[n].Name, src->ExpCond[n].Value);
  SetSpectrumExpCond(*r, "lt", zk);
  r->MonitorCount = monitorCount;
  SetSpectrumExpCond(*r, "NormMoniteur", normMonitor);
  StoreResult(call, Spectres2D, std::move(r));
  return 0;
}

// Remap_HKL_7R4[file, h from, h to, k from, k to, l from, l to, step,
// radius, result]: the file's points (h, k, l, I) averaged onto the grid
// (result) and its smoothed copy (result + "r"), stored once the whole file
// was read.
int cmdRemap_HKL_7R4(ScriptCall& call) {
  THklBox box;
  box.h0 = FiniteNumber(call, 2, "h début");
  box.h1 = FiniteNumber(call, 3, "h fin");
  box.k0 = FiniteNumber(call, 4, "k début");
  box.k1 = FiniteNumber(call, 5, "k fin");
  box.l0 = FiniteNumber(call, 6, "l début");
  box.l1 = FiniteNumber(call, 7, "l fin");
  box.step = call.Step(8, "pas");
  const int radius = call.Index(9, "rayon");
  const struct {
    long double from, to;
    int k;
    const char* what;
  } axes[] = {
      {box.h0, box.h1, 3, "h fin"}, {box.k0, box.k1, 5, "k fin"}, {box.l0, box.l1, 7, "l fin"}};
  long double cells = 1;
  for (const auto& a : axes) {
    const long long n = HklAxisCount(a.from, a.to, box.step);
    if (a.to < a.from || n < 1) call.Refuse(a.k, a.what, NumberText(a.to));
    cells *= n;
  }
  // Per cell: the sums and counts, the smoothed copy and the two results.
  constexpr std::size_t kBytesPerCell = 3 * sizeof(double) + 2 * sizeof(TSpectrumPoint);
  call.CheckSize(8, "pas", cells, "cellules", kMaxHklCells, kBytesPerCell);

  const std::filesystem::path path = call.FilePath(1);
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open())
    throw EScriptCommandError(call.Command() + " : impossible d'ouvrir le fichier " + call.Text(1));
  THklGrid grid = MakeHklGrid(box);
  std::string line;
  while (textlines::ReadTextLine(in, line)) AddHklLine(grid, box, line);
  if (in.bad())
    throw EScriptCommandError(call.Command() + " : erreur de lecture dans " + call.Text(1));
  AverageHklGrid(grid);
  const std::vector<double> smoothed = SmoothHklGrid(grid, radius);

  auto a = NewResult(call.Text(10), grid.nh, grid.nk, grid.nl);
  auto r = NewResult(call.Text(10) + "r", grid.nh, grid.nk, grid.nl);
  for (int i = 0; i < grid.nh; ++i)
    for (int j = 0; j < grid.nk; ++j)
      for (int k = 0; k < grid.nl; ++k) {
        const std::size_t at = grid.Cell(i, j, k);
        for (spectre* s : {a.get(), r.get()}) {
          TSpectrumPoint& p = s->Points(i, j, k);
          p.X = static_cast<double>(box.h0 + i * box.step);
          p.Y = static_cast<double>(box.k0 + j * box.step);
          p.Z = static_cast<double>(box.l0 + k * box.step);
          p.Monitor = 0;
        }
        a->Points(i, j, k).Value = grid.value[at];
        a->Points(i, j, k).Monitor = grid.monitor[at];
        r->Points(i, j, k).Value = smoothed[at];
      }
  std::vector<std::unique_ptr<spectre>> results;
  results.push_back(std::move(a));
  results.push_back(std::move(r));
  StoreResults(call, Spectres3D, std::move(results));
  return 0;
}

// ==================================================================
// Spot-finding commands.

// threshold[image, level, result]: 1 where the value reaches the level, else 0.
int cmdThreshold(ScriptCall& call) {
  const spectre* src = call.Find2D(1);
  if (!src) return 0;
  const double level = static_cast<double>(call.Number(2));
  TSpotImage image = ImageOf(*src);
  for (double& v : image.v) v = v >= level ? 1.0 : 0.0;
  StoreResult(call, Spectres2D, SpectrumOf(call.Text(3), image));
  return 0;
}

// FindCentres[image, result]: the spots peeled to their centres, close
// centres merged. Its scratch images never enter the store.
int cmdFindCentres(ScriptCall& call) {
  const spectre* src = call.Find2D(1);
  if (!src) return 0;
  StoreResult(call, Spectres2D, SpectrumOf(call.Text(2), FindCentresByPeeling(ImageOf(*src))));
  return 0;
}

// FindCentres2[image, result]: the centres of 11 x 11 windows; "auxB" keeps the
// peeled image.
int cmdFindCentres2(ScriptCall& call) {
  const spectre* src = call.Find2D(1);
  if (!src) return 0;
  TWindowCentres found = FindCentresByWindows(ImageOf(*src));
  std::vector<std::unique_ptr<spectre>> results;
  results.push_back(SpectrumOf(call.Text(2), found.centres));
  results.push_back(SpectrumOf("auxB", found.peeled));
  StoreResults(call, Spectres2D, std::move(results));
  return 0;
}

// FindCentres3[image, result]: the centres of connected clusters; "auxB" (the
// image), "Histogramme" (summed shapes), "P" (summed power spectra, centred)
// and image + "_hist" (cluster sizes).
int cmdFindCentres3(ScriptCall& call) {
  const spectre* src = call.Find2D(1);
  if (!src) return 0;
  const TSpotImage image = ImageOf(*src);
  const TClusterCentres found = FindCentresByClusters(image);
  constexpr int kSide = TClusterCentres::kSide;
  auto shapes = NewResult("Histogramme", kSide, kSide, 1);
  auto power = NewResult("P", kSide, kSide, 1);
  for (int a = 0; a < kSide; ++a)
    for (int b = 0; b < kSide; ++b) {
      const std::size_t at = static_cast<std::size_t>(a) * kSide + b;
      shapes->Points(a, b, 0).Value = found.shapes[at];
      power->Points(a, b, 0).Value = found.power[at];
    }
  std::vector<std::unique_ptr<spectre>> histogram;
  histogram.push_back(NewResult(call.Text(1) + "_hist", TClusterCentres::kHistogram, 1, 1));
  for (int n = 0; n < TClusterCentres::kHistogram; ++n)
    histogram[0]->Points(n, 0, 0).Value = found.histogram[n];

  std::vector<std::unique_ptr<spectre>> results;
  // In the order they are made: a later one replaces an earlier one of its name.
  results.push_back(SpectrumOf(call.Text(2), found.centres));
  results.push_back(SpectrumOf("auxB", image));
  results.push_back(std::move(shapes));
  results.push_back(std::move(power));
  // Room in both stores first: a refused call leaves every spectrum as it was,
  // the scratch spectrum of the quadrant swap included.
  CheckRoom(call, Spectres2D, results);
  CheckRoom(call, Spectres1D, histogram);
  CentreFFTQuadrants(*results.back());
  StoreResults(call, Spectres2D, std::move(results));
  StoreResults(call, Spectres1D, std::move(histogram));
  return 0;
}

// ==================================================================
// Detector correction and PSD data commands.

// CorrectionDetecteur, Correct[image]: image + "c", the left 64 columns one row up.
int cmdCorrectionDetecteur(ScriptCall& call) {
  const spectre* src = call.Find2D(1);
  if (!src) return 0;
  auto r = NewResult(call.Text(1) + "c", Columns(*src), Rows(*src), 1);
  ShiftLeftDetectorColumns(*src, *r);
  StoreResult(call, Spectres2D, std::move(r));
  return 0;
}

// CorrectionDetecteur2, CorrectionDetecteur3, Correct2[image]: image + "cc",
// the counts / 2^24.
int cmdCorrectionDetecteur2(ScriptCall& call) {
  const spectre* src = call.Find2D(1);
  if (!src) return 0;
  auto r = NewResult(call.Text(1) + "cc", Columns(*src), Rows(*src), 1);
  DivideDetectorCounts(*src, *r);
  StoreResult(call, Spectres2D, std::move(r));
  return 0;
}

// Correct3[image, shift]: image + "cc", columns rotated by the shift (0 .. 127),
// the counts / 2^24.
int cmdCorrect3(ScriptCall& call) {
  const spectre* src = call.Find2D(1);
  if (!src) return 0;
  const int shift = call.IndexBelow(2, "décalage", 128);
  auto r = NewResult(call.Text(1) + "cc", Columns(*src), Rows(*src), 1);
  RotateDetectorColumns(*src, shift, *r);
  StoreResult(call, Spectres2D, std::move(r));
  return 0;
}

// appendPSDdata[spectrum, file, first, centre, width]: one line per point,
// tab-separated: first, (centre - i) width + first, the value and its root.
int cmdAppendPSDdata(ScriptCall& call) {
  const spectre* src = call.Find1D(1);
  if (!src) return 0;
  const long double first = call.Number(3), centre = call.Number(4), width = call.Number(5);
  std::ostringstream text;
  for (int i = 0; i < RowLength(*src); ++i) {
    const double v = At(*src, i).Value;
    const std::string line =
        numtext::FloatToStr(static_cast<double>(first)) + "\t" +
        numtext::FloatToStr(static_cast<double>((centre - i) * width + first)) + "\t" +
        numtext::FloatToStr(v) + "\t" + numtext::FloatToStr(std::sqrt(v));
    textlines::WriteTextLine(text, line);
  }
  std::ofstream out(call.FilePath(2), std::ios::binary | std::ios::app);
  if (!out.is_open())
    throw EScriptCommandError(call.Command() + " : impossible d'ouvrir le fichier " + call.Text(2));
  out << text.str();
  out.close();
  if (!out) throw EScriptCommandError(call.Command() + " : erreur d'écriture dans " + call.Text(2));
  return 0;
}

// Read_SPN[file, result]: a 2048 x 256 matrix after two header lines; line i
// gives the pixels (i, 255 - k). Stored only when all 2050 lines were read.
int cmdRead_SPN(ScriptCall& call) {
  constexpr int kLines = 2048, kColumns = 256;
  std::ifstream in(call.FilePath(1), std::ios::binary);
  if (!in.is_open())
    throw EScriptCommandError(call.Command() + " : impossible d'ouvrir le fichier " + call.Text(1));
  auto r = NewResult(call.Text(2), kLines, kColumns, 1);
  std::string line;
  TNumberLine numbers;
  for (int n = 0; n < kLines + 2; ++n) {
    if (!textlines::ReadLine(in, line))
      throw EScriptCommandError(call.Command() + " : le fichier " + call.Text(1) +
                                " s'arrête après " + std::to_string(n) + " lignes sur " +
                                std::to_string(kLines + 2));
    if (n < 2) continue;
    const int i = n - 2;
    if (ParseNumberLine(line, numbers) == 0) numbers.fill(0.0);  // an empty line: all 0
    for (int k = 0; k < kColumns; ++k) r->Points(i, kColumns - 1 - k, 0).Value = numbers[k];
  }
  StoreResult(call, Spectres2D, std::move(r));
  return 0;
}
