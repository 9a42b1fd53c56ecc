// Number texts: the one formatter and reader of numbers for the whole program.
// Every text uses "." as decimal separator whatever the locale.
#pragma once

#include <string>

namespace numtext {

// General format with `precision` significant digits (2..18 is enforced by the
// caller where it matters; 15 is the run time's default): the shorter of fixed
// and scientific notation, fixed when the integer digits fit the precision and
// |v| >= 1e-5; trailing zeros and a bare point dropped; exponent written as
// "E", "E-" then at least `expDigits` digits ("1E-6", "2E+003" style when
// expDigits = 3 forces a sign). 0 gives "0".
std::string General(double v, int precision = 15, int expDigits = 0);

// The run time's default float-to-text (general, 15 significant digits).
inline std::string FloatToStr(double v) { return General(v, 15, 0); }

// fixed(p, d): kept to p significant digits, written with exactly d decimals;
// scientific notation when the integer part needs more than p digits.
std::string Fixed(double v, int precision, int decimals);

// Scientific notation with `precision` significant digits and at least
// `expDigits` exponent digits, sign always written ("1.50E-010" style).
std::string Exponent(double v, int precision, int expDigits);

// A printf-style format with one double argument ("%.2f", "%8.3e", "%g"...),
// always with "." as decimal separator.
std::string Printf(const char* format, double v);

// F(w, d): fixed with d decimals, right-aligned in at least w characters;
// grows when the number needs more room.
std::string FieldF(double v, int width, int decimals);

// Fortran-style edit descriptors for the console calculation program: the text
// fills exactly w characters, or w asterisks when it does not fit.
std::string FortranF(double v, int width, int decimals);
std::string FortranE(double v, int width, int decimals);
std::string FortranI(long long v, int width);

// Reads a decimal number ("." separator, optional sign, digits, optional
// exponent), leading blanks skipped. Returns false when the whole text is not
// a number; `value` then holds 0.
bool TryParseDouble(const std::string& text, double& value);
// Reads the longest leading number of the text; 0 when there is none.
double LeadingDouble(const std::string& text, bool* found = nullptr);
// Strict integer reading (optional sign and digits only).
bool TryParseInt(const std::string& text, long long& value);

}  // namespace numtext
