// Store operation commands; Integral, projection, sum and mask commands; Assembling and extracting
// commands.
//
// The computations proper are the spectrum operations of spectra/; these
// handlers pick the store, map the arguments, store the results and write the
// logbook lines. Every result is built aside and stored only when it is whole,
// so a result may carry the name of one of its inputs, and a command refused
// or halted half-way leaves the stores as they were.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "parser/ParserErrors.h"
#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/Services.h"
#include "script/core/ScriptHandlers.h"
#include "script/core/ScriptStoreArithmetic.h"
#include "spectra/FileHelpers.h"
#include "spectra/SpectrumArithmetic.h"
#include "spectra/SpectrumCuts.h"
#include "spectra/SpectrumFiles.h"

namespace {

constexpr long double kMaxInt32 = std::numeric_limits<std::int32_t>::max();

std::string NumberAsText(long double v) { return numtext::General(static_cast<double>(v)); }

// Moves a spectrum built aside into the store under its name, replacing one of
// that name.
void Store(const ScriptCall& call, spectlist& store, spectre&& s) {
  call.RequireRoom(store, {s.Name});
  StoreNewSpectrum(store, std::move(s));
}

// Stores the free-standing result of a spectrum operation.
void Store(const ScriptCall& call, spectlist& store, std::unique_ptr<spectre> s) {
  if (s) Store(call, store, std::move(*s));
}

// A spectrum of nx x ny x nz reset points (X = i, Y = j, Z = k, Value 0,
// Monitor 1), as a new spectrum of the store starts, built outside any store.
// A grid beyond memory halts the command and changes nothing.
spectre NewAside(const ScriptCall& call, const std::string& name, int nx, int ny, int nz) {
  spectre s;
  s.Name = name;
  try {
    s.Allocate(nx, ny, nz);
  } catch (const ESpectrumTooLarge& e) {
    throw EScriptCommandError(call.Command() + " : " + TooManyPointsText(nx, ny, nz, e.Limit()));
  } catch (const std::bad_alloc&) {
    throw EScriptCommandError(call.Command() + " : " + OutOfMemoryText(nx, ny, nz));
  }
  ResetSpectrumPoints(s);
  return s;
}

// The points (i, 0, 0) that a spectrum's grid holds.
int PointsAlongI(const spectre& s) {
  if (s.Points.ny() < 1 || s.Points.nz() < 1) return 0;
  return std::clamp(s.Nx, 0, s.Points.nx());
}

// The columns and rows of the first plane that a spectrum's grid holds.
struct PlaneExtent {
  int nx = 0;
  int ny = 0;
  bool Empty() const { return nx < 1 || ny < 1; }
};
PlaneExtent FirstPlane(const spectre& s) {
  if (s.Points.nz() < 1) return {};
  return {std::clamp(s.Nx, 0, s.Points.nx()), std::clamp(s.Ny, 0, s.Points.ny())};
}

// A size computed from the arguments (rounded half to even): 1..2^31 - 1,
// otherwise refused, naming argument k.
int ComputedSize(const ScriptCall& call, int k, const std::string& what, long double size) {
  const long double r = std::nearbyint(size);
  if (!(r >= 1 && r <= kMaxInt32)) call.Refuse(k, what, "taille " + NumberAsText(size));
  return static_cast<int>(r);
}

// The cell that a rounded (half to even) position falls in, when it lies in 0..n - 1.
bool CellIndex(long double position, int n, int& cell) {
  const long double r = std::nearbyint(position);
  if (!(r >= 0 && r < n)) return false;
  cell = static_cast<int>(r);
  return true;
}

// A whole number of the arguments (rounded half to even) that fits 32 bits,
// negative values included; refused otherwise.
int RoundedInt32(const ScriptCall& call, int k, const std::string& what) {
  const long double v = call.Number(k);
  const long double r = std::nearbyint(v);
  if (!(r >= -kMaxInt32 - 1 && r <= kMaxInt32)) call.Refuse(k, what, NumberAsText(v));
  return static_cast<int>(r);
}

// ---- Integrals

// The integral v goes into the script parser's variable named by text k, or,
// when that text is empty, into the logbook as a number.
void DeliverIntegral(ScriptCall& call, int k, long double v) {
  if (!call.HasText(k)) {
    call.Host().AppendLogLine(NumberAsText(v));
    return;
  }
  try {
    call.Interpreter().Parser1.SetParserVariable(call.Text(k), v);
  } catch (const EMathParserError& e) {
    throw EScriptCommandError(call.Command() + " : nom de variable non valide : " + e.what());
  }
}

// ---- Transforms

// The Fourier transforms refuse a count that is not a power of two with the
// transform's own message, before the block is looked at.
void RequirePowerOfTwo(const ScriptCall& call, int n) {
  if (!IsPowerOfTwo(n)) throw EScriptCommandError(call.Command() + " : " + kNotPowerOfTwoText);
}

// A block [first, first + count) along an axis of `size` points; the refusal
// names the first index (k) or the count (k + 1).
void RequireBlockInside(const ScriptCall& call, int k, int first, int count, int size) {
  if (first >= size)
    call.Refuse(k, "premier indice",
                std::to_string(first) + " (le spectre a " + std::to_string(size) + " points)");
  if (static_cast<long long>(first) + count > size)
    call.Refuse(k + 1, "nombre de points",
                std::to_string(count) + " à partir de " + std::to_string(first) +
                    " (le spectre a " + std::to_string(size) + " points)");
}

// ---- Assembling

// The grid step of a map along X (from the X of its first and last points) or Y.
long double MapStepX(const spectre& s, PlaneExtent e) {
  if (e.nx == 1) return 1;
  return (static_cast<long double>(s.Points(e.nx - 1, e.ny - 1).X) - s.Points(0, 0).X) / (e.nx - 1);
}
long double MapStepY(const spectre& s, PlaneExtent e) {
  if (e.ny == 1) return 1;
  return (static_cast<long double>(s.Points(e.nx - 1, e.ny - 1).Y) - s.Points(0, 0).Y) / (e.ny - 1);
}

// A step that sizes a result: finite and not 0.
void RequireUsableStep(const ScriptCall& call, int k, const std::string& what, long double step) {
  if (!std::isfinite(step) || step == 0) call.Refuse(k, what, "pas " + NumberAsText(step));
}

void ShowIncompatible(const std::string& text) { Messages().Show(MsgKind::Error, text); }

// One run of concat1D read aside; false (and the logbook line) when its file
// cannot be opened. A damaged file halts the command.
bool LoadRun(const ScriptCall& call, const std::string& file, const std::string& name,
             spectre& run) {
  const std::string path = paths::FromNativeName(file).string();
  if (!IsFileReadable(path)) {
    call.Host().AppendLogLine("!! echec ouverture : " + file + " n'existe pas");
    return false;
  }
  run = spectre();
  run.Name = name;
  run.Allocate(1, 1, 1);
  ResetSpectrumPoints(run);
  ForwardSpectrumErrors(call, [&] { LoadSpectrumBinary(run, path); });
  return true;
}

// The append commands: the map text 1 (Spectres2D) and the row or column text 2 (Spectres1D).
enum class AppendKind { Column, Row, RowWithY };

void Append(ScriptCall& call, AppendKind kind) {
  call.RunWithTimerOff([&] {
    const spectre* a = call.Find2D(1);
    const spectre* c = call.Find1D(2);
    if (a == nullptr || c == nullptr) return;
    const PlaneExtent e = FirstPlane(*a);
    const int n = PointsAlongI(*c);
    const bool column = kind == AppendKind::Column;
    if (n != (column ? e.ny : e.nx))
      Messages().Show(MsgKind::Error, "Spectra sizes are not compatible!");
    const double rowY = static_cast<double>(call.Number(3));

    spectre t = NewAside(call, call.Text(1), column ? e.nx + 1 : e.nx, column ? e.ny : e.ny + 1, 1);
    if (kind == AppendKind::RowWithY) {
      t.TypeX = a->TypeX;
      t.TypeY = a->TypeY;
    } else {
      t.TypeX = "raw";
      t.TypeY = "raw";
    }
    for (int i = 0; i < e.nx; ++i)
      for (int j = 0; j < e.ny; ++j) {
        const TSpectrumPoint& p = a->Points(i, j);
        TSpectrumPoint& q = t.Points(i, j);
        q.X = p.X;
        q.Y = p.Y;
        q.Value = p.Value;
      }
    if (column) {
      for (int j = 0; j < std::min(e.ny, n); ++j) {
        TSpectrumPoint& q = t.Points(e.nx, j);
        q.X = e.nx;
        q.Y = c->Points(j, 0).Y;
        q.Value = c->Points(j, 0).Value;
      }
    } else {
      for (int i = 0; i < std::min(e.nx, n); ++i) {
        TSpectrumPoint& q = t.Points(i, e.ny);
        q.X = c->Points(i, 0).X;
        q.Y = kind == AppendKind::RowWithY ? rowY : e.ny;
        q.Value = c->Points(i, 0).Value;
      }
    }
    Store(call, Spectres2D, std::move(t));
  });
}

// Convert1Dto2Drow, Convert1Dto2DrowY, Convert1Dto2Dcol: a curve of Spectres1D
// as a one-row or one-column map.
enum class ConvertKind { Row, RowWithY, Column };

void Convert1Dto2D(ScriptCall& call, ConvertKind kind) {
  call.RunWithTimerOff([&] {
    const spectre* src = call.Find1D(1);
    if (src == nullptr) return;
    const int n = PointsAlongI(*src);
    const bool column = kind == ConvertKind::Column;
    spectre r = NewAside(call, call.Text(2), column ? 1 : n, column ? n : 1, 1);
    if (column) {
      r.TypeX = "raw";
      r.TypeY = src->TypeX;
    } else {
      r.TypeX = src->TypeX;
      r.TypeY = kind == ConvertKind::RowWithY ? call.Text(4) : "raw";
    }
    const double rowY = kind == ConvertKind::RowWithY ? static_cast<double>(call.Number(3)) : 0.0;
    for (int i = 0; i < n; ++i) {
      const TSpectrumPoint& p = src->Points(i, 0);
      TSpectrumPoint& q = column ? r.Points(0, i) : r.Points(i, 0);
      if (column) {
        q.X = 0;
        q.Y = p.X;
      } else {
        q.X = p.X;
        q.Y = rowY;
      }
      q.Value = p.Value;
    }
    Store(call, Spectres2D, std::move(r));
  });
}

}  // namespace

