#include "spectra/nexus/program/Gate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/Services.h"
#include "spectra/Spectrum.h"

namespace {

TNexusCheckRunner& Runner() {
  static TNexusCheckRunner runner;
  return runner;
}

std::function<void(NexusSaveMoment)>& SaveFileHook() {
  static std::function<void(NexusSaveMoment)> hook;
  return hook;
}

void CallSaveFileHook(NexusSaveMoment moment) {
  if (SaveFileHook()) SaveFileHook()(moment);
}

std::function<int(NexusSaveRead, unsigned long long)>& SaveReadHook() {
  static std::function<int(NexusSaveRead, unsigned long long)> hook;
  return hook;
}

}  // namespace

void SetNexusCheckRunner(TNexusCheckRunner runner) { Runner() = std::move(runner); }

void SetNexusSaveFileHook(std::function<void(NexusSaveMoment)> hook) {
  SaveFileHook() = std::move(hook);
}

void SetNexusSaveReadHook(std::function<int(NexusSaveRead, unsigned long long)> hook) {
  SaveReadHook() = std::move(hook);
}

bool HasNexusCheckRunner() { return static_cast<bool>(Runner()); }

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

std::string Reason(int error) { return std::strerror(error); }

// Reads `size` bytes at `offset`; false with errno set when it cannot, and
// with `endedEarly` set (when given) when the file ends before them.
bool ReadAt(int fd, char* buffer, std::size_t size, unsigned long long offset,
            bool* endedEarly = nullptr) {
  if (endedEarly) *endedEarly = false;
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) {
        errno = EIO;  // the file became shorter
        if (endedEarly) *endedEarly = true;
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A read of the held file by an update in place (`stage` says which), through
// the read hook when one is installed.
bool ReadHeld(NexusSaveRead stage, int fd, char* buffer, std::size_t size,
              unsigned long long offset, bool* endedEarly = nullptr) {
  if (SaveReadHook()) {
    if (const int error = SaveReadHook()(stage, offset); error != 0) {
      if (endedEarly) *endedEarly = false;
      errno = error;
      return false;
    }
  }
  return ReadAt(fd, buffer, size, offset, endedEarly);
}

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

bool WriteText(const std::string& file, const std::string& text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = WriteAt(fd, text.data(), text.size(), 0);
  return ::close(fd) == 0 && ok;
}

// A private folder of this process in the temporary folder, removed with
// everything in it when the object ends, unless one file in it is to be
// kept (Keep): the folder then stays with that file alone.
class TPrivateFolder {
 public:
  TPrivateFolder() = default;
  TPrivateFolder(const TPrivateFolder&) = delete;
  TPrivateFolder& operator=(const TPrivateFolder&) = delete;
  ~TPrivateFolder() {
    if (folder_.empty()) return;
    std::error_code ec;
    if (*kept_ == '\0') {
      fs::remove_all(folder_, ec);
      return;
    }
    for (fs::directory_iterator entry(folder_, ec), end; !ec && entry != end; entry.increment(ec))
      if (entry->path().filename() != kept_) {
        std::error_code failed;
        fs::remove_all(entry->path(), failed);
      }
  }
  // Keeps the file `name` (a name given by Path) when the object ends. It
  // takes no memory.
  void Keep(const char* name) { kept_ = name; }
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
  const char* kept_ = "";
};

// The message for a temporary folder without room for `what`.
std::string NoRoom(const std::string& folder, const std::string& what, unsigned long long bytes,
                   const std::string& reason) {
  return "the temporary folder " + folder + " lacks room for " + what + " (" +
         std::to_string(bytes) + " bytes; " + reason + ")";
}

// Free bytes in a folder, or the largest number when that is unknown.
unsigned long long FreeRoom(const std::string& folder) {
  struct statvfs room {};
  if (::statvfs(folder.c_str(), &room) != 0) return ~0ULL;
  return static_cast<unsigned long long>(room.f_bavail) * room.f_frsize;
}

// The blocks in which the file is copied, compared and written back.
constexpr std::size_t kBlock = 1 << 16;

// A fingerprint of one block (64-bit lanes mixed by multiplication, four at a
// time): the write-back compares the file's blocks with what the copy took
// without holding a second copy of the file.
std::uint64_t BlockPrint(const char* bytes, std::size_t size) {
  constexpr std::uint64_t kOdd1 = 0x9E3779B185EBCA87ULL, kOdd2 = 0xC2B2AE3D27D4EB4FULL;
  const auto mix = [](std::uint64_t lane, std::uint64_t word) {
    lane += word * kOdd2;
    lane = (lane << 31) | (lane >> 33);
    return lane * kOdd1;
  };
  std::uint64_t lanes[4] = {kOdd1 + kOdd2, kOdd2, 0, 0 - kOdd1};
  std::size_t at = 0;
  for (; at + 32 <= size; at += 32)
    for (int k = 0; k < 4; ++k) {
      std::uint64_t word;
      std::memcpy(&word, bytes + at + 8 * k, 8);
      lanes[k] = mix(lanes[k], word);
    }
  std::uint64_t print = size * kOdd1;
  for (const std::uint64_t lane : lanes) print = mix(print ^ lane, lane >> 29);
  for (; at < size; ++at) print = mix(print, static_cast<unsigned char>(bytes[at]));
  print ^= print >> 33;
  print *= kOdd2;
  return print ^ (print >> 29);
}

// The messages for a file that no longer holds what the save copied, and for
// one that lost its name.
const char* const kChangedMeanwhile = "it was changed by another program during the save";
const char* const kReplaced = "it was replaced or removed while it was saved";

// What the save copied: the size of the file and the print of each block.
struct TCopied {
  unsigned long long size = 0;
  std::vector<std::uint64_t> prints;
  // Where the HDF5 data end: the bytes after them went into the file kept
  // beside the copy (`tail` of CopyInto), not into the copy.
  unsigned long long dataEnd = 0;
};

// Where the HDF5 data of a file of `size` bytes end (the end of the space
// HDF5 has allocated, as its superblock says), when a superblock of a known
// version says so plainly; otherwise `size`. HDF5 reads nothing after that
// end, and a save cuts off what lies there. `read(bytes, n, offset)` reads
// the file.
template <class Read>
unsigned long long HdfDataEnd(Read read, unsigned long long size) {
  static const unsigned char kSignature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
  // The superblock lies at 0 or after a user block of 512, 1024, 2048, ...
  for (unsigned long long at = 0; at + 8 <= size && at <= (1ULL << 40); at = at ? 2 * at : 512) {
    unsigned char sb[64] = {};
    const std::size_t n = static_cast<std::size_t>(std::min<unsigned long long>(64, size - at));
    if (!read(reinterpret_cast<char*>(sb), n, at)) return size;
    if (std::memcmp(sb, kSignature, 8) != 0) continue;
    // The size of addresses, and where the base address and the end of the
    // allocated space are.
    std::size_t offsets = 0, base = 0, eof = 0;
    switch (sb[8]) {
      case 0:
      case 1:
        offsets = sb[13];
        base = sb[8] == 0 ? 24 : 28;
        eof = base + 2 * offsets;
        break;
      case 2:
      case 3:
        offsets = sb[9];
        base = 12;
        eof = base + 2 * offsets;
        break;
      default:
        return size;
    }
    if ((offsets != 2 && offsets != 4 && offsets != 8) || eof + offsets > n) return size;
    const auto address = [&](std::size_t from) {
      unsigned long long value = 0;
      for (std::size_t k = offsets; k-- > 0;) value = (value << 8) | sb[from + k];
      return value;
    };
    const unsigned long long baseAddress = address(base), end = address(eof);
    // (Only the plain case: data counted from the superblock, within the file.)
    if (baseAddress != at || end > size - at) return size;
    return at + end;
  }
  return size;
}

// Copies the held file into `copy` (made new), noting what it copied; false
// with the reason, which names the temporary folder when it lacks room. A
// file that another program cuts short, replaces or copies another file over
// meanwhile is named as such (a read that ends early is no disk error); a
// write into a part the copy has not read yet is part of what it copies.
bool CopyInto(const THeldFile& held, const std::string& copy, const std::string& tail,
              TCopied& copied, std::string& why) {
  const unsigned long long size = held.Size();
  copied.size = size;
  copied.dataEnd =
      HdfDataEnd([&](char* bytes, std::size_t n,
                     unsigned long long at) { return ReadAt(held.Descriptor(), bytes, n, at); },
                 size);
  copied.prints.clear();
  copied.prints.reserve(static_cast<std::size_t>((size + kBlock - 1) / kBlock));
  const std::string folder = fs::path(copy).parent_path().parent_path().string();
  // The copy keeps the file's holes (blocks of zeros are not written into
  // it): it needs no more room than the file takes.
  struct stat st {};
  const unsigned long long taken = ::fstat(held.Descriptor(), &st) == 0
                                       ? static_cast<unsigned long long>(st.st_blocks) * 512
                                       : size;
  const unsigned long long needed = std::min(size, taken);
  const auto noRoom = [&](const std::string& reason) {
    why = NoRoom(folder, "a copy of the file", needed, reason);
    return false;
  };
  if (FreeRoom(folder) < needed) return noRoom(Reason(ENOSPC));
  const int to = ::open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (to < 0) {
    why = "the copy in the temporary folder " + folder + " cannot be made (" + Reason(errno) + ")";
    return false;
  }
  // The bytes after the HDF5 data go into a file of their own, at the same
  // offsets: a save cuts them off, and puts them back from there when it is
  // refused.
  struct Closer {
    int fd = -1;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } after;
  if (copied.dataEnd < size) {
    after.fd = ::open(tail.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (after.fd < 0) {
      why =
          "the copy in the temporary folder " + folder + " cannot be made (" + Reason(errno) + ")";
      ::close(to);
      return false;
    }
  }
  const auto write = [&](const char* bytes, std::size_t n, unsigned long long at) {
    const std::size_t before = static_cast<std::size_t>(
        std::min<unsigned long long>(n, copied.dataEnd - std::min(at, copied.dataEnd)));
    return (before == 0 || WriteAt(to, bytes, before, at)) &&
           (before == n || WriteAt(after.fd, bytes + before, n - before, at + before));
  };
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  int error = 0;
  // True, with the reason, when the file is no longer the one whose size
  // was taken.
  const auto lost = [&](bool endedEarly) {
    if (held.Removed())
      why = kReplaced;
    else if (endedEarly || held.Size() != size)
      why = kChangedMeanwhile;
    else
      return false;
    return true;
  };
  CallSaveFileHook(NexusSaveMoment::Copying);
  for (unsigned long long at = 0; ok && at < size;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<unsigned long long>(buffer.size(), size - at));
    bool endedEarly = false;
    if (!ReadAt(held.Descriptor(), buffer.data(), n, at, &endedEarly)) {
      ok = false;
      error = errno;
      if (!lost(endedEarly)) why = "it cannot be read (" + Reason(error) + ")";
    } else {
      // Each run of blocks that hold more than zeros in one write.
      std::size_t run = 0;
      for (std::size_t from = 0; ok && from < n; from += kBlock) {
        const std::size_t m = std::min(kBlock, n - from);
        const char* block = buffer.data() + from;
        copied.prints.push_back(BlockPrint(block, m));
        const bool zeros = block[0] == 0 && std::memcmp(block, block + 1, m - 1) == 0;
        if (zeros && from > run && !write(buffer.data() + run, from - run, at + run)) ok = false;
        if (zeros) run = from + m;
      }
      if (ok && n > run && !write(buffer.data() + run, n - run, at + run)) ok = false;
      if (!ok) noRoom(Reason(errno));
    }
    at += n;
  }
  // (The size, for the holes at its end.)
  if (ok && (::ftruncate(to, static_cast<off_t>(size)) != 0 ||
             (after.fd >= 0 && ::ftruncate(after.fd, static_cast<off_t>(size)) != 0))) {
    ok = false;
    noRoom(Reason(errno));
  }
  // The superblock was read before the copy read the file: one that the
  // copy holds otherwise (the file rewritten in between) names the file as
  // changed, not the copy, which then does not fit together, as damaged.
  if (ok && !lost(false) &&
      HdfDataEnd(
          [&](char* bytes, std::size_t n, unsigned long long at) {
            const std::size_t before = static_cast<std::size_t>(
                std::min<unsigned long long>(n, copied.dataEnd - std::min(at, copied.dataEnd)));
            return (before == 0 || ReadAt(to, bytes, before, at)) &&
                   (before == n || ReadAt(after.fd, bytes + before, n - before, at + before));
          },
          size) != copied.dataEnd) {
    ok = false;
    why = kChangedMeanwhile;
  }
  if (::close(to) != 0 && ok) {
    ok = false;
    noRoom(Reason(errno));
  }
  // (A file that grew meanwhile holds more than was copied.)
  if (ok && lost(false)) ok = false;
  return ok;
}

// The checker's run; false with the real reason when it did not finish its
// report.
bool RunChecker(const TNexusCheckTask& task, TNexusCheckReport& report, std::string& why) {
  const TNexusCheckRun run = Runner()(task);
  if (run.completed && ParseNexusCheckReport(run.output, report)) return true;
  switch (run.completed ? NexusCheckEnd::Failed : run.end) {
    case NexusCheckEnd::NotStarted:
      why = run.problem;
      break;
    case NexusCheckEnd::TimedOut:
      why = "its check took too long (" + run.problem + ")";
      break;
    case NexusCheckEnd::Crashed:
      why = "the file is damaged or not a NeXus file (its check crashed)";
      break;
    case NexusCheckEnd::Stopped:
      why = "its check did not finish (" + run.problem + ")";
      break;
    case NexusCheckEnd::OutOfMemory:
      why = "its check ran out of memory (" + run.problem + ")";
      break;
    default:
      // A checker ends with another code when the library meets a fault in
      // the data (under a memory checker).
      why = run.completed
                ? "the check of the file gave an incomplete report"
                : "the file is damaged or not a NeXus file (its check failed: " + run.problem + ")";
      break;
  }
  return false;
}

// The same, showing the message naming the file (`head`) when it fails.
bool RunChecker(const TNexusCheckTask& task, const std::string& head, TNexusCheckReport& report) {
  std::string why;
  if (RunChecker(task, report, why)) return true;
  Messages().Show(MsgKind::Error, head + ": " + why);
  return false;
}

// Shows the checker's messages, naming the user's file where they name the
// path the checker was given.
void ShowReport(const TNexusCheckReport& report, const std::string& path, const std::string& file) {
  for (auto [kind, message] : report.messages) {
    ReplaceAll(message, path, file);
    Messages().Show(kind, message);
  }
}

// The same for a refusal: one that gave no reason still names the file
// (`head`), so that nothing is refused in silence, and a reason that does not
// name the file (the readers' own texts, "Data and axes do not match") is
// given after `head`, so that the user learns which file was refused.
void ShowRefusal(const TNexusCheckReport& report, const std::string& path, const std::string& file,
                 const std::string& head) {
  if (report.messages.empty()) {
    Messages().Show(MsgKind::Error, head + ": it was refused without a reason given");
    return;
  }
  for (auto [kind, message] : report.messages) {
    ReplaceAll(message, path, file);
    if (message.find(file) == std::string::npos) message = head + ": " + message;
    Messages().Show(kind, message);
  }
}

// A range within one block of the file that the update rewrites, with the
// bytes the file held there when it was compared with the copy.
struct TChange {
  unsigned long long offset = 0;
  std::size_t length = 0;
  std::string before;
};

// The pages in which holes are kept and given back.
constexpr unsigned long long kPage = 4096;

// The largest step in which a part the update cuts off is looked at and cut.
constexpr unsigned long long kCutStepMax = 256 * kBlock;

// The parts of the file at `fd` that hold data, as the file system reports
// them (the rest are holes); the whole file where it cannot tell.
std::vector<std::pair<unsigned long long, unsigned long long>> DataParts(int fd,
                                                                         unsigned long long size) {
  std::vector<std::pair<unsigned long long, unsigned long long>> parts;
  for (unsigned long long at = 0; at < size;) {
    const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0) {
      if (errno != ENXIO) parts.emplace_back(at, size);  // (ENXIO: only a hole from here on)
      break;
    }
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    const unsigned long long end =
        hole > data ? std::min<unsigned long long>(static_cast<unsigned long long>(hole), size)
                    : size;
    if (static_cast<unsigned long long>(data) >= end) break;
    parts.emplace_back(static_cast<unsigned long long>(data), end);
    at = end;
  }
  return parts;
}

