// The formula parser: grammar, limits, errors, variables, the function table
// and the special functions, checked against the documented worked examples.
#include "parser/Parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "parser/ParserFunctions.h"
#include "parser/SpecialFuncs.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Joins n copies of item with sep between them: Join("+", 3, "A") is "A+A+A" and n = 0 gives "".
std::string Join(const std::string& sep, int n, const std::string& item) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? sep : "") + item;
  return s;
}

struct ValueCase {
  const char* text;
  double expected;
};

class ParserValues : public ::testing::TestWithParam<ValueCase> {};

// Letters for every case: A = 3, B = 2, C = 2, X = 0.5.
TEST_P(ParserValues, Evaluates) {
  // The tolerance is relative, 1e-12 times |expected| once that passes 1, and an absolute 1e-12
  // below.
  const ValueCase& c = GetParam();
  TParser p;
  p.A = 3;
  p.B = 2;
  p.C = 2;
  p.X = 0.5;
  ASSERT_NO_THROW(p.SetExpression(c.text)) << c.text;
  const double v = static_cast<double>(p.Value());
  if (std::isnan(c.expected))
    EXPECT_TRUE(std::isnan(v)) << c.text << " gave " << v;
  else if (std::isinf(c.expected))
    EXPECT_EQ(v, c.expected) << c.text;
  else
    EXPECT_NEAR(v, c.expected, 1e-12 * std::max(1.0, std::fabs(c.expected))) << c.text;
}

// Unary minus binds looser than ^, so -A^2 is -9; a negative base with a non-integer exponent is
// NaN even for (-8)^(1/3). (A^B)^C is 9^2 and A^(B^C) is 3^4, both 81; A/B/C is 3/2/2 = 0.75. E
// alone is a letter worth 0, not a number. Literals that overflow or underflow a double become
// infinity or 0. LOGN(B,8)+1 is the base-2 log of 8, plus 1, giving 4.
INSTANTIATE_TEST_SUITE_P(
    Grammar, ParserValues,
    ::testing::Values(
        // precedence and the sign rules
        ValueCase{"-A^2", -9}, ValueCase{"2^-1", 0.5}, ValueCase{"(-2)^3", -8},
        ValueCase{"(-2)^2", 4}, ValueCase{"2^10", 1024}, ValueCase{"2^0", 1}, ValueCase{"4^0.5", 2},
        ValueCase{"A^2.5", std::pow(3.0, 2.5)}, ValueCase{"(-2)^0.5", kNaN},
        ValueCase{"(-8)^(1/3)", kNaN}, ValueCase{"A/B/C", 0.75}, ValueCase{"8/2/2", 2},
        ValueCase{"A/B*C", 3}, ValueCase{"A*B/C", 3}, ValueCase{"A-B-C", -1}, ValueCase{"A-B+C", 3},
        ValueCase{"A+B*C", 7}, ValueCase{"-A*B", -6}, ValueCase{"-A+B", -1}, ValueCase{"A*-2", -6},
        ValueCase{"A+-2", 1}, ValueCase{"A--2", 5}, ValueCase{"A*(-B)", -6},
        ValueCase{"(A^B)^C", 81}, ValueCase{"A^(B^C)", 81}, ValueCase{"((A+B))*2", 10},
        ValueCase{"A*((B))", 6}, ValueCase{"-(A+B)", -5}, ValueCase{"((((A))))", 3},
        ValueCase{"a+b", 5},
        // numbers and PI
        ValueCase{"1E5", 1e5}, ValueCase{"1e-3*2", 0.002}, ValueCase{"1E+5+A", 100003},
        ValueCase{"2*1E+5", 2e5}, ValueCase{"-2", -2}, ValueCase{"+2", 2}, ValueCase{".5", 0.5},
        ValueCase{"5.", 5}, ValueCase{"PI", std::numbers::pi}, ValueCase{"-PI", -std::numbers::pi},
        ValueCase{"2*PI", 2 * std::numbers::pi}, ValueCase{"E", 0}, ValueCase{"1/0", kInf},
        // numbers convert in extended precision into double cells
        ValueCase{"1E400", kInf}, ValueCase{"-1E400", -kInf}, ValueCase{"2-1E400", -kInf},
        ValueCase{"1E-400", 0},
        // blanks around are trimmed, x is X
        ValueCase{" 2*x ", 1}, ValueCase{"", 0},
        // calls
        ValueCase{"MAX(MIN(A,B),C)", 2}, ValueCase{"max(1,-5)", 1},
        ValueCase{"SIN((X))", std::sin(0.5)}, ValueCase{"SQRT(A*A+4^2)", 5},
        ValueCase{"INTEG(A+B)", 0}, ValueCase{"F(X)", 0}, ValueCase{"-SIN(X)", -std::sin(0.5)},
        ValueCase{"LOGN(B,8)+1", 4}, ValueCase{"MAX(1,MAX(2,MAX(3,4)))", 4}));

