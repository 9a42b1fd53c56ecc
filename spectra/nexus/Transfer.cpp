/*
 * Converts what the program and the checker process exchange to line-based text and back: layout
 * words, the checker's report with its leading work lines, the save request and the result of a
 * read. Each parser accepts only what its writer makes and checks every count against its range
 * before allocating. It builds the spectrum or read aside and moves it in only once the whole text
 * has parsed. Numbers travel as hexadecimal through NexusHexNumber and from_chars, so doubles
 * round-trip.
 */
#include "spectra/nexus/Transfer.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <string_view>
#include <system_error>

#include "platform/TextLines.h"
#include "spectra/Spectrum.h"

namespace {

const char* KindWord(MsgKind kind) {
  switch (kind) {
    case MsgKind::Information:
      return "information";
    case MsgKind::Warning:
      return "warning";
    case MsgKind::Error:
      return "error";
    case MsgKind::Plain:
      return "plain";
    default:
      return "confirmation";
  }
}

// Inverse of KindWord, found by trying the five kinds in turn; an unknown word gives false and
// leaves kind as it was.
bool KindFromWord(const std::string& word, MsgKind& kind) {
  for (MsgKind k : {MsgKind::Information, MsgKind::Warning, MsgKind::Error, MsgKind::Confirmation,
                    MsgKind::Plain}) {
    if (word == KindWord(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

std::string Escape(const std::string& text) { return textlines::EscapeLineEnds(text); }

// Strict: an escape the writer does not make is refused.
bool Unescape(const std::string& text, std::string& out) {
  return textlines::UnescapeLineEnds(text, out, true);
}

}  // namespace

const char* NexusLayoutWord(NexusLayout layout) {
  switch (layout) {
    case NexusLayout::Signal:
      return "signal";
    case NexusLayout::Laboratory:
      return "lab";
    case NexusLayout::SaveNexus:
      return "save-nexus";
    case NexusLayout::SaveHdf:
      return "save-hdf";
    case NexusLayout::Dump:
      return "dump";
    case NexusLayout::VerifyNexus:
      return "verify-nexus";
    default:
      return "verify-hdf";
  }
}

bool NexusLayoutFromWord(const std::string& word, NexusLayout& layout) {
  for (NexusLayout l :
       {NexusLayout::Signal, NexusLayout::Laboratory, NexusLayout::SaveNexus, NexusLayout::SaveHdf,
        NexusLayout::Dump, NexusLayout::VerifyNexus, NexusLayout::VerifyHdf}) {
    if (word == NexusLayoutWord(l)) {
      layout = l;
      return true;
    }
  }
  return false;
}

// Written in the order the parser expects: messages, then the data block, then the end line. The
// data line carries a byte count, so the data may hold line ends; empty data writes no data line,
// and the parser refuses a size of 0.
std::string NexusCheckReportText(const TNexusCheckReport& report) {
  std::string text;
  for (const auto& [kind, message] : report.messages)
    text += std::string("message ") + KindWord(kind) + " " + Escape(message) + "\n";
  if (!report.data.empty()) {
    text.reserve(text.size() + report.data.size() + 64);
    text += "data " + std::to_string(report.data.size()) + "\n";
    text += report.data;
    text += '\n';
  }
  text += report.loaded ? "end loaded\n" : "end refused\n";
  return text;
}

std::string NexusCheckWorkText(unsigned long long objects) {
  return "work " + std::to_string(objects) + "\n";
}

namespace {

// The work lines at the start of `output`: their sum, and where they end.
std::size_t WorkLines(const std::string& output, unsigned long long& objects) {
  objects = 0;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = output.find('\n', at);
    if (output.compare(at, 5, "work ") != 0 || end == std::string::npos) return at;
    unsigned long long n = 0;
    const auto [stop, ec] = std::from_chars(output.data() + at + 5, output.data() + end, n);
    if (ec != std::errc() || stop != output.data() + end) return at;
    objects = n > ~0ULL - objects ? ~0ULL : objects + n;
    at = end + 1;
  }
}

}  // namespace

bool NexusCheckWork(const std::string& output, unsigned long long& objects) {
  return WorkLines(output, objects) > 0;
}

// Work lines ahead of the report are skipped; their sum is not kept in the report.
bool ParseNexusCheckReport(const std::string& text, TNexusCheckReport& report) {
  report = TNexusCheckReport{};
  unsigned long long objects = 0;
  std::size_t at = WorkLines(text, objects);
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line == "end loaded" || line == "end refused") {
      report.loaded = line == "end loaded";
      return at == text.size();  // nothing after the end
    }
    if (line.compare(0, 5, "data ") == 0) {
      std::size_t size = 0;
      const char* last = line.data() + line.size();
      const auto [stop, ec] = std::from_chars(line.data() + 5, last, size);
      // Refused: a count that is not all digits, a second data block, size 0, or data that runs
      // past the text or is not followed by a line end. For "data 3\nabc\nend loaded\n", at points
      // at 'a' and text[at + 3] is the line end.
      if (ec != std::errc() || stop != last || !report.data.empty() || size == 0 ||
          size > text.size() - at || text.size() - at - size < 1 || text[at + size] != '\n')
        return false;
      report.data = text.substr(at, size);
      // The data is taken by count, not by lines, so line ends inside it are never read as report
      // lines.
      at += size + 1;
      continue;
    }
    const std::string prefix = "message ";
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
    // The kind is the word up to the next blank; the rest of the line is the escaped message,
    // unescaped strictly.
    const std::size_t blank = line.find(' ', prefix.size());
    if (blank == std::string::npos) return false;
    MsgKind kind;
    std::string message;
    if (!KindFromWord(line.substr(prefix.size(), blank - prefix.size()), kind) ||
        !Unescape(line.substr(blank + 1), message))
      return false;
    report.messages.emplace_back(kind, message);
  }
  return false;  // no end line: the checker did not finish its report
}

std::string NexusHexNumber(double v) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::hex);
  return ec == std::errc() ? std::string(buffer, end) : "nan";
}

