/*
 * Supplies the arithmetic behind compiled formula steps: each routine reads its operand cells
 * through the step's Arg1 and Arg2 pointers, computes in long double and stores a double into the
 * cell at Dest. Function families come from templates parameterised by a base function, an
 * angle-unit flag and a power, so one body serves several registered names.
 * RegisterParserFunctions binds each name to its routine in the parser's one- and two-argument
 * lists. RND and RANDOM draw from a replaceable source that falls back to the program's generator
 * while none is installed.
 */
#include "parser/ParserFunctions.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "parser/SpecialFuncs.h"
#include "platform/Random.h"

namespace {

// The factors of the degree forms, as the program has always used them.
constexpr long double kDegToRad = 0.017453292519943295;
constexpr long double kRadToDeg = 57.29577951308232;
constexpr long double kPi = 3.141592653589793;

// Operands are widened to long double on reading and Put narrows back to double, so each step's
// result is rounded to double before the next step reads it.
inline long double X1(const ParserOperation& op) { return *op.Arg1; }
inline long double X2(const ParserOperation& op) { return *op.Arg2; }
inline void Put(ParserOperation& op, long double v) { *op.Dest = static_cast<double>(v); }

// Truncates toward zero, IntPart(-2.7) being -2; CeilRoutine and FloorRoutine correct for that on
// the side where truncation goes the wrong way.
long double IntPart(long double x) { return std::trunc(x); }

// ---- trigonometric family ------------------------------------------------

long double Sin(long double x) { return std::sin(x); }
long double Cos(long double x) { return std::cos(x); }
long double Tan(long double x) { return std::tan(x); }
long double Sec(long double x) { return 1.0L / std::cos(x); }
long double Cosec(long double x) { return 1.0L / std::sin(x); }
long double Cot(long double x) { return 1.0L / std::tan(x); }

// B(x), B(x deg), B squared, B(x deg) squared, B cubed, B(x deg) cubed.
template <long double (*F)(long double), bool Degrees, int Power>
void TrigRoutine(ParserOperation& op) {
  // The degree conversion happens before F and the power after it: SINSQRAD(90) gives sin(pi/2)
  // squared, which is 1.
  long double x = X1(op);
  if constexpr (Degrees) x *= kDegToRad;
  long double v = F(x);
  if constexpr (Power == 2) v = v * v;
  if constexpr (Power == 3) v = v * v * v;
  Put(op, v);
}

// The plain COSEC and COT guard their pole at 0.
void CosecRoutine(ParserOperation& op) {
  const long double x = X1(op);
  // Only the plain COSEC uses this guard; COSECRAD, COSECSQ and the other VT_TRIG forms divide by
  // sin directly.
  Put(op, std::fabs(x) <= 1e-9L ? 1e6L : 1.0L / std::sin(x));
}
void CotRoutine(ParserOperation& op) {
  const long double x = X1(op);
  // As for COSEC, the guard returns a fixed value near 0, and it covers only the plain COT name.
  Put(op, std::fabs(x) <= 1e-9L ? 1e5L : 1.0L / std::tan(x));
}

// ---- hyperbolic family ---------------------------------------------------
// The library functions stay finite where exp(x) alone would overflow
// (TANH(1000) is 1, not inf/inf).

long double Sinh(long double x) { return std::sinh(x); }
long double Cosh(long double x) { return std::cosh(x); }
long double Tanh(long double x) { return std::tanh(x); }
long double Coth(long double x) { return 1.0L / std::tanh(x); }
long double Sech(long double x) { return 1.0L / std::cosh(x); }
long double Cosech(long double x) { return 1.0L / std::sinh(x); }

template <long double (*F)(long double), int Power>
void HypRoutine(ParserOperation& op) {
  // There is no degree flag here, so every hyperbolic name takes its argument as given.
  long double v = F(X1(op));
  if constexpr (Power == 2) v = v * v;
  if constexpr (Power == 3) v = v * v * v;
  Put(op, v);
}

// ---- inverse trigonometric and hyperbolic --------------------------------

long double ArcSin(long double x) { return std::atan2(x, std::sqrt(1.0L - x * x)); }
long double ArcCos(long double x) { return std::atan2(std::sqrt(1.0L - x * x), x); }
long double ArcTan(long double x) { return std::atan(x); }
// The reciprocal forms invert first and reuse the base function; ArcCot(-1) is atan(-1) = -pi/4.
long double ArcCot(long double x) { return std::atan(1.0L / x); }
long double ArcSec(long double x) { return ArcCos(1.0L / x); }
long double ArcCosec(long double x) { return ArcSin(1.0L / x); }

template <long double (*F)(long double), bool Degrees>
void InvTrigRoutine(ParserOperation& op) {
  long double v = F(X1(op));
  // Degree forms convert only the result: DEGASIN(1) is pi/2 times kRadToDeg, which is 90.
  if constexpr (Degrees) v *= kRadToDeg;
  Put(op, v);
}

long double ArSinh(long double x) { return std::asinh(x); }
long double ArCosh(long double x) { return std::acosh(x); }
long double ArTanh(long double x) { return std::atanh(x); }
// Computed from the reciprocal: ASECH(0.5) is acosh(2).
long double ArSech(long double x) { return std::acosh(1.0L / x); }
long double ArCosech(long double x) { return std::asinh(1.0L / x); }
long double ArCoth(long double x) { return std::atanh(1.0L / x); }

template <long double (*F)(long double)>
void PlainRoutine(ParserOperation& op) {
  // Applies F with no unit conversion and no power.
  Put(op, F(X1(op)));
}

// ---- other one-argument functions ----------------------------------------

void LnRoutine(ParserOperation& op) {
  const long double x = X1(op);
  // A non-positive argument gives the fixed value -200000 instead of a domain error; LOG and LOG2
  // follow the same rule.
  Put(op, x > 0 ? std::log(x) : -200000.0L);
}
void LogRoutine(ParserOperation& op) {
  const long double x = X1(op);
  Put(op, x > 0 ? std::log10(x) : -200000.0L);
}
void Log2Routine(ParserOperation& op) {
  const long double x = X1(op);
  Put(op, x > 0 ? std::log2(x) : -200000.0L);
}
void ExpRoutine(ParserOperation& op) { Put(op, std::exp(X1(op))); }
void SqrtRoutine(ParserOperation& op) { Put(op, std::sqrt(X1(op))); }
void SqrRoutine(ParserOperation& op) {
  const long double x = X1(op);
  Put(op, x * x);
}
void AbsRoutine(ParserOperation& op) { Put(op, std::fabs(X1(op))); }
void IntRoutine(ParserOperation& op) { Put(op, IntPart(X1(op))); }
void CeilRoutine(ParserOperation& op) {
  const long double x = X1(op);
  // For 2.3 the fraction 0.3 is positive, so the result is IntPart(3.3) = 3; for -2.7 the fraction
  // -0.7 is not, so truncation already gives -2. Integers pass unchanged.
  Put(op, x - IntPart(x) > 0 ? IntPart(x + 1) : IntPart(x));
}
void FloorRoutine(ParserOperation& op) {
  const long double x = X1(op);
  // For -2.7 the fraction -0.7 is negative, so the result is IntPart(-3.7) = -3; for 2.3 it is 2.
  Put(op, x - IntPart(x) >= 0 ? IntPart(x) : IntPart(x - 1));
}
// The step counts 0 as non-negative, so HEAV(0) is 1.
void HeavRoutine(ParserOperation& op) { Put(op, X1(op) >= 0 ? 1.0L : 0.0L); }
void SignRoutine(ParserOperation& op) {
  const long double x = X1(op);
  Put(op, x < 0 ? -1.0L : (x > 0 ? 1.0L : 0.0L));
}
// The result is 0 only at exactly 0 and 1 everywhere else.
void ZeroRoutine(ParserOperation& op) { Put(op, X1(op) == 0 ? 0.0L : 1.0L); }
// The phase reduced to one turn, rounding halves to even.
void PhRoutine(ParserOperation& op) {
  // b counts turns, and nearbyint under the default rounding mode removes whole turns: for x =
  // 3*pi, b = 1.5 rounds to 2, giving -0.5 times 2*pi, which is -pi.
  const long double b = X1(op) / (2.0L * kPi);
  Put(op, (b - std::nearbyint(b)) * 2.0L * kPi);
}
// Takagi's blancmange curve, 50 terms; the argument cell is only read.
void BlancRoutine(ParserOperation& op) {
  // reduce returns the fractional part in [0, 1) for either sign: reduce(-0.25) is -0.25 -
  // IntPart(-1.25), which is 0.75.
  auto reduce = [](long double t) { return t >= 0 ? t - IntPart(t) : t - IntPart(t - 1); };
  long double t = reduce(X1(op));
  long double sum = 0, scale = 1;
  for (int i = 0; i < 50; ++i) {
    // Each term adds the distance from t to the nearest integer, weighted by a scale that halves
    // every round. At x = 0.5 the first term is 0.5 and t then becomes 0, so the sum stays 0.5.
    sum += (t < 0.5L ? t : 1.0L - t) * scale;
    scale *= 0.5L;
    t = reduce(2.0L * t);
  }
  Put(op, sum);
}
// Scales the draw by the truncated argument, so with a source in [0, 1) RND(6.9) falls in [0, 6).
void RndRoutine(ParserOperation& op) { Put(op, IntPart(X1(op)) * ParserRandom()); }
void RandomRoutine(ParserOperation& op) { Put(op, ParserRandom()); }
// Airy and Biry take the plain function, not its derivative, and keep only the real part.
void AiryRoutine(ParserOperation& op) { Put(op, AiryAi(*op.Arg1, false, false).real()); }
void BiryRoutine(ParserOperation& op) { Put(op, AiryBi(*op.Arg1, false, false).real()); }
// INTEG, DIFF, INV and F to L: nothing is computed, the result stays 0.
void NoComputationRoutine(ParserOperation&) {}

// ---- two-argument functions ------------------------------------------------

void MaxRoutine(ParserOperation& op) {
  const long double a = X1(op), b = X2(op);
  Put(op, a >= b ? a : b);
}
void MinRoutine(ParserOperation& op) {
  const long double a = X1(op), b = X2(op);
  Put(op, a < b ? a : b);
}
void LognRoutine(ParserOperation& op) {
  const long double a = X1(op), b = X2(op);
  // LOGN(a, b) is the logarithm of b to base a, so LOGN(2, 8) is 3; a non-positive base gives the
  // fixed value 2000.
  Put(op, a > 0 ? std::log(b) / std::log(a) : 2000.0L);
}
void ArgRoutine(ParserOperation& op) {
  const long double a = X1(op), b = X2(op);
  long double v;
  // For a < 0, pi is added: ARG(-1, 1) is -pi/4 + pi = 3pi/4, and ARG(-1, 0) is pi. At a = 0 the
  // sign of b picks pi/2 or -pi/2, with b = 0 giving -pi/2.
  if (a < 0)
    v = std::atan(b / a) + kPi;
  else if (a > 0)
    v = std::atan(b / a);
  else
    v = b > 0 ? kPi / 2 : -kPi / 2;
  Put(op, v);
}
// Arg1 is the order and Arg2 the argument; only the real part survives, so any imaginary part on
// the negative axis is dropped.
void BesJRoutine(ParserOperation& op) { Put(op, BesselJ(*op.Arg1, *op.Arg2, false).real()); }
void BesYRoutine(ParserOperation& op) { Put(op, BesselY(*op.Arg1, *op.Arg2, false).real()); }
void BesIRoutine(ParserOperation& op) { Put(op, BesselI(*op.Arg1, *op.Arg2, false).real()); }
void BesKRoutine(ParserOperation& op) { Put(op, BesselK(*op.Arg1, *op.Arg2, false).real()); }
void BesHRoutine(ParserOperation& op) {
  // The argument moves to the complex z and the order comes second; this is H1 with scaling on, so
  // the stored value is the real part of H1 times exp(-ix).
  Put(op, HankelH({*op.Arg2, 0.0}, *op.Arg1, false, true).real());
}

// A function-local static exists from its first use and starts out empty, so the default generator
// serves until a source is installed.
std::function<double()>& RandomSource() {
  static std::function<double()> source;
  return source;
}

// The program's one generator.
double DefaultRandom() { return RandomReal(); }

}  // namespace

