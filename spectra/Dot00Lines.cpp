#include "spectra/Dot00Lines.h"

#include <cctype>

#include "platform/NumberText.h"

namespace {

constexpr const char* kBlanks = " \t";
// x, R and dR: the fields of a ".00" line that hold its numbers.
constexpr std::size_t kDot00Fields = 3;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// A whole number without point or exponent: an optional sign, then digits.
bool IsPlainInteger(const std::string& field) {
  std::size_t k = (!field.empty() && (field[0] == '+' || field[0] == '-')) ? 1 : 0;
  if (k == field.size()) return false;
  for (; k < field.size(); ++k)
    if (!IsDigit(field[k])) return false;
  return true;
}

// A field of a line and the offset just past it.
struct TField {
  std::string text;
  std::size_t end = 0;
};

std::vector<TField> Fields(const std::string& line) {
  std::vector<TField> fields;
  std::size_t pos = line.find_first_not_of(kBlanks);
  while (pos != std::string::npos) {
    const std::size_t end = line.find_first_of(" \t,", pos);
    if (end == std::string::npos) {
      fields.push_back({line.substr(pos), line.size()});
      break;
    }
    fields.push_back({line.substr(pos, end - pos), end});
    pos = line.find_first_not_of(kBlanks, end);
    if (pos != std::string::npos && line[pos] == ',')
      pos = line.find_first_not_of(kBlanks, pos + 1);
  }
  return fields;
}

}  // namespace

std::vector<std::string> SplitDot00Line(const std::string& line) {
  std::vector<std::string> texts;
  for (TField& f : Fields(line)) texts.push_back(std::move(f.text));
  return texts;
}

bool ReadDot00Numbers(const std::string& line, std::size_t n, bool textAfterLast, double* values) {
  const std::vector<std::string> fields = SplitDot00Line(line);
  if (fields.size() < n) return false;
  for (std::size_t k = 0; k < n; ++k) {
    if (textAfterLast && k + 1 == n) {
      bool found = false;
      values[k] = numtext::LeadingDouble(fields[k], &found);
      if (!found) return false;
    } else if (!numtext::TryParseDouble(fields[k], values[k])) {
      return false;
    }
  }
  return true;
}

std::string Dot00DecimalComma(const std::string& line) {
  const std::vector<TField> fields = Fields(line);
  // A field followed directly by a comma and a digit: the comma splits a
  // number when the field is a whole number and the next field (what follows
  // the comma) has no point.
  for (std::size_t k = 0; k < fields.size() && k < kDot00Fields; ++k) {
    const TField& f = fields[k];
    if (f.end + 1 >= line.size() || line[f.end] != ',' || !IsDigit(line[f.end + 1])) continue;
    if (!IsPlainInteger(f.text) || k + 1 >= fields.size()) continue;
    const std::string& after = fields[k + 1].text;
    if (after.find('.') != std::string::npos) continue;
    return f.text + "," + after;
  }
  return {};
}

std::string Dot00DecimalCommaText(const std::string& number) {
  return number +
         " is written with a decimal comma; the numbers of a .00 file have a decimal point";
}
