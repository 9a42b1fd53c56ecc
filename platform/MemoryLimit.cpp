#include "platform/MemoryLimit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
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

// The smallest limit of `file` in the group folder base/path and in every
// folder above it up to base.
std::optional<std::uint64_t> LimitAlongPath(const std::filesystem::path& base,
                                            std::string_view path, const char* file) {
  std::filesystem::path relative = std::filesystem::path(std::string(path)).relative_path();
  relative = relative.lexically_normal();
  // A path that climbs out of the folder (never written by the kernel) is ignored.
  if (!relative.empty() && *relative.begin() == "..") relative.clear();
  std::optional<std::uint64_t> smallest;
  for (;;) {
    smallest = Smaller(smallest, ReadLimitFile(base / relative / file));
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

std::uint64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return kNoLimit;
  const auto p = static_cast<std::uint64_t>(pages), s = static_cast<std::uint64_t>(size);
  return p > kNoLimit / s ? kNoLimit : p * s;
}

std::optional<std::uint64_t> AddressSpaceLimit() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::optional<std::uint64_t> OwnControlGroupLimit() {
  std::ifstream in("/proc/self/cgroup");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ControlGroupLimit(text, "/sys/fs/cgroup");
}

}  // namespace

std::uint64_t SmallestLimit(std::uint64_t physical, std::optional<std::uint64_t> addressSpace,
                            std::optional<std::uint64_t> group) {
  return std::min(physical, Smaller(addressSpace, group).value_or(kNoLimit));
}

std::optional<std::uint64_t> ControlGroupLimit(std::string_view procSelfCgroup,
                                               const std::filesystem::path& root) {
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
    if (id == "0" && controllers.empty()) {
      smallest = Smaller(smallest, LimitAlongPath(root, path, "memory.max"));
      smallest = Smaller(smallest, LimitAlongPath(root / "unified", path, "memory.max"));
    } else if (ListsMemoryController(controllers)) {
      smallest = Smaller(smallest, LimitAlongPath(root / "memory", path, "memory.limit_in_bytes"));
    }
  }
  return smallest;
}

std::uint64_t ProcessMemoryBytes() {
  static const std::uint64_t physical = PhysicalMemoryBytes();
  static const std::optional<std::uint64_t> group = OwnControlGroupLimit();
  return std::min(SmallestLimit(physical, AddressSpaceLimit(), group), ceiling.load());
}

void SetProcessMemoryCeiling(std::uint64_t bytes) { ceiling = bytes == 0 ? kNoLimit : bytes; }

}  // namespace memlimit
