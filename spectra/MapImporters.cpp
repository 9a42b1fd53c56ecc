// The support of every importer and the importers of text maps.
#include "spectra/MapImporters.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/TextCodec.h"
#include "platform/TextLines.h"
#include "spectra/FileHelpers.h"
#include "spectra/MapImportSupport.h"
#include "spectra/SpectrumError.h"
#include "spectra/SpectrumFiles.h"

namespace mapimport {

void Fail(const std::string& text) { throw ESpectrumError(text); }

std::string Quoted(const std::string& file) { return "\"" + file + "\""; }

void EndOfFile(const std::string& file, const std::string& what) {
  Fail("Unexpected end of file in " + Quoted(file) + ": " + what);
}

double ToDouble(const std::string& text, const std::string& file, std::size_t line) {
  return spectrafile::FieldDouble(text, file, line);
}

long double ToExtended(const std::string& text, const std::string& file, std::size_t line) {
  const double rounded = ToDouble(text, file, line);  // checks the text
  const char* blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  const std::size_t last = text.find_last_not_of(blanks);
  if (first == std::string::npos) return rounded;
  if (text[first] == '+') ++first;
  long double v = 0.0L;
  const char* end = text.data() + last + 1;
  const auto [ptr, ec] = std::from_chars(text.data() + first, end, v);
  return ec == std::errc() && ptr == end ? v : rounded;
}

long long ToInteger(const std::string& text, const std::string& file, std::size_t line) {
  return spectrafile::FieldInteger(text, file, line);
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t b = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > b) words.push_back(line.substr(b, i - b));
  }
  return words;
}

int GridSize(long double v, const std::string& file, std::size_t line, const std::string& what,
             int minimum) {
  const long double r = std::isfinite(static_cast<double>(v)) ? std::nearbyint(v) : -1.0L;
  if (!(r >= minimum && r <= kMaxMapPoints))
    spectrafile::FailAtLine(file, line, "an impossible " + what);
  return static_cast<int>(r);
}

void CheckGrid(long long nx, long long ny, const std::string& file) {
  if (nx < 1 || ny < 1 || nx > kMaxMapPoints || ny > kMaxMapPoints || nx * ny > kMaxMapPoints)
    Fail("The file " + Quoted(file) + " gives an impossible grid of " + std::to_string(nx) + " x " +
         std::to_string(ny) + " points");
}

spectre NewMap(const std::string& name, int nx, int ny) {
  spectre s;
  s.Name = name;
  s.Allocate(nx, ny, 1);
  ResetSpectrumPoints(s);
  return s;
}

void StoreImported(spectlist& store, std::vector<spectre>& spectra) {
  int needed = 0;
  for (const spectre& s : spectra)
    if (FindSpectrumByName(store, s.Name) < 0) ++needed;
  if (store.Count() + needed > spectlist::kSlots)
    Fail("The spectrum store is full: there is no room for " + Quoted(spectra.front().Name));
  for (spectre& s : spectra) {
    const int slot = AllocateSpectrum(store, s.Name, 0, 0, 0);
    *store.Slot(slot) = std::move(s);
  }
}

}  // namespace mapimport

using namespace mapimport;

