// The memory this process may take: physical memory lowered by an
// address-space limit and by a control group's memory limit.
#include "platform/MemoryLimit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/address_limit.h"

namespace {

namespace fs = std::filesystem;
using memlimit::ControlGroupHeadroom;
using memlimit::ControlGroupLimit;
using memlimit::SmallestLimit;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

TEST(MemoryLimit, TheSmallestOfTheLimitsThatAreSetCounts) {
  // ulimit -v 700000 (KiB) on a 24 GiB machine: 17 920 000 points of 40 bytes.
  EXPECT_EQ(SmallestLimit(24 * kGiB, 700000 * std::uint64_t{1024}, std::nullopt) / 40, 17920000u);
  EXPECT_EQ(SmallestLimit(24 * kGiB, std::nullopt, std::nullopt), 24 * kGiB);
  EXPECT_EQ(SmallestLimit(24 * kGiB, std::nullopt, 2 * kGiB), 2 * kGiB);
  EXPECT_EQ(SmallestLimit(24 * kGiB, 3 * kGiB, 2 * kGiB), 2 * kGiB);
  EXPECT_EQ(SmallestLimit(24 * kGiB, 1 * kGiB, 2 * kGiB), 1 * kGiB);
  // A limit above the physical memory does not raise it.
  EXPECT_EQ(SmallestLimit(4 * kGiB, 64 * kGiB, 32 * kGiB), 4 * kGiB);
}

class ControlGroupTest : public ::testing::Test {
 protected:
  fs::path root;
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("cgroup_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void Write(const fs::path& relative, const std::string& text) {
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative) << text;
  }
};

TEST_F(ControlGroupTest, VersionTwoTakesTheSmallestLimitOfTheGroupAndItsParents) {
  Write("memory.max", "max\n");  // the root group has none; "max" is no limit either
  Write("box/memory.max", "2147483648\n");
  Write("box/job/memory.max", "max\n");
  EXPECT_EQ(ControlGroupLimit("0::/box/job\n", root), 2 * kGiB);
  Write("box/job/memory.max", "1073741824\n");
  EXPECT_EQ(ControlGroupLimit("0::/box/job\n", root), 1 * kGiB);
  // Inside a container the group's own folder is the root.
  EXPECT_EQ(ControlGroupLimit("0::/\n", root), std::nullopt);
  Write("memory.max", "536870912\n");
  EXPECT_EQ(ControlGroupLimit("0::/\n", root), kGiB / 2);
  // A path not found under the folder falls back on the folders above it.
  EXPECT_EQ(ControlGroupLimit("0::/elsewhere/deep\n", root), kGiB / 2);
}

TEST_F(ControlGroupTest, VersionOneReadsTheMemoryHierarchy) {
  // Mixed hierarchies: the memory controller of version 1, an empty version-2 tree.
  Write("memory/memory.limit_in_bytes", "9223372036854771712\n");  // "unlimited"
  Write("memory/job/memory.limit_in_bytes", "3221225472\n");
  Write("unified/memory.pressure", "");
  const std::string text = "9:name=systemd:/\n4:memory:/job\n2:cpu,cpuacct:/job\n0::/\n";
  EXPECT_EQ(ControlGroupLimit(text, root), 3 * kGiB);
  // The memory controller named among others on one line.
  EXPECT_EQ(ControlGroupLimit("5:cpu,memory:/job\n", root), 3 * kGiB);
  // Version 2 mounted under "unified" beside version 1.
  Write("unified/job/memory.max", "1073741824\n");
  EXPECT_EQ(ControlGroupLimit("0::/job\n", root), kGiB);
}

TEST_F(ControlGroupTest, NoLimitWhereNothingIsSetOrTheTextIsOdd) {
  Write("job/memory.max", "lots\n");
  Write("memory/job/memory.limit_in_bytes", "-1\n");
  for (const char* text : {"", "garbage", "0::/job\n", "4:memory:/job\n", "4:memory:/../../etc\n",
                           "1:cpu:/job\n", "::\n"})
    EXPECT_EQ(ControlGroupLimit(text, root), std::nullopt) << text;
  EXPECT_EQ(ControlGroupLimit("0::/job\n", root / "absent"), std::nullopt);
}

