/*
 * Implements the three run-wide spectrum stores and the operations on them: case-insensitive
 * lookup, allocation and replacement by name, copying, point filling and reset, named values, and
 * value range and sum. AllocateSpectrum is the one path by which a spectrum enters a slot.
 * StoreNewSpectrum and StoreSpectrumCopy both go through it, and it stamps each slot from one
 * counter shared by all stores. Loops over points are clamped by the Extent helpers to what both
 * the declared sizes and the allocated grid allow.
 */
#include "spectra/Spectrum.h"

#include <algorithm>

#include "platform/MemoryLimit.h"

spectlist Spectres1D;
spectlist Spectres2D;
spectlist Spectres3D;

namespace {
// Shared by all three stores and advanced only in AllocateSpectrum, so stamps rise across stores
// and no two stored spectra share one.
uint64_t lastStoreStamp = 0;
}  // namespace

uint64_t LastStoreStamp() { return lastStoreStamp; }

ESpectrumTooLarge::ESpectrumTooLarge(std::size_t nx, std::size_t ny, std::size_t nz,
                                     std::size_t limit)
    : std::length_error("A spectrum of " + std::to_string(nx) + " x " + std::to_string(ny) + " x " +
                        std::to_string(nz) +
                        " points is more than the memory of this process can hold (at most " +
                        std::to_string(limit) + " points)."),
      nx_(nx),
      ny_(ny),
      nz_(nz),
      limit_(limit) {}

std::size_t TPointGrid::MaxPoints() {
  // Each point takes 40 bytes, so 8 GiB gives 214748364 points. The cap at the vector's max_size
  // keeps the limit within what the vector can allocate.
  const std::uint64_t points = memlimit::ProcessMemoryBytes() / sizeof(TSpectrumPoint);
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(points, std::vector<TSpectrumPoint>().max_size()));
}

void spectre::Allocate(int nx, int ny, int nz) {
  // Nx, Ny and Nz are read back from the grid, so a negative argument ends up as 0 in both.
  Points.resize(nx, ny, nz);  // may throw; the spectrum then keeps its sizes
  Nx = Points.nx();
  Ny = Points.ny();
  Nz = Points.nz();
}

void spectlist::Clear() {
  for (auto& s : slots_) s.reset();
}

int spectlist::Count() const {
  int n = 0;
  for (const auto& s : slots_) n += s ? 1 : 0;
  return n;
}

namespace {

// The index ranges i < Nx, j < Ny, k < Nz that the grid really holds.
int Extent(int declared, int allocated) { return std::max(0, std::min(declared, allocated)); }
// Extent takes the smaller of the declared and allocated size, floored at 0. Nx = 10 with a grid
// of 4 gives 4, and Nx = -3 gives 0.
int ExtentX(const spectre& s) { return Extent(s.Nx, s.Points.nx()); }
int ExtentY(const spectre& s) { return Extent(s.Ny, s.Points.ny()); }
int ExtentZ(const spectre& s) { return Extent(s.Nz, s.Points.nz()); }

// Copies the points both grids hold (a source whose grid differs from its
// declared sizes).
void CopyCommonPoints(const spectre& s, spectre& d) {
  const int nx = std::min(ExtentX(s), ExtentX(d));
  const int ny = std::min(ExtentY(s), ExtentY(d));
  const int nz = std::min(ExtentZ(s), ExtentZ(d));
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) d.Points(i, j, k) = s.Points(i, j, k);
}

// The first `count` UTF-8 characters of a text.
std::string FirstCharacters(const std::string& text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
    // Steps past one lead byte, then past every continuation byte (10xxxxxx). For "aé" (three
    // bytes) and count 2, pos ends at 3, so a multi-byte character is never split.
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return text.substr(0, pos);
}

}  // namespace

// Only A–Z is folded; bytes of 128 and above are compared unchanged.
static char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameSpectrumName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

int FindSpectrumByName(const spectlist& store, const std::string& name) {
  // Scanning upwards returns the lowest slot when a name occurs more than once.
  for (int n = 1; n <= spectlist::kSlots; ++n) {
    const spectre* s = store.Slot(n);
    if (s && SameSpectrumName(s->Name, name)) return n;
  }
  return -1;
}

spectre* GetSpectrum(const spectlist& store, const std::string& name) {
  // A -1 from the search makes Slot return nullptr.
  return store.Slot(FindSpectrumByName(store, name));
}

int AllocateSpectrum(spectlist& store, const std::string& name, int Nx, int Ny, int Nz) {
  // `name` may be the Name of the spectrum freed below: keep a copy.
  const std::string newName = name;
  // The new grid is made before the old spectrum is freed: a grid too large
  // throws while the store is still as it was.
  auto s = std::make_unique<spectre>();
  s->Name = newName;
  s->Allocate(Nx, Ny, Nz);
  s->NbExpCond = 0;
  ResetSpectrumPoints(*s);
  // Frees the old spectrum of that name only after the new one exists, so the loop below may put
  // the new one in that freed slot or in any lower empty one.
  FreeSpectrumSlot(store, FindSpectrumByName(store, newName));
  for (int n = 1; n <= spectlist::kSlots; ++n) {
    auto& slot = store.slots_[n - 1];
    if (slot) continue;
    slot = std::move(s);
    store.stamps_[n - 1] = ++lastStoreStamp;
    return n;
  }
  // Reached only when the name was not stored and all 999 slots are taken; the new spectrum is
  // then destroyed.
  return -1;
}