// Store operation commands.

int cmdSqrt1D(ScriptCall& call) {
  RequireRoomForResult(call, Spectres1D, call.Text(1), call.Text(2));
  ForwardSpectrumErrors(call, [&] { SqrtSpectrum(Spectres1D, call.Text(1), call.Text(2)); });
  return 0;
}
int cmdPos1D(ScriptCall& call) {
  RequireRoomForResult(call, Spectres1D, call.Text(1), call.Text(2));
  ForwardSpectrumErrors(call,
                        [&] { PositivePartSpectrum(Spectres1D, call.Text(1), call.Text(2)); });
  return 0;
}
int cmdDelSpectre2D(ScriptCall& call) { return StoreDelete(call, Spectres2D); }
int cmdAddSpectre2D(ScriptCall& call) { return StoreAdd(call, Spectres2D); }
int cmdSubSpectre2D(ScriptCall& call) { return StoreSubtract(call, Spectres2D); }
int cmdMultSpectre2D(ScriptCall& call) { return StoreMultiply(call, Spectres2D); }
int cmdDivSpectre2D(ScriptCall& call) { return StoreDivide(call, Spectres2D); }
int cmdScalAddSpectre2D(ScriptCall& call) { return StoreScalarAdd(call, Spectres2D); }
int cmdScalSubSpectre2D(ScriptCall& call) { return StoreScalarSubtract(call, Spectres2D); }
int cmdScalMultSpectre2D(ScriptCall& call) { return StoreScalarMultiply(call, Spectres2D); }
int cmdScalDivSpectre2D(ScriptCall& call) { return StoreScalarDivide(call, Spectres2D); }

