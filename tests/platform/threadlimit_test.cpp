// The size of a thread team under an address-space limit.
#include "platform/ThreadLimit.h"

#include <gtest/gtest.h>
#include <omp.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/MemoryLimit.h"
#include "tests/platform/address_limit.h"

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Without a limit a team has the threads it wants; under one, the stacks of
// the threads besides the caller fit in a sixteenth of what is left beside
// the reserve, and a team has at least the calling thread.
TEST(ThreadLimit, ATeamFitsInASixteenthOfTheSpaceLeft) {
  EXPECT_EQ(threadlimit::TeamSize(64), 64);
  EXPECT_EQ(threadlimit::TeamSize(1), 1);
  EXPECT_EQ(threadlimit::TeamSize(0), 1);
  if (!addresslimit::kAvailable) GTEST_SKIP() << "no address-space limit under the sanitizer";
  for (const std::uint64_t headroom : {1024 * kMiB, 256 * kMiB, 40 * kMiB}) {
    const addresslimit::Outcome run = addresslimit::RunUnderLimit(headroom, [](std::uint64_t) {
      const std::uint64_t left = memlimit::FreeBytes();
      std::ostringstream out;
      out << threadlimit::TeamSize(1000) << " " << threadlimit::TeamSize(2) << " "
          << threadlimit::TeamSize(1) << " " << left << " " << threadlimit::ThreadStackBytes();
      return out.str();
    });
    ASSERT_TRUE(run.ended) << run.text;
    std::istringstream in(run.text);
    int many = 0, two = 0, one = 0;
    std::uint64_t left = 0, stack = 0;
    in >> many >> two >> one >> left >> stack;
    const std::uint64_t room =
        left > memlimit::kReserveBytes ? (left - memlimit::kReserveBytes) / 16 : 0;
    // The space left moves by a page or two between the readings.
    EXPECT_NEAR(many, 1 + static_cast<double>(room / (stack + 4096)), 1) << headroom;
    EXPECT_EQ(two, many > 1 ? 2 : 1) << headroom;
    EXPECT_EQ(one, 1) << headroom;
  }
}

// OpenMP's reading of OMP_STACKSIZE and GOMP_STACKSIZE: kilobytes without a
// unit; B, K, M, G in either case; blanks around the number and the unit.
TEST(ThreadLimit, StackSizesReadAsOpenMPReadsThem) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> bytes;
  };
  const Case cases[] = {
      {"256M", 256 * kMiB},
      {"1G", 1024 * kMiB},
      {"1g", 1024 * kMiB},
      {"262144", 256 * kMiB},
      {"1048576", 1024 * kMiB},
      {"512k", 512 * 1024},
      {"100000B", 100000},
      {"100000b", 100000},
      {" \t2 m ", 2 * kMiB},
      {"+3K", 3 * 1024},
      {"-1B", ~std::uint64_t{0}},  // strtoul's reading of a sign, as OpenMP's
      {"0", 0},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"M", std::nullopt},
      {"256MB", std::nullopt},
      {"2.5M", std::nullopt},
      {"256 M x", std::nullopt},
      {"12T", std::nullopt},
      {"0x100", std::nullopt},
      {"17179869184G", std::nullopt},  // 2^64 bytes
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(threadlimit::ParseStackSize(c.text), c.bytes) << c.text;
}

// The stack an OpenMP thread really gets, read from the thread itself, is
// the one OpenMPStackBytes names, whatever the user sets. OpenMP reads its
// variables when the program loads, so each case runs this test program again
// with the variables set.
constexpr const char* kStackChild = "THREADLIMIT_TEST_STACK_CHILD";

std::uint64_t MeasuredOpenMPStack() {
  std::uint64_t bytes = 0;
#pragma omp parallel num_threads(2)
  if (omp_get_thread_num() == 1) {
    pthread_attr_t attr;
    void* address = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstack(&attr, &address, &size);
      pthread_attr_destroy(&attr);
    }
    bytes = size;
  }
  return bytes;
}

