#include "platform/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

using namespace numtext;

namespace {

// Every text must use "." whatever the locale: the tests run under a German one.
class NumberText : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::setlocale(LC_ALL, nullptr);
    saved_ = old ? old : "C";
    german_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }
  std::string saved_;
  bool german_ = false;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct GeneralCase {
  double v;
  int precision;
  int expDigits;
  const char* text;
};

struct FixedCase {
  double v;
  int precision;
  int decimals;
  const char* text;
};

struct FieldCase {
  double v;
  int width;
  int decimals;
  const char* text;
};

}  // namespace

TEST_F(NumberText, GermanLocaleIsActive) {
  // The locale must exist for the other tests to prove anything.
  EXPECT_TRUE(german_);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", 1.5);
  if (german_) {
    EXPECT_STREQ(buf, "1,5");
  }
}

// The edit box, the calculation input files (general), the text tables and
// the smoothing tool (shortest general form), the graph labels ("2E+003").
TEST_F(NumberText, GeneralFormat) {
  const GeneralCase cases[] = {
      // Edit box: constructor values (NbrCarac 8, NbrDecimales 10).
      {1.0 / 3.0, 10, 8, "0.3333333333"},
      {1.5e-10, 10, 8, "1.5E-10"},
      // Edit box: NbrDecimales 1 or 0 acts as 2 significant digits.
      {1.5, 2, 8, "1.5"},
      {123, 2, 8, "1.2E2"},
      {12.5, 10, 8, "12.5"},
      {2, 10, 8, "2"},
      {20, 10, 8, "20"},
      {0.2, 10, 8, "0.2"},
      // Exponent padding below 4 digits forces the sign.
      {1.5e-10, 10, 3, "1.5E-010"},
      {1.5e10, 3, 2, "1.5E+10"},
      {1.5e10, 3, 4, "1.5E10"},
      // Graph labels: one significant digit, at least 3 exponent digits.
      {2000, 1, 3, "2E+003"},
      {0.0123, 1, 3, "0.01"},
      {1e-7, 1, 3, "1E-007"},
      {7.5, 1, 3, "8"},
      {-2000, 1, 3, "-2E+003"},
      // Input files: general, 15 digits, "1E-6", threshold 0.00001.
      {1e-6, 15, 0, "1E-6"},
      {0.00001, 15, 0, "0.00001"},
      {0.0000099, 15, 0, "9.9E-6"},
      {123456789012345.0, 15, 0, "123456789012345"},
      {1234567890123456.0, 15, 0, "1.23456789012346E15"},
      {1e14, 15, 0, "100000000000000"},
      {1e15, 15, 0, "1E15"},
      {1e16, 15, 0, "1E16"},
      {1450, 15, 0, "1450"},
      {-0.25, 15, 0, "-0.25"},
      {0.1 + 0.2, 15, 0, "0.3"},
      {(30 * M_PI / 180) * 180 / M_PI + 0.01, 15, 0, "30.01"},  // input-file phi
      // The smoothing tool ("tolvex4.ent") and the text tables.
      {0, 15, 0, "0"},
      {0.3, 15, 0, "0.3"},
      {10, 15, 0, "10"},
      {128, 15, 0, "128"},
      {-0.0, 15, 0, "0"},
      // Rounding of the last kept digit: half away from zero.
      {0.125, 2, 0, "0.13"},
      {2.5, 1, 0, "3"},
      {9.96, 2, 0, "10"},
      {99999.5, 5, 0, "1E5"},
  };
  for (const GeneralCase& c : cases)
    EXPECT_EQ(General(c.v, c.precision, c.expDigits), c.text)
        << c.v << " precision " << c.precision << " expDigits " << c.expDigits;
  EXPECT_EQ(FloatToStr(0.5), "0.5");
}

TEST_F(NumberText, GeneralOfSpecialValues) {
  EXPECT_EQ(General(kNaN), "NAN");
  EXPECT_EQ(General(kInf), "INF");
  EXPECT_EQ(General(-kInf), "-INF");
}