namespace {

// The next blank-separated number of the request.
bool NextNumber(std::istringstream& in, double& v) {
  std::string token;
  if (!(in >> token)) return false;
  const char* last = token.data() + token.size();
  const auto [end, ec] = std::from_chars(token.data(), last, v, std::chars_format::hex);
  return ec == std::errc() && end == last;
}

// The next blank-separated decimal integer, from..to.
bool NextInteger(std::istringstream& in, long long from, long long to, long long& n) {
  std::string token;
  if (!(in >> token)) return false;
  const char* last = token.data() + token.size();
  const auto [end, ec] = std::from_chars(token.data(), last, n);
  return ec == std::errc() && end == last && n >= from && n <= to;
}

// The rest of the current line, then the escaped text of the next one.
bool NextText(std::istringstream& in, std::string& text) {
  std::string line;
  std::getline(in, line);
  return std::getline(in, line) && Unescape(line, text);
}

}  // namespace

// Writes the settings, sizes and condition count, the units, the condition value/name pairs, then
// nx X values, ny Y values and nx*ny point values, one per line, ending with "end". Negative sizes
// are written as 0, and conds never exceeds the entries in ExpCond.
std::string NexusSaveRequestText(const spectre& s, int compressionCode, int threshold) {
  const int nx = std::max(s.Nx, 0), ny = std::max(s.Ny, 0);
  const int conds = std::clamp<int>(s.NbExpCond, 0, static_cast<int>(s.ExpCond.size()));
  std::string text = std::to_string(compressionCode) + " " + std::to_string(threshold) + " " +
                     std::to_string(nx) + " " + std::to_string(ny) + " " + std::to_string(conds) +
                     "\n" + Escape(s.TypeX) + "\n" + Escape(s.TypeY) + "\n";
  for (int n = 0; n < conds; ++n)
    text += NexusHexNumber(s.ExpCond[n].Value) + "\n" + Escape(s.ExpCond[n].Name) + "\n";
  const auto point = [&](int i, int j) -> const TSpectrumPoint* {
    return s.Points.contains(i, j, 0) ? &s.Points(i, j, 0) : nullptr;
  };
  // One X per column, taken from row 0, and one Y per row, taken from column 0; the parser spreads
  // each back over its whole column or row.
  for (int i = 0; i < nx; ++i) text += NexusHexNumber(point(i, 0) ? point(i, 0)->X : 0.0) + "\n";
  for (int j = 0; j < ny; ++j) text += NexusHexNumber(point(0, j) ? point(0, j)->Y : 0.0) + "\n";
  // Values go i outer, j inner: for nx 2 and ny 3 the order is (0,0), (0,1), (0,2), (1,0), …,
  // unlike TNexusRead's j * nx + i order.
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      text += NexusHexNumber(point(i, j) ? point(i, j)->Value : 0.0) + "\n";
  return text + "end\n";
}

