#include "spectra/NexusCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "spectra/NexusApi.h"
#include "spectra/Spectrum.h"

namespace {

TNexusCheckRunner& Runner() {
  static TNexusCheckRunner runner;
  return runner;
}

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

std::string Escape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

bool Unescape(const std::string& text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i >= text.size()) return false;
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

void SetNexusCheckRunner(TNexusCheckRunner runner) { Runner() = std::move(runner); }

bool HasNexusCheckRunner() { return static_cast<bool>(Runner()); }

const char* NexusLayoutWord(NexusLayout layout) {
  switch (layout) {
    case NexusLayout::Signal:
      return "signal";
    case NexusLayout::Laboratory:
      return "lab";
    case NexusLayout::SaveNexus:
      return "save-nexus";
    default:
      return "save-hdf";
  }
}

bool NexusLayoutFromWord(const std::string& word, NexusLayout& layout) {
  for (NexusLayout l : {NexusLayout::Signal, NexusLayout::Laboratory, NexusLayout::SaveNexus,
                        NexusLayout::SaveHdf}) {
    if (word == NexusLayoutWord(l)) {
      layout = l;
      return true;
    }
  }
  return false;
}

std::string NexusCheckReportText(const TNexusCheckReport& report) {
  std::string text;
  for (const auto& [kind, message] : report.messages)
    text += std::string("message ") + KindWord(kind) + " " + Escape(message) + "\n";
  text += report.loaded ? "end loaded\n" : "end refused\n";
  return text;
}

bool ParseNexusCheckReport(const std::string& text, TNexusCheckReport& report) {
  report = TNexusCheckReport{};
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line == "end loaded" || line == "end refused") {
      report.loaded = line == "end loaded";
      std::string rest;
      return !std::getline(in, rest);  // nothing after the end
    }
    const std::string prefix = "message ";
    if (line.compare(0, prefix.size(), prefix) != 0) return false;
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

namespace {

// Numbers in hexadecimal without the "0x", whatever the locale.
std::string Hex(double v) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::hex);
  return ec == std::errc() ? std::string(buffer, end) : "nan";
}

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

std::string NexusSaveRequestText(const spectre& s, int compressionCode, int threshold) {
  const int nx = std::max(s.Nx, 0), ny = std::max(s.Ny, 0);
  const int conds = std::clamp<int>(s.NbExpCond, 0, static_cast<int>(s.ExpCond.size()));
  std::string text = std::to_string(compressionCode) + " " + std::to_string(threshold) + " " +
                     std::to_string(nx) + " " + std::to_string(ny) + " " + std::to_string(conds) +
                     "\n" + Escape(s.TypeX) + "\n" + Escape(s.TypeY) + "\n";
  for (int n = 0; n < conds; ++n)
    text += Hex(s.ExpCond[n].Value) + "\n" + Escape(s.ExpCond[n].Name) + "\n";
  const auto point = [&](int i, int j) -> const TSpectrumPoint* {
    return s.Points.contains(i, j, 0) ? &s.Points(i, j, 0) : nullptr;
  };
  for (int i = 0; i < nx; ++i) text += Hex(point(i, 0) ? point(i, 0)->X : 0.0) + "\n";
  for (int j = 0; j < ny; ++j) text += Hex(point(0, j) ? point(0, j)->Y : 0.0) + "\n";
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) text += Hex(point(i, j) ? point(i, j)->Value : 0.0) + "\n";
  return text + "end\n";
}