// NormMoniSpectre2D[M, source, result]: result := source x M / its monitor
// count, with monitor count M. The result may be the source.
int cmdNormMoniSpectre2D(ScriptCall& call) {
  call.RunWithTimerOff([&] {
    const spectre* src = call.Find2D(2);
    if (src == nullptr) {
      call.Host().AppendLogLine("!! echec normalisation :" + call.Text(2) + " non trouvé");
      return;
    }
    if (src->MonitorCount == 0) {
      call.Host().AppendLogLine("!! echec normalisation :" + call.Text(2) + " moniteur nul");
      return;
    }
    const double wanted = static_cast<double>(call.Number(1));
    const double factor = wanted / src->MonitorCount;
    call.RequireRoom(Spectres2D, {call.Text(3)});
    bool done = false;
    ForwardSpectrumErrors(call, [&] {
      done = MultiplySpectrumByScalar(Spectres2D, call.Text(2), call.Text(3), factor);
    });
    if (!done) return;
    if (spectre* result = call.Find2D(3)) result->MonitorCount = wanted;
  });
  return 0;
}

int cmdSqrt2D(ScriptCall& call) {
  RequireRoomForResult(call, Spectres2D, call.Text(1), call.Text(2));
  ForwardSpectrumErrors(call, [&] { SqrtSpectrum(Spectres2D, call.Text(1), call.Text(2)); });
  return 0;
}
int cmdPos2D(ScriptCall& call) {
  RequireRoomForResult(call, Spectres2D, call.Text(1), call.Text(2));
  ForwardSpectrumErrors(call,
                        [&] { PositivePartSpectrum(Spectres2D, call.Text(1), call.Text(2)); });
  return 0;
}