bool ParseNexusSaveRequest(const std::string& text, spectre& s, int& compressionCode,
                           int& threshold) {
  constexpr long long kElements = kNexusTransferElements;
  constexpr long long kInt = 2147483647;
  std::istringstream in(text);
  long long code = 0, limit = 0, nx = 0, ny = 0, conds = 0;
  // Both sizes are bounded before their product is taken, so the product cannot overflow and is
  // checked before Allocate; a size of 0 is accepted here.
  if (!NextInteger(in, -kInt, kInt, code) || !NextInteger(in, -kInt, kInt, limit) ||
      !NextInteger(in, 0, kElements, nx) || !NextInteger(in, 0, kElements, ny) ||
      nx * ny > kElements || !NextInteger(in, 0, 100000, conds))
    return false;
  compressionCode = static_cast<int>(code);
  threshold = static_cast<int>(limit);
  spectre out;
  out.Allocate(static_cast<int>(nx), static_cast<int>(ny), 1);
  std::string line;
  if (!NextText(in, out.TypeX)) return false;
  // TypeY's line follows TypeX's, which NextText consumed whole, so a single getline reads it.
  if (!std::getline(in, line) || !Unescape(line, out.TypeY)) return false;
  for (long long n = 0; n < conds; ++n) {
    TExpCond cond;
    if (!NextNumber(in, cond.Value) || !NextText(in, cond.Name)) return false;
    out.ExpCond.push_back(cond);
  }
  out.NbExpCond = static_cast<int32_t>(conds);
  double v = 0;
  for (int i = 0; i < nx; ++i) {
    if (!NextNumber(in, v)) return false;
    for (int j = 0; j < ny; ++j) out.Points(i, j, 0).X = v;
  }
  for (int j = 0; j < ny; ++j) {
    if (!NextNumber(in, v)) return false;
    for (int i = 0; i < nx; ++i) out.Points(i, j, 0).Y = v;
  }
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      if (!NextNumber(in, out.Points(i, j, 0).Value)) return false;
  std::string end;
  if (!(in >> end) || end != "end") return false;
  s = std::move(out);
  return true;
}

namespace {

// Reads the lines of a text one by one.
class TLines {
 public:
  explicit TLines(std::string_view text) : text_(text) {}
  bool Next(std::string_view& line) {
    const std::size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos) return false;
    line = text_.substr(at_, end - at_);
    at_ = end + 1;
    return true;
  }
  bool Number(double& v) {
    std::string_view line;
    if (!Next(line)) return false;
    const auto [end, ec] =
        std::from_chars(line.data(), line.data() + line.size(), v, std::chars_format::hex);
    return ec == std::errc() && end == line.data() + line.size();
  }
  bool Integer(long long from, long long to, long long& n) {
    std::string_view line;
    if (!Next(line)) return false;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), n);
    return ec == std::errc() && end == line.data() + line.size() && n >= from && n <= to;
  }
  bool Text(std::string& text, std::size_t limit) {
    std::string_view line;
    return Next(line) && line.size() <= limit && Unescape(std::string(line), text);
  }
  bool AtEnd() const { return at_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Units are attributes of at most 255 bytes, each at most 3 bytes of UTF-8.
constexpr std::size_t kUnitsBytes = 2048;

}  // namespace

