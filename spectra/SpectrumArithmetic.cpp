// Spectrum arithmetic, first half: two-spectrum and scalar operations, square root and
// positive part. The transforms and convolutions are in SpectrumTransforms.cpp.
#include "spectra/SpectrumArithmetic.h"

#include <cmath>
#include <utility>

#include "spectra/SpectrumOpsSupport.h"

using spectrum_ops::CheckGrid;

namespace {

bool SameSizes(const spectre& a, const spectre& b) {
  return a.Nx == b.Nx && a.Ny == b.Ny && a.Nz == b.Nz;
}

// Gives s the sizes nx × ny × nz the way the original resized its dynamic array:
// points whose indices exist in both grids keep their five fields, new points are
// all-zero records (Monitor 0 too).
void ResizeKeeping(spectre& s, int nx, int ny, int nz) {
  const std::size_t wanted = static_cast<std::size_t>(nx) * ny * nz;
  if (s.Nx == nx && s.Ny == ny && s.Nz == nz && s.Points.size() == wanted &&
      (wanted == 0 || s.Points.contains(nx - 1, ny - 1, nz - 1)))
    return;
  TPointGrid old = std::move(s.Points);
  s.Allocate(nx, ny, nz);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k)
        s.Points(i, j, k) = old.contains(i, j, k) ? old(i, j, k) : TSpectrumPoint{0, 0, 0, 0, 0};
}

// The result of an operation that reuses a stored spectrum: the one of that name,
// else a newly allocated one with A's sizes (nullptr when the store is full).
spectre* ReuseOrAllocate(spectlist& store, const std::string& name, const spectre& a) {
  if (spectre* r = GetSpectrum(store, name)) return r;
  // No spectrum of that name is stored, so the allocation frees nothing and the
  // caller's source pointers stay valid.
  return store.Slot(AllocateSpectrum(store, name, a.Nx, a.Ny, a.Nz));
}

void TakeShapeAndTypes(spectre& r, const spectre& a) {
  ResizeKeeping(r, a.Nx, a.Ny, a.Nz);
  if (&r == &a) return;
  r.TypeX = a.TypeX;
  r.TypeY = a.TypeY;
  r.TypeZ = a.TypeZ;
}

enum class BinaryOp { Subtract, Multiply, Divide };

bool ApplyBinary(spectlist& store, const std::string& A, const std::string& B, const std::string& C,
                 BinaryOp op) {
  spectre* a = GetSpectrum(store, A);
  spectre* b = GetSpectrum(store, B);
  if (!a || !b || !SameSizes(*a, *b)) return false;
  CheckGrid(*a);
  CheckGrid(*b);
  spectre* c = ReuseOrAllocate(store, C, *a);
  if (!c) return false;
  TakeShapeAndTypes(*c, *a);  // c may be a or b: same sizes, nothing moves then
  const std::size_t n = a->Points.size();
  const TSpectrumPoint* pa = a->Points.data();
  const TSpectrumPoint* pb = b->Points.data();
  TSpectrumPoint* pc = c->Points.data();
  for (std::size_t m = 0; m < n; ++m) {
    const TSpectrumPoint sa = pa[m];  // read both sources before the result point
    const TSpectrumPoint sb = pb[m];
    TSpectrumPoint& r = pc[m];
    r.X = sa.X;
    r.Y = sa.Y;
    r.Z = sa.Z;
    switch (op) {
      case BinaryOp::Subtract:
        r.Value = sa.Value - sb.Value;
        break;
      case BinaryOp::Multiply:
        r.Value = sa.Value * sb.Value;
        r.Monitor = sa.Monitor * sb.Monitor;
        break;
      case BinaryOp::Divide:
        r.Value = sb.Value != 0.0 ? sa.Value / sb.Value : 0.0;
        break;
    }
  }
  c->MonitorCount = a->MonitorCount;
  return true;
}

enum class ScalarOp { Multiply, Divide, Add, Subtract, Sqrt, PositivePart };