// FFT[source, first index, count]: the complex transform of the block into
// source + "_FFT". The block must lie inside the spectrum.
int cmdFFT(ScriptCall& call) {
  const spectre* src = call.Find1D(1);
  if (src == nullptr) return 0;
  const int first = call.Index(2, "premier indice");
  const int count = call.Count(3, "nombre de points");
  RequirePowerOfTwo(call, count);
  RequireBlockInside(call, 2, first, count, PointsAlongI(*src));
  const std::string result = call.Text(1) + "_FFT";
  call.RequireRoom(Spectres1D, {result});
  ForwardSpectrumErrors(call,
                        [&] { FFTSpectrum1D(Spectres1D, call.Text(1), first, count, result); });
  return 0;
}

// FFT2[source, first i, count along i, first j, count along j]: the transform
// of the block into source + "_FFT" and its modulus into source + "_FFTmod".
int cmdFFT2(ScriptCall& call) {
  const spectre* src = call.Find2D(1);
  if (src == nullptr) return 0;
  const int i0 = call.Index(2, "premier indice i");
  const int ni = call.Count(3, "nombre de points en i");
  const int j0 = call.Index(4, "premier indice j");
  const int nj = call.Count(5, "nombre de points en j");
  RequirePowerOfTwo(call, ni);
  RequirePowerOfTwo(call, nj);
  const PlaneExtent e = FirstPlane(*src);
  RequireBlockInside(call, 2, i0, ni, e.nx);
  RequireBlockInside(call, 4, j0, nj, e.ny);
  const std::string result = call.Text(1) + "_FFT";
  call.RequireRoom(Spectres2D, {result, result + "mod"});
  ForwardSpectrumErrors(call,
                        [&] { FFTSpectrum2D(Spectres2D, call.Text(1), i0, ni, j0, nj, result); });
  return 0;
}

// Convolve[first, kernel]: the convolution into first + "C".
int cmdConvolve(ScriptCall& call) {
  if (call.Find2D(1) == nullptr || call.Find2D(2) == nullptr) return 0;
  call.RequireRoom(Spectres2D, {call.Text(1) + "C"});
  ForwardSpectrumErrors(call, [&] { ConvolveSpectra2D(Spectres2D, call.Text(1), call.Text(2)); });
  return 0;
}
// Module1D and Module2D[source, result]: the modulus of a complex spectrum.
int cmdModule1D(ScriptCall& call) {
  RequireRoomForResult(call, Spectres1D, call.Text(1), call.Text(2));
  ForwardSpectrumErrors(call, [&] { ModulusSpectrum1D(Spectres1D, call.Text(1), call.Text(2)); });
  return 0;
}
int cmdModule2D(ScriptCall& call) {
  RequireRoomForResult(call, Spectres2D, call.Text(1), call.Text(2));
  ForwardSpectrumErrors(call, [&] { ModulusSpectrum2D(Spectres2D, call.Text(1), call.Text(2)); });
  return 0;
}
int cmdFlipUD(ScriptCall& call) {
  if (spectre* s = call.Find2D(1)) ForwardSpectrumErrors(call, [&] { FlipSpectrumUD(*s); });
  return 0;
}
int cmdFlipLR(ScriptCall& call) {
  if (spectre* s = call.Find2D(1)) ForwardSpectrumErrors(call, [&] { FlipSpectrumLR(*s); });
  return 0;
}
int cmdDel3D(ScriptCall& call) { return StoreDelete(call, Spectres3D); }
int cmdAdd3D(ScriptCall& call) { return StoreAdd(call, Spectres3D); }

// Integral, projection, sum and mask commands.