bool AllZero(const char* bytes, std::size_t size) {
  static const char zeros[kPage] = {};
  for (std::size_t at = 0; at < size; at += kPage)
    if (std::memcmp(bytes + at, zeros, std::min<std::size_t>(kPage, size - at)) != 0) return false;
  return true;
}

// Zeros to write from.
const char kZeros[kBlock] = {};

// Writes the runs of `bytes` (the range of the file `fd` at `offset`) made of
// the units of `unit` bytes (counted from the range's start) that `keep(at,
// length)` keeps; false, with errno set, at the first write that fails (the
// runs after it are not written). It takes no memory, so that a put-back can
// use it.
template <class Keep>
bool WriteWhere(int fd, const char* bytes, std::size_t size, unsigned long long offset,
                std::size_t unit, Keep keep) {
  bool open = false;
  std::size_t from = 0;
  for (std::size_t at = 0; at < size; at += unit) {
    const bool kept = keep(at, std::min(unit, size - at));
    if (kept && !open) from = at;
    if (!kept && open && !WriteAt(fd, bytes + from, at - from, offset + from)) return false;
    open = kept;
  }
  return !open || WriteAt(fd, bytes + from, size - from, offset + from);
}

// Appends text to a string whose capacity was taken before (no memory is
// taken while it fits).
struct TText {
  std::string& text;
  TText& operator<<(const char* part) {
    text.append(part);
    return *this;
  }
  TText& operator<<(const std::string& part) {
    text.append(part);
    return *this;
  }
  TText& operator<<(unsigned long long number) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    text.append(digits, static_cast<std::size_t>(end - digits));
    return *this;
  }
};

