// Small helpers shared by the spectrum operations (SpectrumArithmetic,
// SpectrumTransforms, SpectrumCuts, SpectrumMasks, SpectrumSansSum): grid
// checks, rounding of indices and bins, free slots of a store, new free-standing
// spectra. Not part of the public interface.
#pragma once

#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>

#include "spectra/Spectrum.h"
#include "spectra/SpectrumError.h"

namespace spectrum_ops {

// Throws ESpectrumError unless s's grid holds exactly Nx × Ny × Nz points, so that
// every loop over the sizes stays inside the grid.
inline void CheckGrid(const spectre& s) {
  const bool sizesOk = s.Nx >= 0 && s.Ny >= 0 && s.Nz >= 0;
  const std::size_t n = sizesOk ? static_cast<std::size_t>(s.Nx) * static_cast<std::size_t>(s.Ny) *
                                      static_cast<std::size_t>(s.Nz)
                                : 0;
  if (!sizesOk || s.Points.size() != n ||
      (n > 0 && !s.Points.contains(s.Nx - 1, s.Ny - 1, s.Nz - 1)))
    throw ESpectrumError("The grid of spectrum " + s.Name + " does not match its sizes");
}

// Points along i of the first row and plane ((i, 0, 0) exists for i below this).
inline int RowLength(const spectre& s) { return (s.Ny > 0 && s.Nz > 0) ? s.Nx : 0; }
// True when the first plane (k = 0) holds points.
inline bool HasFirstPlane(const spectre& s) { return s.Nx > 0 && s.Ny > 0 && s.Nz > 0; }

// Rounds halves to even (the default rounding mode, which nothing changes); false
// when the value is NaN or its rounded value lies outside [lo, hi] (nothing is
// converted then). llrint on a long double is one x87 instruction, unlike
// nearbyint, which saves and restores the floating-point environment.
inline bool RoundToIndex(long double v, long long lo, long long hi, long long& out) {
  if (!(v >= static_cast<long double>(lo) - 0.5L && v <= static_cast<long double>(hi) + 0.5L))
    return false;
  const long long r = std::llrint(v);
  if (r < lo || r > hi) return false;
  out = r;
  return true;
}

// True when allocating every one of the names (distinct, case-insensitively) will
// find a slot: each name either is stored (its slot is freed first) or takes an
// empty slot.
inline bool HasRoomFor(const spectlist& store, std::initializer_list<std::string> names) {
  int empty = 0;
  for (int n = 1; n <= spectlist::kSlots; ++n)
    if (!store.Slot(n)) ++empty;
  int needed = 0;
  for (const std::string& name : names)
    if (FindSpectrumByName(store, name) < 1) ++needed;
  return needed <= empty;
}

// A new free-standing spectrum as AllocateSpectrum would make it: name, sizes,
// points reset (X = i, Y = j, Z = k, Value 0, Monitor 1), everything else empty.
inline std::unique_ptr<spectre> NewSpectrum(const std::string& name, int nx, int ny, int nz) {
  auto s = std::make_unique<spectre>();
  s->Name = name;
  s->Allocate(nx, ny, nz);
  s->NbExpCond = 0;
  ResetSpectrumPoints(*s);
  return s;
}

}  // namespace spectrum_ops
