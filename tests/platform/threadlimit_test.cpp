// The size of a thread team under an address-space limit.
#include "platform/ThreadLimit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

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

}  // namespace
