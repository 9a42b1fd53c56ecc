// The scale of a curve of the curve window: an exponent v from 1 to 31 draws
// the curve multiplied by 2^(v - 6), shown by a four-character label
// ("1/32" .. "   1" .. " 32M").
#pragma once

#include <string>

inline constexpr int kMinCurveScale = 1;
inline constexpr int kMaxCurveScale = 31;

// The label of exponent v (1..31), right-aligned in four characters; "" for
// any other v.
std::string ScaleLabel(int v);

// 2^(v - 6), computed as an integer power of 2 in extended precision.
double CurveScaleFactor(int v);
