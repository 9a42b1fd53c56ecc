/*
 * Lets a checker, run through an installable runner, vet files before this program reads them, and
 * carries out saves on a private copy before the user's file is touched. Each run gets a task: a
 * layout word, paths, descriptors and a byte count. The checker's text output is parsed into
 * messages plus a loaded or refused verdict, while a spectrum is handed over as text whose numbers
 * are exact hexadecimal floats. CheckBeforeReading holds the file under a shared lock and lets the
 * caller read it only when the checker accepted it, and with no runner installed it lets reads
 * through unchecked. SaveThroughChecker locks the file exclusively, copies it into a temporary
 * folder, saves and verifies there through further checker runs, and only then writes the
 * differing blocks back in place.
 */
#include "spectra/NexusCheck.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "spectra/NexusApi.h"
#include "spectra/Spectrum.h"

namespace {

// The runner lives in a function-local static, so it exists on first use whatever the
// initialisation order; an empty runner means no checker is installed.
TNexusCheckRunner& Runner() {
  static TNexusCheckRunner runner;
  return runner;
}

// The words used for message kinds in the report text; any kind not listed before, Confirmation
// included, gives "confirmation", and KindFromWord relies on the words being distinct.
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

// Inverse of KindWord over the five kinds; an unknown word leaves kind unchanged and returns
// false, so a report holding it is refused.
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

// Makes a text fit on one line of a report or request: a backslash, a newline and a carriage
// return each become a two-character escape, so a real newline between a and b is written as a,
// backslash, n, b.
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

// Undoes Escape; a backslash at the very end, or one followed by anything but a backslash, n or r,
// makes it fail, with out holding only the part decoded so far.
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

// Replaces the process-wide runner; every later check uses the new one.
void SetNexusCheckRunner(TNexusCheckRunner runner) { Runner() = std::move(runner); }

bool HasNexusCheckRunner() { return static_cast<bool>(Runner()); }

// The layout word sent in the checker's task; any layout not listed before falls to "verify-hdf",
// and NexusLayoutFromWord relies on the words being distinct.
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

// Inverse of NexusLayoutWord over all seven layouts; on an unknown word layout is left untouched.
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

// One "message <kind> <escaped text>" line per message, in order, then exactly one end line; one
// warning "x" in a loaded report gives "message warning x\nend loaded\n".
std::string NexusCheckReportText(const TNexusCheckReport& report) {
  std::string text;
  for (const auto& [kind, message] : report.messages)
    text += std::string("message ") + KindWord(kind) + " " + Escape(message) + "\n";
  text += report.loaded ? "end loaded\n" : "end refused\n";
  return text;
}

// Accepts only text shaped as NexusCheckReportText writes it; the report is reset first, so on
// false it may still hold the messages read before the bad line.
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
    // The kind word ends at the first blank after the prefix and the message is everything after
    // it, so a message may hold blanks or be empty: "message error " gives an empty error message.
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
  // The hexadecimal form is exact, so parsing it back gives the very same double; 1.0 is written
  // "1p+0" and 0.75 is written "1.8p-1".
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::hex);
  return ec == std::errc() ? std::string(buffer, end) : "nan";
}

// The next blank-separated number of the request.
bool NextNumber(std::istringstream& in, double& v) {
  std::string token;
  if (!(in >> token)) return false;
  const char* last = token.data() + token.size();
  // The whole token must be a hexadecimal float; "1p+0x" fails because parsing stops before the x.
  const auto [end, ec] = std::from_chars(token.data(), last, v, std::chars_format::hex);
  return ec == std::errc() && end == last;
}

// The next blank-separated decimal integer, from..to.
bool NextInteger(std::istringstream& in, long long from, long long to, long long& n) {
  std::string token;
  if (!(in >> token)) return false;
  const char* last = token.data() + token.size();
  // Decimal only; a token that overflows long long, is partly numeric or lies outside from..to
  // makes the request invalid.
  const auto [end, ec] = std::from_chars(token.data(), last, n);
  return ec == std::errc() && end == last && n >= from && n <= to;
}

// The rest of the current line, then the escaped text of the next one.
bool NextText(std::istringstream& in, std::string& text) {
  std::string line;
  // After a >> extraction the stream still stands on the token's line, so this getline discards
  // that remainder before the text line is read.
  std::getline(in, line);
  return std::getline(in, line) && Unescape(line, text);
}

}  // namespace

