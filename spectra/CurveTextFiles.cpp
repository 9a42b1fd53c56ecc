#include "spectra/CurveTextFiles.h"

#include <cmath>

#include "platform/NumberText.h"
#include "platform/TextCodec.h"
#include "platform/TextLines.h"
#include "spectra/Dot00Lines.h"
#include "spectra/FileHelpers.h"
#include "spectra/SpectrumError.h"
#include "spectra/SpectrumFiles.h"

namespace {

// The original read every line into a buffer of 255 characters.
constexpr std::size_t kLineBuffer = 255;
// A curve file is a text table: anything larger is not one.
constexpr std::uint64_t kMaxCurveFileBytes = std::uint64_t(1) << 31;

const char kMcStasEnd[] = "Output file: 'mcstas.sci'";
const char kMcStasField[] = "PSD_counter_N";

[[noreturn]] void Refuse(const std::string& file, std::size_t line, const std::string& what) {
  spectrafile::FailAtLine(file, line, what);
}

// A point line gives X and Value from its first two fields.
void RequirePointNumbers(const std::vector<std::string>& lines, std::size_t first, std::size_t last,
                         const std::string& file) {
  spectrafile::RequireNumbers(lines, first, last, {0, 1}, file, "X, Value");
}

std::vector<std::string> CutLines(const std::string& file) {
  std::vector<std::string> lines = spectrafile::ReadRawLines(file, kMaxCurveFileBytes);
  for (std::string& l : lines)
    if (l.size() > kLineBuffer) l.resize(kLineBuffer);
  return lines;
}

// First and second number of a point line (line number `n` for the message).
void AddPoint(TCurveTable& t, const std::string& line, const std::string& file, std::size_t n) {
  if (textlines::IsBlankLine(line)) Refuse(file, n, "empty point line");
  TNumberLine values{};
  ParseNumberLine(line, values);
  t.X.push_back(values[0]);
  t.Value.push_back(values[1]);
}

// X and Value of a ".00" point line, split as the simulation window's ".00"
// reader splits it: a line whose first two fields are not numbers (words, an
// empty field) or that holds a decimal comma is refused.
void AddDot00Point(TCurveTable& t, const std::string& line, const std::string& file,
                   std::size_t n) {
  const std::string comma = Dot00DecimalComma(line);
  if (!comma.empty())
    Refuse(file, n, "\"" + textcodec::ForMessage(line) + "\": " + Dot00DecimalCommaText(comma));
  double xValue[2] = {};
  if (!ReadDot00Numbers(line, 2, false, xValue))
    Refuse(file, n,
           "\"" + textcodec::ForMessage(line) +
               "\" does not begin with two numbers X, Value separated by blanks, tabs or commas");
  t.X.push_back(xValue[0]);
  t.Value.push_back(xValue[1]);
}

}  // namespace

TCurveTable ReadHeaderedCurveTable(const std::string& file) {
  const std::vector<std::string> lines = CutLines(file);
  if (lines.size() < 2) Refuse(file, lines.size() + 1, "the point count is missing");
  const long long n = spectrafile::FieldInteger(lines[1], file, 2);
  if (n < 0) Refuse(file, 2, "negative point count " + std::to_string(n));
  // Every point line must be there before anything is allocated.
  if (static_cast<unsigned long long>(n) > lines.size() - 2)
    Refuse(file, lines.size() + 1,
           "the file ends after " + std::to_string(lines.size() - 2) + " of " + std::to_string(n) +
               " point lines");
  RequirePointNumbers(lines, 2, 2 + static_cast<std::size_t>(n), file);
  TCurveTable t;
  t.Comment = textcodec::Cp1252ToUtf8(lines[0]);
  t.X.reserve(static_cast<std::size_t>(n));
  t.Value.reserve(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
    AddPoint(t, lines[i + 2], file, i + 3);
  return t;
}

TCurveTable ReadDot00CurveTable(const std::string& file) {
  const std::vector<std::string> lines = CutLines(file);
  if (lines.empty()) Refuse(file, 1, "the comment line is missing");
  TCurveTable t;
  t.Comment = textcodec::Cp1252ToUtf8(lines[0]);
  t.X.reserve(lines.size() - 1);
  t.Value.reserve(lines.size() - 1);
  // Empty lines, between points or at the end, are no points: skipped as the
  // simulation window's reader skips them.
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (!textlines::IsBlankLine(lines[i])) AddDot00Point(t, lines[i], file, i + 1);
  return t;
}

TCurveTable ReadMcStasListing(const std::string& file) {
  const std::vector<std::string> lines = CutLines(file);
  TCurveTable t;
  // Every line before the end line is a point and must hold the field, so
  // prose is refused at its first line.
  std::size_t i = 0;
  for (; i < lines.size() && lines[i] != kMcStasEnd; ++i) {
    const std::string& line = lines[i];
    const std::size_t at = line.find(kMcStasField);
    if (at == std::string::npos) Refuse(file, i + 1, "no " + std::string(kMcStasField) + " field");
    // The field's name and the one character after it are skipped.
    const std::size_t start = at + sizeof(kMcStasField);
    const std::size_t quote = line.find('"');
    std::string text;
    if (start < line.size() && quote != std::string::npos && quote > start)
      text = line.substr(start, quote - start);
    const double v = spectrafile::FieldDouble(text, file, i + 1);
    t.X.push_back(static_cast<double>(i));
    t.Value.push_back(v);
  }
  if (i == lines.size())
    Refuse(file, lines.size() + 1,
           "the file ends without the line \"" + std::string(kMcStasEnd) +
               "\"; this is not a McStas listing");
  return t;
}

int StoreCurveTable(spectlist& store, const std::string& name, const TCurveTable& table) {
  const int n = static_cast<int>(table.X.size());
  const int slot = AllocateSpectrum(store, name, n, 1, 1);
  spectre* s = store.Slot(slot);
  if (s == nullptr)
    throw ESpectrumError("No free place in the spectrum store for \"" + name + "\"");
  s->ExpCond.clear();
  s->NbExpCond = 0;
  s->Comment = table.Comment;
  for (int i = 0; i < n; ++i) {
    TSpectrumPoint& p = s->Points(i, 0, 0);
    p.X = table.X[static_cast<std::size_t>(i)];
    p.Y = 0;
    p.Z = 0;
    p.Value = table.Value[static_cast<std::size_t>(i)];
  }
  return slot;
}

void SaveXYTable(const spectre& s, const std::string& file) {
  using numtext::FloatToStr;
  std::vector<std::string> lines;
  for (int i = 0; i < s.Nx && s.Points.contains(i, 0, 0); ++i) {
    const TSpectrumPoint& p = s.Points(i, 0, 0);
    lines.push_back(FloatToStr(p.X) + " " + FloatToStr(p.Value) + " " +
                    FloatToStr(std::sqrt(p.Value)));
  }
  if (!textlines::WriteTextFile(file, lines))
    throw ESpectrumError("Cannot write file \"" + file + "\"");
}
