#include "platform/ThreadLimit.h"

#include <malloc.h>
#include <omp.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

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

std::optional<std::uint64_t> ParseStackSize(std::string_view text) {
  // The same steps as OpenMP's own reading, strtoul included (which takes a
  // sign as it does).
  const std::string copy(text);
  const char* p = copy.c_str();
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (blank(*p)) ++p;
  if (*p == '\0') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(p, &end, 10);
  if (errno != 0 || end == p) return std::nullopt;
  while (blank(*end)) ++end;
  unsigned shift = 10;
  if (*end != '\0') {
    switch (std::tolower(static_cast<unsigned char>(*end))) {
      case 'b':
        shift = 0;
        break;
      case 'k':
        break;
      case 'm':
        shift = 20;
        break;
      case 'g':
        shift = 30;
        break;
      default:
        return std::nullopt;
    }
    ++end;
    while (blank(*end)) ++end;
    if (*end != '\0') return std::nullopt;
  }
  const std::uint64_t size = std::uint64_t{value} << shift;
  if ((size >> shift) != value) return std::nullopt;
  return size;
}

std::uint64_t OpenMPStackBytes() {
  // OpenMP reads these once, when it is loaded; the environment of the
  // process is the same then and now.
  std::optional<std::uint64_t> size;
  for (const char* name : {"OMP_STACKSIZE", "GOMP_STACKSIZE"})
    if (const char* text = std::getenv(name); text != nullptr && (size = ParseStackSize(text)))
      break;
  if (size) {
    // OpenMP keeps the default where the system refuses the size (below its
    // least stack).
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
      const bool taken = pthread_attr_setstacksize(&attr, static_cast<std::size_t>(*size)) == 0;
      pthread_attr_destroy(&attr);
      if (taken) return *size;
    }
  }
  return ThreadStackBytes();
}

int TeamSize(int wanted) { return TeamSize(wanted, ThreadStackBytes()); }

int TeamSize(int wanted, std::uint64_t stackBytes) {
  if (wanted <= 1) return 1;
  const std::optional<std::uint64_t> limit = memlimit::AddressSpaceLimit();
  if (!limit) return wanted;
  // A stack beyond any address space (OpenMP reads "-1B" as 2^64 - 1 bytes)
  // leaves room for no thread besides the caller.
  if (stackBytes > std::uint64_t{1} << 62) return 1;
  // A thread's stack in whole pages, and its guard page.
  constexpr std::uint64_t kPage = 4096;
  const std::uint64_t perThread = (stackBytes + kPage - 1) / kPage * kPage + kPage;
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
  // OpenMP's threads take the stack the user set for them, if any, and the
  // new default otherwise.
  const int team = TeamSize(omp_get_max_threads(), OpenMPStackBytes());
  omp_set_num_threads(team);
  // The team's threads start now, while the address space is still free;
  // OpenMP keeps them for the later loops of this thread.
  std::atomic<int> started{0};
#pragma omp parallel num_threads(team)
  started.fetch_add(1, std::memory_order_relaxed);
  return started.load();
}

}  // namespace threadlimit
