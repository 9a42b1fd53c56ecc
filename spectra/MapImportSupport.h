// Helpers shared by the map importers: error texts, number conversion, the
// size checks and the final hand-over of the built spectra to a store.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "spectra/Spectrum.h"

namespace mapimport {

// No imported map has more points than this (1.3 GB of points).
inline constexpr long long kMaxMapPoints = 1LL << 25;

[[noreturn]] void Fail(const std::string& text);
std::string Quoted(const std::string& file);
[[noreturn]] void EndOfFile(const std::string& file, const std::string& what);

// Strict conversions of a text from line `line` (counted from 1) of `file`
// ("." separator, blanks around allowed); otherwise the run time's conversion
// error, naming the file and the line.
double ToDouble(const std::string& text, const std::string& file, std::size_t line);
long long ToInteger(const std::string& text, const std::string& file, std::size_t line);
// As ToDouble, but the number keeps the 64-bit significand of an extended
// value, for texts that take part in a computation before they are stored.
long double ToExtended(const std::string& text, const std::string& file, std::size_t line);

// The first 255 bytes of a line, as a short text holds them.
inline std::string Short(const std::string& line) { return line.substr(0, 255); }
// Blank- or tab-separated words.
std::vector<std::string> Words(const std::string& line);

// A value read from line `line` of `file`, rounded halves to even as a size;
// throws unless it is a finite value whose rounded value lies in minimum ..
// kMaxMapPoints.
int GridSize(long double v, const std::string& file, std::size_t line, const std::string& what,
             int minimum = 1);
// Throws unless nx x ny (each >= 1) stays within kMaxMapPoints.
void CheckGrid(long long nx, long long ny, const std::string& file);

// A free-standing spectrum as AllocateSpectrum (store, name, nx, ny, 1)
// leaves it: every point reset.
spectre NewMap(const std::string& name, int nx, int ny);

// Stores the spectra (each under its Name) as AllocateSpectrum would, after
// checking that the store has room for all of them; throws, storing nothing,
// when it has not.
void StoreImported(spectlist& store, std::vector<spectre>& spectra);

// a + i b evaluated in extended precision.
inline double Step(double a, long long i, double b) {
  return static_cast<double>(static_cast<long double>(a) +
                             static_cast<long double>(i) * static_cast<long double>(b));
}

}  // namespace mapimport