namespace {

using Lines = std::vector<std::string>;

// A scattered-point grid of up to this many points may be sparser than its file.
constexpr long long kSparseGridAllowance = 1LL << 20;

Lines ReadLines(const std::string& file) { return spectrafile::ReadRawLines(file); }

const std::string& LineAt(const Lines& lines, std::size_t index, const std::string& file) {
  if (index >= lines.size()) EndOfFile(file, "line " + std::to_string(index + 1) + " is missing");
  return lines[index];
}

// The bytes the lines held in their file (each with at least its line end).
std::size_t BytesOf(const Lines& lines) {
  std::size_t bytes = 0;
  for (const std::string& line : lines) bytes += line.size() + 1;
  return bytes;
}

// Refuses a grid of more points than the file could describe before anything
// is allocated: a damaged header must not claim gigabytes from a few bytes.
void CheckGridAgainstFile(long long points, long long allowed, std::size_t bytes,
                          const std::string& file) {
  if (points > allowed)
    Fail("The file " + Quoted(file) + " declares a grid of " + std::to_string(points) +
         " points, more than its " + std::to_string(bytes) + " bytes can describe");
}

// The map of lines n = 0 .. a^2 - 1 "x y value", a = Round(sqrt(lines)),
// counting the lines that hold something.
void ReadSquareMap(const std::string& file, const std::string& name, bool xFastest,
                   bool powerOfTen) {
  Lines lines = ReadLines(file);
  spectrafile::DropBlankLines(lines, 0);
  if (lines.empty()) Fail("The file " + Quoted(file) + " holds no lines of points");
  spectrafile::RequireNumbers(lines, 0, lines.size(), {0, 1, 2}, file, "X, Y, Value");
  const int a = static_cast<int>(std::nearbyint(std::sqrt(static_cast<double>(lines.size()))));
  CheckGrid(a, a, file);
  std::vector<spectre> out;
  out.push_back(NewMap(name, a, a));
  spectre& s = out[0];
  // A line count that is not a square fills the points that have a line.
  const std::size_t used = std::min<std::size_t>(lines.size(), static_cast<std::size_t>(a) * a);
  TNumberLine f{};
  for (std::size_t n = 0; n < used; ++n) {
    ParseNumberLine(Short(lines[n]), f);
    const int p = static_cast<int>(n % a), q = static_cast<int>(n / a);
    TSpectrumPoint& pt = xFastest ? s.Points(p, q, 0) : s.Points(q, p, 0);
    pt.X = f[0];
    pt.Y = f[1];
    pt.Z = 0;
    pt.Value = powerOfTen ? std::pow(10.0, f[2]) : f[2];
  }
  StoreImported(Spectres2D, out);
}

// A label or a value of an OVF header line compared as the format compares
// them: without blanks, in lower case ("Data Text" gives "datatext").
std::string OvfLabel(const std::string& text) {
  std::string out;
  for (const char c : text)
    if (c != ' ' && c != '\t') out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// An OVF header line, by the format's rule: after blanks a "#", the label up
// to the first ":" (given as OvfLabel gives it) and the value from there to a
// "##" comment or the line's end (without the blanks around it). False for a
// line that holds none: a comment ("##"), a line without ":" or a line that
// does not begin with "#".
bool OvfHeaderLine(const std::string& line, std::string& label, std::string& value) {
  const std::string text = line.substr(0, line.find("##"));
  const std::size_t hash = text.find_first_not_of(" \t");
  if (hash == std::string::npos || text[hash] != '#') return false;
  const std::size_t colon = text.find(':', hash + 1);
  if (colon == std::string::npos) return false;
  label = OvfLabel(text.substr(hash + 1, colon - hash - 1));
  const std::size_t from = text.find_first_not_of(" \t", colon + 1);
  value = from == std::string::npos ? std::string()
                                    : text.substr(from, text.find_last_not_of(" \t") + 1 - from);
  return true;
}

// One number per line of a smoothed-map file.
std::vector<double> ReadNumberColumn(const std::string& file, std::size_t limit) {
  const Lines lines = ReadLines(file);
  if (lines.size() > limit)
    Fail("The file " + Quoted(file) + " holds more than " + std::to_string(limit) + " values");
  std::vector<double> values;
  values.reserve(lines.size());
  for (std::size_t n = 0; n < lines.size(); ++n)
    values.push_back(ToDouble(Short(lines[n]), file, n + 1));
  return values;
}

}  // namespace

void ReadPolarisedCalcOutput(const std::string& file, const std::string& name) {
  const Lines lines = ReadLines(file);
  std::size_t n = 0;
  while (n < lines.size() && lines[n] != "&") ++n;
  if (n == lines.size()) Fail("The file " + Quoted(file) + " holds no separator line \"&\"");
  // Four blocks of n lines, each followed by a separator (the last may be absent).
  if (lines.size() < 4 * n + 3)
    EndOfFile(file, "it does not hold four blocks of " + std::to_string(n) + " lines");
  const char* suffixes[4] = {"_uu", "_dd", "_ud", "_du"};
  std::vector<spectre> out;
  TNumberLine f{};
  for (int b = 0; b < 4; ++b) {
    out.push_back(NewMap(name + suffixes[b], static_cast<int>(n), 1));
    spectre& s = out.back();
    for (std::size_t i = 0; i < n; ++i) {
      ParseNumberLine(lines[b * (n + 1) + i], f);
      s.Points(static_cast<int>(i), 0, 0).X = f[0];
      s.Points(static_cast<int>(i), 0, 0).Value = f[1];
    }
  }
  StoreImported(Spectres1D, out);
}

void ReadCalcOutput3Columns(const std::string& file, const std::string& name) {
  ReadSquareMap(file, name, true, true);
}

void ReadMatlabAsciiMatrix(const std::string& file, const std::string& name) {
  ReadSquareMap(file, name, false, false);
}

void ReadFreeXYZ(const std::string& file, const std::string& name) {
  Lines lines = ReadLines(file);
  TNumberLine f{};
  ParseNumberLine(Short(LineAt(lines, 1, file)), f);
  const double xmin = f[0], xstep = f[1], xmax = f[2];
  ParseNumberLine(Short(LineAt(lines, 2, file)), f);
  const double ymin = f[0], ystep = f[1], ymax = f[2];
  const int nx = GridSize((static_cast<long double>(xmax) - xmin) / xstep, file, 2,
                          "number of x values (from Xmin, Xstep, Xmax)", 0) +
                 1;
  const int ny = GridSize((static_cast<long double>(ymax) - ymin) / ystep, file, 3,
                          "number of y values (from Ymin, Ystep, Ymax)", 0) +
                 1;
  CheckGrid(nx, ny, file);
  // The points are scattered, so the grid may hold more points than the file
  // has lines; but not more than one per byte beyond a small grid's allowance.
  const std::size_t bytes = BytesOf(lines);
  CheckGridAgainstFile(static_cast<long long>(nx) * ny,
                       std::max<long long>(static_cast<long long>(bytes), kSparseGridAllowance),
                       bytes, file);
  spectrafile::DropBlankLines(lines, 3);
  spectrafile::RequireNumbers(lines, 3, lines.size(), {0, 1, 2}, file, "X, Y, Value");
  std::vector<spectre> out;
  out.push_back(NewMap(name, nx, ny));
  spectre& s = out[0];
  s.Comment = textcodec::Cp1252ToUtf8(Short(lines[0]));
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      TSpectrumPoint& p = s.Points(i, j, 0);
      p.X = Step(xmin, i, xstep);
      p.Y = Step(ymin, j, ystep);
      p.Z = 0;
      p.Value = 0;
    }
  for (std::size_t n = 3; n < lines.size(); ++n) {
    ParseNumberLine(Short(lines[n]), f);
    const double x = f[0], y = f[1];
    const long double margin = 1e-8L;
    if (!(x >= xmin - margin && x <= xmax + margin && y >= ymin - margin && y <= ymax + margin))
      continue;
    const long double i = std::nearbyint((static_cast<long double>(x) - xmin) / xstep);
    const long double j = std::nearbyint((static_cast<long double>(y) - ymin) / ystep);
    // The margin can round a point just past the last grid line: ignore it.
    if (!(i >= 0 && i < nx && j >= 0 && j < ny)) continue;
    TSpectrumPoint& p = s.Points(static_cast<int>(i), static_cast<int>(j), 0);
    p.X = x;
    p.Y = y;
    p.Z = 0;
    p.Value = f[2];
  }
  StoreImported(Spectres2D, out);
}