// ---- operator kinds ----------------------------------------------------------

void NegationRoutine(ParserOperation& op) { Put(op, -X1(op)); }
void SumRoutine(ParserOperation& op) { Put(op, X1(op) + X2(op)); }
void DifferenceRoutine(ParserOperation& op) { Put(op, X1(op) - X2(op)); }
void ProductRoutine(ParserOperation& op) { Put(op, X1(op) * X2(op)); }
void QuotientRoutine(ParserOperation& op) { Put(op, X1(op) / X2(op)); }
// Arg2 is passed as a double so that IntegerPower can truncate it itself.
void IntegerPowerRoutine(ParserOperation& op) { Put(op, IntegerPower(X1(op), *op.Arg2)); }
void RealPowerRoutine(ParserOperation& op) { Put(op, RealPower(X1(op), X2(op))); }
void SquareRoutine(ParserOperation& op) {
  const long double x = X1(op);
  Put(op, x * x);
}
void CubeRoutine(ParserOperation& op) {
  const long double x = X1(op);
  Put(op, (x * x) * x);
}
void FourthPowerRoutine(ParserOperation& op) {
  const long double x = X1(op);
  Put(op, (x * x) * (x * x));
}

long double IntegerPower(long double x, double y) {
  const double t = std::trunc(y);
  if (std::isnan(t)) return std::numeric_limits<long double>::quiet_NaN();
  // Beyond 2^62 the squaring loop's counter would overflow; the power's value
  // is then 0, 1 or an infinity, which pow gives exactly.
  if (std::fabs(t) >= 4611686018427387904.0) return std::pow(x, static_cast<long double>(t));
  // Binary exponentiation: for x = 3 and t = 5 (binary 101), result becomes 3 and base 9, then bit
  // 0 is skipped and base becomes 81, then result becomes 243.
  unsigned long long n = static_cast<unsigned long long>(std::fabs(t));
  long double result = 1, base = x;
  while (n != 0) {
    if (n & 1) result *= base;
    n >>= 1;
    // The base is squared only while bits remain, so no extra square is formed that could overflow
    // after the last bit.
    if (n != 0) base *= base;
  }
  // A negative exponent inverts the positive power: IntegerPower(2, -3) is 1/8.
  return t < 0 ? 1.0L / result : result;
}

