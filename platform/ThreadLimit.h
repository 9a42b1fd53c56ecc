// The program's own threads under an address-space limit (ulimit -v). Every
// thread reserves address space for its stack, and the C allocator reserves
// 64 MiB of it for each arena it makes for a thread; under a limit, that
// address space is lost to the user's work, and a thread that cannot be
// started must neither end nor hang the program. Here threads are made to
// reserve little, and teams are sized to what the limit leaves.
#pragma once

#include <cstdint>

namespace threadlimit {

// The stack of a thread started under an address-space limit (the system's
// default, often 8 MiB, otherwise). The parallel loops keep their large
// scratch on the heap.
inline constexpr std::uint64_t kLimitedStackBytes = std::uint64_t{4} << 20;

// The stacks of one team take at most this part of the address space left
// when it forms (1/16).
inline constexpr std::uint64_t kTeamShare = 16;

// Prepares the process for its threads; called first in main, before any
// thread starts. Under an address-space limit: every thread allocates from
// the allocator's one main arena (no arena of 64 MiB per thread), threads
// started from now on get stacks of kLimitedStackBytes, and the OpenMP team
// of the calling thread is cut to TeamSize of its size and its threads are
// started now, so that no parallel loop run from this thread later has to
// start one (OpenMP ends the program when it cannot). Without a limit
// nothing changes. Returns the size of the calling thread's OpenMP team.
int PrepareThreads();

// How many threads a team that wants `wanted` (the calling thread included)
// may have: `wanted`; under an address-space limit no more than the stacks of
// 1/kTeamShare of the address space left now (memlimit::FreeBytes less
// memlimit::kReserveBytes) hold; at least 1.
int TeamSize(int wanted);

// The stack a thread started now reserves, in bytes.
std::uint64_t ThreadStackBytes();

}  // namespace threadlimit
