// The function table of the formula parser and the special functions behind
// Airy, BesJ/BesY/BesI/BesK/BesH.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "parser/Parser.h"
#include "parser/ParserFunctions.h"
#include "parser/SpecialFuncs.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double kPi = std::numbers::pi;

// A fresh parser per call with only X set, so the other letters hold their defaults; Value's
// result is narrowed to double.
double Eval(const std::string& text, double x = 0) {
  TParser p;
  p.X = x;
  p.SetExpression(text);
  return static_cast<double>(p.Value());
}

struct FnCase {
  const char* text;
  double expected;
  double tolerance;  // absolute; 0 means exact
};

class ParserFunctionValues : public ::testing::TestWithParam<FnCase> {};

// NaN is checked with isnan because it never equals itself, and infinities exactly because two
// infinities subtract to NaN and would fail EXPECT_NEAR.
TEST_P(ParserFunctionValues, Value) {
  const FnCase& c = GetParam();
  const double v = Eval(c.text);
  if (std::isnan(c.expected))
    EXPECT_TRUE(std::isnan(v)) << c.text << " gave " << v;
  else if (c.tolerance == 0 || std::isinf(c.expected))
    EXPECT_EQ(v, c.expected) << c.text;
  else
    EXPECT_NEAR(v, c.expected, c.tolerance) << c.text;
}