// Input files: fixed (p, d) with the file's own examples.
TEST_F(NumberText, FixedFormat) {
  const FixedCase cases[] = {
      {1, 5, 1, "1.0"},           // line 1, default slit
      {1450, 5, 1, "1450.0"},     // line 4
      {1, 3, 2, "1.00"},          // line 7
      {0.43 * 10, 3, 2, "4.30"},  // line 15, wavelength 0.43 nm
      {0.001, 3, 2, "0.00"},
      {0, 3, 2, "0.00"},
      {-0.001, 3, 2, "0.00"},
      {0.005, 3, 2, "0.01"},
      {1.23456, 3, 4, "1.2300"},
      {12345.678, 5, 1, "12346.0"},
      {-2.5, 5, 3, "-2.500"},
      {30.01, 5, 2, "30.01"},
      {0.3 * 10, 5, 1, "3.0"},
      {10.0, 5, 4, "10.0000"},
      {99999.96, 5, 1, "1E5"},  // rounds to six integer digits:
                                // scientific
      {123456, 5, 1, "1.2346E5"},
      {1.5e-4, 5, 3, "0.000"},
      {0.0005, 5, 3, "0.001"},
  };
  for (const FixedCase& c : cases)
    EXPECT_EQ(Fixed(c.v, c.precision, c.decimals), c.text)
        << c.v << " fixed(" << c.precision << ", " << c.decimals << ")";
}

TEST_F(NumberText, ExponentFormat) {
  EXPECT_EQ(Exponent(1.5e-10, 3, 3), "1.50E-010");
  EXPECT_EQ(Exponent(0, 3, 3), "0.00E+000");
  EXPECT_EQ(Exponent(-123.456, 4, 2), "-1.235E+02");
  EXPECT_EQ(Exponent(9.9996, 4, 0), "1.000E+1");
  EXPECT_EQ(Exponent(1, 1, 4), "1E+0000");
}

// Table float formats: "%.3f" of the parameter sheet, "%.2f" of the layer
// tables and fit results.
TEST_F(NumberText, PrintfFormats) {
  EXPECT_EQ(Printf("%.3f", 1.7), "1.700");  // VERSION row
  EXPECT_EQ(Printf("%.3f", 0.0005), "0.001");
  EXPECT_EQ(Printf("%.2f", 0.125), "0.13");
  EXPECT_EQ(Printf("%.2f", -3.14159), "-3.14");
  EXPECT_EQ(Printf("%.6f", 2.0), "2.000000");
  // More than 18 integer digits: the run time switches to general format.
  EXPECT_EQ(Printf("%.4f", 1e20), "1E20");
  EXPECT_EQ(Printf("%.1f", 123456789012345678.0), "123456789012345680.0");
  EXPECT_EQ(Printf("%f", 1.0), "1.00");
  EXPECT_EQ(Printf("%8.3f", 1.5), "   1.500");
  EXPECT_EQ(Printf("%-8.3f|", 1.5), "1.500   |");
  EXPECT_EQ(Printf("%08.3f", -1.5), "-001.500");
  EXPECT_EQ(Printf("x=%.1f%%", 2.25), "x=2.3%");
  EXPECT_EQ(Printf("%g", 1e-6), "1E-6");
  EXPECT_EQ(Printf("%.3g", 1234.5), "1.23E3");
  EXPECT_EQ(Printf("%e", 1.0), "1.00000000000000E+000");
  EXPECT_EQ(Printf("%.3e", 12345.0), "1.23E+004");
}

// Smoothing tool: F(w, d) right-aligned in at least w characters, growing.
TEST_F(NumberText, FieldFGrows) {
  const FieldCase cases[] = {
      {0.3, 3, 2, "0.30"},  // ".x" / ".y" grid axes
      {2.1, 3, 2, "2.10"},
      {-1.5, 3, 2, "-1.50"},
      {0, 3, 2, "0.00"},
      {std::log(1e6) / 2.302585, 10, 8, "6.00000024"},  // ".logz" of 1e6
      {-10, 10, 8, "-10.00000000"},                     // ".logz" of 0
      {0.5, 10, 8, "0.50000000"},
      {0.3 + 1e-8, 4, 2, "0.30"},  // ".ref"
      {1.5, 8, 2, "    1.50"},
      {12345.678, 3, 1, "12345.7"},
      {0.125, 6, 2, "  0.13"},
  };
  for (const FieldCase& c : cases)
    EXPECT_EQ(FieldF(c.v, c.width, c.decimals), c.text)
        << c.v << " F(" << c.width << ", " << c.decimals << ")";
  EXPECT_EQ(FieldF(kNaN, 10, 8), "       NAN");
}

// Smoothing tool: the 23-character E format.
TEST_F(NumberText, FieldE23) {
  const std::pair<double, const char*> cases[] = {
      {1e6, " 1.00000000000000E+0006"},
      {0, " 0.00000000000000E+0000"},
      {-0.3, "-3.00000000000000E-0001"},
      {1.0 / 3.0, " 3.33333333333333E-0001"},
      {2.0 / 3.0, " 6.66666666666667E-0001"},
      {1.5e-300, " 1.50000000000000E-0300"},
      {-9.999999999999999e99, "-1.00000000000000E+0100"},
  };
  for (const auto& [v, text] : cases) {
    EXPECT_EQ(FieldE(v), text) << v;
    EXPECT_EQ(FieldE(v).size(), 23u);
  }
}

