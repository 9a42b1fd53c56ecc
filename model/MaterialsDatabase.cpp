#include "model/MaterialsDatabase.h"

#include <cctype>
#include <fstream>
#include <regex>
#include <system_error>
#include <vector>

#include "platform/NumberText.h"
#include "platform/Paths.h"
#include "platform/TextLines.h"

namespace {

std::string LowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits a line at blanks and tabs.
std::vector<std::string> Tokens(const std::string& line) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

// One token read as a number: the whole token must be the number.
bool TokenNumber(const std::string& token, double& value) {
  return ParseStrictNumberLine(token, value) && !token.empty() && token.front() != ' ';
}

}  // namespace

std::filesystem::path MaterialsDatabaseFolder() { return paths::ProgramFolder() / "dataBase"; }

std::optional<std::filesystem::path> FindDatabaseFile(const std::filesystem::path& folder,
                                                      const std::string& name,
                                                      const std::string& extension) {
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
    return std::nullopt;
  const std::string wanted = LowerAscii(name + extension);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (LowerAscii(it->path().filename().string()) != wanted) continue;
    std::error_code typeError;
    if (it->is_regular_file(typeError)) return it->path();
  }
  return std::nullopt;
}

bool ParseStrictNumberLine(const std::string& line, double& value) {
  static const std::regex number(R"( *[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
  value = 0;
  if (!std::regex_match(line, number)) return false;
  return numtext::TryParseDouble(line, value);
}

TFormFactorLine ParseFormFactorLine(const std::string& line) {
  TFormFactorLine result;
  const std::vector<std::string> tokens = Tokens(line);
  double numbers[2] = {0, 0};
  for (std::size_t k = 0; k < 2 && k < tokens.size(); ++k)
    if (!TokenNumber(tokens[k], numbers[k])) return result;
  result.Readable = true;
  result.Value = numbers[0];
  result.Energy = numbers[1];
  return result;
}

TMaterialRecord ReadMaterialFile(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  if (!textlines::ReadTextFile(file, lines))
    throw EMaterialsDatabaseError("Cannot read the material file \"" + file.string() + "\"");
  lines.resize(std::max<std::size_t>(lines.size(), 7));
  TMaterialRecord record;
  record.Description = lines[0];
  double v = 0;
  if (ParseStrictNumberLine(lines[1], v)) record.Density = v;
  if (ParseStrictNumberLine(lines[2], v)) record.Bn = v;
  record.F = ParseFormFactorLine(lines[4]);
  record.Fi = ParseFormFactorLine(lines[5]);
  if (ParseStrictNumberLine(lines[6], v)) record.Moment = v;
  return record;
}

std::optional<TFormFactors> ReadFormFactors(const std::filesystem::path& table, double energy) {
  std::ifstream in(table, std::ios::binary);
  if (!in)
    throw EMaterialsDatabaseError("Cannot read the form-factor table \"" + table.string() + "\"");
  std::string line;
  textlines::ReadLine(in, line);  // column titles
  bool havePrevious = false;
  double previous[3] = {0, 0, 0};
  double current = -1;
  while (current < energy && textlines::ReadLine(in, line)) {
    const std::vector<std::string> tokens = Tokens(line);
    if (tokens.empty()) continue;
    double row[3] = {0, 0, 0};
    for (std::size_t k = 0; k < 3; ++k)
      if (k >= tokens.size() || !TokenNumber(tokens[k], row[k]))
        throw EMaterialsDatabaseError("Unreadable row \"" + line +
                                      "\" in the form-factor table \"" + table.string() + "\"");
    current = row[0];
    if (current >= energy) {
      if (!havePrevious) return std::nullopt;
      TFormFactors result;
      result.F1 =
          ((row[1] - previous[1]) * (energy - previous[0])) / (current - previous[0]) + previous[1];
      result.F2 =
          ((row[2] - previous[2]) * (energy - previous[0])) / (current - previous[0]) + previous[2];
      return result;
    }
    previous[0] = row[0];
    previous[1] = row[1];
    previous[2] = row[2];
    havePrevious = true;
  }
  return std::nullopt;
}
