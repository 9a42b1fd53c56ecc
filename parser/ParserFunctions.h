// The routines behind the formula parser: the operator kinds of a compiled
// step and the function table that every TParser registers (102 one-argument
// and 11 two-argument names). Angles are in radians unless the name says
// degrees ("RAD" forms take degrees, "DEG" forms return degrees).
#pragma once

#include <functional>

#include "parser/Parser.h"

// Routines of the operator kinds.
void NegationRoutine(ParserOperation& op);
void SumRoutine(ParserOperation& op);
void DifferenceRoutine(ParserOperation& op);
void ProductRoutine(ParserOperation& op);
void QuotientRoutine(ParserOperation& op);
void IntegerPowerRoutine(ParserOperation& op);  // x ^ Trunc(y)
void RealPowerRoutine(ParserOperation& op);     // x ^ y, no real value for x < 0
void SquareRoutine(ParserOperation& op);
void CubeRoutine(ParserOperation& op);
void FourthPowerRoutine(ParserOperation& op);

// x raised to Trunc(y) by repeated squaring; exponent 0 gives 1, a negative
// exponent 1 over the positive power.
long double IntegerPower(long double x, double y);
// x to the real power y: NaN for x < 0; for x = 0: 0 (y > 0), 1 (y = 0), +inf (y < 0).
long double RealPower(long double x, long double y);

// Registers the whole function table in the parser's two lists.
void RegisterParserFunctions(TParser& parser);

// The uniform [0, 1) source of RND and RANDOM: the program's generator
// (platform/Random.h) by default; tests install their own (an empty function
// restores the default).
void SetParserRandomSource(std::function<double()> uniform01);
double ParserRandom();
