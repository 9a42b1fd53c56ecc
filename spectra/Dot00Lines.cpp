#include "spectra/Dot00Lines.h"

#include <cctype>

#include "platform/NumberText.h"

namespace {

constexpr const char* kBlanks = " \t";
// x, R and dR: the fields of a ".00" line that hold its numbers.
constexpr std::size_t kDot00Fields = 3;

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A field of a line, where it begins and the offset just past it.
struct TField {
  std::string text;
  std::size_t start = 0;
  std::size_t end = 0;
};

std::vector<TField> Fields(const std::string& line) {
  std::vector<TField> fields;
  std::size_t pos = line.find_first_not_of(kBlanks);
  while (pos != std::string::npos) {
    const std::size_t end = line.find_first_of(" \t,", pos);
    if (end == std::string::npos) {
      fields.push_back({line.substr(pos), pos, line.size()});
      break;
    }
    fields.push_back({line.substr(pos, end - pos), pos, end});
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
  // Numbers separated by commas alone ("0.3,0,0", "2,1,0") are read as they
  // are: the line says its comma is a separator.
  bool blankBetween = false;
  for (std::size_t k = 0; k + 1 < fields.size() && k + 1 < kDot00Fields; ++k)
    for (std::size_t i = fields[k].end; i < fields[k + 1].start; ++i)
      blankBetween = blankBetween || IsBlank(line[i]);
  if (!blankBetween) return {};
  // Numbers separated by blanks or tabs: the first three texts between them,
  // without the commas that may stand before or after a number, are the
  // numbers; a comma between two digits inside one of them is a decimal comma.
  std::size_t pos = 0;
  for (std::size_t n = 0; n < kDot00Fields;) {
    pos = line.find_first_not_of(kBlanks, pos);
    if (pos == std::string::npos) break;
    std::size_t end = line.find_first_of(kBlanks, pos);
    if (end == std::string::npos) end = line.size();
    std::size_t first = pos, last = end;
    pos = end;
    while (first < last && line[first] == ',') ++first;
    while (last > first && line[last - 1] == ',') --last;
    if (first == last) continue;  // a comma between blanks
    ++n;
    for (std::size_t i = first + 1; i + 1 < last; ++i)
      if (line[i] == ',' && IsDigit(line[i - 1]) && IsDigit(line[i + 1]))
        return line.substr(first, last - first);
  }
  return {};
}

std::string Dot00DecimalCommaText(const std::string& number) {
  return number +
         " is written with a decimal comma; the numbers of a .00 file have a decimal point";
}
