/*
 * Writes spectra as plain text lines and reads two scan formats into a 1-D spectrum. Each save
 * function writes the comment, then the sizes, then one tab-separated line per point, walking i,
 * then j, then k. PointOf fails if the grid holds fewer points than the sizes say. LoadUxdFile and
 * LoadW62DatFile take start, step and point count from fixed line numbers and collect the values.
 * They then hand everything to StoreScan, which rebuilds the point grid. Errors raised here are
 * ESpectrumError texts naming the file.
 */
#include "spectra/AsciiTables.h"

#include <cmath>
#include <vector>

#include "platform/NumberText.h"
#include "platform/Rounding.h"
#include "platform/TextCodec.h"
#include "platform/TextLines.h"
#include "spectra/SpectrumError.h"
#include "spectra/SpectrumFiles.h"

namespace {

using spectrafile::FieldDouble;
using spectrafile::FieldInteger;

// A scan never has more points than this.
constexpr long long kMaxScanPoints = 100000000;

[[noreturn]] void Fail(const std::string& text) { throw ESpectrumError(text); }

std::string Quoted(const std::string& file) { return "\"" + file + "\""; }

bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }

// Only spaces and tabs are removed; any other character, such as a carriage return, stays in the
// text.
std::string Trim(const std::string& t) {
  std::size_t b = 0, e = t.size();
  while (b < e && IsBlankChar(t[b])) ++b;
  while (e > b && IsBlankChar(t[e - 1])) --e;
  return t.substr(b, e - b);
}

// The last blank-separated word of a text ("" when it holds none).
std::string LastWord(const std::string& text) {
  const std::string t = Trim(text);
  const auto blank = t.find_last_of(" \t");
  return blank == std::string::npos ? t : t.substr(blank + 1);
}

// Splits on runs of spaces and tabs, so no empty word is ever returned.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlankChar(line[i])) ++i;
    const std::size_t b = i;
    while (i < line.size() && !IsBlankChar(line[i])) ++i;
    if (i > b) words.push_back(line.substr(b, i - b));
  }
  return words;
}

// Lines are numbered from 1; a number past the end fails with a message naming that line.
const std::string& Line(const std::vector<std::string>& lines, std::size_t number,
                        const std::string& file) {
  if (number > lines.size())
    Fail("Unexpected end of file in " + Quoted(file) + ": line " + std::to_string(number) +
         " is missing");
  return lines[number - 1];
}

void WriteLines(const std::string& file, const std::vector<std::string>& lines) {
  if (!textlines::WriteTextFile(file, lines)) Fail("Cannot write file " + Quoted(file));
}

// Checks the indices against the grid, so sizes larger than the stored points fail instead of
// reading outside it.
const TSpectrumPoint& PointOf(const spectre& s, int i, int j, int k) {
  if (!s.Points.contains(i, j, k))
    Fail("The spectrum " + Quoted(s.Name) + " has fewer points than its sizes say");
  return s.Points(i, j, k);
}

// Resizes s to n x 1 x 1 keeping the overlap, sets X and Value of every point,
// TypeX "deg".
void StoreScan(spectre& s, double start, double step, const std::vector<double>& values) {
  // Points that already existed keep their fields other than X and Value; new points start zeroed.
  // X is computed from the index rather than summed, so rounding does not pile up: start 10 and
  // step 0.02 give X 10.06 at i 3.
  const int n = static_cast<int>(values.size());
  TPointGrid grid;
  grid.resize(n, 1, 1);
  for (int i = 0; i < n; ++i) {
    TSpectrumPoint& p = grid(i, 0, 0);
    p = s.Points.contains(i, 0, 0) ? s.Points(i, 0, 0) : TSpectrumPoint{0, 0, 0, 0, 0};
    p.X = static_cast<double>(static_cast<long double>(start) +
                              static_cast<long double>(i) * static_cast<long double>(step));
    p.Value = values[i];
  }
  s.Nx = n;
  s.Ny = 1;
  s.Nz = 1;
  s.Points = std::move(grid);
  s.TypeX = "deg";
}

}  // namespace

void SaveSpectrumAscii1D(const spectre& s, const std::string& file) {
  using numtext::FloatToStr;
  std::vector<std::string> lines{s.Comment, FloatToStr(s.Nx)};
  for (int i = 0; i < s.Nx; ++i) {
    const TSpectrumPoint& p = PointOf(s, i, 0, 0);
    lines.push_back(FloatToStr(p.X) + "\t" + FloatToStr(p.Value));
  }
  WriteLines(file, lines);
}

void SaveSpectrumAscii2D(const spectre& s, const std::string& file) {
  using numtext::FloatToStr;
  std::vector<std::string> lines{s.Comment, FloatToStr(s.Nx), FloatToStr(s.Ny)};
  // Points go i outer and j inner, so the second axis runs fastest in the file.
  for (int i = 0; i < s.Nx; ++i)
    for (int j = 0; j < s.Ny; ++j) {
      const TSpectrumPoint& p = PointOf(s, i, j, 0);
      lines.push_back(FloatToStr(p.X) + "\t" + FloatToStr(p.Y) + "\t" + FloatToStr(p.Value));
    }
  WriteLines(file, lines);
}

