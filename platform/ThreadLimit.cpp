#include "platform/ThreadLimit.h"

#include <malloc.h>
#include <omp.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <optional>

#include "platform/MemoryLimit.h"

namespace threadlimit {

std::uint64_t ThreadStackBytes() {
  pthread_attr_t attr;
  std::size_t size = 0;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  if (size == 0) {
    // The system's default: the stack limit, 8 MiB where it has none.
    struct rlimit stack {};
    size = getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
               ? static_cast<std::size_t>(stack.rlim_cur)
               : std::size_t{8} << 20;
  }
  return size;
}

int TeamSize(int wanted) {
  if (wanted <= 1) return 1;
  const std::optional<std::uint64_t> limit = memlimit::AddressSpaceLimit();
  if (!limit) return wanted;
  // A thread's stack and its guard page.
  const std::uint64_t perThread = ThreadStackBytes() + 4096;
  // A part of what is left beside the reserve: the rest stays the user's.
  const std::uint64_t left = std::min(*limit, memlimit::FreeBytes());
  const std::uint64_t room =
      (left > memlimit::kReserveBytes ? left - memlimit::kReserveBytes : 0) / kTeamShare;
  const std::uint64_t more = room / perThread;  // threads besides the calling one
  return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(wanted), more + 1));
}

int PrepareThreads() {
  if (!memlimit::AddressSpaceLimit()) return omp_get_max_threads();
  mallopt(M_ARENA_MAX, 1);
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) == 0) {
    if (pthread_attr_setstacksize(&attr, kLimitedStackBytes) == 0)
      pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
  }
  const int team = TeamSize(omp_get_max_threads());
  omp_set_num_threads(team);
  // The team's threads start now, while the address space is still free;
  // OpenMP keeps them for the later loops of this thread.
  std::atomic<int> started{0};
#pragma omp parallel num_threads(team)
  started.fetch_add(1, std::memory_order_relaxed);
  return started.load();
}

}  // namespace threadlimit