struct ErrorCase {
  const char* text;
  const char* message;
};

class ParserErrorsTest : public ::testing::TestWithParam<ErrorCase> {};

// Every refusal leaves the parser with no operation list, a value of 0 and ErrorFlag set; with no
// OnParserError handler the exception reaches the caller.
TEST_P(ParserErrorsTest, RefusesWithMessage) {
  const ErrorCase& c = GetParam();
  TParser p;
  try {
    p.SetExpression(c.text);
    FAIL() << c.text << " compiled";
  } catch (const EMathParserError& e) {
    EXPECT_EQ(std::string(e.what()), c.message) << c.text;
  }
  EXPECT_FALSE(p.HasOperationList());
  EXPECT_EQ(p.Value(), 0);
  EXPECT_TRUE(p.ErrorFlag());
}

// Messages join the fragments the parser failed on with "\r". A sign is accepted only before a
// number: "A*-B", "+A+B" and "--A" fail where "A*-2", "+2" and "A--2" compile. Chained powers need
// brackets. The last case has 22 terms, one more than a chain may hold.
INSTANTIATE_TEST_SUITE_P(
    Messages, ParserErrorsTest,
    ::testing::Values(ErrorCase{"2 * x", "Expression has blanks"},
                      ErrorCase{"(A+B", "Missing brackets in expression (\")\")"},
                      ErrorCase{"A+B)", "Missing brackets in expression (\"(\")"},
                      ErrorCase{")A+B(", "Error parsing expression:\r)A\rB("},
                      ErrorCase{"()", "Error parsing expression:\r()"},
                      ErrorCase{"A+", "Error parsing expression:\rA+"},
                      ErrorCase{"+A+B", "Error parsing expression:\r+A+B"},
                      ErrorCase{"A^B^C", "Error parsing expression:\rA^B\rC"},
                      ErrorCase{"A*-B", "Error parsing expression:\rA\r-B"},
                      ErrorCase{"2x", "Error parsing expression:\r2X"},
                      ErrorCase{"MAX(A)", "Error parsing expression:\rMAX(A)"},
                      ErrorCase{"SIN(A,B)", "Error parsing expression:\rSIN(A,B)"},
                      ErrorCase{"--A", "Error parsing expression:\r-\rA"},
                      ErrorCase{"UNKNOWN", "Error parsing expression:\rUNKNOWN"},
                      ErrorCase{"A+B+C+D+E+M+N+O+P+Q+R+S+T+U+V+W+X+Y+Z+A+B+C",
                                "Expression contains too many nestings"}));

// Left-to-right reading gives (8/2)/2 = 2, not 8/(2/2) = 8.
TEST(ParserGrammar, QuotientsReadLeftToRight) {
  TParser p;
  p.A = 8;
  p.B = 2;
  p.C = 2;
  p.SetExpression("A/B/C");
  EXPECT_EQ(p.Value(), 2);
}

// A chain of 21 operands compiles and 22 do not, for sums, products and differences alike, and 20
// nested ABS calls compile where 21 do not.
TEST(ParserLimits, TwentyOneSummandsCompileTwentyTwoDoNot) {
  TParser p;
  p.A = 1;
  p.SetExpression(Join("+", 21, "A"));
  EXPECT_EQ(p.Value(), 21);
  EXPECT_THROW(p.SetExpression(Join("+", 22, "A")), ETooManyNestings);
  // The same depth rule holds for products, differences and nested calls.
  EXPECT_NO_THROW(p.SetExpression(Join("*", 21, "A")));
  EXPECT_THROW(p.SetExpression(Join("*", 22, "A")), ETooManyNestings);
  EXPECT_NO_THROW(p.SetExpression(Join("-", 21, "A")));
  EXPECT_THROW(p.SetExpression(Join("-", 22, "A")), ETooManyNestings);
  std::string nested = "A";
  for (int i = 0; i < 20; ++i) nested = "ABS(" + nested + ")";
  EXPECT_NO_THROW(p.SetExpression(nested));
  EXPECT_THROW(p.SetExpression("ABS(" + nested + ")"), ETooManyNestings);
}

