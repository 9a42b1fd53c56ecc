#include "spectra/FileHelpers.h"

#include <filesystem>
#include <fstream>

#include "platform/NumberText.h"

namespace {

// The part of the path after its last "\" or "/".
std::string FileNamePart(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

double FieldValue(const std::string& field) {
  if (field.empty()) return 0.0;
  double value = 0.0;
  if (numtext::TryParseDouble(field, value)) return value;
  return numtext::LeadingDouble(field);
}

int ParseInto(const std::string& line, double* values) {
  constexpr int kCount = 256;
  for (int n = 0; n < kCount; ++n) values[n] = 0.0;
  if (line.empty()) {
    values[0] = -9999.0;
    return 0;
  }
  int found = 0;
  std::size_t pos = 0;
  bool last = false;
  while (!last) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    const std::size_t end = line.find_first_of("\t, ", pos);
    std::string field;
    if (end == std::string::npos) {
      field = line.substr(pos);
      pos = line.size();
      last = true;
    } else {
      field = line.substr(pos, end - pos);
      pos = end + 1;
    }
    if (found < kCount) values[found] = FieldValue(field);
    ++found;
  }
  return found;
}

}  // namespace

bool IsFileReadable(const std::string& fileName) {
  if (fileName.empty()) return false;
  std::error_code ec;
  const std::filesystem::path path(fileName);
  if (std::filesystem::is_directory(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  return in.is_open();
}

std::string ExtractBaseName(const std::string& path) {
  const std::string name = FileNamePart(path);
  const std::size_t dot = name.rfind('.');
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