// Header lines, then x, y and values one per line. The parser expects y to hold ny values only for
// two-dimensional reads and none otherwise, and values to hold nx*ny.
std::string NexusReadText(const TNexusRead& read) {
  std::string text = "nexus-read\n" + std::to_string(read.twoD ? 2 : 1) + "\n" +
                     std::to_string(read.nx) + "\n" + std::to_string(read.ny) + "\n" +
                     std::to_string(read.hasMonitor ? 1 : 0) + "\n" + std::to_string(read.monitor) +
                     "\n" + Escape(read.typeX) + "\n" + Escape(read.typeY) + "\n";
  for (const std::vector<double>* part : {&read.x, &read.y, &read.values})
    for (const double v : *part) text += NexusHexNumber(v) + "\n";
  return text + "end\n";
}

bool ParseNexusRead(const std::string& text, TNexusRead& read) {
  constexpr long long kElements = kNexusTransferElements;
  TLines in(text);
  std::string_view line;
  long long rank = 0, nx = 0, ny = 0, monitor = 0, hasMonitor = 0;
  TNexusRead out;
  // Here both sizes must be at least 1, a one-dimensional read must have ny 1, and each units line
  // may have at most kUnitsBytes bytes.
  if (!in.Next(line) || line != "nexus-read" || !in.Integer(1, 2, rank) ||
      !in.Integer(1, kElements, nx) || !in.Integer(1, kElements, ny) || nx * ny > kElements ||
      (rank == 1 && ny != 1) || !in.Integer(0, 1, hasMonitor) ||
      !in.Integer(INT32_MIN, INT32_MAX, monitor) || !in.Text(out.typeX, kUnitsBytes) ||
      !in.Text(out.typeY, kUnitsBytes))
    return false;
  out.twoD = rank == 2;
  out.nx = static_cast<int>(nx);
  out.ny = static_cast<int>(ny);
  out.hasMonitor = hasMonitor == 1;
  out.monitor = static_cast<int32_t>(monitor);
  out.x.resize(out.nx);
  // A one-dimensional text carries no y lines: nx 3 gives 3 x lines and then 3 value lines.
  out.y.resize(out.twoD ? out.ny : 0);
  out.values.resize(static_cast<std::size_t>(nx * ny));
  for (std::vector<double>* part : {&out.x, &out.y, &out.values})
    for (double& v : *part)
      if (!in.Number(v)) return false;
  if (!in.Next(line) || line != "end" || !in.AtEnd()) return false;
  read = std::move(out);
  return true;
}

// Builds a zeroed grid, copies the plane-0 points that lie within both the old and new sizes, then
// overwrites X, Value and, for two-dimensional reads, Y.
void ApplyNexusRead(const TNexusRead& read, spectre& s) {
  const int nx = read.nx, ny = read.twoD ? read.ny : 1;
  TPointGrid grid;
  grid.resize(nx, ny, 1);
  std::fill(grid.raw().begin(), grid.raw().end(), TSpectrumPoint{0, 0, 0, 0, 0});
  // oz is at most 1, so only plane 0 is carried over, and nothing is when the spectrum has no
  // planes.
  const int ox = std::min(nx, s.Nx), oy = std::min(ny, s.Ny), oz = std::min(1, s.Nz);
  for (int i = 0; i < ox; ++i)
    for (int j = 0; j < oy; ++j)
      for (int k = 0; k < oz; ++k)
        if (s.Points.contains(i, j, k)) grid(i, j, k) = s.Points(i, j, k);
  s.Points = std::move(grid);
  s.Nx = nx;
  s.Ny = ny;
  s.Nz = 1;
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) {
      TSpectrumPoint& p = s.Points(i, j, 0);
      p.X = read.x[i];
      // For a one-dimensional read, Y keeps what was copied from the old grid, or 0 for a new
      // point.
      if (read.twoD) p.Y = read.y[j];
      // With nx 3, point (1, 2) is element 2 * 3 + 1 = 7.
      p.Value = read.values[static_cast<std::size_t>(j) * nx + i];
    }
  s.TypeX = read.typeX;
  if (read.twoD) s.TypeY = read.typeY;
  if (read.hasMonitor) s.MonitorCount = read.monitor;
}