// One update in place of the held file from the saved copy, with what it has
// done so far: the put-back of a refused update undoes exactly that. An
// exception that leaves the update once it has begun (a lack of memory, ...)
// puts back too, from buffers taken before, while the stash is still open,
// and shows what a put-back that could not finish left.
struct TInPlace {
  TInPlace(const THeldFile& file, int copy, const TCopied& what, TPrivateFolder& temporary,
           const std::string& stashFile, const std::string& shownName)
      : held(file),
        fd(file.Descriptor()),
        from(copy),
        copied(what),
        folder(temporary),
        stashPath(stashFile),
        name(shownName),
        a(kBlock),
        b(kBlock) {
    failure.reserve(4096);
  }
  TInPlace(const TInPlace&) = delete;
  TInPlace& operator=(const TInPlace&) = delete;
  ~TInPlace() {
    if (begun && !settled) {
      try {
        PutBack();
        // What the put-back left goes into the caller's one message where
        // it takes it (a lack of memory), else into a message of its own.
        if (!failure.empty()) {
          if (stopped)
            *stopped = failure;
          else
            Messages().Show(MsgKind::Error,
                            "Cannot write file " + name + ": the save was stopped" + failure);
        }
      } catch (...) {
      }
    }
    if (stash >= 0) ::close(stash);
  }

  const THeldFile& held;
  const int fd;
  const int from;  // the saved copy
  const TCopied& copied;
  TPrivateFolder& folder;
  const std::string& stashPath;
  const std::string& name;  // the file as the user named it
  unsigned long long oldSize = 0, newSize = 0;
  std::vector<TChange> changes;
  // The parts of the file that held data when it was compared (the rest
  // were holes).
  std::vector<std::pair<unsigned long long, unsigned long long>> data;
  // The bytes of the part the update cuts off that share a block with bytes
  // it keeps.
  std::string cutHead;

  // What has been done: the update begun (room reserved or bytes written)
  // and not yet settled (done, or put back); the first `written` changes
  // written (the last of them perhaps in part), the growth written up to
  // `grownTo`, room reserved past the old end, and the file cut back to
  // `cutTo`, what was cut off kept in the file `stash` (at the same offsets)
  // or, for a step the stash could not take, in `step` ([pendingFrom,
  // pendingTo)).
  bool begun = false, settled = false;
  std::size_t written = 0;
  unsigned long long grownTo = 0;
  bool reserved = false;
  unsigned long long cutTo = 0;
  int stash = -1;
  unsigned long long pendingFrom = 0, pendingTo = 0;
  std::vector<char> a, b;
  // Where an exception's put-back that could not finish leaves its text
  // (see ~TInPlace); none: it is shown.
  std::string* stopped = nullptr;
  // The buffer of the steps of the cut, taken before the first cut.
  std::vector<char> step;
  // Where the appends that take the room of a part cut off when it is put
  // back landed, adjacent ones as one span (room for one span an append,
  // taken before the first cut).
  std::vector<std::pair<unsigned long long, unsigned long long>> room;
  // What the put-back could not do, in words for the end of the message
  // ("; ..."), empty when it did all (its capacity taken beforehand).
  std::string failure;

  // True when [begin, end) lay in a hole of the file when it was compared.
  bool WasHole(unsigned long long begin, unsigned long long end) const {
    const auto part =
        std::upper_bound(data.begin(), data.end(), begin,
                         [](unsigned long long at, const auto& p) { return at < p.second; });
    return part == data.end() || part->first >= end;
  }

