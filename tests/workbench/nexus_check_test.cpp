// The NeXus checker process: the real checker reads good and damaged files,
// and checkers that crash, hang or exhaust memory end as clear problems.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/Services.h"
#include "spectra/NexusFiles.h"
#include "spectra/ui/NexusCheckProcess.h"

namespace fs = std::filesystem;

namespace {

class NexusCheckProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto service = std::make_unique<RecordingMessageService>();
    messages = service.get();
    SetMessageService(std::move(service));
    dir = fs::temp_directory_path() / ("veltrane_nxcheck_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    SetNexusCheckRunner(nullptr);
    fs::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  // A stand-in checker: a shell script with the given body.
  QString Script(const std::string& name, const std::string& body) const {
    const std::string path = Path(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return QString::fromStdString(path);
  }
  static spectre Curve() {
    spectre s;
    s.Allocate(4, 1, 1);
    for (int i = 0; i < 4; ++i) {
      s.Points(i, 0, 0).X = i;
      s.Points(i, 0, 0).Value = 10.0 * i;
    }
    return s;
  }

  RecordingMessageService* messages = nullptr;
  fs::path dir;
};

}  // namespace

TEST_F(NexusCheckProcessTest, TheCheckerReadsGoodAndDamagedFilesToTheEnd) {
  ASSERT_TRUE(SaveSpectrumNeXus(Curve(), Path("good.nxs")));
  TNexusCheckRun run = RunNexusCheckProcess(NXCHECK_EXE, NexusLayout::Signal, Path("good.nxs"));
  ASSERT_TRUE(run.completed) << run.problem;
  EXPECT_EQ(run.output, "end loaded\n");

  // A file cut in half: the reader refuses it, the checker reports that.
  std::string bytes;
  {
    std::ifstream in(Path("good.nxs"), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(Path("cut.nxs"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  run = RunNexusCheckProcess(NXCHECK_EXE, NexusLayout::Laboratory, Path("cut.nxs"));
  ASSERT_TRUE(run.completed) << run.problem;
  TNexusCheckReport report;
  ASSERT_TRUE(ParseNexusCheckReport(run.output, report)) << run.output;
  EXPECT_FALSE(report.loaded);
  EXPECT_FALSE(report.messages.empty());

  // Through the readers, as the program installs it.
  SetNexusCheckRunner([](NexusLayout layout, const std::string& file) {
    return RunNexusCheckProcess(NXCHECK_EXE, layout, file);
  });
  spectre s;
  EXPECT_TRUE(LoadSpectrumNeXus(s, Path("good.nxs")));
  EXPECT_EQ(s.Nx, 4);
  EXPECT_EQ(s.Points(3, 0, 0).Value, 30.0);
  messages->texts.clear();
  EXPECT_FALSE(LoadSpectrumNeXus(s, Path("cut.nxs")));
  EXPECT_EQ(messages->texts.size(), 1u);
  EXPECT_EQ(s.Points(3, 0, 0).Value, 30.0);
}

TEST_F(NexusCheckProcessTest, CrashesHangsAndMissingCheckersAreProblems) {
  const std::string file = Path("any.nxs");
  std::ofstream(file) << "x";
  TNexusCheckRun run =
      RunNexusCheckProcess(Script("crash.sh", "kill -SEGV $$"), NexusLayout::Signal, file);
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(run.problem, "it crashed");

  TNexusCheckLimits quick;
  quick.milliseconds = 200;
  run = RunNexusCheckProcess(Script("hang.sh", "exec sleep 60"), NexusLayout::Signal, file, quick);
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(run.problem, "it took more than 0.2 s");

  run = RunNexusCheckProcess(Script("fail.sh", "echo 'end loaded'; exit 3"), NexusLayout::Signal,
                             file);
  EXPECT_FALSE(run.completed);
  EXPECT_NE(run.problem.find("code 3"), std::string::npos) << run.problem;

  run = RunNexusCheckProcess(QString::fromStdString(Path("no-such-checker")), NexusLayout::Signal,
                             file);
  EXPECT_FALSE(run.completed);
  EXPECT_NE(run.problem.find("cannot be started"), std::string::npos) << run.problem;

  // The arguments reach the checker as they are, never through a shell.
  const std::string odd = Path("a b;$(touch injected).nxs");
  std::ofstream(odd) << "x";
  run = RunNexusCheckProcess(Script("args.sh", "printf '%s|%s' \"$1\" \"$2\""),
                             NexusLayout::Laboratory, odd);
  ASSERT_TRUE(run.completed) << run.problem;
  EXPECT_EQ(run.output, "lab|" + odd);
  EXPECT_FALSE(fs::exists(dir / "injected"));
}

#if !defined(__SANITIZE_ADDRESS__)
// The address-space limit: a checker that asks for more memory fails.
TEST_F(NexusCheckProcessTest, TheMemoryLimitStopsAGreedyChecker) {
  const std::string file = Path("any.nxs");
  std::ofstream(file) << "x";
  TNexusCheckLimits small;
  small.addressSpace = 256ULL << 20;
  const QString greedy =
      Script("greedy.sh", "exec python3 -c 'b = bytearray(1 << 30); print(\"end loaded\")'");
  TNexusCheckRun run = RunNexusCheckProcess(greedy, NexusLayout::Signal, file, small);
  EXPECT_FALSE(run.completed);
  // Without the limit the same checker ends normally.
  TNexusCheckLimits large;
  large.addressSpace = 8ULL << 30;
  run = RunNexusCheckProcess(greedy, NexusLayout::Signal, file, large);
  EXPECT_TRUE(run.completed) << run.problem;
}
#endif
