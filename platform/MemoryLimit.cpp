#include "platform/MemoryLimit.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>

namespace memlimit {

namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

std::atomic<std::uint64_t> ceiling{kNoLimit};

std::optional<std::uint64_t> Smaller(std::optional<std::uint64_t> a,
                                     std::optional<std::uint64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// The whole text of a file; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A limit file's number; nullopt for "max", a missing file or anything else.
std::optional<std::uint64_t> ReadLimitFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string word;
  if (!(in >> word)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// The files of one control-group version: its limit and what the group holds.
struct GroupFiles {
  const char* subfolder;  // under the control-group folder
  const char* limit;
  const char* usage;
  bool version1;
};
constexpr GroupFiles kVersion2{"", "memory.max", "memory.current", false};
constexpr GroupFiles kVersion2Unified{"unified", "memory.max", "memory.current", false};
constexpr GroupFiles kVersion1{"memory", "memory.limit_in_bytes", "memory.usage_in_bytes", true};

// The smallest value of `perFolder` over the group folder base/path and every
// folder above it up to base.
template <class PerFolder>
std::optional<std::uint64_t> SmallestAlongPath(const std::filesystem::path& base,
                                               std::string_view path, const PerFolder& perFolder) {
  std::filesystem::path relative = std::filesystem::path(std::string(path)).relative_path();
  relative = relative.lexically_normal();
  // A path that climbs out of the folder (never written by the kernel) is ignored.
  if (!relative.empty() && *relative.begin() == "..") relative.clear();
  std::optional<std::uint64_t> smallest;
  for (;;) {
    smallest = Smaller(smallest, perFolder(base / relative));
    if (relative.empty() || relative == ".") break;
    const std::filesystem::path parent = relative.parent_path();
    relative = parent;
  }
  return smallest;
}

bool ListsMemoryController(std::string_view controllers) {
  while (!controllers.empty()) {
    const std::size_t comma = controllers.find(',');
    if (controllers.substr(0, comma) == "memory") return true;
    if (comma == std::string_view::npos) break;
    controllers.remove_prefix(comma + 1);
  }
  return false;
}

// The smallest value of `perFolder(folder, files)` over the memory groups
// that the text of /proc/self/cgroup names, under `root`, and the groups above
// them: version 2 (also mounted under "unified"), version 1's memory hierarchy.
template <class PerFolder>
std::optional<std::uint64_t> SmallestOverGroups(std::string_view procSelfCgroup,
                                                const std::filesystem::path& root,
                                                const PerFolder& perFolder) {
  std::optional<std::uint64_t> smallest;
  std::istringstream lines{std::string(procSelfCgroup)};
  std::string line;
  while (std::getline(lines, line)) {
    // hierarchy-id ":" controllers ":" path
    const std::size_t first = line.find(':');
    if (first == std::string::npos) continue;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view id = std::string_view(line).substr(0, first);
    const std::string_view controllers =
        std::string_view(line).substr(first + 1, second - first - 1);
    const std::string_view path = std::string_view(line).substr(second + 1);
    const auto along = [&](const GroupFiles& files) {
      smallest = Smaller(smallest, SmallestAlongPath(root / files.subfolder, path,
                                                     [&](const std::filesystem::path& folder) {
                                                       return perFolder(folder, files);
                                                     }));
    };
    if (id == "0" && controllers.empty()) {
      along(kVersion2);
      along(kVersion2Unified);
    } else if (ListsMemoryController(controllers)) {
      along(kVersion1);
    }
  }
  return smallest;
}

std::uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return kNoLimit;
  const auto p = static_cast<std::uint64_t>(pages), s = static_cast<std::uint64_t>(size);
  return p > kNoLimit / s ? kNoLimit : p * s;
}

// Read once: it does not change while the program runs.
std::uint64_t Physical() {
  static const std::uint64_t physical = PhysicalMemoryBytes();
  return physical;
}

constexpr const char* kControlGroupFolder = "/sys/fs/cgroup";

}  // namespace

std::optional<std::uint64_t> AddressSpaceLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::uint64_t SmallestLimit(std::uint64_t physical, std::optional<std::uint64_t> addressSpace,
                            std::optional<std::uint64_t> group) {
  return std::min(physical, Smaller(addressSpace, group).value_or(kNoLimit));
}

std::optional<std::uint64_t> ControlGroupLimit(std::string_view procSelfCgroup,
                                               const std::filesystem::path& root) {
  return SmallestOverGroups(procSelfCgroup, root,
                            [](const std::filesystem::path& folder, const GroupFiles& files) {
                              return ReadLimitFile(folder / files.limit);
                            });
}

std::optional<std::uint64_t> ControlGroupHeadroom(std::string_view procSelfCgroup,
                                                  const std::filesystem::path& root,
                                                  std::uint64_t countedBelow) {
  return SmallestOverGroups(
      procSelfCgroup, root,
      [countedBelow](const std::filesystem::path& folder,
                     const GroupFiles& files) -> std::optional<std::uint64_t> {
        const std::optional<std::uint64_t> limit = ReadLimitFile(folder / files.limit);
        if (!limit || *limit >= countedBelow) return std::nullopt;
        std::uint64_t held = ReadLimitFile(folder / files.usage).value_or(0);
        const std::uint64_t cache =
            GroupFileCache(ReadWholeFile(folder / "memory.stat"), files.version1);
        held -= std::min(held, cache);
        return *limit > held ? *limit - held : 0;
      });
}

std::uint64_t GroupFileCache(std::string_view memoryStat, bool version1) {
  const auto value = [&](const char* two, const char* one) {
    return StatusValue(memoryStat, version1 ? one : two).value_or(0);
  };
  const std::uint64_t active = value("active_file", "total_active_file");
  const std::uint64_t inactive = value("inactive_file", "total_inactive_file");
  const std::uint64_t kept = value("file_mapped", "total_mapped_file") +
                             value("file_dirty", "total_dirty") +
                             value("file_writeback", "total_writeback");
  const std::uint64_t cache = active > kNoLimit - inactive ? kNoLimit : active + inactive;
  return cache > kept ? cache - kept : 0;
}

std::optional<std::uint64_t> StatusValue(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0) continue;
    line.remove_prefix(key.size());
    if (line.front() == ':')
      line.remove_prefix(1);
    else if (line.front() != ' ' && line.front() != '\t')
      continue;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (ec != std::errc()) return std::nullopt;
    line.remove_prefix(static_cast<std::size_t>(end - line.data()));
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.substr(0, 2) == "kB") {
      if (value > kNoLimit / 1024) return kNoLimit;
      value *= 1024;
    }
    return value;
  }
  return std::nullopt;
}

