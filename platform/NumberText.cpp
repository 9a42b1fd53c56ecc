/*
 * Turns doubles into text in several layouts (general, shortest, fixed, exponent, a one-conversion
 * printf, fixed-width fields and Fortran edit descriptors) and parses numbers back. The
 * non-Fortran layouts go through Decimalize, which rounds to a Decimal of digits plus exponent,
 * and then PlainText, GeneralText or ExponentText write it out. The Fortran layouts take correctly
 * rounded digits straight from std::to_chars and fit them to a width with FortranFit, falling back
 * to asterisks. Parsing first finds a number's extent with ScanNumber, then ConvertNumber converts
 * it and decides overflow against underflow.
 */
#include "platform/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace numtext {
namespace {

// A decimal value 0.d1d2d3... x 10^exponent, as the run time's float-to-decimal
// conversion produced it. Empty digits mean 0.
struct Decimal {
  bool negative = false;
  std::string digits;  // significant digits, no trailing zeros
  // Counts the digits before the point: 123.4 is digits "1234" with exponent 3, and 0.05 is digits
  // "5" with exponent -1.
  int exponent = 0;
};

// Passed as `decimals` when there is no cap on decimals. A double's exponent stays within a few
// hundred, so exponent + kNoLimit never wins over a precision of at most 18.
constexpr int kNoLimit = 100000;

// The value's 18 significant digits (correctly rounded), then rounded half away
// from zero to min(precision, exponent + decimals) digits: the run time's rule.
Decimal Decimalize(double v, int precision, int decimals) {
  Decimal d;
  if (v == 0.0 || !std::isfinite(v)) return d;
  char buf[64];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 17);
  const std::string text(buf, res.ptr);  // "d.ddddddddddddddddde+XX"
  std::string all;
  all += text[0];
  // Skips "d." and keeps the 17 digits after it, so `all` holds 18 significant digits with no
  // point.
  all += text.substr(2, 17);
  const int exp10 = std::atoi(text.c_str() + text.find('e') + 1);
  // The text's exponent is for d.ddd, and Decimal's is for 0.dddd, hence the + 1.
  int exponent = exp10 + 1;
  // The number of digits kept. For example, 123.456 with 2 decimals has exponent 3 and keeps
  // min(precision, 5) digits.
  const long long limit =
      std::min<long long>(precision, static_cast<long long>(exponent) + decimals);
  // A negative count means the value is below a tenth of the last decimal's unit. For example,
  // 0.0006 with 2 decimals has limit -1, so it rounds to zero.
  if (limit < 0) return d;
  const int n = static_cast<int>(std::min<long long>(limit, 18));
  if (n < 18) {
    // Only the first dropped digit decides, so rounding is half away from zero on the already
    // rounded 18 digits.
    const bool up = all[n] >= '5';
    all.resize(n);
    if (up) {
      int i = n - 1;
      while (i >= 0 && all[i] == '9') {
        all[i] = '0';
        --i;
      }
      if (i >= 0) {
        ++all[i];
      } else {
        // Every kept digit was a 9. For example, 9.96 at 2 digits turns "99" into "00", then into
        // "100", which is cut back to "10" with exponent 2, giving 10. With n == 0 (0.006 at 2
        // decimals), max(n, 1) keeps the lone "1", which gives 0.01.
        all.insert(all.begin(), '1');
        if (static_cast<int>(all.size()) > std::max(n, 1)) all.pop_back();
        ++exponent;
      }
    }
  }
  while (!all.empty() && all.back() == '0') all.pop_back();
  // All digits rounded away: the default Decimal is returned, so a tiny negative value loses its
  // sign.
  if (all.empty()) return d;
  d.negative = std::signbit(v);
  d.digits = all;
  d.exponent = exponent;
  return d;
}

// Digits of d written in plain notation with exactly `decimals` decimals.
std::string PlainText(const Decimal& d, int decimals) {
  std::string s;
  if (d.negative && !d.digits.empty()) s += '-';
  const int size = static_cast<int>(d.digits.size());
  // Positions outside the digits read as '0', which pads both integer and decimal places.
  auto digit = [&](int idx) { return (idx >= 0 && idx < size) ? d.digits[idx] : '0'; };
  if (d.exponent <= 0) {
    s += '0';
  } else {
    for (int i = 0; i < d.exponent; ++i) s += digit(i);
  }
  if (decimals > 0) {
    s += '.';
    // Decimal places start at index `exponent`. For digits "5", exponent -1 and 3 decimals this
    // reads indexes -1, 0 and 1, giving "0.050".
    for (int i = 0; i < decimals; ++i) s += digit(d.exponent + i);
  }
  return s;
}

