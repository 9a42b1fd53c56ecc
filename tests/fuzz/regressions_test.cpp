// Every input of tests/fuzz/regressions/<target>/ (one per fault the fuzzers
// found, minimised) goes through its target in the normal build, so each
// fault stays mended; the corpora's seeds made by fuzz_seeds go through as well.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzTarget.h"

namespace fs = std::filesystem;

namespace {

// The NeXus target runs the checker built beside the program.
const bool kCheckerKnown = ::setenv("NXCHECK", NXCHECK_EXE, 1) == 0;

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Replay(const fs::path& folder, int& replayed) {
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  for (const auto& dir : fs::directory_iterator(folder)) {
    if (!dir.is_directory()) continue;
    const std::string target = dir.path().filename().string();
    const auto found = fuzz::Targets().find(target);
    ASSERT_NE(found, fuzz::Targets().end()) << "no fuzz target named " << target;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (!entry.is_regular_file() || entry.path().filename().string().rfind("README", 0) == 0)
        continue;
      SCOPED_TRACE(entry.path().string());
      const std::string input = Bytes(entry.path());
      EXPECT_EQ(found->second(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0);
      ++replayed;
    }
  }
}

}  // namespace

TEST(FuzzRegressions, EveryFindingStaysMended) {
  ASSERT_TRUE(kCheckerKnown);
  int replayed = 0;
  Replay(fs::path(VELTRANE_SOURCE_DIR) / "tests/fuzz/regressions", replayed);
  EXPECT_GE(replayed, 7);
}

TEST(FuzzRegressions, TheSeedCorporaReadCleanly) {
  const fs::path out = fuzz::ScratchFolder() / "seeds";
  const std::string command =
      std::string("'") + FUZZ_SEEDS_EXE + "' '" + out.string() + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  int replayed = 0;
  Replay(out, replayed);
  EXPECT_GE(replayed, 30);
  // Every target has seeds.
  for (const auto& [name, target] : fuzz::Targets())
    EXPECT_TRUE(fs::is_directory(out / name)) << name;
}