TEST(ParserLimits, FiftyOperatorTermsPerDepth) {
  // A balanced sum of 2^k variables puts 2^(k-1) sums at the deepest level.
  auto balanced = [](int level) {
    auto build = [](auto&& self, int l) -> std::string {
      if (l == 0) return "A";
      return "(" + self(self, l - 1) + "+" + self(self, l - 1) + ")";
    };
    return build(build, level);
  };
  TParser p;
  p.A = 1;
  p.SetExpression(balanced(6));  // 32 sums at the deepest depth
  // 2^6 leaves of A = 1; the accepted 32 and refused 64 deepest sums bracket the per-depth limit
  // of fifty.
  EXPECT_EQ(p.Value(), 64);
  EXPECT_THROW(p.SetExpression(balanced(7)), EExpressionTooComplex);  // 64 there
}

// Very long inputs end in exceptions; the difference chain is only checked against the base
// EMathParserError.
TEST(ParserLimits, LongInputFailsCleanly) {
  TParser p;
  EXPECT_THROW(p.SetExpression(Join("+", 6000, "A")), ETooManyNestings);
  EXPECT_THROW(p.SetExpression(Join("-", 6000, "A")), EMathParserError);
  EXPECT_THROW(p.SetExpression(std::string(5000, '(') + "A" + std::string(5000, ')') + "+"),
               ESyntaxError);
  // 5000 redundant bracket pairs around one letter compile, so brackets alone do not count toward
  // the nesting limit, while the trailing + above made the same text a syntax error.
  p.SetExpression(std::string(5000, '(') + "A" + std::string(5000, ')'));
  EXPECT_TRUE(p.HasOperationList());
}

// Operations lists the steps deepest first with the root last, so A*B+C has the product before the
// sum.
TEST(ParserOperations, DeepestFirstRootLast) {
  TParser p;
  p.SetExpression("A*B+C");
  ASSERT_EQ(p.Operations().size(), 2u);
  EXPECT_EQ(p.Operations()[0].Kind, OperationKind::Product);
  EXPECT_EQ(p.Operations()[1].Kind, OperationKind::Sum);
  // Integer exponents 2, 3 and 4 get their own kinds and 5 falls to IntegerPower; a variable
  // exponent gives RealPower.
  p.SetExpression("A^2+A^3*A^4-A^5");
  std::vector<OperationKind> kinds;
  for (const auto& op : p.Operations()) kinds.push_back(op.Kind);
  EXPECT_EQ(kinds.back(), OperationKind::Sum);
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), OperationKind::Square), kinds.end());
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), OperationKind::Cube), kinds.end());
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), OperationKind::FourthPower), kinds.end());
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), OperationKind::IntegerPower), kinds.end());
  p.SetExpression("A^B");
  EXPECT_EQ(p.Operations().back().Kind, OperationKind::RealPower);
  // A constant expression compiles to a single Constant step.
  p.SetExpression("7");
  ASSERT_EQ(p.Operations().size(), 1u);
  EXPECT_EQ(p.Operations()[0].Kind, OperationKind::Constant);
  EXPECT_EQ(p.Value(), 7);
}

// Letter fields and named variables are one store: setting Z after compiling still reaches the
// compiled expression, and SetParserVariable("z") updates p.Z because names match in any case.
TEST(ParserVariables, FieldsAndVariablesShareStorage) {
  TParser p;
  p.SetExpression("Z*2");
  p.Z = 5;
  EXPECT_EQ(p.Value(), 10);
  p.SetParserVariable("z", 7);
  EXPECT_EQ(p.Value(), 14);
  EXPECT_EQ(p.Z, 7);
  EXPECT_EQ(p.GetParserVariable("Z"), 7);
  // Expression returns the text as it was given.
  EXPECT_EQ(p.Expression(), "Z*2");
}

