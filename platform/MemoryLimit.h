// How much memory this process may take: the physical memory, lowered by an
// address-space limit (ulimit -v) and by the memory limit of the control
// group (container) the process runs in, where either is set; and how much of
// it is left now, under each of them.
#pragma once

#include <cstdint>
#include <filesystem>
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

// What a request must leave free: room for the stacks of threads and for the
// windows' drawing, which the size checks do not see.
inline constexpr std::uint64_t kReserveBytes = std::uint64_t{32} << 20;

// Requests below this size are not checked against what is left (reading the
// limits costs more than such a request could matter).
inline constexpr std::uint64_t kSmallRequestBytes = std::uint64_t{1} << 20;

// True when `bytes` more fit in what is left (FreeBytes) with kReserveBytes
// to spare; always true for a request below kSmallRequestBytes.
bool FitsInFreeMemory(std::uint64_t bytes);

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
// cache it can drop (the "inactive_file" of its "memory.stat", or
// "total_inactive_file" in version 1); the smallest of them, 0 for a group at
// or over its limit. Nullopt where no group sets a limit.
std::optional<std::uint64_t> ControlGroupHeadroom(std::string_view procSelfCgroup,
                                                  const std::filesystem::path& root);

// The value of the line "<key>: <n> kB" (or "<key> <n>") of a text such as
// /proc/meminfo, /proc/self/status or a group's memory.stat, in bytes when
// the line gives kB; nullopt where there is no such line.
std::optional<std::uint64_t> StatusValue(std::string_view text, std::string_view key);

}  // namespace memlimit
