// The NeXus checker process: the real checker reads good and damaged files,
// and checkers that crash, hang or exhaust memory end as clear problems; saves
// into existing files go through it, and reads read what it checked.
#include <gtest/gtest.h>
#include <hdf5.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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
  SetNexusCheckRunner([](const TNexusCheckTask& task) {
    return RunNexusCheckProcess(NXCHECK_EXE, task, NexusCheckLimitsFor(task.bytes));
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

namespace {

std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void InstallChecker() {
  SetNexusCheckRunner([](const TNexusCheckTask& task) {
    return RunNexusCheckProcess(NXCHECK_EXE, task, NexusCheckLimitsFor(task.bytes));
  });
}

}  // namespace

// Saves into an existing file never open it in this process: the checker
// meets a damaged file first, and the file stays byte for byte as it was.
TEST_F(NexusCheckProcessTest, ASaveOntoADamagedFileIsRefusedAndLeavesIt) {
  InstallChecker();
  const fs::path regressions = fs::path(VELTRANE_SOURCE_DIR) / "tests/fuzz/regressions";
  // The fuzz inputs of the tree; the first one, opened for writing here, was
  // changed by the refused save.
  const struct {
    fs::path source;
    bool hdf;
  } cases[] = {{regressions / "nexus_write/damaged_group_entry", false},
               {regressions / "nexus_checked/hdf5_signature_then_garbage", false},
               {regressions / "nexus_checked/hdf5_signature_then_garbage", true},
               {regressions / "nexus_direct/hdf5_file_that_hdf5_refuses", false},
               {regressions / "nexus_direct/hdf5_file_that_hdf5_refuses", true}};
  for (const auto& [source, hdf] : cases) {
    // The fuzz inputs start with the byte that chose the save or the reader.
    const std::string bytes = FileBytes(source).substr(1);
    ASSERT_GT(bytes.size(), 8u) << source;
    {
      SCOPED_TRACE(source.filename().string() + (hdf ? " HDF" : " NeXus"));
      const std::string file = Path("damaged.nxs");
      std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
      messages->texts.clear();
      spectre s = Curve();
      EXPECT_FALSE(hdf ? SaveSpectrumHdf(s, file) : SaveSpectrumNeXus(s, file));
      ASSERT_FALSE(messages->texts.empty());
      EXPECT_NE(messages->texts.back().find(file), std::string::npos) << messages->texts.back();
      EXPECT_EQ(FileBytes(file), bytes);
      // Nothing is left behind beside the file.
      EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    }
  }
}

// An update of a sound file keeps what else the file holds, the first units
// of its items and its permissions.
TEST_F(NexusCheckProcessTest, AnUpdateKeepsTheFilesOtherContents) {
  const std::string file = Path("sound.nxs");
  spectre first = Curve();
  first.TypeX = "deg";
  ASSERT_TRUE(SaveSpectrumNeXus(first, file));  // a new file, made here
  {
    const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(fid, 0);
    const hsize_t one = 1;
    const hid_t space = H5Screate_simple(1, &one, nullptr);
    const hid_t ds = H5Dcreate2(fid, "/entry/note", H5T_NATIVE_INT, space, H5P_DEFAULT, H5P_DEFAULT,
                                H5P_DEFAULT);
    const int value = 42;
    H5Dwrite(ds, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value);
    H5Dclose(ds);
    H5Sclose(space);
    H5Fclose(fid);
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  InstallChecker();
  spectre second = Curve();
  second.TypeX = "mrad";
  for (int i = 0; i < 4; ++i) second.Points(i, 0, 0).Value = -1.5 * i;
  SetSpectrumExpCond(second, "T", 0.1);
  ASSERT_TRUE(SaveSpectrumNeXus(second, file))
      << (messages->texts.empty() ? "" : messages->texts[0]);

  spectre back;
  ASSERT_TRUE(LoadSpectrumNeXus(back, file));
  ASSERT_EQ(back.Nx, 4);
  EXPECT_EQ(back.Points(3, 0, 0).Value, -4.5);
  EXPECT_EQ(back.TypeX, "deg");
  const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(fid, 0);
  EXPECT_GT(H5Lexists(fid, "/entry/note", H5P_DEFAULT), 0);
  double t = 0;
  const hid_t z = H5Dopen2(fid, "/entry/data/z", H5P_DEFAULT);
  const hid_t attr = H5Aopen(z, "T", H5P_DEFAULT);
  H5Aread(attr, H5T_NATIVE_DOUBLE, &t);
  H5Aclose(attr);
  H5Dclose(z);
  H5Fclose(fid);
  EXPECT_EQ(t, 0.1);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// The program reads the very file the checker read, held open from the check
// to the end of the read: no HDF5 writer can open the checked file meanwhile,
// and a file put in place of the checked one after the check is never read.
TEST_F(NexusCheckProcessTest, TheReadUsesTheFileTheCheckerRead) {
  const std::string file = Path("swapped.nxs");
  ASSERT_TRUE(SaveSpectrumNeXus(Curve(), file));
  for (const bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "swapped" : "kept");
    std::string checked;
    hid_t writer = 0;
    SetNexusCheckRunner([&](const TNexusCheckTask& task) {
      checked = task.arguments.at(0);
      TNexusCheckRun run = RunNexusCheckProcess(NXCHECK_EXE, task, TNexusCheckLimits());
      H5E_BEGIN_TRY { writer = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT); }
      H5E_END_TRY;
      if (swap) {
        std::ofstream(Path("other.nxs"), std::ios::binary) << "\x89HDF\r\n\x1a\ngarbage";
        fs::rename(Path("other.nxs"), file);
      }
      return run;
    });
    messages->texts.clear();
    spectre s = Curve();
    s.Points(3, 0, 0).Value = -1;
    EXPECT_EQ(LoadSpectrumNeXus(s, file), !swap);
    EXPECT_NE(checked, file);
    EXPECT_LT(writer, 0);  // the file was in use by this program
    if (swap) {
      ASSERT_EQ(messages->texts.size(), 1u);
      EXPECT_EQ(messages->texts[0],
                "Cannot open file " + file + ": it was replaced or removed while it was read");
      EXPECT_EQ(s.Points(3, 0, 0).Value, -1.0);
    } else {
      EXPECT_TRUE(messages->texts.empty());
      EXPECT_EQ(s.Points(3, 0, 0).Value, 30.0);
    }
  }
}
