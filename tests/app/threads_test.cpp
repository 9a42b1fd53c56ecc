// The program under an address-space limit (ulimit -v) on a machine with many
// processors: its own threads must fit in the limit. The test runs itself
// again as a child process, offscreen, with 64 processors simulated
// (OMP_NUM_THREADS) and the address space limited from the child's first
// line on (as the shell's ulimit does), and fails when the child hangs,
// crashes or fails.
#include <gtest/gtest.h>
#include <omp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ModelObjects.h"
#include "app/SimZelmPage.h"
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
#include "spectra/Spectrum.h"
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

// The processors this process may run on: its CPU affinity.
int AffinityProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The names of this process's threads.
std::vector<std::string> ThreadNames() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    std::getline(in, name);
    names.push_back(name);
  }
  return names;
}

// The program's start and its calculations in the child: the windows are
// created and shown, Calculate Reflectivity of a curve of 4 000 points runs
// ten times on the thread team, the curve is saved and opened as data and
// fitted, and OpenMP's loops (the smoothing of Remap_HKL_7R4, the 2D
// "unpolarized" diffuse map) run; no message, the results those of one
// thread, each team has the threads its case asks for, and the threads'
// stacks take a small part of the address space. `openmpTeam`: OpenMP's team
// the case expects (0: not named); `spaceLeft`: the address space the child
// leaves the program when it is less than the headroom.
void StartAndCalculate(int openmpTeam = 0, std::uint64_t spaceLeft = 0) {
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

  // The 2D "unpolarized" map of the simulation window's diffuse page, on
  // OpenMP's team.
  Spectres2D.Clear();
  w->ANrPtsBox->setValue(24);
  w->ZelmPage->ZELMnonpolButton->click();
  ASSERT_TRUE(folder.messages->texts.empty()) << folder.messages->texts[0];
  EXPECT_NE(GetSpectrum(Spectres2D, "OS_roughC"), nullptr);

  // The program's threads. Each team has the threads its case asks for: the
  // folding as many as OpenMP's team as the case sets it (OMP_NUM_THREADS;
  // 250 blocks here), whatever the stack the user set for OpenMP's threads;
  // Qt's pool one per processor the process may use (its CPU affinity); and
  // OpenMP's team, when the case names it, its threads beside the others.
  // Under the limit each takes no more stacks than its sixteenth of the
  // space left holds, and at least as many as a sixteenth of a quarter of
  // the headroom holds.
  const std::vector<std::string> names = ThreadNames();
  const auto named = [&](const char* name) {
    return static_cast<int>(std::count(names.begin(), names.end(), name));
  };
  const int threads = static_cast<int>(names.size());
  const int folding = 1 + named(kernels::ThreadTeam::kThreadName);  // the caller included
  const int pool = named("Thread (pooled)");
  const int wanted = std::min(std::atoi(std::getenv("OMP_NUM_THREADS")), 250);
  const int processors = AffinityProcessors();
  const std::string headroomText = std::getenv(kAddressHeadroomVariable);
  const bool limited = headroomText != kNoAddressLimit;
  const std::uint64_t headroom = limited ? std::stoull(headroomText) : 0;
  const std::uint64_t space = spaceLeft > 0 ? spaceLeft : headroom;
  const int surely =
      limited ? static_cast<int>(space / 4 / 16 / (threadlimit::kLimitedStackBytes + 4096))
              : 1 << 20;
  EXPECT_LE(folding, wanted);
  EXPECT_GE(folding, std::min(wanted, 1 + surely)) << "of " << wanted;
  EXPECT_LE(pool, processors);
  EXPECT_GE(pool, std::min(processors, surely)) << "of " << processors;
  const int openmp = omp_get_max_threads();
  if (openmpTeam > 0) {
    EXPECT_EQ(openmp, openmpTeam);
    EXPECT_GE(threads - (folding - 1) - pool, openmpTeam);
  }
  // Under the limit OpenMP's threads (omp_get_max_threads: the team the
  // start prepared) get the stack the user set for them, the others the
  // small default.
  EXPECT_GE(openmp, 1);
  if (limited) {
    EXPECT_LE(std::uint64_t(openmp - 1) * threadlimit::OpenMPStackBytes(), headroom / 16);
    EXPECT_EQ(threadlimit::ThreadStackBytes(), threadlimit::kLimitedStackBytes);
    EXPECT_LE(std::uint64_t(threads - openmp) * threadlimit::ThreadStackBytes(), headroom / 4);
  }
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
  StartAndCalculate(0, std::uint64_t{120} << 20);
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
  if (InChild()) return StartAndCalculate(c.team);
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

namespace {

// Any stack size a user sets for OpenMP's threads, with an address-space
// limit or none, 8 processors simulated: the program starts and calculates
// (the 2D "unpolarized" map and the smoothing on OpenMP's team, the folding
// on its own), or it refuses at its start, before any window, with one
// message naming the setting and the size its loops need; never a crash or
// OpenMP's own message.
struct StackSetting {
  const char* variable;
  const char* value;  // null: the least size the program asks for
  bool limited;
  bool runs;
  const char* says = nullptr;  // a part of the message, if any is checked
};

void PrintTo(const StackSetting& c, std::ostream* out) {
  *out << c.variable << "=" << (c.value ? c.value : "(the least)")
       << (c.limited ? ", 1500 MiB" : ", no limit");
}

// OpenMP's strtoul reads the sign of "-5B" as 2^64 - 5 bytes.
constexpr const char* kWrappedMinus5B =
    "=-5B has a minus sign, and the OpenMP runtime reads the sign as a wrapped size: it takes "
    "\"-5B\" for a stack of 18446744073709551611 bytes per thread, more than the address space "
    "of a process holds: ";

class AnyStackSize : public ::testing::TestWithParam<StackSetting> {};

TEST_P(AnyStackSize, TheProgramRunsOrGivesOneMessage) {
  const StackSetting& c = GetParam();
  if (c.limited && !addresslimit::kAvailable)
    GTEST_SKIP() << "no address-space limit under the sanitizer";
  const std::string need = std::to_string(threadlimit::kOpenMPStackNeedBytes >> 10) + "K";
  const std::string value = c.value != nullptr ? c.value : need;
  if (InChild()) {
    if (c.runs) {
      EXPECT_TRUE(threadlimit::StackSettingProblem().empty());
      return StartAndCalculate(8);
    }
    TestProgramFolder folder("threads_test");
    EXPECT_FALSE(AcceptStackSetting());
    ASSERT_EQ(folder.messages->texts.size(), 1u);
    const std::string& text = folder.messages->texts[0];
    EXPECT_EQ(text.rfind(std::string(c.variable) + "=" + value + " ", 0), 0u) << text;
    EXPECT_NE(text.find("need at least " + need + " per thread"), std::string::npos) << text;
    if (c.says != nullptr) {
      EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
    return;
  }
  std::string output;
  ExpectThisTestPassesInAChild(
      {{kAddressHeadroomVariable,
        c.limited ? std::to_string(std::uint64_t{1500} << 20) : std::string(kNoAddressLimit)},
       {"OMP_NUM_THREADS", "8"},
       {c.variable, value}},
      300, &output);
  EXPECT_EQ(output.find("libgomp"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    ThreadsUnderAnAddressSpaceLimit, AnyStackSize,
    ::testing::Values(StackSetting{"OMP_STACKSIZE", "16K", false, false},
                      StackSetting{"OMP_STACKSIZE", "64K", false, false},
                      StackSetting{"OMP_STACKSIZE", "64K", true, false},
                      StackSetting{"OMP_STACKSIZE", "-5B", false, false, kWrappedMinus5B},
                      StackSetting{"OMP_STACKSIZE", "-5B", true, false, kWrappedMinus5B},
                      StackSetting{"GOMP_STACKSIZE", "-5B", false, false, kWrappedMinus5B},
                      StackSetting{"OMP_STACKSIZE", "garbage", false, false},
                      StackSetting{"GOMP_STACKSIZE", "garbage", true, false},
                      StackSetting{"OMP_STACKSIZE", nullptr, false, true},
                      StackSetting{"GOMP_STACKSIZE", nullptr, true, true}));

}  // namespace