// "E", the sign ("+" only when forced), the digits padded to minDigits.
std::string ExponentText(int e, int minDigits, bool forceSign) {
  std::string s = "E";
  if (e < 0) {
    s += '-';
    e = -e;
  } else if (forceSign) {
    s += '+';
  }
  std::string digits = std::to_string(e);
  // A minDigits of 0 or 1 leaves the digits unpadded.
  if (static_cast<int>(digits.size()) < minDigits) digits.insert(0, minDigits - digits.size(), '0');
  return s + digits;
}

std::string RunTimeSpecial(double v) {
  if (std::isnan(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

std::string PadLeft(std::string s, int width) {
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), ' ');
  return s;
}

std::string Stars(int width) { return std::string(std::max(width, 0), '*'); }

// Fits a Fortran field: drops an optional leading 0 before the point when that
// makes it fit, otherwise asterisks.
std::string FortranFit(const std::string& sign, std::string body, int width) {
  // A width of 0 or less means the field takes whatever size the text needs.
  if (width <= 0) return sign + body;
  // For example, -0.50 in width 4 becomes "-.50" and not asterisks.
  if (static_cast<int>(sign.size() + body.size()) > width && body.size() > 1 && body[0] == '0' &&
      body[1] == '.')
    body.erase(0, 1);
  const std::string s = sign + body;
  if (static_cast<int>(s.size()) > width) return Stars(width);
  return PadLeft(s, width);
}

std::string FortranSpecial(double v, int width) {
  std::string s;
  if (std::isnan(v)) {
    s = "NaN";
  } else if (v < 0) {
    // A field too narrow for the long word gets the short one, and free width always gets the long
    // one.
    s = width >= 9 || width <= 0 ? "-Infinity" : "-Inf";
  } else {
    s = width >= 8 || width <= 0 ? "Infinity" : "Inf";
  }
  if (width <= 0) return s;
  if (static_cast<int>(s.size()) > width) return Stars(width);
  return PadLeft(s, width);
}

std::string ToCharsFixed(double v, int decimals) {
  // Room for the up to 309 integer digits of a double, its sign and point, plus the decimals.
  std::string buf(static_cast<std::size_t>(decimals) + 340, '\0');
  const auto res =
      std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals);
  buf.resize(res.ptr - buf.data());
  return buf;
}

std::string ToCharsScientific(double v, int decimals, int& exp10) {
  char buf[128];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, decimals);
  std::string s(buf, res.ptr);
  const std::size_t e = s.find('e');
  exp10 = std::atoi(s.c_str() + e + 1);
  s.resize(e);
  return s;  // "d.ddd" (or "d" when decimals is 0)
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// End of the longest number that starts at pos, or pos when there is none.
std::size_t ScanNumber(const std::string& t, std::size_t pos) {
  std::size_t i = pos;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return pos;
  // The exponent is taken only when a digit follows, so "2e+" ends after the 2.
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    if (j < t.size() && IsDigit(t[j])) {
      while (j < t.size() && IsDigit(t[j])) ++j;
      i = j;
    }
  }
  return i;
}