long double RealPower(long double x, long double y) {
  // A negative base gives NaN even for an integral exponent: RealPower(-8, 3) is NaN, while
  // IntegerPower(-8, 3) is -512.
  if (std::isnan(x) || std::isnan(y) || x < 0) return std::numeric_limits<long double>::quiet_NaN();
  if (x == 0) {
    if (y > 0) return 0;
    if (y == 0) return 1;
    return std::numeric_limits<long double>::infinity();
  }
  return std::pow(x, y);
}

void SetParserRandomSource(std::function<double()> uniform01) {
  RandomSource() = std::move(uniform01);
}

double ParserRandom() {
  auto& source = RandomSource();
  // The emptiness check runs on every draw, so installing an empty function through
  // SetParserRandomSource brings back the default.
  return source ? source() : DefaultRandom();
}

void RegisterParserFunctions(TParser& p) {
  struct Entry {
    const char* name;
    TMathProcedure routine;
  };
// Each VT_TRIG use expands to five entries (RAD, SQ, SQRAD, CUBE, CUBERAD). The plain name is
// listed separately because COSEC and COT need their guarded routines.
#define VT_TRIG(NAME, F)                                                                  \
  {NAME "RAD", TrigRoutine<F, true, 1>}, {NAME "SQ", TrigRoutine<F, false, 2>},           \
      {NAME "SQRAD", TrigRoutine<F, true, 2>}, {NAME "CUBE", TrigRoutine<F, false, 3>}, { \
    NAME "CUBERAD", TrigRoutine<F, true, 3>                                               \
  }
// Each VT_HYP use expands to the plain name plus its SQ and CUBE forms.
#define VT_HYP(NAME, F) \
  {NAME, HypRoutine<F, 1>}, {NAME "SQ", HypRoutine<F, 2>}, { NAME "CUBE", HypRoutine<F, 3> }
  static const Entry oneArg[] = {
      // trigonometric: 36
      {"SIN", TrigRoutine<Sin, false, 1>},
      VT_TRIG("SIN", Sin),
      {"COS", TrigRoutine<Cos, false, 1>},
      VT_TRIG("COS", Cos),
      {"TAN", TrigRoutine<Tan, false, 1>},
      VT_TRIG("TAN", Tan),
      {"SEC", TrigRoutine<Sec, false, 1>},
      VT_TRIG("SEC", Sec),
      {"COSEC", CosecRoutine},
      VT_TRIG("COSEC", Cosec),
      {"COT", CotRoutine},
      VT_TRIG("COT", Cot),
      // hyperbolic: 18
      VT_HYP("SINH", Sinh),
      VT_HYP("COSH", Cosh),
      VT_HYP("TANH", Tanh),
      VT_HYP("COTH", Coth),
      VT_HYP("SECH", Sech),
      VT_HYP("COSECH", Cosech),
      // inverse trigonometric: 12
      {"ASIN", InvTrigRoutine<ArcSin, false>},
      {"ACOS", InvTrigRoutine<ArcCos, false>},
      {"ATAN", InvTrigRoutine<ArcTan, false>},
      {"ACOT", InvTrigRoutine<ArcCot, false>},
      {"ASEC", InvTrigRoutine<ArcSec, false>},
      {"ACOSEC", InvTrigRoutine<ArcCosec, false>},
      {"DEGASIN", InvTrigRoutine<ArcSin, true>},
      {"DEGACOS", InvTrigRoutine<ArcCos, true>},
      {"DEGATAN", InvTrigRoutine<ArcTan, true>},
      {"DEGACOT", InvTrigRoutine<ArcCot, true>},
      {"DEGASEC", InvTrigRoutine<ArcSec, true>},
      {"DEGACOSEC", InvTrigRoutine<ArcCosec, true>},
      // inverse hyperbolic: 6
      {"ASINH", PlainRoutine<ArSinh>},
      {"ACOSH", PlainRoutine<ArCosh>},
      {"ATANH", PlainRoutine<ArTanh>},
      {"ASECH", PlainRoutine<ArSech>},
      {"ACOSECH", PlainRoutine<ArCosech>},
      {"ACOTH", PlainRoutine<ArCoth>},
      // others: 30
      {"LN", LnRoutine},
      {"LOG", LogRoutine},
      {"LOG2", Log2Routine},
      {"EXP", ExpRoutine},
      {"SQRT", SqrtRoutine},
      {"SQR", SqrRoutine},
      {"ABS", AbsRoutine},
      {"INT", IntRoutine},
      {"TRUNC", IntRoutine},
      {"CEIL", CeilRoutine},
      {"FLOOR", FloorRoutine},
      {"HEAV", HeavRoutine},
      {"SIGN", SignRoutine},
      {"ZERO", ZeroRoutine},
      {"PH", PhRoutine},
      {"BLANC", BlancRoutine},
      {"RND", RndRoutine},
      {"RANDOM", RandomRoutine},
      {"Airy", AiryRoutine},
      {"Biry", BiryRoutine},
      {"INTEG", NoComputationRoutine},
      {"DIFF", NoComputationRoutine},
      {"INV", NoComputationRoutine},
      {"F", NoComputationRoutine},
      {"G", NoComputationRoutine},
      {"H", NoComputationRoutine},
      {"I", NoComputationRoutine},
      {"J", NoComputationRoutine},
      {"K", NoComputationRoutine},
      {"L", NoComputationRoutine},
  };
#undef VT_TRIG
#undef VT_HYP
  static const Entry twoArg[] = {
      {"MAX", MaxRoutine},         {"MIN", MinRoutine},
      {"POWER", RealPowerRoutine}, {"INTPOWER", IntegerPowerRoutine},
      {"LOGN", LognRoutine},       {"ARG", ArgRoutine},
      {"BesJ", BesJRoutine},       {"BesY", BesYRoutine},
      {"BesI", BesIRoutine},       {"BesK", BesKRoutine},
      {"BesH", BesHRoutine},
  };
  // Names are registered in table order, one-argument names first, into two separate lists.
  for (const Entry& e : oneArg) p.AddOneArgFunction(e.name, e.routine);
  for (const Entry& e : twoArg) p.AddTwoArgFunction(e.name, e.routine);
}
