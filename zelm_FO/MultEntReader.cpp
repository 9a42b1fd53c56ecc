/*
 * Reads mult.ent one line at a time and counts the lines, so every stop names where it happened.
 * Skip throws away a line. Real and Int take the first item of the next line from NextItem and
 * parse it strictly with std::from_chars, so anything after the number within the item is refused.
 * Fail throws KernelStop with the line number and the field, and Shown keeps the offending item
 * printable and short in that message.
 */
#include "zelm_FO/MultEntReader.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

#include "diffuse/KernelModel.h"
#include "platform/TextLines.h"

namespace zelm {

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An item as a stop message shows it: bytes outside printable ASCII as \xNN,
// and at most 40 characters (then "..."), so that a binary file never writes
// control bytes or a whole line of garbage to the terminal.
std::string Shown(const std::string& item) {
  constexpr std::size_t kMaxShown = 40;
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (const char ch : item) {
    const auto c = static_cast<unsigned char>(ch);
    std::string piece;
    // The backslash itself is escaped too, so a shown \xNN always stands for one escaped byte.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      piece = std::string(1, ch);
    } else {
      piece = std::string("\\x") + kHex[c >> 4] + kHex[c & 0xF];
    }
    // The test runs before appending, so an escape is never cut in half and the shown part stays
    // within 40 characters.
    if (out.size() + piece.size() > kMaxShown) return out + "...";
    out += piece;
  }
  return out;
}

}  // namespace

void MultEntReader::Fail(const std::string& field, const std::string& what) const {
  throw KernelStop("mult.ent line " + std::to_string(line_) + " (" + field + "): " + what);
}

void MultEntReader::Skip(const std::string& field) {
  std::string line;
  // The count rises before the read, so a stop at end of file names the line that was missing.
  ++line_;
  if (!textlines::ReadLine(in_, line)) Fail(field, "end of file");
}

std::string MultEntReader::NextItem(const std::string& field) {
  std::string line;
  ++line_;
  if (!textlines::ReadLine(in_, line)) Fail(field, "end of file");
  std::size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  std::size_t end = start;
  while (end < line.size() && !IsSeparator(line[end])) ++end;
  if (end == start) Fail(field, "no value on the line");
  return line.substr(start, end - start);
}

double MultEntReader::Real(const std::string& field) {
  const std::string item = NextItem(field);
  std::string text = item;
  // from_chars refuses a leading '+', so the '+' is stepped over below; this check also rejects
  // words such as inf or nan, which from_chars would accept.
  const std::size_t sign = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  // Only plain decimal forms; the Fortran exponent letter D is read as E.
  if (sign >= text.size() || !(IsDigit(text[sign]) || text[sign] == '.'))
    Fail(field, "\"" + Shown(item) + "\" is not a number");
  for (char& c : text)
    if (c == 'd' || c == 'D') c = 'e';
  double value = 0.0;
  const char* first = text.data() + (text[0] == '+' ? 1 : 0);
  const char* last = text.data() + text.size();
  const auto res = std::from_chars(first, last, value, std::chars_format::general);
  if (res.ec != std::errc() || res.ptr != last || !std::isfinite(value))
    Fail(field, "\"" + Shown(item) + "\" is not a number");
  return value;
}

int MultEntReader::Int(const std::string& field) {
  const std::string item = NextItem(field);
  const std::size_t sign = (item[0] == '+' || item[0] == '-') ? 1 : 0;
  if (sign >= item.size() || !IsDigit(item[sign]))
    Fail(field, "\"" + Shown(item) + "\" is not an integer");
  const char* first = item.data() + (item[0] == '+' ? 1 : 0);
  const char* last = item.data() + item.size();
  long long value = 0;
  const auto res = std::from_chars(first, last, value);
  // Digits followed by anything else are not an integer, however many digits.
  if (res.ptr != last) Fail(field, "\"" + Shown(item) + "\" is not an integer");
  // The range is tested only after the whole item has parsed. "3000000000" fits a long long but is
  // above INT_MAX, so it is too large, while "12x" is not an integer.
  if (res.ec == std::errc::result_out_of_range || value > std::numeric_limits<int>::max() ||
      value < std::numeric_limits<int>::min())
    Fail(field, "\"" + Shown(item) + "\" is too large for an integer");
  if (res.ec != std::errc()) Fail(field, "\"" + Shown(item) + "\" is not an integer");
  return static_cast<int>(value);
}

}  // namespace zelm