// ProjH[map, lower Y, upper Y, result]: one point per column, summed over the
// rows whose Y lies between the bounds.
int cmdProjectionHSpectre2D(ScriptCall& call) {
  const spectre* src = call.Find2D(1);
  if (src == nullptr) return 0;
  ForwardSpectrumErrors(call, [&] {
    Store(call, Spectres1D,
          ProjectOntoX(*src, call.Text(4), static_cast<double>(call.Number(2)),
                       static_cast<double>(call.Number(3))));
  });
  return 0;
}

// ProjV[map, lower X, upper X, result]: one point per row.
int cmdProjectionVSpectre2D(ScriptCall& call) {
  const spectre* src = call.Find2D(1);
  if (src == nullptr) return 0;
  ForwardSpectrumErrors(call, [&] {
    Store(call, Spectres1D,
          ProjectOntoY(*src, call.Text(4), static_cast<double>(call.Number(2)),
                       static_cast<double>(call.Number(3))));
  });
  return 0;
}

// IntegraleSpectre1D[curve, lower X, upper X, variable].
int cmdIntegraleSpectre1D(ScriptCall& call) {
  const spectre* s = call.Find1D(1);
  if (s == nullptr) return 0;
  const double v =
      SumInXRange(*s, static_cast<double>(call.Number(2)), static_cast<double>(call.Number(3)));
  DeliverIntegral(call, 4, v);
  return 0;
}

// IntegraleSpectre2D[map, lower X, lower Y, upper X, upper Y, variable].
int cmdIntegraleSpectre2D(ScriptCall& call) {
  const spectre* s = call.Find2D(1);
  if (s == nullptr) return 0;
  const double v =
      SumInWindow(*s, static_cast<double>(call.Number(2)), static_cast<double>(call.Number(3)),
                  static_cast<double>(call.Number(4)), static_cast<double>(call.Number(5)));
  DeliverIntegral(call, 6, v);
  return 0;
}

// SommeCirculaire[map, result, centre X, centre Y, bin width].
int cmdSommeCirculaireSpectre2D(ScriptCall& call) {
  const spectre* src = call.Find2D(1);
  if (src == nullptr) return 0;
  const double width = call.Step(5, "largeur des anneaux");
  ForwardSpectrumErrors(call, [&] {
    Store(call, Spectres1D,
          CircularSum(*src, call.Text(2), static_cast<double>(call.Number(3)),
                      static_cast<double>(call.Number(4)), width));
  });
  return 0;
}

// SommeDNPA[image, result, mask, X0, Y0, bins, wavelength, pixel size, distance].
int cmdSommeDNPA(ScriptCall& call) {
  call.RunWithTimerOff([&] {
    const spectre* image = call.Find2D(1);
    if (image == nullptr) {
      call.Host().AppendLogLine("!! echec Somme DNPA : " + call.Text(1) + " non trouvé");
      return;
    }
    const long double bins = call.Number(6);
    if (!(bins >= 1) || !std::isfinite(bins))
      call.Refuse(6, "nombre de points en q", NumberAsText(bins));
    ForwardSpectrumErrors(call, [&] {
      Store(call, Spectres1D,
            SansSum(*image, call.Text(2), call.Text(3), static_cast<double>(call.Number(4)),
                    static_cast<double>(call.Number(5)), static_cast<double>(bins),
                    static_cast<double>(call.Number(7)), static_cast<double>(call.Number(8)),
                    static_cast<double>(call.Number(9))));
    });
    call.Host().AppendLogLine("Somme DNPA :" + call.Text(1) + " dans " + call.Text(2));
    if (call.Find2D(3) == nullptr)
      call.Host().AppendLogLine("!!ATTENTION : masque " + call.Text(3) + " non trouvé ");
  });
  return 0;
}

// MasqueSecteur[image, centre column, centre row, direction, opening, mask]:
// 1 on the pixels whose direction from the centre lies within the opening.
int cmdMasqueSecteur(ScriptCall& call) {
  const spectre* image = call.Find2D(1);
  if (image == nullptr) return 0;
  ForwardSpectrumErrors(call, [&] {
    Store(call, Spectres2D,
          MakeSectorMask(*image, call.Text(6), static_cast<double>(call.Number(2)),
                         static_cast<double>(call.Number(3)), static_cast<double>(call.Number(4)),
                         static_cast<double>(call.Number(5))));
  });
  return 0;
}