  // Gives back the pages of [begin, end) that hold only zeros (where
  // `onlyHoles`, only those that were holes): they become holes again. False,
  // with errno set, when a read or the system's call fails (it stops there);
  // a file system without holes has nothing to give back.
  bool Punch(unsigned long long begin, unsigned long long end, bool onlyHoles) {
    unsigned long long runStart = 0, runEnd = 0;
    const auto flush = [&] {
      const bool ok = runEnd <= runStart ||
                      ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                                  static_cast<off_t>(runStart),
                                  static_cast<off_t>(runEnd - runStart)) == 0 ||
                      errno == EOPNOTSUPP;
      runStart = runEnd = 0;
      return ok;
    };
    for (unsigned long long page = (begin + kPage - 1) / kPage * kPage; page + kPage <= end;
         page += kPage) {
      if (onlyHoles && !WasHole(page, page + kPage)) {
        if (!flush()) return false;
        continue;
      }
      if (!ReadHeld(NexusSaveRead::PuttingBack, fd, a.data(), kPage, page)) return false;
      if (!AllZero(a.data(), kPage)) {
        if (!flush()) return false;
        continue;
      }
      if (runEnd != page) {
        if (!flush()) return false;
        runStart = page;
      }
      runEnd = page + kPage;
    }
    // The last page of the file, where the range ends with the file.
    const unsigned long long last = end / kPage * kPage;
    if (end % kPage != 0 && last >= begin && end == held.Size() &&
        (!onlyHoles || WasHole(last, end))) {
      if (!ReadHeld(NexusSaveRead::PuttingBack, fd, a.data(), end - last, last)) return false;
      if (AllZero(a.data(), end - last)) {
        if (runEnd != last && !flush()) return false;
        if (runEnd != last) runStart = last;
        runEnd = last + kPage;
      }
    }
    return flush();
  }

  // Takes room for `length` bytes at the end of the file, in appends of the
  // step buffer's bytes of at most one step each (one write, which no other
  // program's append splits), each given back as holes right after it (the
  // part's data take room as they are written into it, its holes none): the
  // room needs free space for one step only. Notes in `room` where they
  // landed, appends that follow one another as one span; the number of
  // spans, and the bytes taken in `taken`. Stops at the first append that
  // fails or writes less than asked, with the error in `error` (ENOSPC for a
  // short one; 0 when all was taken).
  std::size_t TakeRoom(unsigned long long length, unsigned long long& taken, int& error) {
    std::size_t spans = 0;
    taken = 0;
    error = 0;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_APPEND) != 0) {
      error = errno;
      return 0;
    }
    while (taken < length) {
      const auto k =
          static_cast<std::size_t>(std::min<unsigned long long>(step.size(), length - taken));
      if (spans == room.size()) {
        error = ENOSPC;  // (not met: the spans are counted for one step each)
        break;
      }
      ssize_t n = -1;
      if (const int failing = SaveReadHook() ? SaveReadHook()(NexusSaveRead::TakingRoom,
                                                              held.Size())
                                             : 0;
          failing != 0)
        errno = failing;
      else
        n = ::write(fd, step.data(), k);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n == 0 ? ENOSPC : errno;
        break;
      }
      const off_t end = ::lseek(fd, 0, SEEK_CUR);
      if (end < static_cast<off_t>(n)) {
        error = end < 0 ? errno : EIO;
        break;
      }
      const auto landed = static_cast<unsigned long long>(end - n);
      if (spans > 0 && room[spans - 1].second == landed)
        room[spans - 1].second = static_cast<unsigned long long>(end);
      else
        room[spans++] = {landed, static_cast<unsigned long long>(end)};
      taken += static_cast<unsigned long long>(n);
      // (Where it cannot be given back, the room takes space, and an append
      // that then finds none stops the put-back.)
      ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(landed),
                  static_cast<off_t>(n));
      if (static_cast<std::size_t>(n) < k) {
        error = ENOSPC;
        break;
      }
    }
    ::fcntl(fd, F_SETFL, flags);
    return spans;
  }

  // Where holes end that follow `at` in the file of `size` bytes, as the file
  // system reports them: another program that makes the file longer than
  // the cut (a truncate to a larger size) leaves holes from the cut on, while
  // bytes it appends, zeros too, are data. `at` itself where data follow at
  // once, and where the file system cannot tell holes from data (it reports
  // all as data; such an extension is then taken for appended zeros). False,
  // with errno set, when the bytes after the cut in its last page cannot be
  // read.
  bool HolesAfter(unsigned long long at, unsigned long long size, unsigned long long& end) {
    end = at;
    unsigned long long look = at;
    if (at % kPage != 0 && at < size) {
      // (The page the cut ends in holds data before it: its bytes after the
      // cut count as holes when they are zeros and holes follow.)
      const unsigned long long pageEnd = std::min(size, (at / kPage + 1) * kPage);
      if (!ReadHeld(NexusSaveRead::PuttingBack, fd, a.data(),
                    static_cast<std::size_t>(pageEnd - at), at))
        return false;
      if (!AllZero(a.data(), static_cast<std::size_t>(pageEnd - at))) return true;
      look = pageEnd;
    }
    if (look >= size) return true;
    const off_t found = ::lseek(fd, static_cast<off_t>(look), SEEK_DATA);
    if (found < 0) {
      if (errno == ENXIO) end = size;  // (holes up to the end)
      return true;
    }
    if (static_cast<unsigned long long>(found) > look)
      end = std::min(size, static_cast<unsigned long long>(found));
    return true;
  }

  // Writes the original's bytes [begin, end) back from the stash (a step the
  // stash could not take from the step buffer), its pages of zeros that were
  // holes made holes again, a run at a time (zeros written where the file
  // system keeps no holes). Stops at the first call that fails: false with
  // errno set. `reached`: the file holds the original's bytes from `begin`
  // up to there.
  bool WritePart(unsigned long long begin, unsigned long long end, unsigned long long& reached) {
    reached = begin;
    unsigned long long holeFrom = 0, holeTo = 0;
    const auto punch = [&] {
      if (holeTo > holeFrom &&
          ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(holeFrom),
                      static_cast<off_t>(holeTo - holeFrom)) != 0)
        for (unsigned long long at = holeFrom; at < holeTo; at += kBlock) {
          if (!WriteAt(fd, kZeros,
                       static_cast<std::size_t>(std::min<unsigned long long>(kBlock, holeTo - at)),
                       at)) {
            reached = at;
            return false;
          }
        }
      holeFrom = holeTo = 0;
      return true;
    };
    for (unsigned long long at = begin; at < end;) {
      auto n =
          static_cast<std::size_t>(std::min<unsigned long long>(kBlock - at % kBlock, end - at));
      const char* bytes = b.data();
      if (at >= pendingFrom && at < pendingTo) {
        n = static_cast<std::size_t>(std::min<unsigned long long>(n, pendingTo - at));
        bytes = step.data() + (at - pendingFrom);
      } else {
        if (at < pendingFrom)
          n = static_cast<std::size_t>(std::min<unsigned long long>(n, pendingFrom - at));
        if (!ReadAt(stash, b.data(), n, at)) {
          reached = holeTo > holeFrom ? holeFrom : at;
          return false;
        }
      }
      const auto hole = [&](std::size_t i, std::size_t k) {
        return AllZero(bytes + i, k) && WasHole(at + i, at + i + k);
      };
      if (!WriteWhere(fd, bytes, n, at, kPage,
                      [&](std::size_t i, std::size_t k) { return !hole(i, k); })) {
        reached = holeTo > holeFrom ? holeFrom : at;
        return false;
      }
      for (std::size_t i = 0; i < n; i += kPage) {
        const std::size_t k = std::min<std::size_t>(kPage, n - i);
        if (!hole(i, k)) continue;
        if (holeTo != at + i) {
          if (!punch()) return false;
          holeFrom = at + i;
        }
        holeTo = at + i + k;
      }
      at += n;
      if (holeTo <= holeFrom) reached = at;
    }
    if (!punch()) return false;
    reached = end;
    return true;
  }

  // Gives back the last span of room where nothing follows it.
  void GiveBackRoom(std::size_t spans) {
    if (spans > 0 && held.Size() == room[spans - 1].second &&
        ::ftruncate(fd, static_cast<off_t>(room[spans - 1].first)) != 0) {
      // (The room then stays, holes where the file system keeps them.)
    }
  }

  // True when room taken in `spans` is still in the file (among or before
  // another program's bytes, or not given back).
  bool RoomLeft(std::size_t spans) const {
    return spans > 1 || (spans == 1 && held.Size() > room[0].first);
  }

  // Notes that the part cut off is not all back, for `error` (the system's):
  // the file is the original up to `intact`, then what `after` says (empty
  // when nothing follows); the stash, which holds the rest of the part at the
  // same offsets, is kept, a step held only in memory written into it first
  // (where that fails, its bytes are named as lost). False.
  bool NotBack(int error, unsigned long long intact, const std::string& after) {
    folder.Keep("cut");
    const unsigned long long lostFrom = std::max(pendingFrom, intact),
                             lostTo = std::min(pendingTo, std::max(pendingFrom, copied.dataEnd));
    int lostError = 0;
    if (lostTo > lostFrom) {
      const char* c = step.data() + (lostFrom - pendingFrom);
      if (!WriteWhere(stash, c, static_cast<std::size_t>(lostTo - lostFrom), lostFrom, kPage,
                      [&](std::size_t at, std::size_t k) { return !AllZero(c + at, k); }))
        lostError = errno;
    }
    TText out{failure};
    out << "; the part the save had cut off could not be put back (" << Reason(error)
        << "): the file is the original cut to " << intact << " bytes";
    if (!after.empty()) out << ", " << after;
    out << "; bytes " << intact << " to " << oldSize
        << " of the original are kept at the same offsets in " << stashPath;
    if (lostError != 0)
      out << ", apart from bytes " << lostFrom << " to " << lostTo
          << ", which are lost (the temporary folder could not take them: " << Reason(lostError)
          << ")";
    return false;
  }

  // Puts the part cut off back where it was, from the stash (and a step the
  // stash could not take from the step buffer). Bytes another program
  // appended since the cut end up after it, in their order: the room for the
  // part is taken by appends at the end of the file (TakeRoom), so that what
  // the other program appends meanwhile lands before or after that room,
  // never inside it; its bytes between the cut and the room are then moved
  // after the part, the last first, and the part is written in front of
  // them. A file another program cut shorter than the cut keeps its size;
  // one it made longer (holes after the cut, HolesAfter) gets the part back
  // in place up to its new end, and no further. The old holes stay holes.
  // False when the part is not all back, the reason, what the file holds and
  // where the rest is kept then noted in `failure` (NotBack): it stops at the
  // first call that fails, another program's bytes stay where they are, and
  // the room where nothing follows it is given back.
  bool RestoreCut() {
    const unsigned long long size = held.Size(), at = cutTo, length = oldSize - cutTo;
    cutTo = oldSize;
    // (Cut shorter by another program meanwhile: its cut is kept.)
    if (size < at) return true;
    unsigned long long holesTo = at, reached = at;
    if (!HolesAfter(at, size, holesTo)) {
      const int error = errno;
      return NotBack(error, at, TheirBytes(at, size, false));
    }
    if (holesTo > at) {
      if (WritePart(at, std::min(holesTo, oldSize), reached)) return true;
      const int error = errno;
      std::string after;
      TText{after} << "then bytes not put back up to byte " << size
                   << ", where another program made it end";
      return NotBack(error, reached, after);
    }
    unsigned long long taken = 0;
    int error = 0;
    const std::size_t spans = TakeRoom(length, taken, error);
    if (spans > 0 && room[0].first < at) {
      // (Cut shorter by another program meanwhile: its cut is kept.)
      GiveBackRoom(spans);
      return true;
    }
    if (error != 0) {
      GiveBackRoom(spans);
      return NotBack(error, at, TheirBytes(at, held.Size(), RoomLeft(spans)));
    }
    // The other program's bytes, moved after the part, the last first. A
    // move never writes over bytes of theirs not yet moved (nor over its own
    // source), so where one fails, those not moved are where they landed,
    // and all of them are while the moves have written into the last span of
    // room only (which lies after all of them).
    const unsigned long long top = room[spans - 1].second;
    unsigned long long to = top;
    for (std::size_t i = spans; i-- > 0;) {
      const unsigned long long begin = i > 0 ? room[i - 1].second : at;
      for (unsigned long long end = room[i].first; end > begin;) {
        const auto n = static_cast<std::size_t>(
            std::min({static_cast<unsigned long long>(kBlock), end - begin, to - end}));
        if (!ReadHeld(NexusSaveRead::PuttingBack, fd, a.data(), n, end - n) ||
            !WriteAt(fd, a.data(), n, to - n)) {
          error = errno;
          if (to >= room[spans - 1].first) {
            GiveBackRoom(spans);
            return NotBack(error, at, TheirBytes(at, held.Size(), RoomLeft(spans)));
          }
          std::string after;
          TText{after} << "then the bytes another program appended during the save: those before "
                       << "byte " << end << " where they landed (from byte " << at
                       << " on, with the room the save took), the others at bytes " << to
                       << " to " << held.Size();
          return NotBack(error, at, after);
        }
        end -= n;
        to -= n;
      }
    }
    // The part, in front of them.
    if (WritePart(at, oldSize, reached)) return true;
    error = errno;
    const unsigned long long now = held.Size();
    if (now == top && top == oldSize) {
      // (Nothing of another program's follows: the file ends where the
      // original's bytes do.)
      if (::ftruncate(fd, static_cast<off_t>(reached)) == 0) return NotBack(error, reached, {});
    }
    std::string after;
    if (now > oldSize)
      TText{after} << "then bytes not put back up to byte " << oldSize
                   << ", and from there the bytes another program appended during the save";
    else
      TText{after} << "then bytes not put back up to byte " << now;
    return NotBack(error, reached, after);
  }

  // Says where another program's bytes that landed after the cut at `at` are
  // in a file of `size` bytes (with the room the save took among them where
  // `withRoom`); empty when there are none.
  static std::string TheirBytes(unsigned long long at, unsigned long long size, bool withRoom) {
    std::string text;
    if (size <= at) return text;
    TText{text} << "then the bytes another program appended during the save, where they landed "
                << "(bytes " << at << " to " << size
                << (withRoom ? ", with the room the save took among them)" : ")");
    return text;
  }

  // Puts back what the update did, byte by byte: wherever a byte still holds
  // what the update wrote it gets its old byte back, and a byte another
  // program wrote keeps its value; the part cut off comes back from the
  // stash, with what another program appended since after it. Pages that
  // were holes and hold zeros again become holes, and the growth is cut off
  // again, together with the room reserved past the end, once nothing left
  // before it refers to it: when every byte the update changed before the old
  // end holds its old value again (or another program's). A byte another
  // program wrote into the growth stays, with what lies before it (the
  // update's bytes there made zeros and holes). A part cut off that cannot
  // all be put back, room that cannot be given back and a sync that fails
  // are noted in `failure`; the blocks the update rewrote get their old bytes
  // all the same. It takes no memory.
  void PutBack() {
    settled = true;
    bool returned = true;
    if (cutTo < oldSize && !RestoreCut()) returned = false;
    for (std::size_t n = 0; n < written && n < changes.size(); ++n) {
      const TChange& change = changes[n];
      // (What another program has cut off since stays cut off.)
      const unsigned long long size = held.Size();
      if (change.offset >= size) continue;
      const auto m = static_cast<std::size_t>(
          std::min<unsigned long long>(change.length, size - change.offset));
      // A block that cannot be read gets its old bytes.
      if (!ReadHeld(NexusSaveRead::PuttingBack, fd, a.data(), m, change.offset) ||
          !ReadAt(from, b.data(), m, change.offset)) {
        returned = WriteAt(fd, change.before.data(), m, change.offset) && returned;
        continue;
      }
      const char* before = change.before.data();
      returned = WriteWhere(fd, before, m, change.offset, 1,
                            [&](std::size_t i, std::size_t) {
                              return a[i] == b[i] && before[i] != b[i];
                            }) &&
                 returned;
    }

    int roomError = 0;
    const auto punch = [&](unsigned long long begin, unsigned long long end, bool onlyHoles) {
      if (!Punch(begin, end, onlyHoles) && roomError == 0) roomError = errno;
    };
    const unsigned long long size = held.Size();
    unsigned long long keep = size;
    if (returned && size > oldSize) {
      // The growth the update wrote, and what another program wrote into it.
      const unsigned long long grown = std::min(size, std::max(grownTo, oldSize));
      unsigned long long theirs = oldSize;  // the end of the last byte another program wrote
      bool read = true;
      for (unsigned long long at = oldSize; read && at < grown;) {
        const std::size_t n = static_cast<std::size_t>(
            std::min<unsigned long long>(kBlock - at % kBlock, grown - at));
        read = ReadHeld(NexusSaveRead::PuttingBack, fd, a.data(), n, at) &&
               ReadAt(from, b.data(), n, at);
        for (std::size_t i = 0; read && i < n; ++i)
          if (a[i] != b[i]) theirs = at + i + 1;
        at += n;
      }
      if (read) {
        if (size == grown) keep = theirs;
        // The update's bytes before another program's are made zeros.
        const unsigned long long end = std::min(keep, grown);
        for (unsigned long long at = oldSize; at < end;) {
          const std::size_t n = static_cast<std::size_t>(
              std::min<unsigned long long>(kBlock - at % kBlock, end - at));
          if (ReadHeld(NexusSaveRead::PuttingBack, fd, a.data(), n, at) &&
              ReadAt(from, b.data(), n, at))
            WriteWhere(fd, kZeros, n, at, 1,
                       [&](std::size_t i, std::size_t) { return a[i] == b[i] && a[i] != 0; });
          at += n;
        }
        // (With the page the old end shares with the growth, where it was a
        // hole before.)
        const unsigned long long shared = oldSize / kPage * kPage;
        punch(shared < oldSize && WasHole(shared, oldSize) ? shared : oldSize, end, false);
      }
    }
    // (The same size given again gives back the room reserved past it.)
    if ((keep < size || reserved) && held.Size() == size &&
        ::ftruncate(fd, static_cast<off_t>(keep)) != 0) {
      // The growth stays; the bytes before the old end were put back.
    }
    for (const TChange& change : changes) punch(change.offset, change.offset + change.length, true);
    // The last page of the old end, which the growth filled.
    if (held.Size() == oldSize) punch(oldSize / kPage * kPage, oldSize, true);
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    TText out{failure};
    if (roomError != 0)
      out << "; pages the save filled could not all be given back (" << Reason(roomError) << ")";
    if (synced != 0)
      out << "; what was put back may not be on the disk (" << Reason(synced) << ")";
  }
};