TEST_F(ControlGroupTest, HeadroomIsEachLimitLessWhatItsGroupHolds) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  // Version 2: 1 GiB, of which 600 MiB are held, 100 MiB of them file cache
  // the group can drop: 524 MiB left.
  Write("box/job/memory.max", std::to_string(1024 * kMiB));
  Write("box/job/memory.current", std::to_string(600 * kMiB));
  Write("box/job/memory.stat", "anon 1\nfile 2\ninactive_file " + std::to_string(60 * kMiB) +
                                   "\nactive_file " + std::to_string(40 * kMiB) + "\n");
  EXPECT_EQ(ControlGroupHeadroom("0::/box/job\n", root), 524 * kMiB);
  // A parent group with less left counts; one without a limit does not.
  Write("box/memory.max", std::to_string(2048 * kMiB));
  Write("box/memory.current", std::to_string(1900 * kMiB));
  Write("memory.max", "max\n");
  Write("memory.current", std::to_string(9000 * kMiB));
  EXPECT_EQ(ControlGroupHeadroom("0::/box/job\n", root), 148 * kMiB);
  // A group at or over its limit has nothing left.
  Write("box/job/memory.current", std::to_string(1200 * kMiB));
  EXPECT_EQ(ControlGroupHeadroom("0::/box/job\n", root), 0u);
  // Version 1: the hierarchical usage less the hierarchical file cache.
  Write("memory/job/memory.limit_in_bytes", std::to_string(800 * kMiB));
  Write("memory/job/memory.usage_in_bytes", std::to_string(700 * kMiB));
  Write("memory/job/memory.stat", "inactive_file 5\nactive_file 7\ntotal_inactive_file " +
                                      std::to_string(30 * kMiB) + "\ntotal_active_file " +
                                      std::to_string(20 * kMiB) + "\n");
  EXPECT_EQ(ControlGroupHeadroom("4:memory:/job\n", root), 150 * kMiB);
  // A limit at or beyond the physical memory (version 1's "unlimited") is
  // left to the physical memory.
  EXPECT_EQ(ControlGroupHeadroom("4:memory:/job\n", root, 800 * kMiB), std::nullopt);
  EXPECT_EQ(ControlGroupHeadroom("4:memory:/job\n", root, 800 * kMiB + 1), 150 * kMiB);
  // No limit set: nothing to count.
  EXPECT_EQ(ControlGroupHeadroom("4:memory:/other\n", root / "absent"), std::nullopt);
  EXPECT_EQ(ControlGroupHeadroom("1:cpu:/job\n", root), std::nullopt);
}