// Barycentre2D[image]: the centre of gravity of the first plane in column and
// row indices, to the logbook.
int cmdBarycentre2D(ScriptCall& call) {
  const spectre* s = call.Find2D(1);
  if (s == nullptr) return 0;
  const PlaneExtent e = FirstPlane(*s);
  long double sx = 0, sy = 0, sum = 0;
  for (int i = 0; i < e.nx; ++i)
    for (int j = 0; j < e.ny; ++j) {
      const long double v = s->Points(i, j).Value;
      sx += i * v;
      sy += j * v;
      sum += v;
    }
  const long double x0 = sum != 0 ? sx / sum : sx;
  const long double y0 = sum != 0 ? sy / sum : sy;
  call.Host().AppendLogLine("barycentre " + s->Name + " : X0=" + NumberAsText(x0) +
                            " Y0=" + NumberAsText(y0));
  return 0;
}

// IntegraleSpectre3D[spectrum, variable]: the sum over every plane.
int cmdIntegraleSpectre3D(ScriptCall& call) {
  const spectre* s = call.Find3D(1);
  if (s == nullptr) return 0;
  DeliverIntegral(call, 2, SumSpectrum(*s));
  return 0;
}

// Assembling and extracting commands.

// concat1D[folder, base, first run, run step, last run, suffix, result]: the
// binary spectrum files folder + base + run + suffix, one map column each
// (X = run - first run, Y = point index). The runs are read aside and never
// enter the store.
int cmdConcat1D(ScriptCall& call) {
  call.RunWithTimerOff([&] {
    const int first = RoundedInt32(call, 3, "premier numéro");
    // The runs advance by the rounded step; sizes and columns use the step as given.
    const long long roundedStep = call.Count(4, "pas des numéros");
    const int last = RoundedInt32(call, 5, "dernier numéro");
    const long double step = call.Number(4);
    const int columns = ComputedSize(call, 5, "dernier numéro",
                                     (static_cast<long double>(last) - first) / step + 1);

    auto fileOf = [&](long long r) {
      return call.Text(1) + call.Text(2) + std::to_string(r) + call.Text(6);
    };
    auto nameOf = [&](long long r) { return call.Text(2) + std::to_string(r) + call.Text(6); };

    spectre run;
    if (!LoadRun(call, fileOf(first), nameOf(first), run)) return;
    const int rows = PointsAlongI(run);
    spectre map = NewAside(call, call.Text(7), columns, rows, 1);
    map.TypeX = "raw";
    map.TypeY = "raw";

    bool loaded = true;  // the first run is already in `run`
    for (long long r = first; r <= last; r += roundedStep) {
      if (!loaded && !LoadRun(call, fileOf(r), nameOf(r), run)) continue;
      loaded = false;
      int c = 0;
      if (!CellIndex((static_cast<long double>(r) - first) / step, columns, c)) continue;
      const int n = std::min(rows, PointsAlongI(run));
      for (int i = 0; i < n; ++i) {
        TSpectrumPoint& p = map.Points(c, i);
        p.X = static_cast<double>(r - first);
        p.Y = i;
        p.Value = run.Points(i, 0).Value;
      }
    }
    Store(call, Spectres2D, std::move(map));
  });
  return 0;
}

