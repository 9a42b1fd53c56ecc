// The program's own threads under an address-space limit (ulimit -v). Every
// thread reserves address space for its stack, and the C allocator reserves
// 64 MiB of it for each arena it makes for a thread; under a limit, that
// address space is lost to the user's work, and a thread that cannot be
// started must neither end nor hang the program. Here threads are made to
// reserve little, and teams are sized to what the limit leaves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
// of the calling thread is cut to TeamSize of its size for the stacks its
// threads get (OpenMPStackBytes) and its threads are started now, so that no
// parallel loop run from this thread later has to start one (OpenMP ends the
// program when it cannot). Without a limit nothing changes. Returns the size
// of the calling thread's OpenMP team.
int PrepareThreads();

// The threads a calculation on the program's own threads (the specular
// thread team) wants, the calling thread included: OpenMP's team as the
// environment sets it (OMP_NUM_THREADS, else the processors the process may
// use) and as a caller sets it (omp_set_num_threads). A cut PrepareThreads
// made to OpenMP's team for the stacks the user set for OpenMP's threads does
// not count: those threads get the default stack.
int WantedThreads();

// How many threads a team that wants `wanted` (the calling thread included)
// may have when each thread besides the calling one reserves `stackBytes`
// for its stack: `wanted`; under an address-space limit no more than the
// stacks of 1/kTeamShare of the address space left now (memlimit::FreeBytes
// less memlimit::kReserveBytes) hold; at least 1, and 1 when not even one
// more stack fits.
int TeamSize(int wanted, std::uint64_t stackBytes);

// The same for threads that get the default stack (ThreadStackBytes): the
// specular thread team and Qt's pool.
int TeamSize(int wanted);

// The stack a thread started now with the default attributes reserves, in
// bytes.
std::uint64_t ThreadStackBytes();

// The stack an OpenMP thread started now reserves, in bytes. OpenMP takes
// the size the user set in OMP_STACKSIZE, else in GOMP_STACKSIZE (the first
// of them that reads as a size), and the default stack (ThreadStackBytes)
// when neither is set or the size is below the system's least stack.
std::uint64_t OpenMPStackBytes();

// A stack size as OpenMP reads OMP_STACKSIZE and GOMP_STACKSIZE: a whole
// number, then optionally one of the units B, K, M and G (either case), with
// blanks allowed around both; a number without a unit is in kilobytes
// (1024 bytes). Nullopt for any other text or a size beyond 64 bits.
std::optional<std::uint64_t> ParseStackSize(std::string_view text);

// The least stack an OpenMP thread of the program needs. The deepest of its
// parallel loops are the diffuse maps (the simulation window's library
// buttons, zelm_FO): their structural term alone keeps 87 KiB of arrays on
// the stack, and zelm_FO ends on a stack of 92 KiB and runs on one of 96 KiB,
// for 2 layers as for 240. Twice that leaves room for the thread-local data
// of larger programs and for other compilers and build types.
inline constexpr std::uint64_t kOpenMPStackNeedBytes = std::uint64_t{192} << 10;

// No address space of a process holds a stack of this size (128 TiB).
inline constexpr std::uint64_t kAddressSpaceBytes = std::uint64_t{1} << 47;

// The sentence that refuses the stack size the user set for OpenMP's threads
// (OMP_STACKSIZE, else GOMP_STACKSIZE, as OpenMP takes them), naming the
// setting and the size the program needs: a text that is no size, a size
// below kOpenMPStackNeedBytes or one no address space holds (a text with a
// minus sign is quoted, with the wrapped size OpenMP reads it as). Empty when the
// setting is usable or none is set. A refused setting is taken out of the
// process's environment before OpenMP reads it (as the program loads), so
// that OpenMP neither prints a message of its own nor starts a thread with
// it; the program then shows this sentence and ends.
std::string StackSettingProblem();

}  // namespace threadlimit