// Non-positive arguments give -200000 for LN, LOG and LOG2 and 2000 for a non-positive LOGN base;
// COT and COSEC stay finite at and near 0 while COTRAD and COTSQ give infinity; RAD forms take
// degrees; ARG(0,0) is -pi/2 and ARG(-1,-1) is 1.25*pi, outside atan2's range; POWER refuses a
// negative base even for exponent 2 while INTPOWER cuts 3.9 to 3; integer-order Bessel functions
// reflect a negative x or order with sign (-1)^n.
INSTANTIATE_TEST_SUITE_P(
    Table, ParserFunctionValues,
    ::testing::Values(
        // logarithms and their replacement values
        FnCase{"LN(0)", -200000, 0}, FnCase{"LN(-3)", -200000, 0}, FnCase{"LOG(-1)", -200000, 0},
        FnCase{"LOG2(0)", -200000, 0}, FnCase{"LOG(1000)", 3, 1e-15}, FnCase{"LOG2(8)", 3, 0},
        FnCase{"LN(EXP(2))", 2, 1e-15}, FnCase{"LOGN(0,5)", 2000, 0}, FnCase{"LOGN(-1,5)", 2000, 0},
        FnCase{"LOGN(2,8)", 3, 1e-15},
        // poles of the plain COT and COSEC, unguarded forms
        FnCase{"COT(0)", 1e5, 0}, FnCase{"COSEC(0)", 1e6, 0}, FnCase{"COT(1E-10)", 1e5, 0},
        FnCase{"COTRAD(0)", kInf, 0}, FnCase{"COTSQ(0)", kInf, 0}, FnCase{"SEC(0)", 1, 0},
        // degrees
        FnCase{"SINRAD(90)", 1, 1e-15}, FnCase{"COSRAD(60)", 0.5, 1e-15},
        FnCase{"TANRAD(45)", 1, 1e-15}, FnCase{"SINSQRAD(30)", 0.25, 1e-15},
        FnCase{"SINCUBE(2)", std::pow(std::sin(2.0), 3), 1e-15}, FnCase{"COTCUBERAD(45)", 1, 1e-14},
        FnCase{"DEGASIN(1)", 90, 1e-12}, FnCase{"DEGATAN(1)", 45, 1e-12},
        FnCase{"DEGACOS(0.5)", 60, 1e-12}, FnCase{"ASIN(2)", kNaN, 0},
        FnCase{"ACOS(-1)", kPi, 1e-15}, FnCase{"ACOT(1)", kPi / 4, 1e-15},
        FnCase{"ASEC(2)", std::acos(0.5), 1e-15}, FnCase{"ACOSEC(2)", std::asin(0.5), 1e-15},
        // hyperbolic
        FnCase{"TANH(0)", 0, 0}, FnCase{"TANH(1)", 0.7615941559557649, 1e-16},
        FnCase{"TANH(1000)", 1, 0}, FnCase{"COSHSQ(0)", 1, 0},
        FnCase{"COSHCUBE(1)", std::pow(std::cosh(1.0), 3), 1e-14}, FnCase{"SECH(0)", 1, 0},
        FnCase{"COTH(1)", 1 / std::tanh(1.0), 1e-15},
        FnCase{"ASINH(1)", std::log(1 + std::sqrt(2.0)), 1e-15},
        FnCase{"ACOSH(2)", std::log(2 + std::sqrt(3.0)), 1e-15},
        FnCase{"ATANH(0.5)", 0.5 * std::log(3.0), 1e-15}, FnCase{"ACOSH(0.5)", kNaN, 0},
        FnCase{"ASECH(0.5)", std::acosh(2.0), 1e-15}, FnCase{"ACOTH(2)", std::atanh(0.5), 1e-15},
        // rounding family
        FnCase{"CEIL(-1.5)", -1, 0}, FnCase{"FLOOR(-1.5)", -2, 0}, FnCase{"INT(-1.5)", -1, 0},
        FnCase{"TRUNC(2.7)", 2, 0}, FnCase{"CEIL(1.2)", 2, 0}, FnCase{"CEIL(2)", 2, 0},
        FnCase{"FLOOR(1.7)", 1, 0}, FnCase{"FLOOR(-2)", -2, 0}, FnCase{"SIGN(0)", 0, 0},
        FnCase{"SIGN(-3)", -1, 0}, FnCase{"HEAV(0)", 1, 0}, FnCase{"HEAV(-1E-300)", 0, 0},
        FnCase{"ZERO(0)", 0, 0}, FnCase{"ZERO(-2)", 1, 0}, FnCase{"ABS(-2)", 2, 0},
        FnCase{"SQR(-3)", 9, 0}, FnCase{"SQRT(-1)", kNaN, 0},
        // two-argument functions
        FnCase{"ARG(0,1)", kPi / 2, 1e-15}, FnCase{"ARG(0,0)", -kPi / 2, 1e-15},
        FnCase{"ARG(-1,0)", kPi, 1e-15}, FnCase{"ARG(1,-1)", -kPi / 4, 1e-15},
        FnCase{"ARG(-1,-1)", 1.25 * kPi, 1e-15}, FnCase{"MAX(2,2)", 2, 0},
        FnCase{"MIN(3,-1)", -1, 0}, FnCase{"POWER(2,0.5)", std::sqrt(2.0), 1e-15},
        FnCase{"POWER(-2,2)", kNaN, 0}, FnCase{"INTPOWER(-2,3.9)", -8, 0},
        FnCase{"INTPOWER(2,-2)", 0.25, 0}, FnCase{"INTPOWER(5,0)", 1, 0},
        // blancmange and phase
        FnCase{"BLANC(0)", 0, 0}, FnCase{"BLANC(0.5)", 0.5, 0}, FnCase{"BLANC(0.25)", 0.5, 1e-15},
        FnCase{"BLANC(1.25)", 0.5, 1e-15}, FnCase{"PH(1)", 1, 1e-15},
        FnCase{"PH(1+2*PI)", 1, 1e-14}, FnCase{"PH(-3)", -3, 1e-15},
        // functions that compute nothing
        FnCase{"INTEG(5)", 0, 0}, FnCase{"DIFF(5)", 0, 0}, FnCase{"INV(5)", 0, 0},
        FnCase{"L(5)", 0, 0}, FnCase{"K(5)", 0, 0},
        // special functions
        FnCase{"BesJ(0,1)", 0.7651976865579666, 1e-16}, FnCase{"BesJ(0,0)", 1, 0},
        FnCase{"BesJ(2,0)", 0, 0}, FnCase{"BesI(0,0)", 1, 0}, FnCase{"BesI(1.5,0)", 0, 0},
        FnCase{"BesK(0,0)", kInf, 0}, FnCase{"BesY(0,0)", -kInf, 0},
        FnCase{"BesJ(1,-2)", -std::cyl_bessel_j(1.0, 2.0), 1e-15},
        FnCase{"BesJ(2,-2)", std::cyl_bessel_j(2.0, 2.0), 1e-15},
        FnCase{"BesI(1,-1)", -std::cyl_bessel_i(1.0, 1.0), 1e-15}, FnCase{"BesJ(0.5,-1)", kNaN, 0},
        FnCase{"BesJ(-1,2)", -std::cyl_bessel_j(1.0, 2.0), 1e-15},
        FnCase{"BesY(1,2)", std::cyl_neumann(1.0, 2.0), 1e-15},
        FnCase{"BesK(0.5,1)", std::cyl_bessel_k(0.5, 1.0), 1e-15},
        FnCase{"BesK(-0.5,1)", std::cyl_bessel_k(0.5, 1.0), 1e-15},
        FnCase{"BesI(2.5,1.5)", std::cyl_bessel_i(2.5, 1.5), 1e-15},
        FnCase{"BesH(1,2)", std::cyl_bessel_j(1.0, 2.0), 1e-15},
        FnCase{"Airy(0)", 0.3550280538878172, 1e-15}, FnCase{"Biry(0)", 0.6149266274460007, 1e-15},
        FnCase{"airy(-2)", 0.22740742820168558, 1e-14}));