// concat2D[A, B, result]: both maps on one grid of A's steps; where they
// overlap B's values remain. Incompatible unit words or steps are shown, and
// the result is made all the same.
int cmdConcat2D(ScriptCall& call) {
  call.RunWithTimerOff([&] {
    const spectre* a = call.Find2D(1);
    const spectre* b = call.Find2D(2);
    if (a == nullptr || b == nullptr) return;
    const PlaneExtent ea = FirstPlane(*a);
    const PlaneExtent eb = FirstPlane(*b);
    if (ea.Empty()) call.Refuse(1, "A", "spectre sans point");
    if (eb.Empty()) call.Refuse(2, "B", "spectre sans point");
    const long double dxa = MapStepX(*a, ea), dya = MapStepY(*a, ea);
    const long double dxb = MapStepX(*b, eb), dyb = MapStepY(*b, eb);

    if (a->TypeX != b->TypeX) ShowIncompatible("X coordinate types not compatible");
    if (a->TypeY != b->TypeY) ShowIncompatible("Y coordinate types not compatible");
    if (std::fabs(dxa - dxb) > 1e-8L) ShowIncompatible("X step sizes not compatible");
    if (std::fabs(dya - dyb) > 1e-8L) ShowIncompatible("Y step sizes not compatible");

    RequireUsableStep(call, 1, "pas en X de A", dxa);
    RequireUsableStep(call, 1, "pas en Y de A", dya);
    const TSpectrumPoint& a0 = a->Points(0, 0);
    const TSpectrumPoint& b0 = b->Points(0, 0);
    const TSpectrumPoint& a1 = a->Points(ea.nx - 1, ea.ny - 1);
    const TSpectrumPoint& b1 = b->Points(eb.nx - 1, eb.ny - 1);
    const long double xmin = std::min(a0.X, b0.X), ymin = std::min(a0.Y, b0.Y);
    const long double xmax = std::max(a1.X, b1.X), ymax = std::max(a1.Y, b1.Y);
    const int nx = ComputedSize(call, 1, "étendue en X", (xmax - xmin) / dxa + 1);
    const int ny = ComputedSize(call, 1, "étendue en Y", (ymax - ymin) / dya + 1);

    spectre r = NewAside(call, call.Text(3), nx, ny, 1);
    r.TypeX = a->TypeX;
    r.TypeY = a->TypeY;
    for (const auto& [s, e] : {std::pair{a, ea}, std::pair{b, eb}})
      for (int i = 0; i < e.nx; ++i)
        for (int j = 0; j < e.ny; ++j) {
          const TSpectrumPoint& p = s->Points(i, j);
          int ci = 0, cj = 0;
          if (!CellIndex((p.X - xmin) / dxa, nx, ci) || !CellIndex((p.Y - ymin) / dya, ny, cj))
            continue;
          TSpectrumPoint& q = r.Points(ci, cj);
          q.X = p.X;
          q.Y = p.Y;
          q.Value = p.Value;
        }
    Store(call, Spectres2D, std::move(r));
  });
  return 0;
}

// extract2D[map, X, X, Y, Y, result]: the points of the window, its bounds
// first moved onto the grid (given in either order).
int cmdExtract2D(ScriptCall& call) {
  const spectre* src = call.Find2D(1);
  if (src == nullptr) return 0;
  const PlaneExtent e = FirstPlane(*src);
  if (e.nx < 2)
    call.Refuse(1, "source", "pas en X indéfini (" + std::to_string(e.nx) + " colonne)");
  if (e.ny < 2) call.Refuse(1, "source", "pas en Y indéfini (" + std::to_string(e.ny) + " ligne)");
  const double bx1 = call.Finite(2, "X");
  const double bx2 = call.Finite(3, "X");
  const double by1 = call.Finite(4, "Y");
  const double by2 = call.Finite(5, "Y");

  const TSpectrumPoint& p0 = src->Points(0, 0);
  const TSpectrumPoint& p1 = src->Points(e.nx - 1, e.ny - 1);
  const long double xs0 = std::min(p0.X, p1.X), xs1 = std::max(p0.X, p1.X);
  const long double ys0 = std::min(p0.Y, p1.Y), ys1 = std::max(p0.Y, p1.Y);
  const long double dx = (xs1 - xs0) / (e.nx - 1), dy = (ys1 - ys0) / (e.ny - 1);
  RequireUsableStep(call, 1, "pas en X", dx);
  RequireUsableStep(call, 1, "pas en Y", dy);

  // A bound moved onto the grid: its index truncated and held inside the grid.
  auto snapped = [](long double bound, long double origin, long double step, int n) {
    const long double t = std::trunc((bound - origin) / step);
    return static_cast<int>(std::clamp<long double>(t, 0, n - 1));
  };
  const double xa = src->Points(snapped(bx1, xs0, dx, e.nx), 0).X;
  const double xb = src->Points(snapped(bx2, xs0, dx, e.nx), 0).X;
  const double ya = src->Points(0, snapped(by1, ys0, dy, e.ny)).Y;
  const double yb = src->Points(0, snapped(by2, ys0, dy, e.ny)).Y;
  const long double x0 = std::min(xa, xb), x1 = std::max(xa, xb);
  const long double y0 = std::min(ya, yb), y1 = std::max(ya, yb);
  const int nx = ComputedSize(call, 3, "X", (x1 - x0) / dx + 1);
  const int ny = ComputedSize(call, 5, "Y", (y1 - y0) / dy + 1);

  spectre r = NewAside(call, call.Text(6), nx, ny, 1);
  r.TypeX = src->TypeX;
  r.TypeY = src->TypeY;
  for (int i = 0; i < e.nx; ++i)
    for (int j = 0; j < e.ny; ++j) {
      const TSpectrumPoint& p = src->Points(i, j);
      if (!(x0 <= p.X && p.X <= x1 && y0 <= p.Y && p.Y <= y1)) continue;
      int ci = 0, cj = 0;
      if (!CellIndex((p.X - x0) / dx, nx, ci) || !CellIndex((p.Y - y0) / dy, ny, cj)) continue;
      TSpectrumPoint& q = r.Points(ci, cj);
      q.X = p.X;
      q.Y = p.Y;
      q.Value = p.Value;
    }
  Store(call, Spectres2D, std::move(r));
  return 0;
}

