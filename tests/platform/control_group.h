// Runs a piece of work in a child process inside a memory control group of its
// own, made below the test process's group for the run and removed after it,
// so that a test of what happens when the group's memory runs short depends
// neither on the machine nor on the test process's own group. Where no group
// can be made here (no memory controller, no right to write, version 2 with
// processes in the parent group), the run says why and the test skips.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/platform/child_report.h"

namespace controlgroup {

namespace fs = std::filesystem;

// A memory group made for one run.
struct Group {
  fs::path folder;    // empty when none could be made
  std::string limit;  // the name of its limit file: "memory.max" or "memory.limit_in_bytes"
  std::string why;    // why none could be made
};

inline bool WriteFile(const fs::path& file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

// A new group below this process's own memory group, limited to `bytes`.
inline Group MakeGroup(std::uint64_t bytes) {
  Group group;
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  fs::path parent;
  while (std::getline(in, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string id = line.substr(0, first);
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (("," + controllers + ",").find(",memory,") != std::string::npos &&
        fs::exists("/sys/fs/cgroup/memory/memory.limit_in_bytes")) {
      parent = fs::path("/sys/fs/cgroup/memory") / fs::path(path).relative_path();
      group.limit = "memory.limit_in_bytes";
      break;
    }
    if (id == "0" && controllers.empty() && fs::exists("/sys/fs/cgroup/cgroup.controllers")) {
      parent = fs::path("/sys/fs/cgroup") / fs::path(path).relative_path();
      group.limit = "memory.max";
    }
  }
  if (parent.empty()) {
    group.why = "no memory control group in /proc/self/cgroup";
    return group;
  }
  if (group.limit == "memory.max") {
    // Version 2 hands the memory controller to the groups below only where
    // the parent holds no process of its own.
    std::ifstream control(parent / "cgroup.subtree_control");
    const std::string enabled((std::istreambuf_iterator<char>(control)),
                              std::istreambuf_iterator<char>());
    if (enabled.find("memory") == std::string::npos &&
        !WriteFile(parent / "cgroup.subtree_control", "+memory")) {
      group.why = "the memory controller cannot be enabled below " + parent.string();
      return group;
    }
  }
  const fs::path folder = parent / ("veltrane_test_" + std::to_string(::getpid()));
  std::error_code ec;
  fs::create_directory(folder, ec);
  if (ec || !fs::exists(folder / group.limit)) {
    group.why = "no group can be made in " + parent.string() + (ec ? ": " + ec.message() : "");
    fs::remove(folder, ec);
    return group;
  }
  if (!WriteFile(folder / group.limit, std::to_string(bytes))) {
    group.why = "the limit of " + folder.string() + " cannot be set";
    fs::remove(folder, ec);
    return group;
  }
  if (group.limit == "memory.max" && fs::exists(folder / "memory.swap.max"))
    WriteFile(folder / "memory.swap.max", "0");
  group.folder = folder;
  return group;
}

struct Outcome {
  std::string skipped;  // why no group could be made (then nothing ran)
  bool ended = false;   // the child ended normally with status 0
  int signal = 0;       // the signal that ended it (9: stopped by the kernel)
  bool hung = false;    // it did not end within the time allowed and was killed
  std::string text;     // what the work returned (or the exception's text)
};

// Forks; the child joins a new memory group limited to `bytes`, runs
// work(limitFile) (the path of the group's limit file, which it may lower)
// and hands the text it returns back (a short text: it is written when the
// work is done, and must fit in the pipe). A child that has not ended after
// `seconds` is killed.
inline Outcome RunInGroup(std::uint64_t bytes,
                          const std::function<std::string(const fs::path& limitFile)>& work,
                          int seconds = 120) {
  Outcome outcome;
  const Group group = MakeGroup(bytes);
  if (group.folder.empty()) {
    outcome.skipped = group.why;
    return outcome;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    outcome.skipped = "no pipe";
    return outcome;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (!WriteFile(group.folder / "cgroup.procs", std::to_string(::getpid()))) _exit(2);
    ReportFromChild(fds[1], [&] { return work(group.folder / group.limit); });
  }
  close(fds[1]);
  int status = 0;
  if (pid > 0) {
    // The text is read once the child has ended: it writes only at its end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        outcome.hung = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
      outcome.text.append(buffer, static_cast<std::size_t>(n));
    outcome.ended = !outcome.hung && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  close(fds[0]);
  std::error_code ec;
  fs::remove(group.folder, ec);
  return outcome;
}

}  // namespace controlgroup