// Runs this test in a child with exactly the stack variables given (a null
// value leaves the variable unset); the child's exit code.
int RunStackChild(const char* omp, const char* gomp) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    unsetenv("OMP_STACKSIZE");
    unsetenv("GOMP_STACKSIZE");
    if (omp != nullptr) setenv("OMP_STACKSIZE", omp, 1);
    if (gomp != nullptr) setenv("GOMP_STACKSIZE", gomp, 1);
    setenv(kStackChild, "1", 1);
    execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ThreadLimit, OpenMPStackBytesIsTheStackItsThreadsGet) {
  if (std::getenv(kStackChild) != nullptr) {
    // The system may cut a size to its alignment; the pages reserved are the
    // same.
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const auto pages = [&](std::uint64_t bytes) { return (bytes + page - 1) / page; };
    const std::uint64_t named = threadlimit::OpenMPStackBytes();
    EXPECT_EQ(pages(MeasuredOpenMPStack()), pages(named)) << named;
    // The user's setting is OpenMP's alone: other threads keep the default.
    EXPECT_EQ(threadlimit::ThreadStackBytes(), [] {
      pthread_attr_t attr;
      std::size_t size = 0;
      pthread_getattr_default_np(&attr);
      pthread_attr_getstacksize(&attr, &size);
      pthread_attr_destroy(&attr);
      return std::uint64_t{size};
    }());
    return;
  }
  struct Case {
    const char* omp;
    const char* gomp;
  };
  const Case cases[] = {
      {nullptr, nullptr},  {"256M", nullptr},  {"1048576", nullptr},
      {nullptr, "262144"}, {" 3 m ", nullptr}, {"4M", "8M"},
      {"words", "3M"},     {"1k", nullptr},    {nullptr, "100000B"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunStackChild(c.omp, c.gomp), 0)
        << (c.omp ? c.omp : "(unset)") << " / " << (c.gomp ? c.gomp : "(unset)");
}

// Under an address-space limit a team of threads with the user's large
// stacks takes no more than a sixteenth of what is left, and is the calling
// thread alone where not even one such stack fits there.
TEST(ThreadLimit, ATeamOfLargeStacksFitsInASixteenthOfTheSpaceLeft) {
  EXPECT_EQ(threadlimit::TeamSize(8, 1024 * kMiB), 8);
  if (!addresslimit::kAvailable) GTEST_SKIP() << "no address-space limit under the sanitizer";
  const addresslimit::Outcome huge = addresslimit::RunUnderLimit(
      1024 * kMiB, [](std::uint64_t) { return std::to_string(threadlimit::TeamSize(8, ~0ull)); });
  EXPECT_EQ(huge.text, "1");
  struct Case {
    std::uint64_t headroom, stack;
  };
  for (const Case c : {Case{800 * kMiB, 256 * kMiB}, Case{5000 * kMiB, 256 * kMiB},
                       Case{5000 * kMiB, 1024 * kMiB}, Case{800 * kMiB, 4 * kMiB}}) {
    const addresslimit::Outcome run = addresslimit::RunUnderLimit(c.headroom, [&](std::uint64_t) {
      const std::uint64_t left = memlimit::FreeBytes();
      std::ostringstream out;
      out << threadlimit::TeamSize(64, c.stack) << " " << left;
      return out.str();
    });
    ASSERT_TRUE(run.ended) << run.text;
    std::istringstream in(run.text);
    int team = 0;
    std::uint64_t left = 0;
    in >> team >> left;
    const std::uint64_t room = (left - memlimit::kReserveBytes) / 16;
    EXPECT_NEAR(team, 1 + static_cast<double>(room / (c.stack + 4096)), 1) << c.headroom;
    EXPECT_LE(std::uint64_t(team - 1) * c.stack, room) << c.headroom;
    if (c.stack > room) {
      EXPECT_EQ(team, 1) << c.headroom;
    }
  }
}

}  // namespace