// A group that read 400 MB of a file twice holds it as active file cache,
// which the kernel drops before it stops a process: of 600 MB, with 22 MB of
// the program's own and 419 MB of cache, 578 MB are left, room for a map of
// 160 MB. What is mapped (programs, libraries), dirty or being written back
// stays held, as do anonymous and shared memory.
TEST_F(ControlGroupTest, FileCacheTheKernelCanDropCountsAsFree) {
  constexpr std::uint64_t kMB = 1000000;
  const struct {
    const char* stat;
    bool version1;
    std::uint64_t cache;
  } cases[] = {
      {"anon 22000000\nfile 419000000\nactive_file 419000000\ninactive_file 0\n", false, 419 * kMB},
      {"active_file 300\ninactive_file 200\n", false, 500},
      {"active_file 300\ninactive_file 200\nfile_mapped 50\nfile_dirty 20\nfile_writeback 10\n",
       false, 420},
      // Shared memory is counted under "file" and "shmem", never as file cache.
      {"anon 5\nfile 900\nshmem 900\nactive_file 0\ninactive_file 0\n", false, 0},
      {"active_file 10\ninactive_file 10\nfile_mapped 30\n", false, 0},
      {"active_file 1\ntotal_active_file 300\ntotal_inactive_file 200\ntotal_mapped_file 40\n"
       "total_dirty 60\ntotal_writeback 0\n",
       true, 400},
      {"", false, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(memlimit::GroupFileCache(c.stat, c.version1), c.cache) << c.stat;

  Write("job/memory.max", std::to_string(600 * kMB));
  Write("job/memory.current", std::to_string(441 * kMB));
  Write("job/memory.stat", cases[0].stat);
  const std::optional<std::uint64_t> left = ControlGroupHeadroom("0::/job\n", root);
  EXPECT_EQ(left, 578 * kMB);
  EXPECT_GE(*left, 160 * kMB + memlimit::kReserveBytes);
}

TEST(MemoryLimit, StatusValuesOfTheKernelsTexts) {
  const std::string meminfo =
      "MemTotal:       24682424 kB\nMemFree:        21000000 kB\n"
      "MemAvailable:   22127308 kB\nBuffers:            1234 kB\n";
  const std::string status = "Name:\tVeltrane\nVmPeak:\t  900000 kB\nVmSize:\t  812345 kB\n";
  const std::string stat = "total_inactive_file 4096\ninactive_file 8192\n";
  const struct {
    std::string text, key;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {meminfo, "MemAvailable", std::uint64_t{22127308} * 1024},
      {meminfo, "MemFree", std::uint64_t{21000000} * 1024},
      {status, "VmSize", std::uint64_t{812345} * 1024},
      // A key is a whole word at the start of its line.
      {stat, "inactive_file", 8192},
      {stat, "total_inactive_file", 4096},
      {stat, "file", std::nullopt},
      {meminfo, "Mem", std::nullopt},
      {"VmSize:\t lots kB\n", "VmSize", std::nullopt},
      {"", "VmSize", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(memlimit::StatusValue(c.text, c.key), c.value) << c.key << " in " << c.text;
}

// What is left under an address-space limit is the limit less what the
// process maps, read on each call: it shrinks by what the process takes.
TEST(MemoryLimit, FreeBytesUnderAnAddressSpaceLimitCountWhatIsMapped) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "no address-space limit under the sanitizer";
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const addresslimit::Outcome run = addresslimit::RunUnderLimit(128 * kMiB, [](std::uint64_t) {
    const std::uint64_t before = memlimit::FreeBytes();
    std::vector<char> held(40 * kMiB, 1);
    const std::uint64_t after = memlimit::FreeBytes();
    std::ostringstream out;
    out << (before <= 128 * kMiB && before > 100 * kMiB) << (after + 40 * kMiB <= before)
        << memlimit::FitsInFreeMemory(after - memlimit::kReserveBytes - kMiB)
        << memlimit::FitsInFreeMemory(after - memlimit::kReserveBytes + kMiB)
        << memlimit::FitsInFreeMemory(memlimit::kSmallRequestBytes - 1) << " " << before << " "
        << after << " " << static_cast<int>(held[kMiB]);
    return out.str();
  });
  ASSERT_TRUE(run.ended) << run.text;
  EXPECT_EQ(run.text.substr(0, 5), "11101") << run.text;
}

// Small requests are not measured one by one but add up: under an
// address-space limit, blocks of 512 KiB asked for and taken one after another
// are refused once what is left would no longer keep the reserve, before the
// allocator itself fails; a block fits again once memory is given back.
TEST(MemoryLimit, SmallRequestsAddUpAndAreRefusedBeforeTheLimit) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "no address-space limit under the sanitizer";
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  static constexpr std::size_t kBlock = kMiB / 2;
  static_assert(kBlock < memlimit::kSmallRequestBytes);
  const addresslimit::Outcome run = addresslimit::RunUnderLimit(256 * kMiB, [](std::uint64_t) {
    std::vector<std::vector<char>> held;
    held.reserve(4096);
    const std::uint64_t before = memlimit::FreeBytes();
    std::string ending = "never refused";
    try {
      while (held.size() < 4096) {
        if (!memlimit::FitsInFreeMemory(kBlock)) {
          ending = "refused";
          break;
        }
        held.emplace_back(kBlock, 'x');
      }
    } catch (const std::bad_alloc&) {
      ending = "the allocator failed";
    }
    const std::uint64_t taken = held.size() * kBlock;
    const std::uint64_t leftThen = memlimit::FreeBytes();
    held.resize(held.size() / 2);
    held.shrink_to_fit();
    const bool fitsAgain = memlimit::FitsInFreeMemory(kBlock);
    std::ostringstream out;
    out << ending << "\n"
        << (taken + memlimit::kReserveBytes <= before)
        << (taken + memlimit::kReserveBytes + 8 * kMiB > before)
        << (leftThen < memlimit::kReserveBytes + kBlock) << fitsAgain << "\n"
        << before << " " << taken << " " << leftThen;
    return out.str();
  });
  ASSERT_TRUE(run.ended) << run.text;
  EXPECT_EQ(run.text.substr(0, run.text.rfind('\n')), "refused\n1111") << run.text;
}

// Between readings, small requests are counted against the last one; a limit
// lowered meanwhile is seen once kRemeasureMilliseconds have passed, though
// the small requests since then add up to little.
TEST(MemoryLimit, SmallRequestsSeeALoweredLimitAfterAWhile) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "no address-space limit under the sanitizer";
  const addresslimit::Outcome run =
      addresslimit::RunUnderLimit(std::uint64_t{256} << 20, [](std::uint64_t) {
        constexpr std::uint64_t kSmall = 4096;
        std::string out;
        out += std::to_string(memlimit::FitsInFreeMemory(std::uint64_t{1} << 20));  // a reading
        // A limit that leaves less than the reserve.
        const std::uint64_t lower = addresslimit::MappedBytes() + (std::uint64_t{8} << 20);
        const struct rlimit r = {static_cast<rlim_t>(lower), static_cast<rlim_t>(lower)};
        if (setrlimit(RLIMIT_AS, &r) != 0) return std::string("the limit cannot be lowered");
        std::this_thread::sleep_for(
            std::chrono::milliseconds(memlimit::kRemeasureMilliseconds + 50));
        out += std::to_string(memlimit::FitsInFreeMemory(kSmall));
        out += std::to_string(memlimit::FitsInFreeMemory(kSmall));
        return out;
      });
  ASSERT_TRUE(run.ended) << run.text;
  EXPECT_EQ(run.text, "100");
}

// The process's own limit follows an address-space limit set while it runs.
TEST(MemoryLimit, AnAddressSpaceLimitLowersTheProcessLimit) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "no address-space limit under the sanitizer";
  const std::uint64_t before = memlimit::ProcessMemoryBytes();
  const addresslimit::Outcome run =
      addresslimit::RunUnderLimit(std::uint64_t{64} << 20, [](std::uint64_t limit) {
        return std::to_string(limit) + " " + std::to_string(memlimit::ProcessMemoryBytes());
      });
  ASSERT_TRUE(run.ended) << run.text;
  const std::size_t blank = run.text.find(' ');
  ASSERT_NE(blank, std::string::npos) << run.text;
  const std::uint64_t limit = std::stoull(run.text.substr(0, blank));
  EXPECT_EQ(std::stoull(run.text.substr(blank + 1)), std::min(before, limit));
  // The parent keeps its own.
  EXPECT_EQ(memlimit::ProcessMemoryBytes(), before);
}

// A budget of the process's own (a fuzzing run's) lowers the limit; 0 ends it.
TEST(MemoryLimit, AProcessBudgetLowersTheLimitUntilRemoved) {
  const std::uint64_t before = memlimit::ProcessMemoryBytes();
  memlimit::SetProcessMemoryCeiling(std::uint64_t{256} << 20);
  EXPECT_EQ(memlimit::ProcessMemoryBytes(), std::min(before, std::uint64_t{256} << 20));
  memlimit::SetProcessMemoryCeiling(0);
  EXPECT_EQ(memlimit::ProcessMemoryBytes(), before);
}

}  // namespace