// Fortran fields of zelm_FO's echo and result files.
TEST_F(NumberText, FortranF) {
  const FieldCase cases[] = {
      {-10, 20, 15, " -10.000000000000000"},  // map value of a zero intensity
      {-3.5, 20, 15, "  -3.500000000000000"},
      {1.5, 15, 10, "   1.5000000000"},  // alpha_i in mrad
      {90, 15, 5, "       90.00000"},    // delta_phi echo
      {0.43, 15, 5, "        0.43000"},
      {0.123, 25, 20, "   0.12299999999999999822"},  // exact digits
      {0.5, 4, 2, "0.50"},
      {0.5, 3, 2, ".50"},  // the leading 0 is dropped when only it does not fit
      {-0.5, 4, 2, "-.50"},
      {-0.5, 3, 2, "***"},
      {123456, 5, 1, "*****"},  // too wide: asterisks
      {1e30, 15, 10, "***************"},
      {0.125, 5, 2, " 0.12"},  // nearest, ties to even
      {2.5, 3, 0, " 2."},
      {-0.001, 6, 2, " -0.00"},
  };
  for (const FieldCase& c : cases)
    EXPECT_EQ(FortranF(c.v, c.width, c.decimals), c.text)
        << c.v << " F" << c.width << "." << c.decimals;
  EXPECT_EQ(FortranF(kNaN, 15, 5), "            NaN");
  EXPECT_EQ(FortranF(kInf, 15, 5), "       Infinity");
  EXPECT_EQ(FortranF(-kInf, 5, 2), " -Inf");
  EXPECT_EQ(FortranF(kInf, 2, 1), "**");
}

TEST_F(NumberText, FortranE) {
  const FieldCase cases[] = {
      {123.45, 15, 5, "    0.12345E+03"}, {-123.45, 12, 5, "-0.12345E+03"},
      {-123.45, 11, 5, "-.12345E+03"},    {-123.45, 10, 5, "**********"},
      {0, 12, 3, "   0.000E+00"},         {1e-100, 12, 3, "   0.100E-99"},
      {1e-101, 12, 3, "   0.100-100"},    {9.9996, 10, 4, "0.1000E+02"},
  };
  for (const FieldCase& c : cases)
    EXPECT_EQ(FortranE(c.v, c.width, c.decimals), c.text)
        << c.v << " E" << c.width << "." << c.decimals;
}

TEST_F(NumberText, FortranIntegerAndText) {
  EXPECT_EQ(FortranI(20, 5), "   20");
  EXPECT_EQ(FortranI(-20, 3), "-20");
  EXPECT_EQ(FortranI(1000, 3), "***");
  // zelm_FO echo: labels right-aligned in 35 characters.
  EXPECT_EQ(FortranA("wavelength=", 35), std::string(24, ' ') + "wavelength=");
  EXPECT_EQ(FortranA("abcdef", 3), "abc");
}

TEST_F(NumberText, FortranListDirected) {
  EXPECT_EQ(FortranListReal(1450.0), "   1450.0000000000000     ");
  EXPECT_EQ(FortranListReal(0.5), "  0.50000000000000000     ");
  EXPECT_EQ(FortranListReal(-0.5), " -0.50000000000000000     ");
  EXPECT_EQ(FortranListReal(0.0), "   0.0000000000000000     ");
  EXPECT_EQ(FortranListReal(1e-10), "   1.0000000000000000E-010");
  EXPECT_EQ(FortranListReal(4.3), "   4.2999999999999998     ");
  EXPECT_EQ(FortranListReal(1e17), "   1.0000000000000000E+017");
  EXPECT_EQ(FortranListReal(1450.0).size(), 26u);
  EXPECT_EQ(FortranListInt(20), "          20");
  EXPECT_EQ(FortranListInt(-7), "          -7");
}

TEST_F(NumberText, TryParseDouble) {
  const std::pair<const char*, double> good[] = {
      {"12.5", 12.5},
      {" 12.5", 12.5},
      {"-3", -3},
      {"+4.", 4},
      {".5", 0.5},
      {"1e-6", 1e-6},
      {"2E+003", 2000},
      {"0.0125 ", 0.0125},
      {"1.5E-10", 1.5e-10},
      {"7\r", 7},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      // exponents beyond the range of long long saturate without overflowing
      {"1e11111111111111119111", kInf},
      {"123.4e99999999999999999999", kInf},
      {"0.001e-99999999999999999999", 0.0},
      {"-5e-11111111111111119111", -0.0},
  };
  for (const auto& [text, v] : good) {
    double value = -1;
    EXPECT_TRUE(TryParseDouble(text, value)) << text;
    EXPECT_EQ(value, v) << text;
  }
  const char* bad[] = {"", " ", "-", ".", "1,5", "12.5x", "e5", "1e", "abc", "1 2", "nan", "inf"};
  for (const char* text : bad) {
    double value = -1;
    EXPECT_FALSE(TryParseDouble(text, value)) << text;
    EXPECT_EQ(value, 0.0) << text;
  }
}

