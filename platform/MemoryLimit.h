// How much memory this process may take: the physical memory, lowered by an
// address-space limit (ulimit -v) and by the memory limit of the control
// group (container) the process runs in, where either is set; and how much of
// it is left now, under each of them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>

namespace memlimit {

// The bytes this process may take at most: the smallest of the physical
// memory, the address-space limit and the control group's memory limit.
// The two limits are read on every call (either may be lowered while the
// process runs); the physical memory is read once.
std::uint64_t ProcessMemoryBytes();

// The bytes left now: the smallest of the address-space limit less the
// address space this process maps, the control group's limit less what the
// group holds (for the group and every group above it), and the physical
// memory not in use. Each is read on every call; one that is not set does
// not count.
std::uint64_t FreeBytes();

// The process's address-space limit (ulimit -v), none when it is not set.
std::optional<std::uint64_t> AddressSpaceLimit();

// Hands memory the program has freed, which the C allocator keeps for reuse,
// back to the system where it can (whole free pages: the control group and
// the physical memory then count it free again), and returns the bytes the
// allocator still keeps free inside the address space the process maps
// (free blocks between blocks in use), which the program can take again
// without mapping more. Costs a walk over the allocator's free blocks.
std::uint64_t ReleaseFreedMemory();

// FreeBytes after ReleaseFreedMemory, with what the allocator keeps free
// counted as left under the address-space limit.
std::uint64_t FreeBytesAfterRelease();

// What a request must leave free: room for the stacks of threads, for the
// windows' drawing and a message box saying that memory ran short, and for
// the small allocations the checks do not see (names, lists, texts).
inline constexpr std::uint64_t kReserveBytes = std::uint64_t{32} << 20;

// Requests below this size are not measured one by one (reading the limits
// costs more than such a request): they are added up since the last
// measurement, and the limits are read again once the sum passes
// kRemeasureBytes, once kRemeasureMilliseconds have passed, or once the sum
// would leave less than the request and kReserveBytes of what was left then.
inline constexpr std::uint64_t kSmallRequestBytes = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kRemeasureBytes = std::uint64_t{256} << 20;
inline constexpr int kRemeasureMilliseconds = 200;

// True when `bytes` more fit in what is left (FreeBytes) with kReserveBytes
// to spare. A request of kSmallRequestBytes or more reads the limits now; a
// smaller one is counted against the last reading as above, and is refused
// only on a reading taken for it. A reading that would refuse is taken again
// after freed memory is handed back (FreeBytesAfterRelease). Each request
// that fits counts as taken until the next reading.
bool FitsInFreeMemory(std::uint64_t bytes);

// What is left now (FreeBytesAfterRelease, read now) less `keep` (the
// reserve unless said otherwise), 0 when less is left, for a caller that
// takes memory step by step up to it; the next small request reads the
// limits again.
std::uint64_t RoomLeft(std::uint64_t keep = kReserveBytes);

// Turns the checks of FitsInFreeMemory off (every request fits) or on again;
// on by default. For a benchmark that measures what the checks cost.
void SetMemoryChecks(bool on);

// A budget of the process's own that lowers the limit further (a fuzzing run,
// whose whole process may take a few hundred megabytes); 0 removes it.
void SetProcessMemoryCeiling(std::uint64_t bytes);

// The smallest of the three; an absent limit (nullopt) does not count.
std::uint64_t SmallestLimit(std::uint64_t physical, std::optional<std::uint64_t> addressSpace,
                            std::optional<std::uint64_t> group);

// The memory limit of the control group described by `procSelfCgroup` (the
// text of /proc/self/cgroup) under the control-group folder `root`
// (normally /sys/fs/cgroup): the smallest "memory.max" (version 2, also
// under root/unified) or "memory.limit_in_bytes" (version 1, under
// root/memory) of the group and of every group above it. Nullopt where none
// is set ("max", or no such file).
std::optional<std::uint64_t> ControlGroupLimit(std::string_view procSelfCgroup,
                                               const std::filesystem::path& root);

// What is left under the control-group limits found as ControlGroupLimit
// finds them: for each group that sets one, its limit less what it holds
// ("memory.current", or "memory.usage_in_bytes" in version 1) less the file
// cache the kernel can drop before it stops a process (GroupFileCache); the
// smallest of them, 0 for a group at or over its limit. Nullopt where no
// group sets a limit. A limit of `countedBelow` or more is not counted (nor
// is what its group holds read): a limit beyond the physical memory leaves
// more than the physical memory not in use does.
std::optional<std::uint64_t> ControlGroupHeadroom(
    std::string_view procSelfCgroup, const std::filesystem::path& root,
    std::uint64_t countedBelow = std::numeric_limits<std::uint64_t>::max());

// The file cache a group's "memory.stat" text shows that the kernel can give
// back: the active and the inactive file cache ("active_file" and
// "inactive_file"; "total_active_file" and "total_inactive_file" in version
// 1), less what is mapped into processes (their programs and libraries, which
// would be read again at once) and what is dirty or being written back.
// Anonymous memory, shared memory and kernel memory are not file cache.
std::uint64_t GroupFileCache(std::string_view memoryStat, bool version1);

// The value of the line "<key>: <n> kB" (or "<key> <n>") of a text such as
// /proc/meminfo, /proc/self/status or a group's memory.stat, in bytes when
// the line gives kB; nullopt where there is no such line.
std::optional<std::uint64_t> StatusValue(std::string_view text, std::string_view key);

}  // namespace memlimit