// extract1D[curve, lower X, upper X, result]: the points between the bounds,
// on the curve's mean step.
int cmdExtract1D(ScriptCall& call) {
  call.RunWithTimerOff([&] {
    const spectre* src = call.Find1D(1);
    if (src == nullptr) return;
    const int n = PointsAlongI(*src);
    if (n < 2) call.Refuse(1, "source", "pas indéfini (" + std::to_string(n) + " point)");
    const long double lower = call.Number(2), upper = call.Number(3);
    const long double dx =
        (static_cast<long double>(src->Points(n - 1, 0).X) - src->Points(0, 0).X) / (n - 1);
    RequireUsableStep(call, 1, "pas", dx);
    const int size = ComputedSize(call, 3, "X", (upper - lower) / dx + 1);

    spectre r = NewAside(call, call.Text(4), size, 1, 1);
    r.TypeX = src->TypeX;
    for (int i = 0; i < n; ++i) {
      const TSpectrumPoint& p = src->Points(i, 0);
      if (!(lower <= p.X && p.X <= upper)) continue;
      int c = 0;
      if (!CellIndex((p.X - lower) / dx, size, c)) continue;
      r.Points(c, 0).X = p.X;
      r.Points(c, 0).Value = p.Value;
    }
    Store(call, Spectres1D, std::move(r));
  });
  return 0;
}

int cmdConvert1Dto2Drow(ScriptCall& call) {
  Convert1Dto2D(call, ConvertKind::Row);
  return 0;
}
int cmdConvert1Dto2DrowY(ScriptCall& call) {
  Convert1Dto2D(call, ConvertKind::RowWithY);
  return 0;
}
int cmdConvert1Dto2Dcol(ScriptCall& call) {
  Convert1Dto2D(call, ConvertKind::Column);
  return 0;
}

int cmdAppendCol(ScriptCall& call) {
  Append(call, AppendKind::Column);
  return 0;
}
int cmdAppendRow(ScriptCall& call) {
  Append(call, AppendKind::Row);
  return 0;
}
int cmdAppendRowY(ScriptCall& call) {
  Append(call, AppendKind::RowWithY);
  return 0;
}

// Raboutage[A, B, join X, result]: A's points up to the join abscissa, then
// B's from the first one at or above it (its first and last points excepted).
int cmdRaboutage(ScriptCall& call) {
  const spectre* a = call.Find1D(1);
  const spectre* b = call.Find1D(2);
  if (a == nullptr || b == nullptr) return 0;
  const long double join = call.Number(3);
  const int na = PointsAlongI(*a), nb = PointsAlongI(*b);
  // A's points up to the join; then B's from index `from` (at least 1, the
  // first at or above the join) up to its next-to-last point.
  int fromA = 0;
  while (fromA < na && a->Points(fromA, 0).X <= join) ++fromA;
  int from = 1;
  while (from < nb && b->Points(from, 0).X < join) ++from;
  const long long fromB = std::max(0, nb - 1 - from);
  if (fromA + fromB > kMaxInt32) call.Refuse(4, "résultat", "trop de points");
  spectre r = NewAside(call, call.Text(4), static_cast<int>(fromA + fromB), 1, 1);
  int n = 0;
  auto take = [&](const TSpectrumPoint& p) {
    r.Points(n, 0).X = p.X;
    r.Points(n, 0).Value = p.Value;
    ++n;
  };
  for (int i = 0; i < fromA; ++i) take(a->Points(i, 0));
  for (int i = from; i < nb - 1; ++i) take(b->Points(i, 0));
  Store(call, Spectres1D, std::move(r));
  return 0;
}
