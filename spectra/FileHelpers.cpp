/*
 * Gives the file readers path-name helpers and one line splitter shared by ParseNumberLine,
 * BeginsWithNumbers and HoldsNumberIn. SplitFields walks a line and hands each field, with its
 * index, to a callback, so all three see the same fields. ParseInto fills a caller's 256-value
 * buffer through it, FieldValue turning each field into a number.
 */
#include "spectra/FileHelpers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/NumberText.h"

namespace {

// The part of the path after its last "\" or "/".
std::string FileNamePart(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  // Both separators are accepted, so "C:\data/run.spe" gives "run.spe".
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

double FieldValue(const std::string& field) {
  if (field.empty()) return 0.0;
  double value = 0.0;
  if (numtext::TryParseDouble(field, value)) return value;
  // A field that is not a whole number gives its leading number, so "3cps" gives 3.
  return numtext::LeadingDouble(field);
}

// Calls field(text) for each field of a non-empty line as ParseNumberLine
// splits it; returns the number of fields.
template <class Field>
int SplitFields(const std::string& line, Field field) {
  int found = 0;
  std::size_t pos = 0;
  bool last = false;
  while (!last) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    // Only blanks are skipped before a field, so "1,,2" gives the fields "1", "" and "2". A line
    // ending in a separator, such as "1 2 ", gives a last empty field: pos reaches the end and the
    // next pass takes the empty rest.
    const std::size_t end = line.find_first_of("\t, ", pos);
    std::string text;
    if (end == std::string::npos) {
      text = line.substr(pos);
      pos = line.size();
      last = true;
    } else {
      text = line.substr(pos, end - pos);
      pos = end + 1;
    }
    field(found, text);
    ++found;
  }
  return found;
}

int ParseInto(const std::string& line, double* values) {
  constexpr int kCount = 256;
  for (int n = 0; n < kCount; ++n) values[n] = 0.0;
  if (line.empty()) {
    // -9999 marks an empty line for callers, as opposed to a line whose first field is 0.
    values[0] = -9999.0;
    return 0;
  }
  return SplitFields(line, [&](int n, const std::string& text) {
    // Fields past the 256th are still counted in the returned value, but their numbers are not
    // stored.
    if (n < kCount) values[n] = FieldValue(text);
  });
}

}  // namespace

bool IsFileReadable(const std::string& fileName) {
  if (fileName.empty()) return false;
  std::error_code ec;
  const std::filesystem::path path(fileName);
  // Directories are excluded before the open attempt; the error_code keeps the check from
  // throwing.
  if (std::filesystem::is_directory(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  return in.is_open();
}

bool FileExists(const std::string& fileName) {
  std::error_code ec;
  return !fileName.empty() && std::filesystem::exists(fileName, ec);
}

std::string ExtractBaseName(const std::string& path) {
  const std::string name = FileNamePart(path);
  const std::size_t dot = name.rfind('.');
  // The dot is looked for only after the last separator, so a dot in a folder name is ignored.
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ExtractExtension(const std::string& path) {
  const std::string name = FileNamePart(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

int ParseNumberLine(const std::string& line, TNumberLine& values) {
  return ParseInto(line, values.data());
}

int ParseNumberLine(const std::string& line, double (&values)[256]) {
  return ParseInto(line, values);
}

bool BeginsWithNumbers(const std::string& line, int n) {
  if (n <= 0) return true;
  if (line.empty()) return false;
  int numbers = 0;
  SplitFields(line, [&](int k, const std::string& text) {
    // Counting stops at the first field that fails: k equals numbers only while every earlier
    // field was a number.
    if (k != numbers || k >= n) return;
    double value = 0.0;
    bool found = false;
    if (k + 1 < n) {
      found = numtext::TryParseDouble(text, value);
    } else {
      // Only the n-th field may carry trailing text: with n = 2, "0.5 3cps" passes but "0.5x 3"
      // fails at field 0.
      numtext::LeadingDouble(text, &found);
    }
    if (found) ++numbers;
  });
  return numbers >= n;
}

bool HoldsNumberIn(const std::string& line, std::initializer_list<int> fields) {
  if (line.empty()) return false;
  bool holds = false;
  SplitFields(line, [&](int n, const std::string& text) {
    // Once one listed field holds a leading number, the rest of the line is ignored.
    if (holds || std::find(fields.begin(), fields.end(), n) == fields.end()) return;
    bool found = false;
    numtext::LeadingDouble(text, &found);
    holds = found;
  });
  return holds;
}
