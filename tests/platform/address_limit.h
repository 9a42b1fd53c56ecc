// Runs a piece of work in a child process under an address-space limit
// (setrlimit RLIMIT_AS), so that a test of what happens when memory runs out
// depends neither on the machine nor on the test process's own limits.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "tests/platform/child_report.h"

namespace addresslimit {

// An address-sanitizer build reserves terabytes of address space and aborts
// on a failed allocation: tests that need a real shortage are skipped there.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAvailable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAvailable = false;
#else
inline constexpr bool kAvailable = true;
#endif
#else
inline constexpr bool kAvailable = true;
#endif

// The address space this process maps now, from /proc/self/status.
inline std::uint64_t MappedBytes() {
  std::ifstream in("/proc/self/status");
  std::string word;
  while (in >> word)
    if (word == "VmSize:") {
      std::uint64_t kib = 0;
      in >> kib;
      return kib * 1024;
    }
  return 0;
}

struct Outcome {
  bool ended = false;  // the child ended normally with status 0
  std::string text;    // what the work returned (or the exception's text)
};

// Forks; the child limits its address space to what it maps already plus
// `headroom` bytes, runs work(limit) and hands the text it returns back.
inline Outcome RunUnderLimit(std::uint64_t headroom,
                             const std::function<std::string(std::uint64_t limit)>& work) {
  Outcome outcome;
  int fds[2];
  if (pipe(fds) != 0) return outcome;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return outcome;
  }
  if (pid == 0) {
    close(fds[0]);
    const std::uint64_t limit = MappedBytes() + headroom;
    const struct rlimit r = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (setrlimit(RLIMIT_AS, &r) != 0) _exit(2);
    ReportFromChild(fds[1], [&] { return work(limit); });
  }
  close(fds[1]);
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    outcome.text.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

}  // namespace addresslimit
