// The program under an address-space limit (ulimit -v) on a machine with many
// processors: its own threads must fit in the limit. The test runs itself
// again as a child process, offscreen, with 64 processors simulated
// (OMP_NUM_THREADS) and the address space limited from the child's first
// line on (as the shell's ulimit does), and fails when the child hangs,
// crashes or fails.
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QTest>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ModelObjects.h"
#include "app/Startup.h"
#include "app/TVeltraneWindow.h"
#include "app/principalform.h"
#include "app_support.h"
#include "model/DataReflectivity.h"
#include "parser/ui/TEditReal.h"
#include "platform/ThreadLimit.h"
#include "reflectivity/CalculReflec.h"
#include "reflectivity/ThreadTeam.h"
#include "script/core/HklRemap.h"
#include "tests/platform/address_limit.h"
#include "tests/platform_qt/child_test.h"

namespace {

// Runs the current test again in a child process with `processors`
// simulated and its address space limited to what it maps at its start plus
// `headroom` bytes (see kAddressHeadroomVariable); the child must pass within
// `seconds`.
void ExpectChildPasses(int processors, std::uint64_t headroom, int seconds) {
  ExpectThisTestPassesInAChild({{kAddressHeadroomVariable, std::to_string(headroom)},
                                {"OMP_NUM_THREADS", std::to_string(processors)}},
                               seconds);
}

bool InChild() { return std::getenv(kAddressHeadroomVariable) != nullptr; }

// The program's start and its calculations in the child: the windows are
// created and shown, Calculate Reflectivity of a curve of 4 000 points runs
// ten times on the thread team, the curve is saved and opened as data and
// fitted, and an OpenMP loop (the smoothing of
// Remap_HKL_7R4) runs; no message, the results those of one thread, and the
// threads' stacks take a small part of the address space.
void StartAndCalculate() {
  TestProgramFolder folder("threads_test");
  CopyDefaultWorkbook(folder.dir);
  CreateApplicationWindows();
  ASSERT_NE(principalform, nullptr);
  ASSERT_NE(VeltraneWindow, nullptr);
  principalform->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(principalform));
  QTest::qWait(50);
  ASSERT_TRUE(folder.messages->texts.empty()) << folder.messages->texts[0];

  TVeltraneWindow* w = VeltraneWindow;
  w->TypePolarisation->setCurrentText("non polarised");
  FillLayers(w->MultiLayerGrid, {{"0", "5", "4.15", "0.001", "0", "90", "0", "0.4"},
                                 {"30", "9.1", "10.3", "0", "1.5", "90", "30", "0.6"},
                                 {}});
  w->ScanRangeMin->SetValue(0.01);
  w->ScanRangeStep->SetValue(0.001);
  w->ScanRangeMax->SetValue(4.0);
  kernels::SetParallelPolicy(kernels::ParallelPolicy::Always);
  std::vector<double> reflectivity;
  for (int n = 0; n < 10; ++n) {
    w->CalculateReflectivity1->trigger();
    ASSERT_TRUE(folder.messages->texts.empty()) << n << ": " << folder.messages->texts[0];
    ASSERT_GT(CalculatedCurves->R.size(), 3900u);
    if (n == 0) reflectivity = CalculatedCurves->R;
  }
  kernels::SetParallelPolicy(kernels::ParallelPolicy::Never);
  w->CalculateReflectivity1->trigger();
  kernels::SetParallelPolicy(kernels::ParallelPolicy::Adaptive);
  EXPECT_EQ(CalculatedCurves->R, reflectivity);

  // The curve saved and opened as measured data, and a fit of three steps
  // of the film's thickness on the team.
  const std::filesystem::path data = folder.dir / "measured.txt";
  folder.dialogs->files = {data.string()};
  w->SaveReflectivityCurve1->trigger();
  folder.dialogs->files = {data.string()};
  w->OpenDataFile1->trigger();
  FillLayers(w->MultiLayerGrid, {{"0", "5", "4.15", "0.001", "0", "90", "0", "0.4"},
                                 {"32", "9.1", "10.3", "0", "1.5", "90", "30", "0.6", "Y"},
                                 {}});
  w->SpinEditNbrIter->setValue(3);
  w->FitCrawlingMenu->trigger();
  ASSERT_TRUE(folder.messages->texts.empty()) << folder.messages->texts[0];
  EXPECT_EQ(w->FittingStatus->text(), "Idle");

  THklBox box;
  box.h1 = box.k1 = box.l1 = 39;
  THklGrid grid = MakeHklGrid(box);
  for (std::size_t i = 0; i < grid.value.size(); ++i) grid.value[i] = static_cast<double>(i % 97);
  EXPECT_EQ(SmoothHklGrid(grid, 2), SmoothHklGrid(grid, 2, 1));