// True when the held file no longer holds what the save copied: its size or
// one of its blocks differs. (A file that cannot be read although its size
// is unchanged is not taken for changed.)
bool ChangedSinceCopied(const THeldFile& held, const TCopied& copied) {
  if (held.Size() != copied.size) return true;
  std::vector<char> buffer(1 << 20);
  for (unsigned long long at = 0; at < copied.size;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<unsigned long long>(buffer.size(), copied.size - at));
    if (!ReadAt(held.Descriptor(), buffer.data(), n, at)) return held.Size() != copied.size;
    for (std::size_t from = 0; from < n; from += kBlock)
      if (BlockPrint(buffer.data() + from, std::min(kBlock, n - from)) !=
          copied.prints[(at + from) / kBlock])
        return true;
    at += n;
  }
  return held.Size() != copied.size;
}

// The sync that ends an update, through the read hook (stage Syncing) when
// one is installed; 0, or -1 with errno set.
int SyncHeld(int fd) {
  if (SaveReadHook()) {
    if (const int error = SaveReadHook()(NexusSaveRead::Syncing, 0); error != 0) {
      errno = error;
      return -1;
    }
  }
  return ::fsync(fd);
}

// The size of the held file once a write of another program under way has
// ended: a write of no bytes waits for it (a file system lets one write at
// a time change a file, and an append makes the file longer only as it
// ends), so that an append that had begun is seen.
unsigned long long SettledSize(const THeldFile& held) {
  static const char none = 0;
  if (::pwrite(held.Descriptor(), &none, 0, 0) < 0) {
    // (Nothing to wait for where it cannot be written.)
  }
  return held.Size();
}

