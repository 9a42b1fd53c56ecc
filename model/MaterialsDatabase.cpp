#include "model/MaterialsDatabase.h"

#include <algorithm>
#include <cctype>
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

// One token read as a number: the whole token must be the number.
bool TokenNumber(const std::string& token, double& value) {
  return ParseStrictNumberLine(token, value) && !token.empty() && token.front() != ' ';
}

// Reads lines as a text file is read: whole lines, or numbers before which
// blanks, tabs and line ends are skipped and which end at the next blank, tab
// or line end; at the end of the text a number reads 0.
class TextReader {
 public:
  explicit TextReader(const std::vector<std::string>& lines) : lines_(lines) {}

  bool AtEnd() const { return line_ >= lines_.size(); }

  // The rest of the current line ("" at the end); reading goes on at the
  // start of the next line.
  std::string ReadLine() {
    if (AtEnd()) return std::string();
    std::string rest = lines_[line_].substr(std::min(column_, lines_[line_].size()));
    SkipLine();
    return rest;
  }

  // Drops the rest of the current line.
  void SkipLine() {
    if (AtEnd()) return;
    ++line_;
    column_ = 0;
  }

  // The next number; false when its token is not a number (the token is
  // then consumed).
  bool ReadNumber(double& value) {
    value = 0;
    while (!AtEnd()) {
      const std::string& l = lines_[line_];
      while (column_ < l.size() && IsBlank(l[column_])) ++column_;
      if (column_ < l.size()) break;
      SkipLine();
    }
    if (AtEnd()) return true;
    const std::string& l = lines_[line_];
    const std::size_t start = column_;
    while (column_ < l.size() && !IsBlank(l[column_])) ++column_;
    return TokenNumber(l.substr(start, column_ - start), value);
  }

  // The number of the line reading is on, from 1.
  std::size_t LineNumber() const { return line_ + 1; }

 private:
  const std::vector<std::string>& lines_;
  std::size_t line_ = 0;
  std::size_t column_ = 0;
};

// A value and its photon energy, then the rest of the line is dropped (after
// an unreadable number as well, so the next line is read next).
TFormFactorLine ReadValueAndEnergy(TextReader& text) {
  TFormFactorLine result;
  double value = 0, energy = 0;
  result.Readable = text.ReadNumber(value) && text.ReadNumber(energy);
  text.SkipLine();
  if (result.Readable) {
    result.Value = value;
    result.Energy = energy;
  }
  return result;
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
  const std::vector<std::string> lines{line};
  TextReader text(lines);
  return ReadValueAndEnergy(text);
}

TMaterialRecord ReadMaterialFile(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  if (!textlines::ReadTextFile(file, lines))
    throw EMaterialsDatabaseError("Cannot read the material file \"" + file.string() + "\"");
  TextReader text(lines);
  TMaterialRecord record;
  record.Description = text.ReadLine();
  double v = 0;
  if (ParseStrictNumberLine(text.ReadLine(), v)) record.Density = v;
  if (ParseStrictNumberLine(text.ReadLine(), v)) record.Bn = v;
  text.ReadLine();  // read and not used
  // A value without its energy on the line takes the next number of the
  // file, as a text file's numbers are read; the next reading then starts on
  // the line after that number.
  record.F = ReadValueAndEnergy(text);
  record.Fi = ReadValueAndEnergy(text);
  if (ParseStrictNumberLine(text.ReadLine(), v)) record.Moment = v;
  return record;
}

std::optional<TFormFactors> ReadFormFactors(const std::filesystem::path& table, double energy) {
  std::vector<std::string> lines;
  if (!textlines::ReadTextFile(table, lines))
    throw EMaterialsDatabaseError("Cannot read the form-factor table \"" + table.string() + "\"");
  TextReader text(lines);
  text.SkipLine();  // column titles
  bool havePrevious = false;
  double previous[3] = {0, 0, 0};
  double current = -1;
  while (current < energy && !text.AtEnd()) {
    // Three numbers as a text file's numbers are read (line ends before a
    // number are skipped, the end of the file reads 0), then the rest of the
    // line is dropped.
    double row[3] = {0, 0, 0};
    for (double& number : row)
      if (!text.ReadNumber(number))
        throw EMaterialsDatabaseError("Unreadable number in line " +
                                      std::to_string(text.LineNumber()) +
                                      " of the form-factor table \"" + table.string() + "\"");
    text.SkipLine();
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