void ReadHadasSmoothed(const std::string& file, const std::string& name) {
  if (file.size() < 4) Fail("The file name " + Quoted(file) + " has no extension to replace");
  const std::string base = file.substr(0, file.size() - 4);
  constexpr std::size_t kMaxAxis = 1025;
  const std::vector<double> xs = ReadNumberColumn(base + ".x", kMaxAxis);
  const std::vector<double> ys = ReadNumberColumn(base + ".y", kMaxAxis);
  const std::size_t nx = xs.size(), ny = ys.size();
  CheckGrid(static_cast<long long>(nx), static_cast<long long>(ny), base + ".x");
  const std::string zFile = base + ".logz";
  const Lines lines = ReadLines(zFile);
  if (lines.size() < nx * ny)
    EndOfFile(zFile, "it holds " + std::to_string(lines.size()) + " of the " +
                         std::to_string(nx * ny) + " values of the map");
  std::vector<spectre> out;
  out.push_back(NewMap(name, static_cast<int>(nx), static_cast<int>(ny)));
  spectre& s = out[0];
  for (std::size_t j = 0; j < ny; ++j)
    for (std::size_t i = 0; i < nx; ++i) {
      TSpectrumPoint& p = s.Points(static_cast<int>(i), static_cast<int>(j), 0);
      p.X = xs[i];
      p.Y = ys[j];
      p.Value = std::pow(10.0, ToDouble(Short(lines[j * nx + i]), zFile, j * nx + i + 1));
    }
  StoreImported(Spectres2D, out);
}