std::string NexusSaveRequestText(const spectre& s, int compressionCode, int threshold) {
  // Negative sizes are sent as 0 and the condition count is kept within the ExpCond entries that
  // exist, so the header never announces more conditions than follow.
  const int nx = std::max(s.Nx, 0), ny = std::max(s.Ny, 0);
  const int conds = std::clamp<int>(s.NbExpCond, 0, static_cast<int>(s.ExpCond.size()));
  // The header line is "compression threshold nx ny conds"; the escaped axis types follow on their
  // own lines, then each condition as a hex value line and an escaped name line, then nx X values,
  // ny Y values, nx*ny values with j fastest, and finally "end".
  std::string text = std::to_string(compressionCode) + " " + std::to_string(threshold) + " " +
                     std::to_string(nx) + " " + std::to_string(ny) + " " + std::to_string(conds) +
                     "\n" + Escape(s.TypeX) + "\n" + Escape(s.TypeY) + "\n";
  for (int n = 0; n < conds; ++n)
    text += Hex(s.ExpCond[n].Value) + "\n" + Escape(s.ExpCond[n].Name) + "\n";
  // A point absent from the map is sent as 0.
  const auto point = [&](int i, int j) -> const TSpectrumPoint* {
    return s.Points.contains(i, j, 0) ? &s.Points(i, j, 0) : nullptr;
  };
  // One X per i is taken from row j = 0 and one Y per j from column i = 0; with nx 2 and ny 3 the
  // body is 2 X lines, 3 Y lines, then values (0,0), (0,1), (0,2), (1,0) and so on.
  for (int i = 0; i < nx; ++i) text += Hex(point(i, 0) ? point(i, 0)->X : 0.0) + "\n";
  for (int j = 0; j < ny; ++j) text += Hex(point(0, j) ? point(0, j)->Y : 0.0) + "\n";
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j) text += Hex(point(i, j) ? point(i, j)->Value : 0.0) + "\n";
  return text + "end\n";
}