// Names become upper case (MODE shows in VariableNames below) and match in any case; pi*0 shows
// that PI parses as the constant.
TEST(ParserVariables, RunTimeVariables) {
  TParser p;
  p.SetParserVariable("Mode", 3);
  p.SetParserVariable("alpha_1", 2);
  p.SetExpression("mode*ALPHA_1+pi*0");
  EXPECT_EQ(p.Value(), 6);
  p.SetParserVariable("MODE", 4);  // same cell, no recompilation
  EXPECT_EQ(p.Value(), 8);
  // An unknown name reads as 0 instead of throwing.
  EXPECT_EQ(p.GetParserVariable("missing"), 0);
  // PI stays the constant even when a variable of that name exists.
  p.SetParserVariable("PI", 1);
  p.SetExpression("PI");
  EXPECT_DOUBLE_EQ(static_cast<double>(p.Value()), std::numbers::pi);
  // F, I and J may be variables; F(X) remains the call.
  p.SetParserVariable("F", 9);
  p.X = 4;
  p.SetExpression("F+F(X)");
  // F as a variable is 9 and the call F(X) is 0, so the sum is 9.
  EXPECT_EQ(p.Value(), 9);

  const auto names = p.VariableNames();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_NE(std::find(names.begin(), names.end(), "MODE"), names.end());
}