// Converts a text ScanNumber accepted.
double ConvertNumber(const std::string& t, std::size_t begin, std::size_t end) {
  bool negative = false;
  // The sign is stripped here because from_chars does not accept '+'. It is applied again on
  // return.
  if (t[begin] == '+' || t[begin] == '-') {
    negative = t[begin] == '-';
    ++begin;
  }
  double value = 0.0;
  const auto res = std::from_chars(t.data() + begin, t.data() + end, value);
  if (res.ec == std::errc::result_out_of_range) {
    // Decide between overflow and underflow from the decimal exponent.
    long long exp10 = 0;
    std::size_t i = begin;
    bool seenNonZero = false;
    // After the loop, position plus the written exponent is the Decimal-style exponent of the
    // first non-zero digit.
    long long position = 0;  // digits before the point, counted from the first non-zero one
    bool afterPoint = false;
    for (; i < end && t[i] != 'e' && t[i] != 'E'; ++i) {
      if (t[i] == '.') {
        afterPoint = true;
        continue;
      }
      if (!seenNonZero) {
        if (t[i] != '0') {
          seenNonZero = true;
          if (!afterPoint) position = 1;
        } else if (afterPoint) {
          --position;
        }
      } else if (!afterPoint) {
        ++position;
      }
    }
    // strtoll saturates a huge exponent at the limits of long long, so compare
    // against -position instead of adding the two (position is bounded by the length).
    if (i < end) exp10 = std::strtoll(t.c_str() + i + 1, nullptr, 10);
    // Tests position + exp10 > 0 without adding them. An out-of-range value of at least 0.1 must
    // have overflowed. For example, "123e400" has position 3 and gives infinity, while
    // "0.001e-400" has position -2 and gives zero.
    value = (exp10 > -position) ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

}  // namespace

namespace {

// The general layout of digits already rounded to at most `precision` digits.
std::string GeneralText(const Decimal& d, int precision, int expDigits) {
  if (d.digits.empty()) return "0";
  // For example, 0.00001 (exponent -4) stays plain, while 0.000001 (exponent -5) becomes "1E-6".
  if (d.exponent > precision || d.exponent < -4) {
    std::string s = d.negative ? "-" : "";
    s += d.digits[0];
    if (d.digits.size() > 1) {
      s += '.';
      s.append(d.digits, 1);
    }
    // An expDigits of 1 to 3 pads the exponent and forces '+'. Any other value writes "1E20" where
    // 2 gives "1E+20".
    const bool pad = expDigits >= 1 && expDigits <= 3;
    return s + ExponentText(d.exponent - 1, pad ? expDigits : 0, pad);
  }
  // Writes exactly the digits that lie past the point, and none for a whole number.
  const int decimals = std::max(0, static_cast<int>(d.digits.size()) - d.exponent);
  return PlainText(d, decimals);
}

}  // namespace

std::string General(double v, int precision, int expDigits) {
  if (!std::isfinite(v)) return RunTimeSpecial(v);
  precision = std::clamp(precision, 1, 18);
  return GeneralText(Decimalize(v, precision, kNoLimit), precision, expDigits);
}

std::string Shortest(double v) {
  if (!std::isfinite(v)) return RunTimeSpecial(v);
  if (v == 0.0) return "0";
  // The fewest digits that read back as v, correctly rounded: the run time's
  // digits (18 digits, then rounded half away from zero) are rounded twice and
  // can miss the shortest text by one digit.
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back exactly.
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  const std::string text(buf, res.ptr);  // "d.ddde+XX" or "de+XX"
  const std::size_t e = text.find('e');
  Decimal d;
  d.negative = std::signbit(v);
  d.digits = text.substr(0, 1) + (e > 2 ? text.substr(2, e - 2) : std::string());
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  d.exponent = std::atoi(text.c_str() + e + 1) + 1;
  // Precision is the digit count, so a whole number with trailing zeros goes scientific. For
  // example, 100 gives digits "1" with exponent 3, which is written "1E2".
  return GeneralText(d, static_cast<int>(d.digits.size()), 0);
}

std::string Fixed(double v, int precision, int decimals) {
  if (!std::isfinite(v)) return RunTimeSpecial(v);
  precision = std::clamp(precision, 1, 18);
  decimals = std::clamp(decimals, 0, 18);
  const Decimal d = Decimalize(v, precision, decimals);
  // More integer digits than the precision allows: written in the general layout.
  if (d.exponent > precision) return General(v, precision, 0);
  return PlainText(d, decimals);
}

std::string Exponent(double v, int precision, int expDigits) {
  if (!std::isfinite(v)) return RunTimeSpecial(v);
  precision = std::clamp(precision, 1, 18);
  expDigits = std::clamp(expDigits, 0, 4);
  Decimal d = Decimalize(v, precision, kNoLimit);
  // Zero gets exponent 1, so its scientific exponent is 0 and 4 digits give "0.000E+000".
  if (d.digits.empty()) d.exponent = 1;
  // Pads with zeros to exactly `precision` significant digits.
  d.digits.resize(precision, '0');
  std::string s = d.negative ? "-" : "";
  s += d.digits[0];
  if (precision > 1) {
    s += '.';
    s.append(d.digits, 1);
  }
  return s + ExponentText(d.exponent - 1, expDigits, true);
}

std::string Printf(const char* format, double v) {
  const std::string f = format ? format : "";
  std::string out;
  bool converted = false;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      out += f[i];
      continue;
    }
    if (i + 1 < f.size() && f[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool left = false, zero = false, plus = false, space = false;
    for (; j < f.size(); ++j) {
      if (f[j] == '-')
        left = true;
      else if (f[j] == '0')
        zero = true;
      else if (f[j] == '+')
        plus = true;
      else if (f[j] == ' ')
        space = true;
      else
        break;
    }
    int width = 0;
    while (j < f.size() && IsDigit(f[j])) width = std::min(width * 10 + (f[j++] - '0'), 1000);
    int prec = -1;
    if (j < f.size() && f[j] == '.') {
      ++j;
      prec = 0;
      while (j < f.size() && IsDigit(f[j])) prec = std::min(prec * 10 + (f[j++] - '0'), 1000);
    }
    // An unfinished spec, or any conversion after the first, is copied to the output unchanged.
    if (j >= f.size() || converted) {  // a broken or second conversion: written as is
      out += f.substr(i, j - i + (j < f.size() ? 1 : 0));
      i = j;
      continue;
    }
    // Setting bit 0x20 lower-cases the letter, so F, E, G and N are accepted too.
    const char conv = static_cast<char>(f[j] | 0x20);
    std::string text;
    if (conv == 'f' || conv == 'n') {
      text = Fixed(v, 18, prec < 0 ? 2 : prec);
    } else if (conv == 'e') {
      // Here the precision counts significant digits, not decimals.
      text = Exponent(v, prec < 0 ? 15 : prec, 3);
    } else if (conv == 'g') {
      text = General(v, prec < 0 ? 15 : prec, 0);
    } else {
      out += f.substr(i, j - i + 1);
      i = j;
      continue;
    }
    converted = true;
    // The '+' and ' ' flags apply only to finite values without a minus sign.
    if (std::isfinite(v) && text[0] != '-') {
      if (plus)
        text.insert(text.begin(), '+');
      else if (space)
        text.insert(text.begin(), ' ');
    }
    if (static_cast<int>(text.size()) < width) {
      const std::size_t fill = width - text.size();
      if (left) {
        text.append(fill, ' ');
      } else if (zero && std::isfinite(v)) {
        const std::size_t at = (text[0] == '-' || text[0] == '+' || text[0] == ' ') ? 1 : 0;
        text.insert(at, fill, '0');
      } else {
        text.insert(0, fill, ' ');
      }
    }
    out += text;
    i = j;
  }
  return out;
}

std::string FieldF(double v, int width, int decimals) {
  if (!std::isfinite(v)) return PadLeft(RunTimeSpecial(v), width);
  decimals = std::clamp(decimals, 0, 64);
  return PadLeft(PlainText(Decimalize(v, 18, decimals), decimals), width);
}

std::string FieldE(double v) {
  if (!std::isfinite(v)) return PadLeft(RunTimeSpecial(v), 23);
  Decimal d = Decimalize(v, 15, kNoLimit);
  if (d.digits.empty()) d.exponent = 1;
  d.digits.resize(15, '0');
  // Positive values get a blank in the sign's place. For example, 1 gives "
  // 1.00000000000000E+0000", which is 23 characters, the width the special values are padded to.
  std::string s = d.negative ? "-" : " ";
  s += d.digits[0];
  s += '.';
  s += d.digits.substr(1);
  return s + ExponentText(d.exponent - 1, 4, true);
}

std::string FortranF(double v, int width, int decimals) {
  if (!std::isfinite(v)) return FortranSpecial(v, width);
  decimals = std::clamp(decimals, 0, 300);
  std::string body = ToCharsFixed(std::fabs(v), decimals);
  // With no decimals the point is still written, as in "3.".
  if (decimals == 0) body += '.';
  return FortranFit(std::signbit(v) ? "-" : "", body, width);
}

std::string FortranE(double v, int width, int decimals) {
  if (!std::isfinite(v)) return FortranSpecial(v, width);
  decimals = std::clamp(decimals, 1, 300);
  std::string digits;
  int exponent = 0;
  if (v == 0.0) {
    digits.assign(decimals, '0');
  } else {
    int exp10 = 0;
    // Decimals - 1 after the point gives `decimals` significant digits. The + 1 turns d.ddd into
    // 0.ddd: 123.4 with 3 decimals gives "0.123E+03".
    const std::string m = ToCharsScientific(std::fabs(v), decimals - 1, exp10);
    digits = m.substr(0, 1) + (m.size() > 2 ? m.substr(2) : std::string());
    exponent = exp10 + 1;
  }
  std::string expText;
  const int absExp = std::abs(exponent);
  if (absExp <= 99) {
    expText = ExponentText(exponent, 2, true);
  } else if (absExp <= 999) {
    // For example, a value with exponent 100 and 3 decimals gives "0.123+100".
    expText = ExponentText(exponent, 3, true).substr(1);  // "+100": the letter is dropped
  } else {
    return Stars(width);
  }
  return FortranFit(std::signbit(v) ? "-" : "", "0." + digits + expText, width);
}

std::string FortranI(long long v, int width) {
  const std::string s = std::to_string(v);
  if (width <= 0) return s;
  if (static_cast<int>(s.size()) > width) return Stars(width);
  return PadLeft(s, width);
}

std::string FortranA(const std::string& text, int width) {
  if (width < 0) width = 0;
  // Text that is too long keeps its first `width` characters.
  if (static_cast<int>(text.size()) >= width) return text.substr(0, width);
  return PadLeft(text, width);
}

std::string FortranListReal(double v) {
  // G25.17E3 with one separating blank in front.
  std::string out = " ";
  if (!std::isfinite(v)) return out.append(FortranSpecial(v, 25));
  const std::string sign = std::signbit(v) ? "-" : "";
  const double a = std::fabs(v);
  int exp10 = 0;
  const std::string m = a == 0.0 ? std::string() : ToCharsScientific(a, 16, exp10);
  // Values from 0.1 up to below 1E17 are written in fixed form with 17 significant digits (16 -
  // exp10 decimals). For example, 1.5 gives "1.5000000000000000" in 20 places, then 5 blanks where
  // an exponent would stand.
  if (a == 0.0 || (exp10 >= -1 && exp10 < 17)) {
    std::string body = ToCharsFixed(a, a == 0.0 ? 16 : 16 - exp10);
    // At exp10 16 there are no decimals, so a point is added.
    if (a != 0.0 && exp10 == 16) body += '.';
    out.append(PadLeft(sign + body, 20));
    return out.append(5, ' ');
  }
  return out.append(PadLeft(sign + m + ExponentText(exp10, 3, true), 25));
}

std::string FortranListInt(long long v) { return PadLeft(std::to_string(v), 12); }

bool TryParseDouble(const std::string& text, double& value) {
  value = 0.0;
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  const std::size_t end = ScanNumber(text, i);
  if (end == i) return false;
  std::size_t k = end;
  while (k < text.size() && IsBlank(text[k])) ++k;
  if (k != text.size()) return false;
  value = ConvertNumber(text, i, end);
  return true;
}

double LeadingDouble(const std::string& text, bool* found) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const std::size_t end = ScanNumber(text, i);
  if (found) *found = end != i;
  return end == i ? 0.0 : ConvertNumber(text, i, end);
}

double LeadingFiniteDouble(const std::string& text, bool* found) {
  const double v = LeadingDouble(text, found);
  // Only an overflowing text gives infinity here, since ScanNumber takes no words. It is clamped
  // to the largest double with its sign.
  if (!std::isinf(v)) return v;
  return std::copysign(std::numeric_limits<double>::max(), v);
}

bool TryParseInt(const std::string& text, long long& value) {
  value = 0;
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  std::size_t begin = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t digitsStart = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  if (i == digitsStart) return false;
  const std::size_t end = i;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i != text.size()) return false;
  // The '+' is skipped because from_chars rejects it. An overflowing value fails the check below
  // and leaves `value` at 0.
  if (text[begin] == '+') ++begin;
  long long v = 0;
  const auto res = std::from_chars(text.data() + begin, text.data() + end, v);
  if (res.ec != std::errc() || res.ptr != text.data() + end) return false;
  value = v;
  return true;
}

}  // namespace numtext
