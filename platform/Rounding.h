// Rounding rules shared by every count, bin and index of the program.
#pragma once

#include <cmath>
#include <cstdint>

namespace rounding {

// Round halves to even, as the original run time's Round did.
inline long long RoundEven(double v) { return static_cast<long long>(std::nearbyint(v)); }
// Truncation towards zero, only where it is asked for.
inline long long Trunc(double v) { return static_cast<long long>(std::trunc(v)); }
// Floor of a quotient evaluated in extended precision:
// FloorQuotient(2 - 0.1, 0.01) = 189, so (2 - 0.1) / 0.01 + 1 gives 190 points.
inline long long FloorQuotient(long double num, long double den) {
  return static_cast<long long>(std::floor(num / den));
}
// Number of points of a scan from min to max by step: Floor((max - min) / step) + 1,
// the quotient taken in extended precision.
inline long long ScanPointCount(double min, double max, double step) {
  return FloorQuotient(static_cast<long double>(max) - static_cast<long double>(min),
                       static_cast<long double>(step)) + 1;
}

}  // namespace rounding