// Fills a fresh spectrum and moves it into s only once the whole request up to "end" has been
// read, so on false s is unchanged.
bool ParseNexusSaveRequest(const std::string& text, spectre& s, int& compressionCode,
                           int& threshold) {
  constexpr long long kElements = NexusCoreAPI::kNexusBufferElements;
  constexpr long long kInt = 2147483647;
  std::istringstream in(text);
  long long code = 0, limit = 0, nx = 0, ny = 0, conds = 0;
  // Each size and their product are limited to the NeXus buffer size, and conditions to 100000,
  // before anything is allocated; for nx 1000 and ny 1000 the product 1000000 must not exceed
  // kElements.
  if (!NextInteger(in, -kInt, kInt, code) || !NextInteger(in, -kInt, kInt, limit) ||
      !NextInteger(in, 0, kElements, nx) || !NextInteger(in, 0, kElements, ny) ||
      nx * ny > kElements || !NextInteger(in, 0, 100000, conds))
    return false;
  compressionCode = static_cast<int>(code);
  threshold = static_cast<int>(limit);
  spectre out;
  out.Allocate(static_cast<int>(nx), static_cast<int>(ny), 1);
  std::string line;
  // NextText first skips the rest of the header line; TypeY follows on the very next line, so a
  // plain getline reads it.
  if (!NextText(in, out.TypeX)) return false;
  if (!std::getline(in, line) || !Unescape(line, out.TypeY)) return false;
  for (long long n = 0; n < conds; ++n) {
    TExpCond cond;
    // The condition value is one token on its own line; NextText discards what remains of that
    // line and reads the name from the next.
    if (!NextNumber(in, cond.Value) || !NextText(in, cond.Name)) return false;
    out.ExpCond.push_back(cond);
  }
  out.NbExpCond = static_cast<int32_t>(conds);
  double v = 0;
  for (int i = 0; i < nx; ++i) {
    if (!NextNumber(in, v)) return false;
    // The single X of column i goes to every point of that column, and below, the single Y of row
    // j goes to every point of that row, matching how the request was written.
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
  // "end" must follow the last value, so a request cut short fails here or at an earlier read.
  if (!(in >> end) || end != "end") return false;
  s = std::move(out);
  return true;
}

namespace nexus_check {

namespace {

namespace fs = std::filesystem;

// Replaces occurrences from left to right, resuming after the inserted text, so a replacement that
// contains `from` is not scanned again; an empty `from` changes nothing.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

std::string Reason(int error) { return std::strerror(error); }

// Reads exactly size bytes at offset, resuming after partial reads and retrying on EINTR; reaching
// the end of the file first fails with errno set to EIO, so the caller always has a reason to
// show.
bool ReadAt(int fd, char* buffer, std::size_t size, unsigned long long offset) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // the file became shorter
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Write counterpart of ReadAt; a write that moves 0 bytes also fails with EIO.
bool WriteAt(int fd, const char* buffer, std::size_t size, unsigned long long offset) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// O_EXCL makes the call fail when a file of that name exists; the file is readable by this user
// alone, and a failing close also fails the call, since write errors can surface there.
bool WriteText(const std::string& file, const std::string& text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = WriteAt(fd, text.data(), text.size(), 0);
  return ::close(fd) == 0 && ok;
}

// A private folder of this process in the temporary folder, removed with
// everything in it when the object ends.
class TPrivateFolder {
 public:
  TPrivateFolder() = default;
  TPrivateFolder(const TPrivateFolder&) = delete;
  TPrivateFolder& operator=(const TPrivateFolder&) = delete;
  // Errors from remove_all are ignored; an object whose Make failed holds no folder and removes
  // nothing.
  ~TPrivateFolder() {
    if (folder_.empty()) return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  // mkdtemp replaces XXXXXX with a unique suffix and creates the folder for its owner only, so two
  // saves never share a folder.
  bool Make(std::string& why) {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) {
      why = "there is no temporary folder (" + ec.message() + ")";
      return false;
    }
    std::string pattern = (temp / "veltrane_nexus_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      why = "the temporary folder " + temp.string() + " cannot be used (" + Reason(errno) + ")";
      return false;
    }
    folder_ = pattern;
    return true;
  }
  std::string Path(const std::string& name) const { return (fs::path(folder_) / name).string(); }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
};

// Copies the held file into `copy` (made new); false with the reason, which
// names the temporary folder when it lacks room.
bool CopyInto(const THeldFile& held, const std::string& copy, std::string& why) {
  const unsigned long long size = held.Size();
  // The copy lies at <temp>/veltrane_nexus_XXXXXX/file, so its grandparent is the temporary folder
  // whose room is checked and named in the messages.
  const std::string folder = fs::path(copy).parent_path().parent_path().string();
  const auto noRoom = [&](const std::string& reason) {
    why = "the temporary folder " + folder + " lacks room for a copy of the file (" +
          std::to_string(size) + " bytes; " + reason + ")";
    return false;
  };
  struct statvfs room {};
  // The check runs only when statvfs succeeds: blocks free to unprivileged users times the
  // fragment size is compared with the file size, so a 3 MB file with 2 MB free is refused before
  // anything is copied.
  if (::statvfs(folder.c_str(), &room) == 0 &&
      static_cast<unsigned long long>(room.f_bavail) * room.f_frsize < size)
    return noRoom(Reason(ENOSPC));
  const int to = ::open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (to < 0) {
    why = "the copy in the temporary folder " + folder + " cannot be made (" + Reason(errno) + ")";
    return false;
  }
  // Copies 1 MiB at a time; a 2.5 MiB file takes passes of 1, 1 and 0.5 MiB.
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  int error = 0;
  for (unsigned long long at = 0; ok && at < size;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<unsigned long long>(buffer.size(), size - at));
    if (!ReadAt(held.Descriptor(), buffer.data(), n, at)) {
      ok = false;
      error = errno;
      why = "it cannot be read (" + Reason(error) + ")";
    } else if (!WriteAt(to, buffer.data(), n, at)) {
      ok = false;
      error = errno;
      // A failed write is reported as lack of room in the temporary folder, with the system's
      // reason attached.
      noRoom(Reason(error));
    }
    at += n;
  }
  // Close can report a write error the file system deferred, so its failure fails the copy as
  // well.
  if (::close(to) != 0 && ok) {
    ok = false;
    noRoom(Reason(errno));
  }
  return ok;
}

// The checker's run; false (with the message naming `file`) when it did not
// finish its report.
bool RunChecker(const TNexusCheckTask& task, const std::string& head, TNexusCheckReport& report) {
  // completed false means the checker did not finish its run; its problem text then goes into the
  // error shown.
  const TNexusCheckRun run = Runner()(task);
  if (run.completed && ParseNexusCheckReport(run.output, report)) return true;
  const std::string why = !run.completed ? run.problem : "its report is incomplete";
  Messages().Show(MsgKind::Error, head +
                                      ": the file is damaged or not a NeXus file (the check "
                                      "of the file failed: " +
                                      why + ")");
  return false;
}

// Shows the checker's messages, naming the user's file where they name the
// path the checker was given.
void ShowReport(const TNexusCheckReport& report, const std::string& path, const std::string& file) {
  // Each message is taken by value, so the replacement leaves the report's own text untouched.
  for (auto [kind, message] : report.messages) {
    ReplaceAll(message, path, file);
    Messages().Show(kind, message);
  }
}

// A range of the file that the update rewrites, with the bytes it held.
struct TChange {
  // Ranges are recorded in rising order of offset, and adjacent differing blocks are merged into
  // one range.
  unsigned long long offset = 0;
  std::size_t length = 0;
  // The file's bytes over the range before the update, length bytes long, which PutBack writes
  // back.
  std::string before;
};

// Puts the bytes that were there back (after a failed write).
void PutBack(int fd, const std::vector<TChange>& changes, std::size_t count,
             unsigned long long oldSize) {
  // Write errors here are not checked; the truncation to oldSize then drops any bytes the update
  // added past the old end.
  for (std::size_t n = 0; n < count; ++n)
    WriteAt(fd, changes[n].before.data(), changes[n].before.size(), changes[n].offset);
  if (::ftruncate(fd, static_cast<off_t>(oldSize)) != 0) {
    // Nothing more can be done; the bytes before the end were put back.
  }
  ::fsync(fd);
}

// Makes the held file hold the bytes of `copy`, writing only the blocks that
// differ. The room for them is reserved first, so that a full disk stops the
// update before it changes anything; a write that fails still puts the
// earlier bytes back. False with the system's reason.
bool UpdateInPlace(const THeldFile& held, const std::string& copy, std::string& why) {
  // The held file's own descriptor, opened for writing under the exclusive lock.
  const int fd = held.Descriptor();
  const int from = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (from < 0 || ::fstat(from, &st) != 0) {
    why = Reason(errno);
    if (from >= 0) ::close(from);
    return false;
  }
  // Closes the copy's descriptor on every return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closeCopy{from};
  const unsigned long long oldSize = held.Size();
  const auto newSize = static_cast<unsigned long long>(st.st_size);

  // The blocks that differ, with the bytes the file holds there now.
  constexpr std::size_t kBlock = 1 << 16;
  std::vector<TChange> changes;
  std::vector<char> a(kBlock), b(kBlock);
  const unsigned long long common = std::min(oldSize, newSize);
  // The common length is compared in 64 KiB blocks, and a block that differs anywhere is rewritten
  // whole. If blocks at 0 and 65536 differ, 131072 matches and 196608 differs, the changes are {0,
  // 131072} and {196608, 65536}.
  for (unsigned long long at = 0; at < common; at += kBlock) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<unsigned long long>(kBlock, common - at));
    if (!ReadAt(fd, a.data(), n, at) || !ReadAt(from, b.data(), n, at)) {
      why = Reason(errno);
      return false;
    }
    if (std::memcmp(a.data(), b.data(), n) == 0) continue;
    if (!changes.empty() && changes.back().offset + changes.back().length == at) {
      changes.back().length += n;
      changes.back().before.append(a.data(), n);
    } else {
      changes.push_back({at, n, std::string(a.data(), n)});
    }
  }

  // The room: the part the file grows by, and the blocks to rewrite (which a
  // sparse file may not hold yet).
  const auto fail = [&](int error) {
    // The file is cut back to its old size, removing any room added past its end; no byte below
    // oldSize has been written at this point.
    why = Reason(error);
    if (::ftruncate(fd, static_cast<off_t>(oldSize)) != 0) {
      // The file keeps its old bytes; only reserved room stays allocated.
    }
    return false;
  };
  if (newSize > oldSize) {
    // fallocate with mode 0 extends the file to newSize with its blocks reserved; only EOPNOTSUPP
    // leads to writing zeros, and any other error, such as ENOSPC, stops the update.
    if (::fallocate(fd, 0, static_cast<off_t>(oldSize), static_cast<off_t>(newSize - oldSize)) !=
        0) {
      if (errno != EOPNOTSUPP) return fail(errno);
      // Without fallocate the room is taken by writing zeros.
      std::fill(a.begin(), a.end(), '\0');
      for (unsigned long long at = oldSize; at < newSize; at += kBlock)
        if (!WriteAt(fd, a.data(),
                     static_cast<std::size_t>(std::min<unsigned long long>(kBlock, newSize - at)),
                     at))
          return fail(errno);
    }
  }
  // Blocks of a sparse file may not be allocated yet, so rewriting them could also need room;
  // KEEP_SIZE reserves them without changing the length, and file systems without fallocate are
  // let through.
  for (const TChange& change : changes)
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(change.offset),
                    static_cast<off_t>(change.length)) != 0 &&
        errno != EOPNOTSUPP)
      return fail(errno);

  // The writes: the changed blocks, then the part the file grows by.
  std::string bytes;
  // Each changed range is read from the copy and written over the file; when change n fails,
  // changes 0 to n, including the partly written one, are put back.
  for (std::size_t n = 0; n < changes.size(); ++n) {
    bytes.resize(changes[n].length);
    if (!ReadAt(from, bytes.data(), bytes.size(), changes[n].offset) ||
        !WriteAt(fd, bytes.data(), bytes.size(), changes[n].offset)) {
      why = Reason(errno);
      PutBack(fd, changes, n + 1, oldSize);
      return false;
    }
  }
  // Then the grown part, from oldSize to newSize, overwrites the reserved room or the zeros.
  for (unsigned long long at = oldSize; at < newSize; at += kBlock) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<unsigned long long>(kBlock, newSize - at));
    if (!ReadAt(from, a.data(), n, at) || !WriteAt(fd, a.data(), n, at)) {
      why = Reason(errno);
      PutBack(fd, changes, changes.size(), oldSize);
      return false;
    }
  }
  // When the copy is shorter, the file is cut to its length only after all the writes.
  if (newSize < oldSize && ::ftruncate(fd, static_cast<off_t>(newSize)) != 0) {
    why = Reason(errno);
    PutBack(fd, changes, changes.size(), oldSize);
    return false;
  }
  // fsync must succeed before the result is read back and the update counts as done.
  if (::fsync(fd) != 0) {
    why = Reason(errno);
    return false;
  }
  // What the file holds now must be the copy.
  if (held.Size() != newSize) {
    why = "the file does not hold what was written";
    return false;
  }
  // Each rewritten range is read back from the file and compared with the same range of the copy.
  for (const TChange& change : changes) {
    bytes.resize(change.length);
    std::string back(change.length, '\0');
    if (!ReadAt(from, bytes.data(), bytes.size(), change.offset) ||
        !ReadAt(fd, back.data(), back.size(), change.offset) || back != bytes) {
      why = "the file does not hold what was written";
      return false;
    }
  }
  return true;
}

}  // namespace