bool ParseNexusSaveRequest(const std::string& text, spectre& s, int& compressionCode,
                           int& threshold) {
  constexpr long long kElements = NexusCoreAPI::kNexusBufferElements;
  constexpr long long kInt = 2147483647;
  std::istringstream in(text);
  long long code = 0, limit = 0, nx = 0, ny = 0, conds = 0;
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

namespace nexus_check {

namespace {

namespace fs = std::filesystem;

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// Copies everything from one descriptor to the other.
bool CopyBytes(int from, int to) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

bool WriteText(const std::string& file, const std::string& text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    ok = w > 0;
    if (ok) done += static_cast<std::size_t>(w);
  }
  return ::close(fd) == 0 && ok;
}

// Puts the bytes of `source` in place of `target` (symbolic links followed):
// a new file beside the target, with the target's permissions, renamed over it.
bool ReplaceFile(const std::string& source, const std::string& target) {
  std::error_code ec;
  const fs::path real = fs::canonical(target, ec);
  if (ec) return false;
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string temp = (real.parent_path() / ("." + real.filename().string() + ".XXXXXX")).string();
  const int to = ::mkstemp(temp.data());
  if (to < 0) return false;
  const int from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok =
      from >= 0 && CopyBytes(from, to) && ::fchmod(to, st.st_mode & 07777) == 0 && ::fsync(to) == 0;
  if (from >= 0) ::close(from);
  ok = ::close(to) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), real.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// The checker's run over the private copy; false (with the message naming
// `file`) when it did not finish its report.
bool RunChecker(NexusLayout layout, const std::string& argument, const std::string& file,
                TNexusCheckReport& report) {
  const TNexusCheckRun run = Runner()(layout, argument);
  if (run.completed && ParseNexusCheckReport(run.output, report)) return true;
  const std::string why = !run.completed ? run.problem : "its report is incomplete";
  Messages().Show(MsgKind::Error, "Cannot open file " + file +
                                      ": the file is damaged or not a NeXus file (the check "
                                      "of the file failed: " +
                                      why + ")");
  return false;
}

// Shows the checker's messages, naming the user's file where they name the copy.
void ShowReport(const TNexusCheckReport& report, const TPrivateCopy& copy,
                const std::string& file) {
  for (auto [kind, message] : report.messages) {
    ReplaceAll(message, copy.Path(), file);
    Messages().Show(kind, message);
  }
}

}  // namespace

TPrivateCopy::~TPrivateCopy() {
  if (folder_.empty()) return;
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

bool TPrivateCopy::Make(const std::string& file) {
  if (folder_.empty()) {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "veltrane_nexus_XXXXXX").string();
    if (ec || ::mkdtemp(pattern.data()) == nullptr) return false;
    folder_ = pattern;
  }
  path_ = (fs::path(folder_) / "file").string();
  const int from = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  struct stat st {};
  bool ok = ::fstat(from, &st) == 0 && S_ISREG(st.st_mode);
  const int to = ok ? ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
  ok = to >= 0 && CopyBytes(from, to);
  ::close(from);
  if (to >= 0) ok = ::close(to) == 0 && ok;
  return ok;
}

Gate CheckBeforeReading(NexusLayout layout, const std::string& file, TPrivateCopy& copy) {
  if (!Runner()) return Gate::Read;
  if (!copy.Make(file)) {
    Messages().Show(MsgKind::Error, "Cannot open file " + file);
    return Gate::Refused;
  }
  TNexusCheckReport report;
  if (!RunChecker(layout, copy.Path(), file, report)) return Gate::Refused;
  if (report.loaded) return Gate::Read;
  // The reader refused the file in the checker: show what it said, without
  // opening the file in this process.
  ShowReport(report, copy, file);
  return Gate::Refused;
}

bool SaveThroughChecker(NexusLayout layout, const spectre& s, const std::string& file) {
  TPrivateCopy copy;
  if (!copy.Make(file) ||
      !WriteText((fs::path(copy.Folder()) / "spectrum").string(),
                 NexusSaveRequestText(s, NexusUtilityAPI::NexusCompressionCode(),
                                      NexusUtilityAPI::NexusCompressionThreshold()))) {
    Messages().Show(MsgKind::Error, "Cannot open file " + file);
    return false;
  }
  TNexusCheckReport report;
  if (!RunChecker(layout, copy.Folder(), file, report)) return false;
  ShowReport(report, copy, file);
  if (!report.loaded) return false;
  if (!ReplaceFile(copy.Path(), file)) {
    Messages().Show(MsgKind::Error, "Cannot write file " + file);
    return false;
  }
  return true;
}

}  // namespace nexus_check