int StoreNewSpectrum(spectlist& store, spectre&& s) {
  // s.Name is read before the move, and the stamp and slot come from the empty 0 × 0 × 0
  // allocation.
  const int slot = AllocateSpectrum(store, s.Name, 0, 0, 0);
  if (slot >= 1) *store.Slot(slot) = std::move(s);
  return slot;
}

void FreeSpectrumSlot(spectlist& store, int slot) {
  if (slot < 1 || slot > spectlist::kSlots) return;
  store.slots_[slot - 1].reset();
}

bool StoreSpectrumCopy(spectlist& store, const spectre& s) {
  // AllocateSpectrum frees the slot that holds this name: if that is the very
  // object to copy, it would be freed before it is read.
  if (store.Slot(FindSpectrumByName(store, s.Name)) == &s) return false;
  const int slot = AllocateSpectrum(store, s.Name, s.Nx, s.Ny, s.Nz);
  if (slot < 1) return false;
  spectre& d = *store.Slot(slot);
  d.Comment = s.Comment;
  d.TypeX = s.TypeX;
  d.TypeY = s.TypeY;
  d.TypeZ = s.TypeZ;
  d.FillI = s.FillI;
  d.FillJ = s.FillJ;
  d.FillK = s.FillK;
  d.MonitorCount = s.MonitorCount;
  d.NbExpCond = s.NbExpCond;
  // When the grid shapes differ, only the common points are copied. The remaining points keep the
  // values ResetSpectrumPoints gave them inside AllocateSpectrum.
  if (s.Points.nx() == d.Points.nx() && s.Points.ny() == d.Points.ny() &&
      s.Points.nz() == d.Points.nz())
    d.Points.raw() = s.Points.raw();
  else
    CopyCommonPoints(s, d);
  // With no named values, d keeps the empty list of a new spectrum.
  if (s.NbExpCond > 0) d.ExpCond = s.ExpCond;
  return true;
}

void DeleteSpectrum(spectlist& store, const std::string& name) {
  FreeSpectrumSlot(store, FindSpectrumByName(store, name));
}

void ClearSpectrum(spectlist& store, const std::string& name) {
  if (spectre* s = GetSpectrum(store, name)) ResetSpectrumPoints(*s);
}

void AddPoint(spectlist& store, const std::string& name, double X, double Y, double Z, double Value,
              double Monitor) {
  spectre* s = GetSpectrum(store, name);
  if (!s) return;
  bool write = false;
  // FillI advances first and FillK never changes. At the row end FillJ steps up and FillI restarts
  // at 0, and a point is written only while FillJ < Ny - 1. From a reset with Nx = 3, successive
  // calls write i = 1 and then i = 2.
  if (s->FillI < s->Nx - 1) {
    ++s->FillI;
    write = true;
  } else {
    ++s->FillJ;
    if (s->FillJ < s->Ny - 1) {
      s->FillI = 0;
      write = true;
    }
  }
  // The write is skipped when the grid is smaller than the declared sizes.
  if (write && s->Points.contains(s->FillI, s->FillJ, s->FillK)) {
    TSpectrumPoint& p = s->Points(s->FillI, s->FillJ, s->FillK);
    p.X = X;
    p.Y = Y;
    p.Z = Z;
    p.Value = Value;
    p.Monitor = Monitor;
  }
}

void ResetSpectrumPoints(spectre& s) {
  const int nx = ExtentX(s), ny = ExtentY(s), nz = ExtentZ(s);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) {
        TSpectrumPoint& p = s.Points(i, j, k);
        p.X = i;
        p.Y = j;
        p.Z = k;
        p.Value = 0.0;
        p.Monitor = 1.0;
      }
  s.FillI = s.FillJ = s.FillK = 0;
}

void SetSpectrumExpCond(spectre& s, const std::string& name, double value) {
  int found = -1;
  const int n = std::min<int>(s.NbExpCond, static_cast<int>(s.ExpCond.size()));
  for (int i = 0; i < n; ++i)
    if (s.ExpCond[i].Name == name) found = i;
  if (found < 0) {
    // Drops entries past NbExpCond so that, after the push, the count and the vector size agree.
    s.ExpCond.resize(n);
    s.ExpCond.push_back(TExpCond{FirstCharacters(name, 20), 0.0});
    s.NbExpCond = n + 1;
    found = n;
  }
  s.ExpCond[found].Value = value;
}

bool GetSpectrumExpCond(const spectre& s, const std::string& name, double& value) {
  bool found = false;
  const int n = std::min<int>(s.NbExpCond, static_cast<int>(s.ExpCond.size()));
  for (int i = 0; i < n; ++i)
    if (s.ExpCond[i].Name == name) {
      value = s.ExpCond[i].Value;
      found = true;
    }
  return found;
}

void GetValueRange(const spectre& s, double& min, double& max) {
  const int nx = ExtentX(s), ny = ExtentY(s);
  if (nx == 0 || ny == 0 || ExtentZ(s) == 0) {
    min = max = 0.0;
    return;
  }
  // Only the plane k = 0 is scanned.
  min = max = s.Points(0, 0, 0).Value;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      const double v = s.Points(i, j, 0).Value;
      if (v < min) min = v;
      if (v > max) max = v;
    }
}

double SumSpectrum(const spectre& s) {
  const int nx = ExtentX(s), ny = ExtentY(s), nz = ExtentZ(s);
  double sum = 0.0;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) sum += s.Points(i, j, k).Value;
  return sum;
}

void CopySpectrum(const spectre& src, spectre& dst) {
  // Without this check, a spectrum copied onto itself would go through self-assignment of all its
  // members.
  if (&src == &dst) return;
  dst = src;
}