void SaveSpectrumAscii3D(const spectre& s, const std::string& file) {
  using numtext::FloatToStr;
  std::vector<std::string> lines{s.Comment, FloatToStr(s.Nx), FloatToStr(s.Ny), FloatToStr(s.Nz)};
  for (int i = 0; i < s.Nx; ++i)
    for (int j = 0; j < s.Ny; ++j)
      for (int k = 0; k < s.Nz; ++k) {
        const TSpectrumPoint& p = PointOf(s, i, j, k);
        lines.push_back(FloatToStr(p.X) + "\t" + FloatToStr(p.Y) + "\t" + FloatToStr(p.Z) + "\t" +
                        FloatToStr(p.Value));
      }
  WriteLines(file, lines);
}

void LoadUxdFile(spectre& s, const std::string& file) {
  const std::vector<std::string> lines = spectrafile::ReadRawLines(file);
  // Line 16: the last word after the first blank.
  const std::string& stepLine = Line(lines, 16, file);
  const auto blank = stepLine.find(' ');
  const double step = FieldDouble(
      blank == std::string::npos ? std::string() : LastWord(stepLine.substr(blank + 1)), file, 16);
  // Lines 18 and 29: the last word after the first "=".
  auto afterEquals = [&](std::size_t number) {
    const std::string& line = Line(lines, number, file);
    const auto eq = line.find('=');
    return eq == std::string::npos ? std::string() : LastWord(line.substr(eq + 1));
  };
  const double start = FieldDouble(afterEquals(18), file, 18);
  const std::string countText = afterEquals(29);
  const long long n = FieldInteger(countText, file, 29);
  // Negative counts and counts above kMaxScanPoints are refused before any count is read.
  if (n < 0 || n > kMaxScanPoints)
    Fail("The file " + Quoted(file) + " gives an impossible number of points: " + countText);

  // From line 31: counts closed by ".", as many per line as present.
  std::vector<double> counts;
  for (std::size_t number = 31; static_cast<long long>(counts.size()) < n; ++number) {
    if (number > lines.size())
      Fail("Unexpected end of file in " + Quoted(file) + ": it holds " +
           std::to_string(counts.size()) + " of its " + std::to_string(n) + " counts");
    const std::string& line = lines[number - 1];
    std::size_t from = 0;
    while (static_cast<long long>(counts.size()) < n) {
      const auto dot = line.find('.', from);
      if (dot == std::string::npos) {
        // Text after the last dot is passed to FieldInteger only as a check; its value is not
        // counted.
        if (!Trim(line.substr(from)).empty()) FieldInteger(Trim(line.substr(from)), file, number);
        break;
      }
      const std::string text = Trim(line.substr(from, dot - from));
      counts.push_back(static_cast<double>(FieldInteger(text, file, number)));
      from = dot + 1;
    }
  }
  StoreScan(s, start, step, counts);
}

void LoadW62DatFile(spectre& s, const std::string& file) {
  const std::vector<std::string> lines = spectrafile::ReadRawLines(file);
  // Only the comment line is converted from CP1252 to UTF-8; the numeric lines are read as they
  // stand.
  const std::string comment = textcodec::Cp1252ToUtf8(Line(lines, 1, file));
  const std::vector<std::string> angles = Words(Line(lines, 5, file));
  if (angles.size() < 3)
    spectrafile::FailAtLine(file, 5, "the start, step and end angles are missing");
  const double start = FieldDouble(angles[0], file, 5);
  const double step = FieldDouble(angles[1], file, 5);
  const double end = FieldDouble(angles[2], file, 5);
  const long double quotient =
      (static_cast<long double>(end) - static_cast<long double>(start)) / step;
  // Refuses a step of 0, which gives an infinite or undefined quotient. Also refuses a quotient
  // below -0.5 and more than kMaxScanPoints points.
  if (!std::isfinite(static_cast<double>(quotient)) || quotient < -0.5L ||
      quotient > static_cast<long double>(kMaxScanPoints))
    Fail("The angles of " + Quoted(file) + " (start " + angles[0] + ", step " + angles[1] +
         ", end " + angles[2] + ") do not give a number of points");
  // The count is the rounded quotient, with no extra point for the end angle. Start 10, step 0.5
  // and end 20 give 20 points, X 10 to 19.5. A quotient from -0.5 up to 0 gives 0.
  const long long n = static_cast<long long>(std::nearbyint(quotient));

  std::vector<double> values;
  for (std::size_t number = 6; static_cast<long long>(values.size()) < n; ++number) {
    if (number > lines.size())
      Fail("Unexpected end of file in " + Quoted(file) + ": it holds " +
           std::to_string(values.size()) + " of its " + std::to_string(n) + " values");
    for (const std::string& word : Words(lines[number - 1])) {
      if (static_cast<long long>(values.size()) == n) break;
      values.push_back(FieldDouble(word, file, number));
    }
  }
  StoreScan(s, start, step, values);
  // Set after StoreScan, which does not touch the comment.
  s.Comment = comment;
}
