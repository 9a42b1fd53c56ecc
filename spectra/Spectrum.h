// The spectrum: a named 1D/2D/3D grid of points (coordinates, value, monitor)
// with its named values, and the store of up to 999 spectra that the whole run
// exchanges data through. Names are matched without regard to ASCII case.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/MemoryLimit.h"

// One grid point. Field order and width are those of the ".spe" record:
// five little-endian doubles, 40 bytes.
struct TSpectrumPoint {
  double Monitor = 1.0;  // imaginary part in a complex spectrum
  double X = 0.0;
  double Y = 0.0;
  double Z = 0.0;
  double Value = 0.0;  // real part in a complex spectrum
};
static_assert(sizeof(TSpectrumPoint) == 40, "the point record is five doubles");

// One named value of a spectrum (an experimental condition); Name holds at most
// 20 characters.
struct TExpCond {
  std::string Name;
  double Value = 0.0;
};

// A grid of more points than this process's memory could hold, refused
// before anything is allocated. Limit() is the most points it could hold.
class ESpectrumTooLarge : public std::length_error {
 public:
  ESpectrumTooLarge(std::size_t nx, std::size_t ny, std::size_t nz, std::size_t limit);
  std::size_t Nx() const { return nx_; }
  std::size_t Ny() const { return ny_; }
  std::size_t Nz() const { return nz_; }
  std::size_t Limit() const { return limit_; }

 private:
  std::size_t nx_, ny_, nz_, limit_;
};

// The Nx x Ny x Nz grid, addressed Points(i, j, k) from 0, k fastest in memory.
class TPointGrid {
 public:
  // Negative sizes act as 0; a grid of more points than MaxPoints throws
  // ESpectrumTooLarge and leaves the grid unchanged. A grid within that
  // limit that does not fit in the memory left now (memlimit::FitsInFreeMemory:
  // inside a control group the kernel would stop the process rather than
  // refuse the allocation), or that still cannot be allocated, throws
  // std::bad_alloc and leaves the grid unchanged too.
  void resize(int nx, int ny, int nz) {
    const std::size_t a = nx > 0 ? static_cast<std::size_t>(nx) : 0;
    const std::size_t b = ny > 0 ? static_cast<std::size_t>(ny) : 0;
    const std::size_t c = nz > 0 ? static_cast<std::size_t>(nz) : 0;
    // A small grid is not held against the most points (no limit the program
    // runs under is that small), but it counts towards what is left: many
    // small grids add up (FitsInFreeMemory reads the limits only now and then
    // for them).
    const long double bytes = static_cast<long double>(a) * b * c * sizeof(TSpectrumPoint);
    if (bytes >= memlimit::kSmallRequestBytes) {
      const std::size_t limit = MaxPoints();
      if ((a != 0 && b > limit / a) || (a * b != 0 && c > limit / (a * b)))
        throw ESpectrumTooLarge(a, b, c, limit);
    }
    if (!memlimit::FitsInFreeMemory(std::uint64_t{a * b * c} * sizeof(TSpectrumPoint)))
      throw std::bad_alloc();
    data_.assign(a * b * c, TSpectrumPoint{});
    nx_ = static_cast<int>(a);
    ny_ = static_cast<int>(b);
    nz_ = static_cast<int>(c);
  }
  // Sizes of the allocated grid (which Nx, Ny, Nz of the spectrum normally equal).
  int nx() const { return nx_; }
  int ny() const { return ny_; }
  int nz() const { return nz_; }
  TSpectrumPoint& operator()(int i, int j, int k = 0) { return data_[index(i, j, k)]; }
  const TSpectrumPoint& operator()(int i, int j, int k = 0) const { return data_[index(i, j, k)]; }
  // True when (i, j, k) lies inside the allocated grid.
  bool contains(int i, int j, int k = 0) const {
    return i >= 0 && j >= 0 && k >= 0 && i < nx_ && j < ny_ && k < nz_;
  }
  std::size_t size() const { return data_.size(); }
  TSpectrumPoint* data() { return data_.data(); }
  const TSpectrumPoint* data() const { return data_.data(); }
  std::vector<TSpectrumPoint>& raw() { return data_; }
  const std::vector<TSpectrumPoint>& raw() const { return data_; }
  // The points the memory this process may take could hold at most: the
  // physical memory, or less under an address-space limit or a container's
  // memory limit (memlimit::ProcessMemoryBytes).
  static std::size_t MaxPoints();

 private:
  std::size_t index(int i, int j, int k) const {
    return (static_cast<std::size_t>(i) * ny_ + j) * nz_ + k;
  }
  int nx_ = 0, ny_ = 0, nz_ = 0;
  std::vector<TSpectrumPoint> data_;
};