TEST_F(NumberText, LeadingDouble) {
  const struct {
    const char* text;
    double v;
    bool found;
  } cases[] = {
      {"12.5x", 12.5, true}, {"  3 mm", 3, true},      {"1,5", 1, true}, {"1e", 1, true},
      {"1e+", 1, true},      {"-2.5e3a", -2500, true}, {"", 0, false},   {"-", 0, false},
      {"abc", 0, false},     {".", 0, false},          {"\t7", 7, true},
  };
  for (const auto& c : cases) {
    bool found = !c.found;
    EXPECT_EQ(LeadingDouble(c.text, &found), c.v) << c.text;
    EXPECT_EQ(found, c.found) << c.text;
    EXPECT_EQ(LeadingFiniteDouble(c.text), c.v) << c.text;
  }
  // What a number box reads: beyond the range of a double, the nearest
  // finite double; below it, 0 with its sign.
  const double largest = std::numeric_limits<double>::max();
  const std::pair<const char*, double> far[] = {
      {"1e400", largest},
      {"-1e400", -largest},
      {"1.8e308", largest},
      {"1.797693134862316E308", largest},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"123.4e99999999999999999999x", largest},
  };
  for (const auto& [text, v] : far) {
    bool found = false;
    EXPECT_EQ(LeadingFiniteDouble(text, &found), v) << text;
    EXPECT_TRUE(found) << text;
  }
  EXPECT_TRUE(std::signbit(LeadingFiniteDouble("-1e-400")));
}

TEST_F(NumberText, TryParseInt) {
  long long v = 0;
  EXPECT_TRUE(TryParseInt("20", v));
  EXPECT_EQ(v, 20);
  EXPECT_TRUE(TryParseInt(" -7 ", v));
  EXPECT_EQ(v, -7);
  EXPECT_TRUE(TryParseInt("+3", v));
  EXPECT_EQ(v, 3);
  for (const char* bad : {"20.0", "", "-", "1e3", "12a", "99999999999999999999"}) {
    EXPECT_FALSE(TryParseInt(bad, v)) << bad;
    EXPECT_EQ(v, 0) << bad;
  }
}

// Every general text reads back as a number; 15 digits keep the value to 15
// significant digits, 17 keep it exactly.
TEST_F(NumberText, GeneralRoundTrips) {
  const double values[] = {0.1, 1.0 / 3.0, 2.0 / 3.0, 1e-300, 123456.789, -9.87654321e22, M_PI};
  for (double v : values) {
    double back = 0;
    ASSERT_TRUE(TryParseDouble(General(v, 17), back)) << v;
    EXPECT_EQ(back, v) << v;
    ASSERT_TRUE(TryParseDouble(FloatToStr(v), back)) << v;
    EXPECT_NEAR(back, v, std::fabs(v) * 1e-14) << v;
  }
}

TEST_F(NumberText, ShortestReadsBackExactly) {
  const std::pair<double, const char*> cases[] = {
      {0.1, "0.1"},
      {0.0005, "0.0005"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-10, "1E-10"},
      {0, "0"},
      {-2.5, "-2.5"},
      {1e23, "1E23"},
      {5e-324, "5E-324"},
      {1.7976931348623157e308, "1.7976931348623157E308"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(Shortest(v), text) << v;
}

// The value-keeping text of a table cell is the fewest digits that read back
// the same double. Rounding the run time's 18 digits a second time gives one
// digit too many for these values.
TEST_F(NumberText, ShortestIsNeverLongerThanNeeded) {
  const std::pair<double, const char*> cases[] = {
      {7.729638235475277e-72, "7.729638235475277E-72"},
      {8.189791559923963e-190, "8.189791559923963E-190"},
      {8.446138409719438e-44, "8.446138409719438E-44"},
      {-8.423699734008168e-131, "-8.423699734008168E-131"},
      {5.737796071684673e-44, "5.737796071684673E-44"},
      // The layout stays the general one: fixed below the exponent threshold.
      {1450.25, "1450.25"},
      {0.00001, "0.00001"},
      {100, "1E2"},
  };
  for (const auto& [v, text] : cases) {
    EXPECT_EQ(Shortest(v), text) << text;
    double back = 0;
    ASSERT_TRUE(TryParseDouble(Shortest(v), back)) << text;
    EXPECT_EQ(back, v) << text;
  }
}