void ReadThreeColumnMap(const std::string& file, const std::string& name) {
  Lines lines = ReadLines(file);
  const long long nx = ToInteger(Short(LineAt(lines, 1, file)), file, 2);
  const long long ny = ToInteger(Short(LineAt(lines, 2, file)), file, 3);
  CheckGrid(nx, ny, file);
  spectrafile::DropBlankLines(lines, 3);
  if (lines.size() < 3 + static_cast<std::size_t>(nx * ny))
    EndOfFile(file, "it holds fewer than the " + std::to_string(nx * ny) + " lines of the map");
  spectrafile::RequireNumbers(lines, 3, 3 + static_cast<std::size_t>(nx * ny), {0, 1, 2}, file,
                              "X, Y, Value");
  std::vector<spectre> out;
  out.push_back(NewMap(name, static_cast<int>(nx), static_cast<int>(ny)));
  spectre& s = out[0];
  s.Comment = textcodec::Cp1252ToUtf8(Short(lines[0]));
  TNumberLine f{};
  for (long long j = 0; j < ny; ++j)
    for (long long i = 0; i < nx; ++i) {
      ParseNumberLine(Short(lines[3 + j * nx + i]), f);
      TSpectrumPoint& p = s.Points(static_cast<int>(i), static_cast<int>(j), 0);
      p.X = f[0];
      p.Y = f[1];
      p.Z = 0;
      p.Value = f[2];
    }
  StoreImported(Spectres2D, out);
}

void ReadIsGisaxsOut(const std::string& file, const std::string& name) {
  Lines lines = ReadLines(file);
  TNumberLine f{};
  ParseNumberLine(Short(LineAt(lines, 11, file)), f);
  const int nx = GridSize(f[8], file, 12, "number of points along x (field 9)");
  const int ny = GridSize(f[9], file, 12, "number of points along y (field 10)");
  CheckGrid(nx, ny, file);
  constexpr std::size_t kFirstData = 12 + 61;
  spectrafile::DropBlankLines(lines, kFirstData);
  if (lines.size() < kFirstData + static_cast<std::size_t>(nx) * ny)
    EndOfFile(file, "it holds fewer than the " + std::to_string(static_cast<long long>(nx) * ny) +
                        " lines of the map");
  spectrafile::RequireNumbers(lines, kFirstData, kFirstData + static_cast<std::size_t>(nx) * ny,
                              {3, 4, 6, 7, 8}, file, "X, Y and the three intensities");
  std::vector<spectre> out;
  out.push_back(NewMap(name + "_SAS", nx, ny));
  out.push_back(NewMap(name + "_IF", nx, ny));
  out.push_back(NewMap(name + "_SF", nx, ny));
  std::size_t n = kFirstData;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      ParseNumberLine(Short(lines[n++]), f);
      for (int m = 0; m < 3; ++m) {
        TSpectrumPoint& p = out[m].Points(i, j, 0);
        p.X = f[3];
        p.Y = f[4];
        p.Z = 0;
        p.Value = f[6 + m];
      }
    }
  StoreImported(Spectres2D, out);
}

