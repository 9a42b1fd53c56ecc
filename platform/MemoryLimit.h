// How much memory this process may take: the physical memory, lowered by an
// address-space limit (ulimit -v) and by the memory limit of the control
// group (container) the process runs in, where either is set.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace memlimit {

// The bytes this process may take at most: the smallest of the physical
// memory, the address-space limit and the control group's memory limit.
// The address-space limit is read on every call (it may be lowered while the
// process runs); the other two are read once.
std::uint64_t ProcessMemoryBytes();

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

}  // namespace memlimit