// A leading digit, a minus, a blank or an empty name is refused, and the message is the name in
// upper case.
TEST(ParserVariables, BadNames) {
  TParser p;
  for (auto [name, message] : {std::pair{"2x", "2X"}, {"a-b", "A-B"}, {"", ""}, {"x y", "X Y"}}) {
    try {
      p.SetParserVariable(name, 1);
      FAIL() << name;
    } catch (const EBadName& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
}

// ClearParserVariables drops the letter variables too, so A is unknown until set again; setting
// "a" binds it to the field p.A once more, and later writes to p.A reach the expression.
TEST(ParserVariables, ClearForgetsLettersUntilSetAgain) {
  TParser p;
  p.A = 2;
  p.SetExpression("A+1");
  p.ClearParserVariables();
  EXPECT_EQ(p.Expression(), "");
  EXPECT_FALSE(p.HasOperationList());
  EXPECT_THROW(p.SetExpression("A+1"), ESyntaxError);
  p.SetParserVariable("a", 5);
  EXPECT_EQ(p.A, 5);  // the published field again
  p.SetExpression("A+1");
  p.A = 6;
  EXPECT_EQ(p.Value(), 7);
}

// With OnParserError set, a compile error goes to the handler instead of being thrown; the flag
// stays set and Value gives 0 until a later SetExpression succeeds.
TEST(ParserErrorsEvent, HandlerTakesTheErrorAndFlagIsSet) {
  TParser p;
  std::vector<std::string> seen;
  p.OnParserError = [&](TParser& sender, const EMathParserError& e) {
    EXPECT_EQ(&sender, &p);
    seen.push_back(e.what());
  };
  EXPECT_NO_THROW(p.SetExpression("(A"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "Missing brackets in expression (\")\")");
  EXPECT_TRUE(p.ErrorFlag());
  EXPECT_EQ(p.Value(), 0);
  p.SetExpression("A");
  EXPECT_FALSE(p.ErrorFlag());
  // SetParserVariable's EBadName always goes to the caller.
  EXPECT_THROW(p.SetParserVariable("1a", 0), EBadName);
}

// With NumberFormatSwitch on, as it starts here, "." is the decimal point in any locale; off, the
// locale's separator is used, so under a German locale "1,5" reads and "1.5" fails. Without that
// locale the test skips before changing anything; otherwise the saved locale is restored at the
// end.
TEST(ParserNumbers, LocaleSeparatorWhenSwitchIsOff) {
  TParser p;
  p.SetExpression("1.5*2");
  EXPECT_EQ(p.Value(), 3);
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale";
  p.SetExpression("1.5*2");  // fixed syntax ignores the locale
  EXPECT_EQ(p.Value(), 3);
  p.NumberFormatSwitch = false;
  p.SetExpression("1,5*2");
  EXPECT_EQ(p.Value(), 3);
  EXPECT_THROW(p.SetExpression("1.5*2"), ESyntaxError);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// The one-argument names rise strictly when compared in upper case, so the table is sorted and
// holds no two names differing only in case; adding under the existing name sin throws
// std::invalid_argument.
TEST(ParserFunctionTable, SizesAndOrder) {
  TParser p;
  const auto one = p.OneArgFunctionNames();
  const auto two = p.TwoArgFunctionNames();
  EXPECT_EQ(one.size(), 102u);
  EXPECT_EQ(two.size(), 11u);
  EXPECT_NE(std::find(one.begin(), one.end(), "Airy"), one.end());
  EXPECT_NE(std::find(two.begin(), two.end(), "BesJ"), two.end());
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  for (std::size_t i = 1; i < one.size(); ++i) EXPECT_LT(upper(one[i - 1]), upper(one[i]));
  EXPECT_THROW(p.AddOneArgFunction("sin", nullptr), std::invalid_argument);
}

// ---- function table and special functions ----

const double kPi = std::numbers::pi;

// A fresh parser per call with only X set; the other letters keep their defaults and Value's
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

// NaN needs isnan because it never equals itself; infinities compare exactly, as EXPECT_NEAR on
// two infinities subtracts to NaN.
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

// Notable rows: logarithms of 0 or negatives give -200000 and LOGN with a non-positive base 2000;
// plain COT and COSEC give 1e5 and 1e6 at and near 0; HEAV(0) is 1, ZERO(0) is 0 and ZERO(-2) is
// 1; INT and TRUNC cut toward zero while FLOOR goes down; ARG(-1,-1) is 1.25*pi, past atan2's
// range; BesJ(0.5,-1) is NaN because a non-integer order has no real value on negative x;
// BesH(1,2) gives J's value.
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
  // For an integer order the negative axis gives a complex value rather than NaN.
  const auto y = BesselY(1, -2, false);  // principal value on the negative axis
  EXPECT_NEAR(y.real(), -std::cyl_neumann(1.0, 2.0), 1e-15);
  EXPECT_NEAR(y.imag(), -2 * std::cyl_bessel_j(1.0, 2.0), 1e-15);
  const auto h2 = HankelH({2, 0}, -1, false, false);  // H2 of order -1 = -H2 of order 1
  EXPECT_NEAR(h2.real(), -std::cyl_bessel_j(1.0, 2.0), 1e-15);
  EXPECT_NEAR(h2.imag(), std::cyl_neumann(1.0, 2.0), 1e-15);
  EXPECT_NEAR(BesselI(1, 2, true).real(), std::exp(-2.0) * std::cyl_bessel_i(1.0, 2.0), 1e-15);
  EXPECT_NEAR(AiryAi(1, true, false).real(), -0.15914744129679328, 1e-15);
}

TEST(ParserFunctions, ScaledAiryIsTheFunctionTimesExpZeta) {
  // zeta = (2/3) z^(3/2): real for x > 0, -(2/3) i |x|^(3/2) for x < 0.
  const double ai2 = 0.22740742820168558;  // Ai(-2)
  // theta is |zeta| at x = 2 or -2: (2/3)*2^(3/2) = (2/3)*2*sqrt(2), about 1.886.
  const double theta = 2.0 / 3.0 * 2.0 * std::sqrt(2.0);
  // On the negative axis the scaled Ai is Ai times exp(-i*theta), so the real part is
  // Ai(-2)*cos(theta) and the imaginary part -Ai(-2)*sin(theta); unscaled, the imaginary part is
  // 0.
  const auto neg = AiryAi(-2, false, true);
  EXPECT_NEAR(neg.real(), ai2 * std::cos(theta), 1e-14);
  EXPECT_NEAR(neg.imag(), -ai2 * std::sin(theta), 1e-14);
  EXPECT_EQ(AiryAi(-2, false, false).imag(), 0.0);
  // For x = 2 zeta is real, so the scaled value is Ai(2) times exp(theta) with no imaginary part.
  const auto pos = AiryAi(2, false, true);
  EXPECT_NEAR(pos.real(), AiryAi(2, false, false).real() * std::exp(theta), 1e-14);
  EXPECT_EQ(pos.imag(), 0.0);
  // Bi's factor exp(-|Re zeta|) is 1 on the negative axis.
  EXPECT_EQ(AiryBi(-2, false, true).real(), AiryBi(-2, false, false).real());
}

// BLANC neither writes to X nor keeps state: X and the literal 0.3 give the same value on every
// evaluation.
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

// The source is global, so resetting it with an empty function keeps later tests off the fixed
// 0.25; the built-in source then gives values in [0, 1).
TEST(ParserFunctions, RandomUsesTheInjectedSource) {
  SetParserRandomSource([] { return 0.25; });
  EXPECT_EQ(Eval("RANDOM(123)"), 0.25);
  EXPECT_EQ(Eval("RND(8.9)"), 2.0);  // INT(8.9) times the random number
  SetParserRandomSource({});
  const double r = Eval("RANDOM(0)");
  EXPECT_GE(r, 0.0);
  EXPECT_LT(r, 1.0);
}

// Names match in any case, function names and the letter x alike.
TEST(ParserFunctions, NamesIgnoreCase) {
  EXPECT_NEAR(Eval("besj(0,1)"), Eval("BESJ(0,1)"), 0);
  EXPECT_EQ(Eval("Sin(x)", 0.5), std::sin(0.5));
}

}  // namespace