void ReadOvfFile(const std::string& file, const std::string& name) {
  const Lines lines = ReadLines(file);
  // The header values the map needs, wherever they stand before the data
  // block; the first line that gives a label counts.
  struct Value {
    explicit Value(const char* l) : label(l) {}
    const char* label;
    std::string text;
    std::size_t line = 0;  // from 1; 0 while no line gave it
  };
  Value xstepsize{"xstepsize"}, ystepsize{"ystepsize"}, xnodes{"xnodes"}, ynodes{"ynodes"},
      xmin{"xmin"}, ymin{"ymin"}, valuedim{"valuedim"};
  Value* const wanted[] = {&xstepsize, &ystepsize, &xnodes, &ynodes, &xmin, &ymin, &valuedim};
  std::string label, value;
  std::size_t begin = 0;  // the index of the data block's first line, 0 while not found
  for (std::size_t n = 0; n < lines.size() && begin == 0; ++n) {
    if (!OvfHeaderLine(lines[n], label, value)) continue;
    if (label == "begin" && OvfLabel(value).rfind("data", 0) == 0) {
      if (OvfLabel(value) != "datatext")
        spectrafile::FailAtLine(file, n + 1,
                                "a data block \"" + textcodec::Cp1252ToUtf8(Short(value)) +
                                    "\"; only a data block begun by \"# Begin: Data Text\" "
                                    "is read");
      begin = n + 1;
    }
    for (Value* v : wanted)
      if (label == v->label && v->line == 0) {
        v->text = value;
        v->line = n + 1;
      }
  }
  const std::size_t headerEnd = begin > 0 ? begin : lines.size() + 1;
  auto given = [&](const Value& v) -> const Value& {
    if (v.line == 0)
      spectrafile::FailAtLine(
          file, headerEnd,
          std::string(v.label) + " is missing: no header line before the data block gives it");
    return v;
  };
  // Metres to nanometres in extended precision, then stored: 1.5e-08 gives 15.
  auto nanometres = [&](const Value& v) {
    return static_cast<double>(ToExtended(given(v).text, file, v.line) * 1e9L);
  };
  const double xstep = nanometres(xstepsize);
  const double ystep = nanometres(ystepsize);
  const long long nx = ToInteger(given(xnodes).text, file, xnodes.line);
  const long long ny = ToInteger(given(ynodes).text, file, ynodes.line);
  const double x0 = nanometres(xmin);
  const double y0 = nanometres(ymin);
  // Files of the first version hold no valuedim: their values are vectors.
  if (valuedim.line > 0 && ToInteger(valuedim.text, file, valuedim.line) != 3)
    spectrafile::FailAtLine(file, valuedim.line,
                            "valuedim " + textcodec::Cp1252ToUtf8(Short(valuedim.text)) +
                                ": only fields of three components (valuedim 3) are read");
  CheckGrid(nx, ny, file);
  if (begin == 0)
    spectrafile::FailAtLine(file, lines.size() + 1,
                            "the file ends without a line \"# Begin: Data Text\"");
  // The cells run to the line "# End: Data Text" or to the file's end. A blank
  // line or one that begins with "#" (a comment) is no cell; any other line
  // must begin with the three numbers of a cell.
  const std::size_t expected = static_cast<std::size_t>(nx * ny);
  std::vector<std::size_t> cellLines;  // the first `expected` cells
  std::size_t cells = 0;
  for (std::size_t n = begin; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    if (line[first] == '#') {
      if (OvfHeaderLine(line, label, value) && label == "end" && OvfLabel(value) == "datatext")
        break;
      continue;
    }
    if (!BeginsWithNumbers(line, 3))
      spectrafile::FailAtLine(file, n + 1,
                              "the line is no cell of the data block: it does not begin with "
                              "the three numbers Mx, My, Mz");
    if (++cells <= expected) cellLines.push_back(n);
  }
  if (cells < expected)
    Fail("The data block of " + Quoted(file) + " holds " + std::to_string(cells) +
         " cells, where xnodes x ynodes = " + std::to_string(nx) + " x " + std::to_string(ny) +
         " = " + std::to_string(nx * ny) + " are expected");
  const int cx = static_cast<int>(nx), cy = static_cast<int>(ny);
  std::vector<spectre> out;
  out.push_back(NewMap(name + "_M", cx, cy));
  out.push_back(NewMap(name + "_Mx", cx, cy));
  out.push_back(NewMap(name + "_My", cx, cy));
  out.push_back(NewMap(name + "_Mz", cx, cy));
  TNumberLine f{};
  std::size_t n = 0;
  for (int j = 0; j < cy; ++j)
    for (int i = 0; i < cx; ++i) {
      ParseNumberLine(lines[cellLines[n++]], f);
      const long double mx = f[0], my = f[1], mz = f[2];
      const double values[4] = {static_cast<double>(std::sqrt(mx * mx + my * my + mz * mz)), f[0],
                                f[1], f[2]};
      for (int m = 0; m < 4; ++m) {
        TSpectrumPoint& p = out[m].Points(i, j, 0);
        p.X = Step(x0, i, xstep);
        p.Y = Step(y0, j, ystep);
        p.Value = values[m];
      }
    }
  StoreImported(Spectres2D, out);
}