// Closing the descriptor releases the flock taken in Open.
THeldFile::~THeldFile() {
  if (fd_ >= 0) ::close(fd_);  // the lock goes with the last descriptor
}

// The lock is taken without waiting: shared for reading and exclusive for writing, so a writer
// excludes every other holder while readers exclude only writers. On failure the descriptor is
// closed and fd_ is -1.
bool THeldFile::Open(const std::string& file, bool write, std::string& why) {
  if (!OpenUnlocked(file, write, why)) return false;
  // The lock HDF5 itself takes on the files it opens.
  while (::flock(fd_, (write ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // A file system without locks: nothing to hold then.
    if (errno == ENOSYS || errno == ENOLCK || errno == EOPNOTSUPP) break;
    // EWOULDBLOCK means another open of the file holds a conflicting lock.
    why = errno == EWOULDBLOCK ? "it is in use by another program" : Reason(errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

// Closes any descriptor already held, so the object never holds more than one. Only regular files
// are kept; directories, devices and pipes are refused as "it is not a regular file", leaving fd_
// at -1.
bool THeldFile::OpenUnlocked(const std::string& file, bool write, std::string& why) {
  if (fd_ >= 0) ::close(fd_);
  // (Without waiting: a named pipe is refused below, not waited on.)
  fd_ = ::open(file.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) {
    why = Reason(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "it is not a regular file";
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

// The /proc path of the held descriptor, under which the open file can be opened again (as
// SaveThroughChecker does) even after its name has changed.
std::string THeldFile::Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

// Returns 0 when nothing is held or fstat fails, so a failure looks like an empty file.
unsigned long long THeldFile::Size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return static_cast<unsigned long long>(st.st_size);
}

// True when nothing is held or the file has no name left (link count 0), as after it is unlinked
// or another file is renamed over its name.
bool THeldFile::Removed() const {
  struct stat st {};
  return fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_nlink == 0;
}

// held keeps the file open under a shared lock after the return, so the caller reads the very file
// that was checked while no writer using this lock can change it.
Gate CheckBeforeReading(NexusLayout layout, const std::string& file, THeldFile& held) {
  if (!Runner()) return Gate::Read;
  std::string why;
  if (!held.Open(file, false, why)) {
    Messages().Show(MsgKind::Error, "Cannot open file " + file + ": " + why);
    return Gate::Refused;
  }
  TNexusCheckTask task;
  task.layout = layout;
  // The checker gets the /proc path together with the descriptor rather than the user's name, and
  // the byte count is the held size.
  task.arguments = {held.Path()};
  task.descriptors = {held.Descriptor()};
  task.bytes = held.Size();
  TNexusCheckReport report;
  if (!RunChecker(task, "Cannot open file " + file, report)) return Gate::Refused;
  if (report.loaded) return Gate::Read;
  // The reader refused the file in the checker: show what it said, without
  // opening the file in this process.
  ShowReport(report, held.Path(), file);
  return Gate::Refused;
}

// Only an existing file can be saved, since Open does not create it. The checker runs three times:
// the save on the copy, a dump of the original into "before", and a verification of the copy. Any
// refusal before UpdateInPlace shows an error and leaves the user's file untouched.
bool SaveThroughChecker(NexusLayout layout, const spectre& s, const std::string& file) {
  const std::string head = "Cannot write file " + file;
  const auto refuse = [&](const std::string& why) {
    Messages().Show(MsgKind::Error, head + ": " + why);
    return false;
  };
  std::string why;
  THeldFile held;
  if (!held.Open(file, true, why)) return refuse(why);
  TPrivateFolder folder;
  if (!folder.Make(why)) return refuse(why);
  const std::string copy = folder.Path("file");
  if (!CopyInto(held, copy, why)) return refuse(why);
  // The request goes into "spectrum" in the folder that the save task receives; a failure is put
  // down to room in the temporary folder.
  if (!WriteText(folder.Path("spectrum"),
                 NexusSaveRequestText(s, NexusUtilityAPI::NexusCompressionCode(),
                                      NexusUtilityAPI::NexusCompressionThreshold())))
    return refuse("the temporary folder " + fs::path(folder.Folder()).parent_path().string() +
                  " lacks room for the spectrum (" + Reason(errno) + ")");

  const auto replaced = [&] { return refuse("it was replaced or removed while it was saved"); };
  // The save, on the copy.
  TNexusCheckTask task;
  task.bytes = held.Size();
  task.layout = layout;
  // The save task gets only the folder, so it works on "file" and "spectrum" there; its messages
  // that name the copy's path are shown naming the user's file.
  task.arguments = {folder.Folder()};
  TNexusCheckReport report;
  if (!RunChecker(task, head, report)) return false;
  ShowReport(report, copy, file);
  if (!report.loaded) return false;

  // The file as it is, described by a checker of its own (through a
  // descriptor for reading only, under the lock this process holds).
  {
    THeldFile original;
    if (held.Removed()) return replaced();
    // A second open through /proc, without a lock: a flock on this new open would conflict with
    // the exclusive lock already held, and that lock still keeps other users out meanwhile.
    if (!original.OpenUnlocked(held.Path(), false, why)) return refuse(why);
    task.layout = NexusLayout::Dump;
    task.arguments = {original.Path(), folder.Path("before")};
    task.descriptors = {original.Descriptor()};
    if (!RunChecker(task, head, report)) return false;
    if (!report.loaded) {
      const std::string reason =
          report.messages.empty() ? "it cannot be read" : report.messages.front().second;
      return refuse("the file is damaged (" + reason + ")");
    }
  }

  task.arguments = {folder.Folder()};
  task.descriptors.clear();
  // The copy, described and compared with the file.
  task.layout =
      layout == NexusLayout::SaveNexus ? NexusLayout::VerifyNexus : NexusLayout::VerifyHdf;
  if (!RunChecker(task, head, report)) return false;
  if (!report.loaded) {
    std::string difference = "the saved file does not read back as written";
    if (!report.messages.empty()) difference = report.messages.front().second;
    return refuse("the file is damaged (" + difference + ")");
  }

  // Only here is the user's file changed; the Removed check afterwards catches a file replaced or
  // unlinked during the save, whose name no longer leads to the bytes just written.
  if (!UpdateInPlace(held, copy, why)) return refuse(why);
  if (held.Removed()) return replaced();
  return true;
}

}  // namespace nexus_check