std::uint64_t ProcessMemoryBytes() {
  const std::uint64_t physical = Physical();
  const std::optional<std::uint64_t> group =
      ControlGroupLimit(ReadWholeFile("/proc/self/cgroup"), kControlGroupFolder);
  return std::min(SmallestLimit(physical, AddressSpaceLimit(), group), ceiling.load());
}

namespace {

// What is left now, as FreeBytes; `held` bytes the allocator keeps free in
// the address space the process maps count as left under the address-space
// limit.
std::uint64_t FreeBytesWith(std::uint64_t held) {
  std::optional<std::uint64_t> left;
  if (const std::optional<std::uint64_t> limit = AddressSpaceLimit()) {
    const std::uint64_t mapped =
        StatusValue(ReadWholeFile("/proc/self/status"), "VmSize").value_or(0);
    const std::uint64_t unmapped = *limit > mapped ? *limit - mapped : 0;
    left = unmapped > kNoLimit - held ? kNoLimit : unmapped + held;
  }
  left = Smaller(left, ControlGroupHeadroom(ReadWholeFile("/proc/self/cgroup"), kControlGroupFolder,
                                            Physical()));
  left = Smaller(left, StatusValue(ReadWholeFile("/proc/meminfo"), "MemAvailable"));
  return left.value_or(kNoLimit);
}

}  // namespace

std::uint64_t FreeBytes() { return FreeBytesWith(0); }

std::uint64_t ReleaseFreedMemory() {
  // Whole free pages go back to the system (the heap's top is given back,
  // the pages of free blocks between blocks in use are discarded): the
  // control group and the physical memory no longer count them.
  malloc_trim(0);
  // What the allocator still keeps free lies in address space it maps.
  return mallinfo2().fordblks;
}

std::uint64_t FreeBytesAfterRelease() { return FreeBytesWith(ReleaseFreedMemory()); }

namespace {

// The small requests granted since the limits were last read.
struct SmallRequestCount {
  std::mutex mutex;
  bool read = false;                               // the limits were read once
  std::uint64_t left = 0;                          // FreeBytes then
  std::uint64_t since = 0;                         // granted since
  std::chrono::steady_clock::time_point readAt{};  // when
};

SmallRequestCount& Count() {
  static SmallRequestCount count;
  return count;
}

std::atomic<bool> checksOn{true};

bool LeavesReserve(std::uint64_t left, std::uint64_t bytes) {
  return left >= kReserveBytes && bytes <= left - kReserveBytes;
}

// Reads the limits now (after handing freed memory back when `release`) and
// starts the count afresh with `bytes` taken. Call with the count's mutex
// held.
std::uint64_t ReadAgain(SmallRequestCount& count, std::uint64_t bytes, bool release) {
  count.left = release ? FreeBytesAfterRelease() : FreeBytes();
  count.read = true;
  count.readAt = std::chrono::steady_clock::now();
  count.since = LeavesReserve(count.left, bytes) ? bytes : 0;
  return count.left;
}

}  // namespace

bool FitsInFreeMemory(std::uint64_t bytes) {
  if (!checksOn.load(std::memory_order_relaxed)) return true;
  SmallRequestCount& count = Count();
  const std::lock_guard<std::mutex> lock(count.mutex);
  if (bytes < kSmallRequestBytes && count.read) {
    const std::uint64_t since = count.since + bytes;
    if (since < kRemeasureBytes && LeavesReserve(count.left, since) &&
        std::chrono::steady_clock::now() - count.readAt <
            std::chrono::milliseconds(kRemeasureMilliseconds)) {
      count.since = since;
      return true;
    }
  }
  if (LeavesReserve(ReadAgain(count, bytes, false), bytes)) return true;
  // Memory the program freed may be kept by the allocator for reuse, which
  // the limits count as held: it is handed back, or counted as free where
  // it is kept, before the request is refused.
  return LeavesReserve(ReadAgain(count, bytes, true), bytes);
}

std::uint64_t RoomLeft(std::uint64_t keep) {
  SmallRequestCount& count = Count();
  const std::lock_guard<std::mutex> lock(count.mutex);
  // The caller takes up to what is left: the next small request reads again.
  count.read = false;
  const std::uint64_t left = FreeBytesAfterRelease();
  return left > keep ? left - keep : 0;
}

void SetMemoryChecks(bool on) { checksOn = on; }

void SetProcessMemoryCeiling(std::uint64_t bytes) { ceiling = bytes == 0 ? kNoLimit : bytes; }

}  // namespace memlimit