void ReadSurferGrid(const std::string& file, const std::string& name) {
  const Lines lines = ReadLines(file);
  TNumberLine f{};
  ParseNumberLine(Short(LineAt(lines, 1, file)), f);
  const double nxValue = f[0], nyValue = f[1];
  ParseNumberLine(Short(LineAt(lines, 2, file)), f);
  const double xlo = f[0], xhi = f[1];
  ParseNumberLine(Short(LineAt(lines, 3, file)), f);
  const double ylo = f[0], yhi = f[1];
  LineAt(lines, 4, file);
  const int nx = GridSize(nxValue, file, 2, "number of columns");
  const int ny = GridSize(nyValue, file, 2, "number of rows");
  if (nx < 2 || ny < 2)
    Fail("The grid of " + Quoted(file) + " needs at least 2 columns and 2 rows");
  CheckGrid(nx, ny, file);
  // Every value of the grid is written out, and a value takes at least two
  // bytes (a digit and its separator).
  const std::size_t bytes = BytesOf(lines);
  CheckGridAgainstFile(static_cast<long long>(nx) * ny, static_cast<long long>(bytes / 2), bytes,
                       file);
  const double xstep = static_cast<double>((static_cast<long double>(xhi) - xlo) / (nx - 1));
  const double ystep = static_cast<double>((static_cast<long double>(yhi) - ylo) / (ny - 1));
  spectrafile::RequireNumbers(lines, 5, lines.size(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, file,
                              "the grid values");
  std::vector<spectre> out;
  out.push_back(NewMap(name, nx, ny));
  spectre& s = out[0];
  s.Comment = textcodec::Cp1252ToUtf8(Short(lines[0]));
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      TSpectrumPoint& p = s.Points(i, j, 0);
      p.X = Step(xlo, i, xstep);
      p.Y = Step(ylo, j, ystep);
      p.Z = 0;
      p.Value = 0;
    }
  std::size_t n = 5;
  for (int j = 0; j < ny; ++j) {
    if (n >= lines.size())
      EndOfFile(file, "it holds " + std::to_string(j) + " of the " + std::to_string(ny) + " rows");
    int i = 0;
    // A row runs over consecutive lines up to an empty line.
    for (; n < lines.size() && !textlines::IsBlankLine(lines[n]); ++n) {
      const int count = std::min(ParseNumberLine(Short(lines[n]), f), 10);
      for (int m = 0; m < count; ++m, ++i)
        if (i < nx) s.Points(i, j, 0).Value = f[m];
    }
    if (n < lines.size()) ++n;  // the empty line that ends the row
  }
  StoreImported(Spectres2D, out);
}