bool ApplyScalar(spectlist& store, const std::string& A, const std::string& B, double x,
                 ScalarOp op) {
  spectre* a = GetSpectrum(store, A);
  if (!a) return false;
  if (op == ScalarOp::Divide && x == 0.0) return false;
  CheckGrid(*a);
  spectre* b = ReuseOrAllocate(store, B, *a);
  if (!b) return false;
  TakeShapeAndTypes(*b, *a);
  const std::size_t n = a->Points.size();
  const TSpectrumPoint* pa = a->Points.data();
  TSpectrumPoint* pb = b->Points.data();
  for (std::size_t m = 0; m < n; ++m) {
    const TSpectrumPoint s = pa[m];
    TSpectrumPoint& r = pb[m];
    r.X = s.X;
    r.Y = s.Y;
    r.Z = s.Z;
    switch (op) {
      case ScalarOp::Multiply:
        r.Value = s.Value * x;
        r.Monitor = s.Monitor * x;
        break;
      case ScalarOp::Divide:
        r.Value = s.Value / x;
        r.Monitor = s.Monitor / x;
        break;
      case ScalarOp::Add:
        r.Value = s.Value + x;
        r.Monitor = s.Monitor;
        break;
      case ScalarOp::Subtract:
        r.Value = s.Value - x;
        r.Monitor = s.Monitor;
        break;
      case ScalarOp::Sqrt:
        r.Value = std::sqrt(s.Value);
        r.Monitor = s.Monitor;
        break;
      case ScalarOp::PositivePart:
        r.Value = s.Value >= 0.0 ? s.Value : 0.0;
        r.Monitor = s.Monitor;
        break;
    }
  }
  switch (op) {
    case ScalarOp::Multiply:
      b->MonitorCount = a->MonitorCount * x;
      break;
    case ScalarOp::Divide:
      b->MonitorCount = a->MonitorCount / x;
      break;
    case ScalarOp::Add:
      b->MonitorCount = a->MonitorCount;
      break;
    default:  // subtraction, square root and positive part leave it as it was
      break;
  }
  return true;
}

}  // namespace

bool AddSpectra(spectlist& store, const std::string& A, const std::string& B,
                const std::string& C) {
  const spectre* a = GetSpectrum(store, A);
  const spectre* b = GetSpectrum(store, B);
  if (!a || !b || !SameSizes(*a, *b)) return false;
  CheckGrid(*a);
  CheckGrid(*b);
  // The sum is complete, with A's sizes and axis types, before anything is
  // allocated, so A, B and C may name each other or the scratch spectrum.
  std::vector<TSpectrumPoint> sum(a->Points.size());
  for (std::size_t m = 0; m < sum.size(); ++m) {
    const TSpectrumPoint& pa = a->Points.data()[m];
    const TSpectrumPoint& pb = b->Points.data()[m];
    sum[m] = TSpectrumPoint{pa.Monitor + pb.Monitor, pa.X, pa.Y, pa.Z, pa.Value + pb.Value};
  }
  const double monitorCount = a->MonitorCount + b->MonitorCount;
  const int nx = a->Nx, ny = a->Ny, nz = a->Nz;
  const std::string typeX = a->TypeX, typeY = a->TypeY, typeZ = a->TypeZ;
  a = b = nullptr;  // either may be freed below

  // The scratch spectrum holds a slot while C is allocated, so C lands where the
  // original put it; it is freed afterwards. When C itself is named "kdbjg" the
  // result is kept.
  int scratch = -1;
  if (!SameSpectrumName(C, kAddScratchName))
    scratch = AllocateSpectrum(store, kAddScratchName, 0, 0, 0);
  const int slot = AllocateSpectrum(store, C, nx, ny, nz);
  if (scratch >= 1) FreeSpectrumSlot(store, scratch);
  if (slot < 1) return false;
  spectre& c = *store.Slot(slot);
  c.TypeX = typeX;
  c.TypeY = typeY;
  c.TypeZ = typeZ;
  c.Points.raw() = std::move(sum);
  c.MonitorCount = monitorCount;
  return true;
}

bool SubtractSpectra(spectlist& store, const std::string& A, const std::string& B,
                     const std::string& C) {
  return ApplyBinary(store, A, B, C, BinaryOp::Subtract);
}

bool MultiplySpectra(spectlist& store, const std::string& A, const std::string& B,
                     const std::string& C) {
  return ApplyBinary(store, A, B, C, BinaryOp::Multiply);
}

bool DivideSpectra(spectlist& store, const std::string& A, const std::string& B,
                   const std::string& C) {
  return ApplyBinary(store, A, B, C, BinaryOp::Divide);
}

bool MultiplySpectrumByScalar(spectlist& store, const std::string& A, const std::string& B,
                              double x) {
  return ApplyScalar(store, A, B, x, ScalarOp::Multiply);
}

bool DivideSpectrumByScalar(spectlist& store, const std::string& A, const std::string& B,
                            double x) {
  return ApplyScalar(store, A, B, x, ScalarOp::Divide);
}

bool AddScalarToSpectrum(spectlist& store, const std::string& A, const std::string& B, double x) {
  return ApplyScalar(store, A, B, x, ScalarOp::Add);
}

bool SubtractScalarFromSpectrum(spectlist& store, const std::string& A, const std::string& B,
                                double x) {
  return ApplyScalar(store, A, B, x, ScalarOp::Subtract);
}

bool SqrtSpectrum(spectlist& store, const std::string& A, const std::string& B) {
  return ApplyScalar(store, A, B, 0.0, ScalarOp::Sqrt);
}

bool PositivePartSpectrum(spectlist& store, const std::string& A, const std::string& B) {
  return ApplyScalar(store, A, B, 0.0, ScalarOp::PositivePart);
}