// Makes the held file hold the bytes of `copy`, writing only the blocks that
// differ. The file must still hold what the save copied (`copied`) wherever
// the update writes or cuts, for as long as it writes: a block another
// program changed, or a change of the file's size, before the update has
// ended refuses it, and the update puts back what it had done (PutBack). So
// each block is read again right before it is written, and the size is
// looked at before each write and at the end; the growth is written at the
// end of the file as it stands, never over bytes another program appended;
// the part the update cuts off is cut from its end in steps, each right
// after its last look, the size looked at right before each cut and again
// right after it (what was cut is kept in `stash` beside the copy, where the
// copy put the bytes after the HDF5 data, in the file "cut" of `folder`,
// until the update has ended). The room for the writes is reserved first, so
// that a full disk stops the update before it changes anything (the cut
// needs none); whatever stops it later (a write or the sync that fails, a
// lack of memory, a change met) puts back what it had done, the whole part
// cut off included, before the reason is given. A put-back of that part
// that cannot finish (TInPlace::RestoreCut) stops at its first failing call
// and keeps the stash; the reason then goes on to say what the file holds
// and where the rest of the part is (an exception's put-back leaves that in
// `why` before the exception goes on). False with the reason.
bool UpdateInPlace(const THeldFile& held, const std::string& copy, TPrivateFolder& folder,
                   const TCopied& copied, const std::string& file, std::string& why) {
  const std::string stash = folder.Path("cut");
  const int fd = held.Descriptor();
  const int from = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (from < 0 || ::fstat(from, &st) != 0) {
    why = Reason(errno);
    if (from >= 0) ::close(from);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closeCopy{from};
  TInPlace u(held, from, copied, folder, stash, file);
  u.stopped = &why;
  const unsigned long long oldSize = u.oldSize = held.Size();
  const auto newSize = u.newSize = static_cast<unsigned long long>(st.st_size);
  u.grownTo = oldSize;
  u.cutTo = oldSize;
  const auto changedMeanwhile = [&] {
    why = kChangedMeanwhile;
    return false;
  };
  if (oldSize != copied.size) return changedMeanwhile();
  std::vector<char>&a = u.a, &b = u.b;
  std::vector<TChange>& changes = u.changes;
  u.data = DataParts(fd, oldSize);
  // The buffer of the cut's steps, taken before anything is changed: once
  // the first step is cut, nothing the update or its put-back does needs new
  // memory.
  if (newSize < oldSize) {
    u.step.resize(static_cast<std::size_t>(std::min(kCutStepMax, oldSize - newSize)));
    // (A put-back takes room for the part a step an append.)
    u.room.resize(
        static_cast<std::size_t>((oldSize - newSize + u.step.size() - 1) / u.step.size()));
  }

  // The blocks that differ, with the bytes the file holds there now. Where
  // file and copy agree, the file holds what the save wants; where they
  // differ, the file must still hold the bytes that were copied there, or
  // another program has changed them since.
  const unsigned long long common = std::min(oldSize, newSize);
  const auto cannotRead = [&](int error) {
    why = "it cannot be read (" + Reason(error) + ")";
    return false;
  };
  const auto readFailed = [&](bool endedEarly) {
    if (endedEarly || held.Size() != copied.size) return changedMeanwhile();
    return cannotRead(errno);
  };
  bool endedEarly = false;
  // (The part the update cuts off is looked at block by block right before
  // its cut, below.)
  for (unsigned long long at = 0; at < common; at += kBlock) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<unsigned long long>(kBlock, oldSize - at));
    if (!ReadHeld(NexusSaveRead::Comparing, fd, a.data(), n, at, &endedEarly))
      return readFailed(endedEarly);
    const std::size_t m = static_cast<std::size_t>(std::min<unsigned long long>(n, common - at));
    if (!ReadAt(from, b.data(), m, at)) {
      why = Reason(errno);
      return false;
    }
    if (m == n && std::memcmp(a.data(), b.data(), n) == 0) continue;
    if (BlockPrint(a.data(), n) != copied.prints[at / kBlock]) return changedMeanwhile();
    // (The last block of a copy shorter than the file: only its first part
    // is rewritten.)
    if (m < n) u.cutHead.assign(a.data() + m, n - m);
    if (m < n && std::memcmp(a.data(), b.data(), m) == 0) continue;
    changes.push_back({at, m, std::string(a.data(), m)});
  }
  // (An append while the file was compared.)
  if (held.Size() != oldSize) return changedMeanwhile();

  // From here on, what stops the update puts back what it has done: the
  // returns below through PutBack, an exception through the end of `u`.
  u.begun = true;
  // The room: the part the file grows by (kept past the end until the
  // growth is written, where another program's append would land), and the
  // blocks to rewrite (which a sparse file may not hold yet).
  const auto failedBeforeWriting = [&](int error) {
    u.PutBack();
    why = Reason(error) + u.failure;
    return false;
  };
  if (newSize > oldSize) {
    u.reserved = true;
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(oldSize),
                    static_cast<off_t>(newSize - oldSize)) != 0 &&
        errno != EOPNOTSUPP)
      return failedBeforeWriting(errno);
  }
  for (const TChange& change : changes)
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(change.offset),
                    static_cast<off_t>(change.length)) != 0 &&
        errno != EOPNOTSUPP)
      return failedBeforeWriting(errno);

  // The writes: the changed blocks, then the part the file grows by. Each
  // block is read from the copy first, so that between the last look at the
  // file's block and its write nothing else is done. A refusal puts back
  // first and words its reason afterwards.
  const auto refused = [&](const char* reason) {
    const int error = errno;
    u.PutBack();
    why = (reason ? reason : Reason(error)) + u.failure;
    return false;
  };
  const auto unreadable = [&](unsigned long long size) {
    const int error = errno;
    if (endedEarly || held.Size() != size) return refused(kChangedMeanwhile);
    u.PutBack();
    why = "it cannot be read (" + Reason(error) + ")" + u.failure;
    return false;
  };
  CallSaveFileHook(NexusSaveMoment::WritingBack);
  for (const TChange& change : changes) {
    if (u.written > 0) CallSaveFileHook(NexusSaveMoment::BetweenWrites);
    if (!ReadAt(from, b.data(), change.length, change.offset)) return refused(nullptr);
    if (held.Size() != oldSize) return refused(kChangedMeanwhile);
    if (!ReadHeld(NexusSaveRead::Writing, fd, a.data(), change.length, change.offset, &endedEarly))
      return unreadable(oldSize);
    if (std::memcmp(a.data(), change.before.data(), change.length) != 0)
      return refused(kChangedMeanwhile);
    ++u.written;
    if (!WriteAt(fd, b.data(), change.length, change.offset)) return refused(nullptr);
  }
  for (unsigned long long at = oldSize; at < newSize; at += kBlock) {
    if (u.written > 0 || at > oldSize) CallSaveFileHook(NexusSaveMoment::BetweenWrites);
    const std::size_t n =
        static_cast<std::size_t>(std::min<unsigned long long>(kBlock, newSize - at));
    if (!ReadAt(from, b.data(), n, at)) return refused(nullptr);
    if (held.Size() != at) return refused(kChangedMeanwhile);
    if (!WriteAt(fd, b.data(), n, at)) {
      const int error = errno;
      // (A write that failed part way may have grown the file.)
      u.grownTo = std::max(at, held.Size());
      errno = error;
      return refused(nullptr);
    }
    u.grownTo = at + n;
  }
  // What the file holds now must be the copy, up to the part it cuts off.
  if (held.Size() != std::max(oldSize, newSize)) return refused(kChangedMeanwhile);
  for (const TChange& change : changes) {
    if (!ReadHeld(NexusSaveRead::FinalCheck, fd, a.data(), change.length, change.offset,
                  &endedEarly))
      return unreadable(std::max(oldSize, newSize));
    if (!ReadAt(from, b.data(), change.length, change.offset)) return refused(nullptr);
    if (std::memcmp(a.data(), b.data(), change.length) != 0) return refused(kChangedMeanwhile);
  }
  if (newSize < oldSize) {
    // The part cut off, from its end a step at a time: each step looked at
    // again in one read right before its cut, the size looked at right
    // before the cut and again right after it, and the step kept in the
    // stash once cut. A step starts as one block and is then sized so that
    // its read takes about as long as the last compare and cut took: no byte
    // is looked at much longer before its cut than the cut takes, and a large
    // part is not cut in thousands of steps (a cut is an update of the file
    // system's journal, which may wait for other programs' updates). So
    // another program loses a write into a step only between the step's
    // read and its cut, and an append only between the last look at the
    // size and the cut (one system call; the look waits for an append under
    // way, SettledSize); any other change it makes refuses the update, which
    // puts the whole part back, with bytes appended since after it. (What
    // lies after the HDF5 data is in the stash already.)
    const unsigned long long stashed = copied.dataEnd;
    u.stash = ::open(stash.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (u.stash < 0 || ::ftruncate(u.stash, static_cast<off_t>(oldSize)) != 0)
      return refused(nullptr);
    const char* c = u.step.data();
    unsigned long long step = kBlock;
    using Clock = std::chrono::steady_clock;
    for (unsigned long long end = oldSize; end > newSize;) {
      const unsigned long long top = (end + kBlock - 1) / kBlock * kBlock;
      const unsigned long long start = std::max(newSize, top - std::min(top, step));
      const auto n = static_cast<std::size_t>(end - start);
      const Clock::time_point looked = Clock::now();
      if (!ReadHeld(NexusSaveRead::Cutting, fd, u.step.data(), n, start, &endedEarly))
        return unreadable(end);
      const Clock::time_point read = Clock::now();
      // Its blocks: the bytes that share a block with the copy's last ones,
      // then whole blocks (the last perhaps shorter), each against its print.
      bool same = true;
      for (unsigned long long at = start; same && at < end;) {
        const unsigned long long next = std::min(end, (at / kBlock + 1) * kBlock);
        const char* bytes = c + (at - start);
        const auto k = static_cast<std::size_t>(next - at);
        same = at % kBlock != 0
                   ? k == u.cutHead.size() && std::memcmp(bytes, u.cutHead.data(), k) == 0
                   : BlockPrint(bytes, k) == copied.prints[at / kBlock];
        at = next;
      }
      if (!same) return refused(kChangedMeanwhile);
      CallSaveFileHook(NexusSaveMoment::Cutting);
      if (SettledSize(held) != end) return refused(kChangedMeanwhile);
      if (::ftruncate(fd, static_cast<off_t>(start)) != 0) return refused(nullptr);
      u.cutTo = start;
      const Clock::time_point cut = Clock::now();
      if (SettledSize(held) != start) return refused(kChangedMeanwhile);
      {
        const double reading = std::chrono::duration<double>(read - looked).count();
        // (Its compare and its cut.)
        const double cuttingTook = std::chrono::duration<double>(cut - read).count();
        const double bytes = reading > 0 ? static_cast<double>(n) * cuttingTook / reading
                                         : static_cast<double>(kCutStepMax);
        step = std::clamp(static_cast<unsigned long long>(std::min(bytes, 1e18)) / kBlock * kBlock,
                          static_cast<unsigned long long>(kBlock), kCutStepMax);
      }
      // What the step held, kept (its pages of zeros as holes); a step the
      // stash cannot take is put back from the step buffer.
      const auto unstashed = static_cast<std::size_t>(
          std::min<unsigned long long>(end, std::max(start, stashed)) - start);
      if (!WriteWhere(u.stash, c, unstashed, start, kPage,
                      [&](std::size_t at, std::size_t k) { return !AllZero(c + at, k); })) {
        const int error = errno;
        u.pendingFrom = start;
        u.pendingTo = end;
        u.PutBack();
        why = NoRoom(fs::path(stash).parent_path().parent_path().string(),
                     "the part of the file the save cuts off", oldSize - newSize, Reason(error)) +
              u.failure;
        return false;
      }
      end = start;
    }
  }
  if (SyncHeld(fd) != 0) return refused(nullptr);
  // (Bytes another program appended since the last look, or a cut it made.)
  if (SettledSize(held) != newSize) return refused(kChangedMeanwhile);
  u.settled = true;
  return true;
}

