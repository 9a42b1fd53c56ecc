#include "spectra/nexus/program/Gate.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

}  // namespace

void SetNexusCheckRunner(TNexusCheckRunner runner) { Runner() = std::move(runner); }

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
// everything in it when the object ends.
class TPrivateFolder {
 public:
  TPrivateFolder() = default;
  TPrivateFolder(const TPrivateFolder&) = delete;
  TPrivateFolder& operator=(const TPrivateFolder&) = delete;
  ~TPrivateFolder() {
    if (folder_.empty()) return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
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

// What the save copied: the size of the file and the print of each block.
struct TCopied {
  unsigned long long size = 0;
  std::vector<std::uint64_t> prints;
};

// Copies the held file into `copy` (made new), noting what it copied; false
// with the reason, which names the temporary folder when it lacks room.
bool CopyInto(const THeldFile& held, const std::string& copy, TCopied& copied, std::string& why) {
  const unsigned long long size = held.Size();
  copied.size = size;
  copied.prints.clear();
  copied.prints.reserve(static_cast<std::size_t>((size + kBlock - 1) / kBlock));
  const std::string folder = fs::path(copy).parent_path().parent_path().string();
  const auto noRoom = [&](const std::string& reason) {
    why = NoRoom(folder, "a copy of the file", size, reason);
    return false;
  };
  if (FreeRoom(folder) < size) return noRoom(Reason(ENOSPC));
  const int to = ::open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (to < 0) {
    why = "the copy in the temporary folder " + folder + " cannot be made (" + Reason(errno) + ")";
    return false;
  }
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
      noRoom(Reason(error));
    } else {
      for (std::size_t from = 0; from < n; from += kBlock)
        copied.prints.push_back(BlockPrint(buffer.data() + from, std::min(kBlock, n - from)));
    }
    at += n;
  }
  if (::close(to) != 0 && ok) {
    ok = false;
    noRoom(Reason(errno));
  }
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

// A range of the file that the update rewrites, with the bytes it held.
struct TChange {
  unsigned long long offset = 0;
  std::size_t length = 0;
  std::string before;
};

// Puts the bytes that were there back (after a failed write).
void PutBack(int fd, const std::vector<TChange>& changes, std::size_t count,
             unsigned long long oldSize) {
  for (std::size_t n = 0; n < count; ++n)
    WriteAt(fd, changes[n].before.data(), changes[n].before.size(), changes[n].offset);
  if (::ftruncate(fd, static_cast<off_t>(oldSize)) != 0) {
    // Nothing more can be done; the bytes before the end were put back.
  }
  ::fsync(fd);
}

// The message for a file that no longer holds what the save copied.
const char* const kChangedMeanwhile = "it was changed by another program during the save";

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

// Makes the held file hold the bytes of `copy`, writing only the blocks that
// differ. The file must still hold what the save copied (`copied`): a block
// another program changed since, or a change of its size, stops the update
// before it writes anything. The room for the blocks is reserved first, so
// that a full disk stops the update before it changes anything; a write that
// fails still puts the earlier bytes back. False with the reason.
bool UpdateInPlace(const THeldFile& held, const std::string& copy, const TCopied& copied,
                   std::string& why) {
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
  const unsigned long long oldSize = held.Size();
  const auto newSize = static_cast<unsigned long long>(st.st_size);
  const auto changedMeanwhile = [&] {
    why = kChangedMeanwhile;
    return false;
  };
  if (oldSize != copied.size) return changedMeanwhile();

  // The blocks that differ, with the bytes the file holds there now. Where
  // file and copy agree, the file holds what the save wants; where they
  // differ, the file must still hold the bytes that were copied there, or
  // another program has changed them since.
  std::vector<TChange> changes;
  std::vector<char> a(kBlock), b(kBlock);
  const unsigned long long common = std::min(oldSize, newSize);
  const auto readFailed = [&] {
    if (held.Size() != copied.size) return changedMeanwhile();
    why = Reason(errno);
    return false;
  };
  for (unsigned long long at = 0; at < oldSize; at += kBlock) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<unsigned long long>(kBlock, oldSize - at));
    if (!ReadAt(fd, a.data(), n, at)) return readFailed();
    if (at >= common) {
      // Past the end of the copy: the part the update cuts off.
      if (BlockPrint(a.data(), n) != copied.prints[at / kBlock]) return changedMeanwhile();
      continue;
    }
    const std::size_t m = static_cast<std::size_t>(std::min<unsigned long long>(n, common - at));
    if (!ReadAt(from, b.data(), m, at)) {
      why = Reason(errno);
      return false;
    }
    if (m == n && std::memcmp(a.data(), b.data(), n) == 0) continue;
    if (BlockPrint(a.data(), n) != copied.prints[at / kBlock]) return changedMeanwhile();
    // (The last block of a copy shorter than the file: only its first part
    // is rewritten.)
    if (m < n && std::memcmp(a.data(), b.data(), m) == 0) continue;
    if (!changes.empty() && changes.back().offset + changes.back().length == at) {
      changes.back().length += m;
      changes.back().before.append(a.data(), m);
    } else {
      changes.push_back({at, m, std::string(a.data(), m)});
    }
  }

  // The room: the part the file grows by, and the blocks to rewrite (which a
  // sparse file may not hold yet).
  const auto fail = [&](int error) {
    why = Reason(error);
    if (::ftruncate(fd, static_cast<off_t>(oldSize)) != 0) {
      // The file keeps its old bytes; only reserved room stays allocated.
    }
    return false;
  };
  if (newSize > oldSize) {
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
  for (const TChange& change : changes)
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(change.offset),
                    static_cast<off_t>(change.length)) != 0 &&
        errno != EOPNOTSUPP)
      return fail(errno);

  // The writes: the changed blocks, then the part the file grows by.
  std::string bytes;
  for (std::size_t n = 0; n < changes.size(); ++n) {
    bytes.resize(changes[n].length);
    if (!ReadAt(from, bytes.data(), bytes.size(), changes[n].offset) ||
        !WriteAt(fd, bytes.data(), bytes.size(), changes[n].offset)) {
      why = Reason(errno);
      PutBack(fd, changes, n + 1, oldSize);
      return false;
    }
  }
  for (unsigned long long at = oldSize; at < newSize; at += kBlock) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<unsigned long long>(kBlock, newSize - at));
    if (!ReadAt(from, a.data(), n, at) || !WriteAt(fd, a.data(), n, at)) {
      why = Reason(errno);
      PutBack(fd, changes, changes.size(), oldSize);
      return false;
    }
  }
  if (newSize < oldSize && ::ftruncate(fd, static_cast<off_t>(newSize)) != 0) {
    why = Reason(errno);
    PutBack(fd, changes, changes.size(), oldSize);
    return false;
  }
  if (::fsync(fd) != 0) {
    why = Reason(errno);
    return false;
  }
  // What the file holds now must be the copy.
  if (held.Size() != newSize) {
    why = "the file does not hold what was written";
    return false;
  }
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
    ShowReport(report, held.Path(), file);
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
  if (!CopyInto(held, copy, copied, why)) return refuse(why);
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

  const auto replaced = [&] { return refuse("it was replaced or removed while it was saved"); };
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
    ShowReport(report, copy, file);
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

  if (!UpdateInPlace(held, copy, copied, why)) return refuse(why);
  if (held.Removed()) return replaced();
  return true;
}

}  // namespace nexus_check
