#include "platform/ThreadLimit.h"

#include <malloc.h>
#include <omp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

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

namespace {

// OpenMP's reading of a stack size from a text ending in a zero byte; the
// same steps as its own, strtoul included (which takes a sign as it does).
// Allocates nothing: it runs before the program's initialisers too.
std::optional<std::uint64_t> ParseStackText(const char* p) {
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

// The user's stack setting as the process started: its entry in the
// environment ("OMP_STACKSIZE=16K"), null when none is set, and whether it
// was refused (and taken out of the environment).
const char* gStackEntry = nullptr;
bool gStackRefused = false;

bool StackSizeUsable(std::optional<std::uint64_t> size) {
  return size && *size >= kOpenMPStackNeedBytes && *size < kAddressSpaceBytes;
}

char** FindEntry(char** envp, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  for (char** e = envp; *e != nullptr; ++e)
    if (std::strncmp(*e, prefix, n) == 0) return e;
  return nullptr;
}

// Runs as the program loads, before any library's initialisers and so before
// OpenMP reads its variables: OpenMP takes OMP_STACKSIZE, and GOMP_STACKSIZE
// where that is unset. A setting the program cannot use is taken out of the
// environment with its alternative; StackSettingProblem then names it.
void InspectStackSetting(int, char**, char** envp) {
  if (envp == nullptr) return;
  char** omp = FindEntry(envp, "OMP_STACKSIZE=");
  char** entry = omp != nullptr ? omp : FindEntry(envp, "GOMP_STACKSIZE=");
  if (entry == nullptr) return;
  gStackEntry = *entry;
  if (StackSizeUsable(ParseStackText(std::strchr(*entry, '=') + 1))) return;
  gStackRefused = true;
  for (const char* name : {"OMP_STACKSIZE=", "GOMP_STACKSIZE="})
    if (char** e = FindEntry(envp, name)) {
      while ((e[0] = e[1]) != nullptr) ++e;
    }
}

// Only an executable has this section; every program that prepares its
// threads links this file.
[[gnu::section(".preinit_array"),
  gnu::used]] void (*const kInspectStackSetting)(int, char**, char**) = &InspectStackSetting;

// The OpenMP team before PrepareThreads cut it for the user's stacks, and
// the team it cut it to; 0 when it made no cut.
std::atomic<int> gUncutTeam{0};
std::atomic<int> gCutTeam{0};

// How many threads besides the caller, up to `wanted`, can be started at
// once with stacks of `stackBytes`: started and held until all have, then
// ended.
int ThreadsThatStart(int wanted, std::uint64_t stackBytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 0;
  if (pthread_attr_setstacksize(&attr, static_cast<std::size_t>(stackBytes)) != 0) {
    pthread_attr_destroy(&attr);
    return 0;
  }
  std::atomic<bool> release{false};
  std::vector<pthread_t> threads;
  const auto hold = [](void* flag) -> void* {
    while (!static_cast<std::atomic<bool>*>(flag)->load()) sched_yield();
    return nullptr;
  };
  for (int n = 0; n < wanted; ++n) {
    pthread_t t;
    if (pthread_create(&t, &attr, hold, &release) != 0) break;
    threads.push_back(t);
  }
  pthread_attr_destroy(&attr);
  release.store(true);
  for (pthread_t t : threads) pthread_join(t, nullptr);
  return static_cast<int>(threads.size());
}

}  // namespace

std::optional<std::uint64_t> ParseStackSize(std::string_view text) {
  const std::string copy(text);
  return ParseStackText(copy.c_str());
}

std::string StackSettingProblem() {
  if (!gStackRefused) return {};
  const std::string entry = gStackEntry;
  const std::string name = entry.substr(0, entry.find('='));
  const char* value = gStackEntry + name.size() + 1;
  const std::optional<std::uint64_t> size = ParseStackText(value);
  const std::string need = std::to_string(kOpenMPStackNeedBytes >> 10) + "K";
  // strtoul takes "-5" as 2^64 - 5: a minus sign asks for a size nobody meant.
  const char* first = value;
  while (std::isspace(static_cast<unsigned char>(*first))) ++first;
  const bool wrapped = size && *size != 0 && *first == '-';
  const std::string bytes =
      size ? std::to_string(*size) + (*size == 1 ? " byte" : " bytes") : std::string();
  std::string why;
  if (!size)
    why = " is not a stack size";
  else if (wrapped)
    why =
        " has a minus sign, and the OpenMP runtime reads the sign as a wrapped size: it takes \"" +
        std::string(value) + "\" for a stack of " + bytes + " per thread, " +
        (*size >= kAddressSpaceBytes ? "more than the address space of a process holds"
                                     : "too small a stack");
  else if (*size >= kAddressSpaceBytes)
    why = " asks for a stack of " + bytes +
          " per thread, more than the address space of a process holds";
  else
    why = " is too small a stack";
  return entry + why + ": the program's parallel loops need at least " + need +
         " per thread, so set " + name + " to " + need +
         " or more (a whole number followed by B, K, M or G) or leave it unset.";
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

int WantedThreads() {
  const int now = omp_get_max_threads();
  const int uncut = gUncutTeam.load();
  return uncut > 0 && now == gCutTeam.load() ? uncut : now;
}

int PrepareThreads() {
  const int wanted = omp_get_max_threads();
  const std::optional<std::uint64_t> limit = memlimit::AddressSpaceLimit();
  // A stack the user set: its threads must be able to start (OpenMP ends the
  // program when one cannot), limit or none.
  std::optional<std::uint64_t> userStack;
  for (const char* name : {"OMP_STACKSIZE", "GOMP_STACKSIZE"})
    if (const char* text = std::getenv(name); text != nullptr && (userStack = ParseStackSize(text)))
      break;
  if (!limit && !userStack) return wanted;
  if (limit) {
    mallopt(M_ARENA_MAX, 1);
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) == 0) {
      if (pthread_attr_setstacksize(&attr, kLimitedStackBytes) == 0)
        pthread_setattr_default_np(&attr);
      pthread_attr_destroy(&attr);
    }
  }
  // OpenMP's threads take the stack the user set for them, if any, and the
  // new default otherwise.
  const std::uint64_t stack = OpenMPStackBytes();
  int team = TeamSize(wanted, stack);
  if (team > 1 && userStack) team = 1 + ThreadsThatStart(team - 1, stack);
  if (team < wanted) {
    omp_set_num_threads(team);
    gCutTeam.store(team);
    gUncutTeam.store(wanted);
  }
  if (!limit) return team;
  // The team's threads start now, while the address space is still free;
  // OpenMP keeps them for the later loops of this thread.
  std::atomic<int> started{0};
#pragma omp parallel num_threads(team)
  started.fetch_add(1, std::memory_order_relaxed);
  return started.load();
}

}  // namespace threadlimit