// The folder of `file` as HDF5 takes it from the name of a file it opens:
// the working folder joined with a relative name, not resolved further.
std::string FolderOf(const std::string& file) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(fs::path(file), ec);
  return ec ? std::string() : absolute.parent_path().string();
}

}  // namespace

THeldFile::~THeldFile() {
  if (fd_ >= 0) ::close(fd_);  // the lock goes with the last descriptor
}

bool THeldFile::Open(const std::string& file, bool write, std::string& why) {
  if (!OpenUnlocked(file, write, why)) return false;
  // The lock HDF5 itself takes on the files it opens.
  while (::flock(fd_, (write ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // A file system without locks: nothing to hold then.
    if (errno == ENOSYS || errno == ENOLCK || errno == EOPNOTSUPP) break;
    why = errno == EWOULDBLOCK ? "it is in use by another program" : Reason(errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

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

std::string THeldFile::Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

unsigned long long THeldFile::Size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return static_cast<unsigned long long>(st.st_size);
}

bool THeldFile::Removed() const {
  struct stat st {};
  return fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_nlink == 0;
}

bool ReadThroughChecker(NexusLayout layout, const std::string& file, TNexusRead& read) {
  const std::string head = "Cannot open file " + file;
  std::string why;
  THeldFile held;
  if (!held.Open(file, false, why)) {
    Messages().Show(MsgKind::Error, head + ": " + why);
    return false;
  }
  TNexusCheckTask task;
  task.layout = layout;
  task.arguments = {held.Path()};
  task.descriptors = {held.Descriptor()};
  task.bytes = held.Size();
  task.linkFolder = FolderOf(file);
  TNexusCheckReport report;
  if (!RunChecker(task, head, report)) return false;
  if (!report.loaded) {
    // A file that lost its name after the open above (another file renamed
    // over it) cannot be opened by the library under the name of its
    // descriptor: the refusal says what became of the file.
    if (held.Removed()) {
      Messages().Show(MsgKind::Error, head + ": it was replaced or removed while it was read");
      return false;
    }
    // The reader refused the file in the checker: what it said.
    ShowRefusal(report, held.Path(), file, head);
    return false;
  }
  // What the checker read is all the program takes, once it has checked it.
  if (!ParseNexusRead(report.data, read)) {
    Messages().Show(MsgKind::Error, head +
                                        ": the check of the file handed over data that do "
                                        "not fit together");
    return false;
  }
  return true;
}

bool SaveThroughChecker(NexusLayout layout, const spectre& s, const std::string& file,
                        int compressionCode, int threshold) {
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
  const std::string temp = fs::path(folder.Folder()).parent_path().string();
  const std::string copy = folder.Path("file");
  TCopied copied;
  if (!CopyInto(held, copy, folder.Path("cut"), copied, why)) return refuse(why);
  const std::string request = NexusSaveRequestText(s, compressionCode, threshold);
  if (!WriteText(folder.Path("spectrum"), request))
    return refuse(NoRoom(temp, "the spectrum to save", request.size(), Reason(errno)));
  // The copy grows by the items the save makes (at most about their values
  // twice over, and their headers): that room is asked for before the save.
  const unsigned long long growth =
      16ULL * (static_cast<unsigned long long>(std::max(s.Nx, 0)) * std::max(s.Ny, 1) +
               std::max(s.Nx, 0) + std::max(s.Ny, 0)) +
      (1ULL << 20);
  if (FreeRoom(temp) < growth)
    return refuse(
        NoRoom(temp, "the copy of the file to grow by the spectrum", growth, Reason(ENOSPC)));

  const auto replaced = [&] { return refuse(kReplaced); };
  // True, the refusal shown, when the file is gone or no longer what was
  // copied.
  const auto refusedAsChanged = [&] {
    if (held.Removed()) return !replaced();
    if (ChangedSinceCopied(held, copied)) return !refuse(kChangedMeanwhile);
    return false;
  };
  // A step after the copy that fails: the file may have been changed by
  // another program since it was copied (whatever that step then made of
  // it, or of a copy the change tore), and only a file that still holds what
  // was copied is what `why` says of it.
  const auto failedOnFile = [&](const std::string& why) {
    return refusedAsChanged() ? false : refuse(why);
  };
  // The save, on the copy.
  TNexusCheckTask task;
  task.bytes = held.Size();
  task.layout = layout;
  task.arguments = {folder.Folder()};
  task.linkFolder = FolderOf(file);
  TNexusCheckReport report;
  // (A copy that another program's write tore while it was made may fail
  // here: the file then no longer holds what was copied.)
  if (!RunChecker(task, report, why)) return failedOnFile(why);
  if (!report.loaded) {
    // A write into the copy that failed for want of room says so.
    if (FreeRoom(temp) < growth)
      return refuse(
          NoRoom(temp, "the copy of the file to grow by the spectrum", growth, Reason(ENOSPC)));
    if (refusedAsChanged()) return false;
    ShowRefusal(report, copy, file, head);
    return false;
  }
  ShowReport(report, copy, file);

  // The file as it is, described by a checker of its own (through a
  // descriptor for reading only, under the lock this process holds); the
  // saved copy is described at the same time, in a process of its own.
  const NexusLayout verify =
      layout == NexusLayout::SaveNexus ? NexusLayout::VerifyNexus : NexusLayout::VerifyHdf;
  {
    THeldFile original;
    if (held.Removed()) return replaced();
    if (!original.OpenUnlocked(held.Path(), false, why)) return refuse(why);
    task.layout = NexusLayout::Dump;
    task.arguments = {original.Path(), folder.Folder(), NexusLayoutWord(verify)};
    task.descriptors = {original.Descriptor()};
    if (!RunChecker(task, report, why)) return failedOnFile(why);
    if (!report.loaded) {
      const std::string reason =
          report.messages.empty() ? "it cannot be read" : report.messages.front().second;
      return failedOnFile("the file is damaged (" + reason + ")");
    }
    // The description of the copy made beside it gives way to the file's
    // when the folder lacks room for both: the comparison then describes the
    // copy itself.
    const std::string before = folder.Path("before");
    bool written = WriteText(before, report.data);
    int error = errno;
    if (!written && (error == ENOSPC || error == EDQUOT) && fs::exists(folder.Path("after"))) {
      std::error_code ec;
      fs::remove(before, ec);
      fs::remove(folder.Path("after"), ec);
      written = WriteText(before, report.data);
      error = errno;
    }
    if (!written)
      return refuse(NoRoom(temp, "the description of the file", report.data.size(), Reason(error)));
  }

  task.arguments = {folder.Folder()};
  task.descriptors.clear();
  // The copy's description compared with the file's.
  task.layout = verify;
  if (!RunChecker(task, report, why)) return failedOnFile(why);
  if (!report.loaded) {
    std::string difference = "the saved file does not read back as written";
    if (!report.messages.empty()) difference = report.messages.front().second;
    return failedOnFile("the file is damaged (" + difference + ")");
  }

  // A lack of memory once the update has begun is put back by the update
  // itself; where that put-back could not finish, `why` then holds what the
  // file holds and where the rest is, given in the one message with the
  // memory's (otherwise the memory's message is the program's own).
  why.clear();
  why.reserve(4096);
  bool updated = false;
  try {
    updated = UpdateInPlace(held, copy, folder, copied, file, why);
  } catch (const std::bad_alloc&) {
    if (why.empty()) throw;
    return refuse("there was not enough memory for the save" + why);
  }
  if (!updated) return refuse(why);
  if (held.Removed()) return replaced();
  return true;
}

}  // namespace nexus_check