  // The program's threads: the thread team, OpenMP's and Qt's.
  std::ifstream status("/proc/self/status");
  std::string word;
  int threads = 0;
  while (status >> word)
    if (word == "Threads:") status >> threads;
  EXPECT_GT(threads, 8);
  // OpenMP's threads (omp_get_max_threads: the team the start prepared) get
  // the stack the user set for them, the others the small default.
  const std::uint64_t headroom = std::stoull(std::getenv(kAddressHeadroomVariable));
  const int openmp = omp_get_max_threads();
  EXPECT_GE(openmp, 1);
  EXPECT_LE(std::uint64_t(openmp - 1) * threadlimit::OpenMPStackBytes(), headroom / 16);
  EXPECT_EQ(threadlimit::ThreadStackBytes(), threadlimit::kLimitedStackBytes);
  EXPECT_LE(std::uint64_t(threads - openmp) * threadlimit::ThreadStackBytes(), headroom / 4);
  ReleaseApplicationWindows();
}

// The same once the user's work has taken all of the address space but
// 120 MB, before the first calculation starts the thread team: the team takes
// no more threads than the space left holds beside the reserve.
void CalculateInShortMemory() {
  struct rlimit limit {};
  getrlimit(RLIMIT_AS, &limit);
  const std::uint64_t mapped = addresslimit::MappedBytes();
  const std::uint64_t taken = limit.rlim_cur - mapped - (std::uint64_t{120} << 20);
  void* work = mmap(nullptr, taken, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(work, MAP_FAILED);
  StartAndCalculate();
  munmap(work, taken);
}

// 64 processors and 1.5 GB above what the test program maps at its start;
// 8 processors and 500 MB.
TEST(ThreadsUnderAnAddressSpaceLimit, TheProgramStartsAndCalculatesWithManyThreads) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "no address-space limit under the sanitizer";
  if (InChild()) return StartAndCalculate();
  ExpectChildPasses(64, std::uint64_t{1500} << 20, 300);
}

TEST(ThreadsUnderAnAddressSpaceLimit, TheProgramStartsAndCalculatesInLittleAddressSpace) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "no address-space limit under the sanitizer";
  if (InChild()) return StartAndCalculate();
  ExpectChildPasses(8, std::uint64_t{500} << 20, 300);
}

}  // namespace

namespace {

TEST(ThreadsUnderAnAddressSpaceLimit, TheTeamRunsOnTheThreadsTheSpaceLeftHolds) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "no address-space limit under the sanitizer";
  if (InChild()) return CalculateInShortMemory();
  ExpectChildPasses(64, std::uint64_t{1500} << 20, 300);
}

}  // namespace

namespace {

// With the stack size a user sets for OpenMP's threads (OMP_STACKSIZE, else
// GOMP_STACKSIZE; kilobytes without a unit): the program starts, calculates,
// fits and smooths with 8 and 64 processors simulated, its OpenMP team
// counting those stacks. The headrooms lie above what the test program maps
// at its start, as the shell's limits of 1 000 000 to 5 000 000 KB lie above
// what the program maps.
struct StackCase {
  int processors;
  const char* variable;
  const char* value;
  std::uint64_t headroomMiB;
  int team;  // the OpenMP team expected
};

void PrintTo(const StackCase& c, std::ostream* out) {
  *out << c.processors << " processors, " << c.variable << "=" << c.value << ", " << c.headroomMiB
       << " MiB";
}

class UserStackSize : public ::testing::TestWithParam<StackCase> {};

TEST_P(UserStackSize, TheProgramStartsAndCalculates) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "no address-space limit under the sanitizer";
  const StackCase& c = GetParam();
  if (InChild()) {
    EXPECT_EQ(omp_get_max_threads(), c.team);
    return StartAndCalculate();
  }
  ExpectThisTestPassesInAChild({{kAddressHeadroomVariable, std::to_string(c.headroomMiB << 20)},
                                {"OMP_NUM_THREADS", std::to_string(c.processors)},
                                {c.variable, c.value}},
                               300);
}

INSTANTIATE_TEST_SUITE_P(ThreadsUnderAnAddressSpaceLimit, UserStackSize,
                         ::testing::Values(StackCase{8, "OMP_STACKSIZE", "256M", 800, 1},
                                           StackCase{8, "OMP_STACKSIZE", "256M", 1800, 1},
                                           StackCase{64, "OMP_STACKSIZE", "256M", 4500, 2},
                                           StackCase{8, "OMP_STACKSIZE", "1G", 800, 1},
                                           StackCase{64, "GOMP_STACKSIZE", "262144", 1500, 1}));

}  // namespace
