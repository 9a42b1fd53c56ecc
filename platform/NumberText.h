// Number texts: the one formatter and reader of numbers for the whole program.
// Every text uses "." as decimal separator whatever the locale.
//
// Two families of texts:
// - the texts of the original program's run time (General, Fixed, Exponent,
//   Printf, FieldF, FieldE): digits are taken from the value's 18 significant
//   decimal digits and rounded half away from zero, as that run time did;
// - the Fortran edit descriptors of the console calculation program
//   (FortranF, FortranE, FortranI, FortranA, the list-directed texts): exact
//   decimal digits rounded to nearest (ties to even), as gfortran writes them.
// Not-a-number and infinities are written "NAN", "INF", "-INF" by the run-time
// texts and "NaN", "Infinity"/"Inf" by the Fortran texts.
#pragma once

#include <string>

namespace numtext {

// General format with `precision` significant digits (held within 1..18; 15 is
// the run time's default): fixed notation when the number of digits before the
// point is at most the precision and |v| >= 0.00001, scientific otherwise;
// trailing zeros and a bare point dropped. The exponent is written "E", a "-"
// when negative, then its digits; when 1 <= expDigits <= 3 a "+" is written for
// a positive exponent and the digits are padded with 0 to expDigits ("2E+003"
// for 2000 with precision 1 and expDigits 3); expDigits of 0 or 4 and more pad
// nothing ("1E-6", "1E20"). 0 gives "0".
std::string General(double v, int precision = 15, int expDigits = 0);

// The run time's default float-to-text (general, 15 significant digits).
inline std::string FloatToStr(double v) { return General(v, 15, 0); }

// The shortest general text (fewest significant digits, exponent unpadded)
// that reads back as exactly v. NAN and INF for the special values.
std::string Shortest(double v);

// fixed(p, d): kept to p significant digits (1..18), written with exactly d
// decimals (0..18), positions beyond the p digits written as 0 (1450.0 for
// fixed(5, 1), 0.00 for fixed(3, 2) of 0.001); General(v, p, 0) when the
// integer part needs more than p digits. A value rounded to 0 has no "-".
std::string Fixed(double v, int precision, int decimals);

// Scientific notation with `precision` significant digits (trailing zeros
// kept) and at least `expDigits` (0..4) exponent digits, sign always written
// ("1.50E-010" for 1.5e-10 with precision 3 and expDigits 3).
std::string Exponent(double v, int precision, int expDigits);

// A printf-style format with one double argument, as the run time's Format
// reads it: literal text, "%%", and one conversion
// %[flags][width][.precision]conv with flags "-" (left-justify), "0", "+", " ";
// conv f (fixed, 2 decimals by default), e (Exponent with 15 digits by default
// and 3 exponent digits), g (General, 15 digits by default), n (as f).
// Upper- and lower-case conversions give the same text ("E" in exponents).
std::string Printf(const char* format, double v);

// F(w, d) of the run time's Write/Str: fixed with d decimals, right-aligned in
// at least w characters; grows when the number needs more room.
std::string FieldF(double v, int width, int decimals);

// The run time's default scientific Write/Str of a double, exactly 23
// characters: a blank or "-", one digit, ".", 14 digits, "E", the exponent's
// sign and 4 digits (" 1.00000000000000E+0000"). NAN and INF right-aligned.
std::string FieldE(double v);

// Fortran-style edit descriptors for the console calculation program: the text
// fills exactly w characters, or w asterisks when it does not fit.
// Fw.d: "-0.25" style; the leading 0 is dropped when only it does not fit.
std::string FortranF(double v, int width, int decimals);
// Ew.d: "0.12345E+03" style (d significant digits, scale factor 0); exponents
// beyond 99 are written "+100" without the letter, as Fortran does.
std::string FortranE(double v, int width, int decimals);
// Iw.
std::string FortranI(long long v, int width);
// Aw: right-aligned in w characters, or the leftmost w characters.
std::string FortranA(const std::string& text, int width);
// List-directed ("free format") output of one item, including the blank that
// separates it from what precedes it on the line (gfortran layout): a REAL(8)
// in 26 characters (G25.17E3: "   1450.0000000000000     ",
// "   1.0000000000000000E-010"), an INTEGER in 12 characters.
std::string FortranListReal(double v);
std::string FortranListInt(long long v);

// Reads a decimal number ("." separator, optional sign, digits with an optional
// point, optional exponent "E"/"e" with optional sign); leading and trailing
// blanks, tabs and line ends are allowed. Returns false when the text is not
// such a number; `value` then holds 0. Out-of-range values give an infinity or 0.
bool TryParseDouble(const std::string& text, double& value);
// Reads the longest leading number of the text (after leading blanks and tabs);
// 0 when there is none. `found` tells whether there was one.
double LeadingDouble(const std::string& text, bool* found = nullptr);
// The same, for what a number box reads: a number beyond the range of a double
// reads as the nearest finite one (1e400 as the largest double), never as an
// infinity.
double LeadingFiniteDouble(const std::string& text, bool* found = nullptr);
// Strict integer reading (optional blanks, optional sign, digits, optional
// blanks); false (value 0) for anything else or an out-of-range number.
bool TryParseInt(const std::string& text, long long& value);

}  // namespace numtext