// One spectrum. A new one has every number 0 and every string empty.
class spectre {
 public:
  int32_t Nx = 0;
  int32_t Ny = 0;
  int32_t Nz = 0;
  std::string Name;
  std::string Comment;
  std::string TypeX, TypeY, TypeZ;
  TPointGrid Points;
  double MonitorCount = 0.0;
  int32_t FillI = 0, FillJ = 0, FillK = 0;
  int32_t NbExpCond = 0;
  std::vector<TExpCond> ExpCond;

  // Sets Nx, Ny, Nz and sizes the grid (points at their record defaults).
  void Allocate(int nx, int ny, int nz);
  // Number of points of the grid.
  std::size_t PointCount() const { return Points.size(); }
};

// A store of 999 slots numbered 1..999, each empty or owning one spectrum.
class spectlist {
 public:
  static constexpr int kSlots = 999;

  // The spectrum in slot n (1..999), or nullptr for an empty or invalid slot.
  spectre* Slot(int n) const { return (n >= 1 && n <= kSlots) ? slots_[n - 1].get() : nullptr; }
  // Empties every slot.
  void Clear();
  // Number of occupied slots.
  int Count() const;
  // When the spectrum in slot n was stored: a number from one run-wide
  // counter that grows with every spectrum stored in any store (0 for a slot
  // never filled). Tells which spectra a command stored (StoredSpectra.h).
  uint64_t Stamp(int n) const { return (n >= 1 && n <= kSlots) ? stamps_[n - 1] : 0; }

 private:
  friend int AllocateSpectrum(spectlist&, const std::string&, int, int, int);
  friend void FreeSpectrumSlot(spectlist&, int);
  std::array<std::unique_ptr<spectre>, kSlots> slots_;
  std::array<uint64_t, kSlots> stamps_{};
};

// The stamp of the spectrum stored last in any store (0 before the first).
uint64_t LastStoreStamp();

// The three stores of the run.
extern spectlist Spectres1D;
extern spectlist Spectres2D;
extern spectlist Spectres3D;

// ASCII case-insensitive name comparison used by every store lookup.
bool SameSpectrumName(const std::string& a, const std::string& b);

// Frees any spectrum of that name, then creates Nx x Ny x Nz points in the
// lowest empty slot and resets them. Returns the slot, or -1 when full.
int AllocateSpectrum(spectlist& store, const std::string& name, int Nx, int Ny, int Nz);
// Moves a complete spectrum into the store under its Name, in the slot
// AllocateSpectrum would give, replacing one of that name (so a command can
// build or read its result aside and store it only when it is whole).
// Returns the slot, or -1 when the store is full (s is then left alone).
int StoreNewSpectrum(spectlist& store, spectre&& s);
// The lowest slot holding that name, or -1.
int FindSpectrumByName(const spectlist& store, const std::string& name);
// The spectrum of that name, or nullptr.
spectre* GetSpectrum(const spectlist& store, const std::string& name);
// Stores a deep copy under s.Name. Storing the very object that the store
// holds under that name (the slot FindSpectrumByName gives) is refused
// (returns false); any other spectrum of that name is replaced. Returns false
// also when the store is full.
bool StoreSpectrumCopy(spectlist& store, const spectre& s);
void FreeSpectrumSlot(spectlist& store, int slot);
void DeleteSpectrum(spectlist& store, const std::string& name);
void ClearSpectrum(spectlist& store, const std::string& name);
// Advances the fill position of the named spectrum and writes one point there.
void AddPoint(spectlist& store, const std::string& name, double X, double Y, double Z, double Value,
              double Monitor);
// Every point (i, j, k) gets X = i, Y = j, Z = k, Value 0, Monitor 1; fill 0.
// The operations below visit the points i < Nx, j < Ny, k < Nz that the grid
// holds: a grid smaller than the declared sizes is never read or written
// beyond its end.
void ResetSpectrumPoints(spectre& s);
// Sets (or appends, name cut to 20 characters, not bytes) one named value.
void SetSpectrumExpCond(spectre& s, const std::string& name, double value);
// The value of the last named value matching name (case-sensitive); false when absent.
bool GetSpectrumExpCond(const spectre& s, const std::string& name, double& value);
// Smallest and largest Value of the first plane; 0 and 0 for an empty spectrum.
void GetValueRange(const spectre& s, double& min, double& max);
// Sum of Value over every point.
double SumSpectrum(const spectre& s);
// Copies every field (deep) from src into dst.
void CopySpectrum(const spectre& src, spectre& dst);