TEST(ParserFunctions, BesselReflectionIdentity) {
  // J of order -1/2 is minus Y of order 1/2 for x > 0.
  for (double x : {0.1, 1.0, 2.5, 10.0}) {
    TParser p;
    p.X = x;
    p.SetExpression("BesJ(-0.5,X)+BesY(0.5,X)");
    EXPECT_NEAR(static_cast<double>(p.Value()), 0.0, 1e-14) << x;
    // Non-integer reflection for I: I(-nu) = I(nu) + (2/pi) sin(nu pi) K(nu).
    p.SetExpression("BesI(-0.3,X)");
    const double expected =
        std::cyl_bessel_i(0.3, x) + 2 / kPi * std::sin(0.3 * kPi) * std::cyl_bessel_k(0.3, x);
    EXPECT_NEAR(static_cast<double>(p.Value()), expected, 1e-13 * std::max(1.0, expected)) << x;
  }
}

TEST(ParserFunctions, SpecialFunctionsNeverAbort) {
  // Outside GSL's domains the results are NaN or infinities, never an abort.
  EXPECT_TRUE(std::isinf(BesselI(0, 1e6, false).real()));
  EXPECT_NEAR(BesselI(0, 400, true).real(), std::exp(-400.0) * std::cyl_bessel_i(0.0, 400.0),
              1e-15);
  EXPECT_EQ(BesselK(1, 1e4, false).real(), 0.0);
  EXPECT_TRUE(std::isnan(BesselY(0.3, -1, false).real()));
  EXPECT_TRUE(std::isnan(BesselJ(kNaN, 1, false).real()));
  EXPECT_TRUE(std::isnan(HankelH({1, 1}, 0, false, true).real()));
  // An integer order on the negative axis gives a complex value: real part -Y1(2), imaginary part
  // -2*J1(2).
  const auto y = BesselY(1, -2, false);  // principal value on the negative axis
  EXPECT_NEAR(y.real(), -std::cyl_neumann(1.0, 2.0), 1e-15);
  EXPECT_NEAR(y.imag(), -2 * std::cyl_bessel_j(1.0, 2.0), 1e-15);
  const auto h2 = HankelH({2, 0}, -1, false, false);  // H2 of order -1 = -H2 of order 1
  EXPECT_NEAR(h2.real(), -std::cyl_bessel_j(1.0, 2.0), 1e-15);
  EXPECT_NEAR(h2.imag(), std::cyl_neumann(1.0, 2.0), 1e-15);
  EXPECT_NEAR(BesselI(1, 2, true).real(), std::exp(-2.0) * std::cyl_bessel_i(1.0, 2.0), 1e-15);
  EXPECT_NEAR(AiryAi(1, true, false).real(), -0.15914744129679328, 1e-15);
}

// Evaluating BLANC does not write to X, and X or the literal 0.3 give the same value on every
// evaluation, so the function keeps no state between calls.
TEST(ParserFunctions, BlancLeavesItsArgumentAlone) {
  TParser p;
  p.X = 0.3;
  p.SetExpression("BLANC(X)");
  const double first = static_cast<double>(p.Value());
  EXPECT_EQ(p.X, 0.3);
  EXPECT_EQ(static_cast<double>(p.Value()), first);
  p.SetExpression("BLANC(0.3)");
  EXPECT_EQ(static_cast<double>(p.Value()), first);
  EXPECT_EQ(static_cast<double>(p.Value()), first);
}

// The random source is a global setting, so the test resets it with an empty function, which
// returns to the built-in source giving values in [0, 1).
TEST(ParserFunctions, RandomUsesTheInjectedSource) {
  SetParserRandomSource([] { return 0.25; });
  EXPECT_EQ(Eval("RANDOM(123)"), 0.25);
  EXPECT_EQ(Eval("RND(8.9)"), 2.0);  // INT(8.9) times the random number
  SetParserRandomSource({});
  const double r = Eval("RANDOM(0)");
  EXPECT_GE(r, 0.0);
  EXPECT_LT(r, 1.0);
}

// Function names and the letter x match in any case.
TEST(ParserFunctions, NamesIgnoreCase) {
  EXPECT_NEAR(Eval("besj(0,1)"), Eval("BESJ(0,1)"), 0);
  EXPECT_EQ(Eval("Sin(x)", 0.5), std::sin(0.5));
}

}  // namespace
