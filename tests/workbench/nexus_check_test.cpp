// The NeXus checker process: the real checker reads good and damaged files,
// and checkers that crash, hang or exhaust memory end as clear problems; saves
// into existing files go through it, and reads read what it checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hdf5.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/Services.h"
#include "platform/qt/VeltraneApplication.h"
#include "spectra/nexus/NexusFiles.h"
#include "spectra/nexus/program/CheckProcess.h"
#include "tests/platform/address_limit.h"
#include "tests/spectra/nexus_test_items.h"
#include "tests/workbench/nexus_test_folder.h"

namespace fs = std::filesystem;

namespace {

class NexusCheckProcessTest : public NexusFolderTest {
 protected:
  NexusCheckProcessTest() : NexusFolderTest("veltrane_nxcheck_") {}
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
};

}  // namespace

TEST_F(NexusCheckProcessTest, TheCheckerReadsGoodAndDamagedFilesToTheEnd) {
  ASSERT_TRUE(SaveSpectrumNeXus(Curve(), Path("good.nxs")));
  TNexusCheckRun run = RunNexusCheckProcess(NXCHECK_EXE, NexusLayout::Signal, Path("good.nxs"));
  ASSERT_TRUE(run.completed) << run.problem;
  TNexusCheckReport report;
  ASSERT_TRUE(ParseNexusCheckReport(run.output, report)) << run.output;
  EXPECT_TRUE(report.loaded);
  EXPECT_TRUE(report.messages.empty());
  TNexusRead read;
  ASSERT_TRUE(ParseNexusRead(report.data, read)) << report.data;
  EXPECT_EQ(read.nx, 4);
  EXPECT_EQ(read.values, (std::vector<double>{0, 10, 20, 30}));

  // A file cut in half: the reader refuses it, the checker reports that.
  std::string bytes;
  {
    std::ifstream in(Path("good.nxs"), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(Path("cut.nxs"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  run = RunNexusCheckProcess(NXCHECK_EXE, NexusLayout::Laboratory, Path("cut.nxs"));
  ASSERT_TRUE(run.completed) << run.problem;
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
  EXPECT_EQ(run.problem, "it took more than 0.2 s, the time allowed");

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
// The address-space limit: a checker that asks for more memory than the limit
// fails; the same checker under a larger limit ends normally. The checker
// asks for its buffer in one piece and touches one page of it.
TEST_F(NexusCheckProcessTest, TheMemoryLimitStopsAGreedyChecker) {
  const std::string file = Path("any.nxs");
  std::ofstream(file) << "x";
  const QString greedy = Script(
      "greedy.sh",
      "dd if=/dev/zero of=/dev/null bs=400M count=1 iflag=count_bytes 2>/dev/null || exit 1\n"
      "echo 'end loaded'");
  TNexusCheckLimits small;
  small.addressSpace = 256ULL << 20;
  TNexusCheckRun run = RunNexusCheckProcess(greedy, NexusLayout::Signal, file, small);
  EXPECT_FALSE(run.completed);
  EXPECT_NE(run.problem.find("code 1"), std::string::npos) << run.problem;
  TNexusCheckLimits large;
  large.addressSpace = 1ULL << 30;
  run = RunNexusCheckProcess(greedy, NexusLayout::Signal, file, large);
  EXPECT_TRUE(run.completed) << run.problem;
}
#endif

namespace {

void InstallChecker() {
  SetNexusCheckRunner([](const TNexusCheckTask& task) {
    return RunNexusCheckProcess(NXCHECK_EXE, task, NexusCheckLimitsFor(task.bytes));
  });
}

}  // namespace

// A file from outside whose axis, signal or monitor count holds texts or
// compounds, or whose top group or entry group cannot be listed: a read
// through the checker is one message naming the file (and the item), never a
// crash of the check nor "damaged" for a sound file, and the check leaves
// the file as it was.
TEST_F(NexusCheckProcessTest, ATextItemOrAnUnlistedGroupIsOneMessageNamingTheFile) {
  using nexus_test_items::TNotNumeric;
  const std::string standard = Path("sound.nxs");
  ASSERT_TRUE(SaveSpectrumNeXus(Curve(), standard));
  const auto files = nexus_test_items::RefusedFiles(
      dir.string(), standard,
      {TNotNumeric::FixedText, TNotNumeric::VariableText, TNotNumeric::Compound});
  ASSERT_EQ(files.size(), 19u);
  InstallChecker();
  for (const auto& [file, lab, message] : files) {
    SCOPED_TRACE(file);
    const std::string bytes = FileBytes(file);
    const auto modified = fs::last_write_time(file);
    messages->texts.clear();
    spectre s = Curve();
    EXPECT_FALSE(lab ? LoadSpectrumNeXusLab(s, file) : LoadSpectrumNeXus(s, file));
    EXPECT_EQ(messages->texts, std::vector<std::string>{message});
    EXPECT_EQ(s.Nx, 4);
    EXPECT_EQ(s.Points(3, 0, 0).Value, 30.0);
    EXPECT_EQ(FileBytes(file), bytes);
    EXPECT_EQ(fs::last_write_time(file), modified);
  }
  // A save onto a file whose z holds no numbers is refused by the writer's
  // check of the item, never by a crash of the check, and leaves the file.
  int saves = 0;
  for (const auto& [file, lab, message] : files) {
    if (lab || fs::path(file).filename().string().rfind("z of ", 0) != 0) continue;
    SCOPED_TRACE(file);
    ++saves;
    const std::string bytes = FileBytes(file);
    messages->texts.clear();
    EXPECT_FALSE(SaveSpectrumNeXus(Curve(), file));
    EXPECT_EQ(messages->texts,
              std::vector<std::string>{"Cannot write file " + file +
                                       ": Type of existing data item does not match new data"});
    EXPECT_EQ(FileBytes(file), bytes);
  }
  EXPECT_EQ(saves, 3);
}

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
      // One message, naming the file and why, in either layout.
      ASSERT_EQ(messages->texts.size(), 1u);
      const std::string head = "Cannot write file " + file + ": the file is damaged (";
      EXPECT_EQ(messages->texts[0].rfind(head, 0), 0u) << messages->texts[0];
      EXPECT_GT(messages->texts[0].size(), head.size() + 5) << messages->texts[0];
      EXPECT_EQ(FileBytes(file), bytes);
      // Nothing is left behind beside the file.
      EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    }
  }
}

// A save onto a file the checker finds damaged is one message naming the
// file and why, never the bare word of a lookup ("No group opened"), in
// either layout, and the file stays byte for byte as it was: files whose
// group lists (B-trees, symbol nodes) are damaged one at a time,
// and the damaged-attribute file.
TEST_F(NexusCheckProcessTest, ASaveOntoADamagedFileNamesTheFileAndWhy) {
  std::vector<std::pair<std::string, std::string>> files;  // what, bytes
  {
    SetNexusCheckRunner(nullptr);
    const std::string good = Path("good.nxs");
    ASSERT_TRUE(SaveSpectrumNeXus(Curve(), good));
    const std::string bytes = FileBytes(good);
    fs::remove(good);
    for (const std::string signature : {"TREE", "SNOD"})
      for (std::size_t at = bytes.find(signature); at != std::string::npos;
           at = bytes.find(signature, at + 1)) {
        std::string damaged = bytes;
        damaged[at] = 'X';
        files.emplace_back(signature + " at " + std::to_string(at), damaged);
      }
    ASSERT_GE(files.size(), 5u);
  }
  files.emplace_back(
      "damaged attribute",
      FileBytes(fs::path(VELTRANE_SOURCE_DIR) / "tests/workbench/data/damaged-attribute-save.nxs"));
  InstallChecker();
  const std::string file = Path("damaged.nxs");
  const std::string head = "Cannot write file " + file + ": ";
  int refused = 0;
  for (const auto& [what, bytes] : files)
    for (const bool hdf : {false, true}) {
      SCOPED_TRACE(what + (hdf ? " HDF" : " NeXus"));
      ASSERT_GT(bytes.size(), 8u);
      std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
      messages->texts.clear();
      if (hdf ? SaveSpectrumHdf(Curve(), file) : SaveSpectrumNeXus(Curve(), file))
        continue;  // the damage lies where the save does not look
      ++refused;
      ASSERT_EQ(messages->texts.size(), 1u) << Messages();
      EXPECT_EQ(messages->texts[0].rfind(head, 0), 0u) << messages->texts[0];
      EXPECT_GT(messages->texts[0].size(), head.size() + 5) << messages->texts[0];
      EXPECT_EQ(FileBytes(file), bytes);
    }
  EXPECT_GE(refused, 10);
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
    // As in a file another program wrote: no version of the NeXus library,
    // a second name of the signal, and an item compressed by a filter this
    // HDF5 library lacks.
    ASSERT_GE(H5Adelete(fid, "NeXus_version"), 0);
    ASSERT_GE(H5Lcreate_hard(fid, "/entry/data/z", fid, "/entry/signal", H5P_DEFAULT, H5P_DEFAULT),
              0);
    const hsize_t chunk = 4;
    const hid_t packedSpace = H5Screate_simple(1, &chunk, nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_chunk(dcpl, 1, &chunk);
    H5Pset_filter(dcpl, 32000 + 321, H5Z_FLAG_OPTIONAL, 0, nullptr);
    const hid_t packed = H5Dcreate2(fid, "/entry/packed", H5T_NATIVE_INT, packedSpace, H5P_DEFAULT,
                                    dcpl, H5P_DEFAULT);
    ASSERT_GE(packed, 0);
    const hsize_t origin = 0;
    const char stored[5] = "abcd";
    ASSERT_GE(H5Dwrite_chunk(packed, H5P_DEFAULT, 0, &origin, 4, stored), 0);
    H5Dclose(packed);
    H5Pclose(dcpl);
    H5Sclose(packedSpace);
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
  EXPECT_GT(H5Lexists(fid, "/entry/packed", H5P_DEFAULT), 0);
  double signal[4] = {};
  const hid_t alias = H5Dopen2(fid, "/entry/signal", H5P_DEFAULT);
  H5Dread(alias, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, signal);
  H5Dclose(alias);
  EXPECT_EQ(signal[3], -4.5);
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

  // A file with items at its top level only gets the two groups.
  const std::string top = Path("top.hdf");
  SetNexusCheckRunner(nullptr);
  ASSERT_TRUE(SaveSpectrumHdf(Curve(), top));
  InstallChecker();
  messages->texts.clear();
  ASSERT_TRUE(SaveSpectrumNeXus(second, top))
      << (messages->texts.empty() ? "" : messages->texts[0]);
  ASSERT_TRUE(LoadSpectrumNeXus(back, top));
  EXPECT_EQ(back.Points(3, 0, 0).Value, -4.5);
  EXPECT_EQ(back.TypeX, "mrad");

  // And the other way: top-level items added to a NeXus file.
  messages->texts.clear();
  ASSERT_TRUE(SaveSpectrumHdf(second, file)) << (messages->texts.empty() ? "" : messages->texts[0]);
  ASSERT_TRUE(LoadSpectrumNeXus(back, file));
  EXPECT_EQ(back.Points(3, 0, 0).Value, -4.5);
}

// The program takes what the checker read and nothing else: a file (or the
// file an external link of it leads to) replaced or overwritten right after
// the check, here by damaged bytes, neither crashes the program nor brings
// in what the checker did not read. The file is held open with HDF5's shared
// lock meanwhile, so no HDF5 writer can open it.
TEST_F(NexusCheckProcessTest, TheReadTakesWhatTheCheckerRead) {
  const std::string damaged =
      FileBytes(fs::path(VELTRANE_SOURCE_DIR) / "tests/workbench/data/damaged-attribute-save.nxs");
  ASSERT_GT(damaged.size(), 100u);
  // A file whose signal lives in a second file, through an external link.
  const std::string inner = Path("inner.h5"), outer = Path("outer.nxs");
  spectre other = Curve();
  for (int i = 0; i < 4; ++i) other.Points(i, 0, 0).Value = 7.0 * i;
  ASSERT_TRUE(SaveSpectrumHdf(other, inner));
  ASSERT_TRUE(SaveSpectrumNeXus(Curve(), outer));
  {
    const hid_t fid = H5Fopen(outer.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(fid, 0);
    ASSERT_GE(H5Ldelete(fid, "/entry/data/z", H5P_DEFAULT), 0);
    ASSERT_GE(
        H5Lcreate_external(inner.c_str(), "/z", fid, "/entry/data/z", H5P_DEFAULT, H5P_DEFAULT), 0);
    H5Fclose(fid);
  }
  const std::string file = Path("swapped.nxs");
  enum class Change { None, Renamed, Overwritten, LinkedFileRenamed };
  const struct {
    Change change;
    std::string read;
    double last;
  } cases[] = {{Change::None, file, 30.0},
               {Change::Renamed, file, 30.0},
               {Change::Overwritten, file, 30.0},
               {Change::LinkedFileRenamed, outer, 21.0}};
  for (const auto& [change, read, last] : cases) {
    SCOPED_TRACE(static_cast<int>(change));
    SetNexusCheckRunner(nullptr);
    fs::remove(file);
    ASSERT_TRUE(SaveSpectrumNeXus(Curve(), file));
    std::string checked;
    hid_t writer = 0;
    SetNexusCheckRunner([&](const TNexusCheckTask& task) {
      checked = task.arguments.at(0);
      TNexusCheckRun run = RunNexusCheckProcess(NXCHECK_EXE, task, TNexusCheckLimits());
      H5E_BEGIN_TRY { writer = H5Fopen(read.c_str(), H5F_ACC_RDWR, H5P_DEFAULT); }
      H5E_END_TRY;
      if (writer >= 0) H5Fclose(writer);
      const std::string target = change == Change::LinkedFileRenamed ? inner : file;
      if (change == Change::Renamed || change == Change::LinkedFileRenamed) {
        std::ofstream(Path("other"), std::ios::binary) << damaged;
        fs::rename(Path("other"), target);
      } else if (change == Change::Overwritten) {
        // As `cp` does: the same file, new contents, no lock asked for.
        std::ofstream(target, std::ios::binary | std::ios::trunc) << damaged;
      }
      return run;
    });
    messages->texts.clear();
    spectre s = Curve();
    s.Points(3, 0, 0).Value = -1;
    EXPECT_TRUE(LoadSpectrumNeXus(s, read)) << (messages->texts.empty() ? "" : messages->texts[0]);
    EXPECT_TRUE(messages->texts.empty());
    EXPECT_EQ(s.Points(3, 0, 0).Value, last);
    EXPECT_NE(checked, read);
    EXPECT_LT(writer, 0);  // the file was in use by this program
  }
}

namespace {

constexpr const char* kChildVariable = "VELTRANE_NXCHECK_CHILD";

// This test program again, running only the current test, in a child process
// whose VELTRANE_NXCHECK_CHILD names `dir`: through `prefix` (setpriv) and
// under a file-size limit when `fileSize` > 0 (a soft limit, which the child
// may lift). Its exit code, or -1 when it
// did not end normally; `output` is what it printed.
int RunChild(const fs::path& dir, const QStringList& prefix, rlim_t fileSize, std::string& output) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString self = QString::fromStdString(fs::read_symlink("/proc/self/exe").string());
  QStringList arguments = prefix;
  arguments << self
            << QString::fromStdString(std::string("--gtest_filter=") + test->test_suite_name() +
                                      "." + test->name());
  QProcess process;
  process.setProgram(arguments.takeFirst());
  process.setArguments(arguments);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kChildVariable, QString::fromStdString(dir.string()));
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.setChildProcessModifier([fileSize] {
    if (fileSize > 0) {
      const struct rlimit limit = {fileSize, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
  });
  process.start();
  if (!process.waitForStarted() || !process.waitForFinished(120000)) return -1;
  output = process.readAll().toStdString();
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Runs the current test again in a child (see RunChild), which must pass.
void ExpectChildPasses(const fs::path& dir, const QStringList& prefix, rlim_t fileSize) {
  std::string output;
  ASSERT_EQ(RunChild(dir, prefix, fileSize, output), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// In a child under a file-size limit: a write beyond it fails instead of
// ending the process, and the checker runs without the limit.
void InstallCheckerWithoutFileLimit() {
  ::signal(SIGXFSZ, SIG_IGN);
  SetNexusCheckRunner([](const TNexusCheckTask& task) {
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t was = limit.rlim_cur;
    limit.rlim_cur = RLIM_INFINITY;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    TNexusCheckRun run = RunNexusCheckProcess(NXCHECK_EXE, task, TNexusCheckLimits());
    limit.rlim_cur = was;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return run;
  });
}

// The folder a child process works in, or empty in the test itself.
fs::path ChildFolder() {
  const char* dir = std::getenv(kChildVariable);
  return dir ? fs::path(dir) : fs::path();
}

spectre Points(int n, const std::string& units, double scale) {
  spectre s;
  s.Allocate(n, 1, 1);
  s.TypeX = units;
  for (int i = 0; i < n; ++i) {
    s.Points(i, 0, 0).X = i;
    s.Points(i, 0, 0).Value = scale * i;
  }
  return s;
}

// A save in a child that the test expects to be refused with one message
// starting with `head` (after "Cannot write file FILE: "), leaving the file.
void ExpectRefusedInChild(RecordingMessageService& messages, bool hdf, const std::string& file,
                          const std::string& head) {
  const std::string before = FileBytes(file);
  messages.texts.clear();
  EXPECT_FALSE(hdf ? SaveSpectrumHdf(Points(4, "mm", -2.0), file)
                   : SaveSpectrumNeXus(Points(4, "mm", -2.0), file));
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0].rfind("Cannot write file " + file + ": " + head, 0), 0u)
      << messages.texts[0];
  EXPECT_TRUE(FileBytes(file) == before);
}

// The first value of the signal "z" of a NeXus or top-level file, read here
// (files of the tests only).
double StoredValue(const std::string& file, const std::string& item, int index) {
  double value = -1;
  const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  if (fid < 0) return value;
  const hid_t ds = H5Dopen2(fid, item.c_str(), H5P_DEFAULT);
  if (ds >= 0) {
    std::vector<double> v(64);
    const hid_t space = H5Dget_space(ds);
    if (H5Sget_simple_extent_npoints(space) <= 64 &&
        H5Dread(ds, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data()) >= 0)
      value = v[index];
    H5Sclose(space);
    H5Dclose(ds);
  }
  H5Fclose(fid);
  return value;
}

std::string TextAttribute(const std::string& file, const std::string& item,
                          const std::string& name) {
  std::string text;
  const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  if (fid < 0) return text;
  H5E_BEGIN_TRY {
    const hid_t attr = H5Aopen_by_name(fid, item.c_str(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT);
    if (attr >= 0) {
      const hid_t type = H5Aget_type(attr);
      text.assign(H5Tget_size(type), '\0');
      H5Aread(attr, type, text.data());
      text.resize(std::strlen(text.c_str()));
      H5Tclose(type);
      H5Aclose(attr);
    }
  }
  H5E_END_TRY;
  H5Fclose(fid);
  return text;
}

}  // namespace

// A save onto an existing file behaves as an update in place: the rights of
// the user decide, and the file keeps its inode, owner, mode and links. Run
// as an ordinary user (root may write every file).
TEST_F(NexusCheckProcessTest, SavesKeepTheRightsAndTheIdentityOfTheFile) {
  fs::path child = ChildFolder();
  // An ordinary user runs the cases here; root runs them in a child process
  // as the user 65534, to whom the files of another owner then belong to root.
  const bool others = ::getuid() == 0 || !child.empty();
  if (child.empty()) {
    const fs::path work = dir / "rights";
    fs::create_directories(work / "readonly");
    for (const char* name : {"mine.nxs", "readonly.nxs", "others.nxs", "target.nxs", "linked.nxs",
                             "readonly/writable.nxs"})
      ASSERT_TRUE(SaveSpectrumNeXus(Points(4, "deg", 1.0), (work / name).string()));
    fs::create_symlink("target.nxs", work / "link.nxs");
    fs::create_hard_link(work / "linked.nxs", work / "alias.nxs");
    ASSERT_EQ(::chmod((work / "readonly.nxs").c_str(), 0444), 0);
    ASSERT_EQ(::chmod((work / "readonly").c_str(), 0555), 0);
    child = work;
  }
  if (::getuid() == 0) {
    const fs::path work = child;
    std::string output;
    const uid_t user = 65534;
    for (const fs::path& p : {dir, work, work / "readonly"}) ASSERT_EQ(::chmod(p.c_str(), 0755), 0);
    for (const char* name : {"", "mine.nxs", "readonly.nxs", "target.nxs", "link.nxs", "linked.nxs",
                             "readonly/writable.nxs", "readonly"})
      ASSERT_EQ(::lchown((work / name).c_str(), user, user), 0) << name;
    ASSERT_EQ(::chmod((work / "others.nxs").c_str(), 0644), 0);  // stays root's
    ASSERT_EQ(::chmod((work / "readonly").c_str(), 0555), 0);
    if (QProcess::execute("setpriv",
                          {"--reuid=65534", "--regid=65534", "--clear-groups", "true"}) != 0)
      GTEST_SKIP() << "setpriv cannot take the ordinary user 65534 here";
    const int code =
        RunChild(work, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}, 0, output);
    ASSERT_EQ(code, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }

  // As the ordinary user.
  InstallChecker();
  const auto stat = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st;
  };
  const spectre second = Points(4, "mm", -2.0);
  for (const char* name : {"readonly.nxs", "others.nxs"}) {
    SCOPED_TRACE(name);
    if (!others && std::string(name) == "others.nxs") continue;  // no other owner to be had
    const std::string file = (child / name).string();
    const std::string before = FileBytes(file);
    const struct stat was = stat(file);
    for (const bool hdf : {false, true}) {
      messages->texts.clear();
      EXPECT_FALSE(hdf ? SaveSpectrumHdf(second, file) : SaveSpectrumNeXus(second, file));
      EXPECT_EQ(messages->texts,
                std::vector<std::string>{"Cannot write file " + file + ": Permission denied"});
    }
    EXPECT_TRUE(FileBytes(file) == before);
    EXPECT_EQ(stat(file).st_ino, was.st_ino);
    EXPECT_EQ(stat(file).st_uid, was.st_uid);
    EXPECT_EQ(stat(file).st_mode, was.st_mode);
  }
  // Saved through a symbolic link, a hard link, and into a read-only folder.
  for (const char* name : {"link.nxs", "linked.nxs", "readonly/writable.nxs"}) {
    SCOPED_TRACE(name);
    const std::string file = (child / name).string();
    const struct stat was = stat(file);
    messages->texts.clear();
    EXPECT_TRUE(SaveSpectrumNeXus(second, file))
        << (messages->texts.empty() ? "" : messages->texts[0]);
    EXPECT_EQ(StoredValue(file, "/entry/data/z", 3), -6.0);
    EXPECT_EQ(TextAttribute(file, "/entry/data/xaxis", "units"), "deg");  // the first units
    const struct stat now = stat(file);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_mode, was.st_mode);
    EXPECT_EQ(now.st_uid, was.st_uid);
    EXPECT_EQ(now.st_nlink, was.st_nlink);
  }
  EXPECT_TRUE(fs::is_symlink(child / "link.nxs"));
  EXPECT_EQ(StoredValue((child / "target.nxs").string(), "/entry/data/z", 3), -6.0);
  EXPECT_EQ(StoredValue((child / "alias.nxs").string(), "/entry/data/z", 3), -6.0);
  EXPECT_EQ(std::distance(fs::directory_iterator(child / "readonly"), fs::directory_iterator()), 1);
  ::chmod((child / "readonly").c_str(), 0755);  // so that the folder can go
}

// A file that another HDF5 program holds open is refused while it holds it,
// and what that program adds afterwards is kept.
TEST_F(NexusCheckProcessTest, AFileInUseByAnotherProgramIsRefused) {
  InstallChecker();
  for (const bool hdf : {false, true}) {
    SCOPED_TRACE(hdf ? "HDF" : "NeXus");
    const std::string file = Path(hdf ? "held.hdf" : "held.nxs");
    ASSERT_TRUE(SaveSpectrumNeXus(Points(4, "deg", 1.0), file));
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      // The other program: opens the file, waits, then adds an item.
      const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
      char c = fid >= 0 ? 'y' : 'n';
      if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(2);
      const hsize_t one = 1;
      const hid_t space = H5Screate_simple(1, &one, nullptr);
      const hid_t ds =
          H5Dcreate2(fid, "/added", H5T_NATIVE_INT, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
      const int value = 7;
      const bool ok =
          ds >= 0 && H5Dwrite(ds, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value) >= 0;
      H5Dclose(ds);
      H5Sclose(space);
      ::_exit(ok && H5Fclose(fid) >= 0 ? 0 : 3);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    const std::string before = FileBytes(file);
    messages->texts.clear();
    const spectre second = Points(4, "mm", -2.0);
    EXPECT_FALSE(hdf ? SaveSpectrumHdf(second, file) : SaveSpectrumNeXus(second, file));
    EXPECT_EQ(messages->texts, std::vector<std::string>{"Cannot write file " + file +
                                                        ": it is in use by another program"});
    EXPECT_TRUE(FileBytes(file) == before);
    // A read waits for no one either: the file is refused while held.
    messages->texts.clear();
    spectre s;
    EXPECT_FALSE(LoadSpectrumNeXus(s, file));
    EXPECT_EQ(messages->texts, std::vector<std::string>{"Cannot open file " + file +
                                                        ": it is in use by another program"});
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    // The other program's item is there, and the file saves once it is free.
    EXPECT_TRUE(hdf ? SaveSpectrumHdf(second, file) : SaveSpectrumNeXus(second, file));
    EXPECT_EQ(StoredValue(file, "/added", 0), 7.0);
    EXPECT_EQ(StoredValue(file, hdf ? "/z" : "/entry/data/z", 3), -6.0);
  }
}

// A read needs no room for a copy: a sound file larger than the file-size
// limit of the process reads (the limit stands for a full temporary folder).
// A save, which works on one copy there, says that the folder lacks room.
TEST_F(NexusCheckProcessTest, AReadNeedsNoRoomForACopy) {
  const fs::path child = ChildFolder();
  const rlim_t limit = 64 << 10;
  if (child.empty()) {
    const std::string file = Path("large.nxs");
    ASSERT_TRUE(SaveSpectrumNeXus(Points(5, "deg", 3.0), file));
    // Padded beyond the limit (HDF5 reads up to the end it recorded).
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(4 * limit)), 0);
    std::string output;
    ASSERT_EQ(RunChild(dir, {}, limit, output), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }
  ::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails instead
  InstallChecker();
  const std::string file = (child / "large.nxs").string();
  spectre s;
  ASSERT_TRUE(LoadSpectrumNeXus(s, file)) << (messages->texts.empty() ? "" : messages->texts[0]);
  ASSERT_EQ(s.Nx, 5);
  EXPECT_EQ(s.Points(4, 0, 0).Value, 12.0);
  EXPECT_EQ(s.TypeX, "deg");

  const std::string before = FileBytes(file);
  messages->texts.clear();
  EXPECT_FALSE(SaveSpectrumNeXus(Points(5, "mm", 1.0), file));
  ASSERT_EQ(messages->texts.size(), 1u);
  EXPECT_EQ(messages->texts[0].rfind("Cannot write file " + file + ": the temporary folder ", 0),
            0u)
      << messages->texts[0];
  EXPECT_NE(messages->texts[0].find("lacks room for a copy of the file"), std::string::npos);
  EXPECT_TRUE(FileBytes(file) == before);
}

// A save onto a damaged file whose update the HDF5 library spoils (an
// attribute the save does not write gets garbage) is refused by the
// comparison of the saved copy with the file, which stays as it was.
TEST_F(NexusCheckProcessTest, ASaveThatSpoilsTheFileIsRefused) {
  InstallChecker();
  const std::string source = std::string(VELTRANE_TEST_DATA_DIR) + "/damaged-attribute-save.nxs";
  const std::string bytes = FileBytes(source);
  ASSERT_FALSE(bytes.empty());
  const std::string file = Path("damaged.nxs");
  std::ofstream(file, std::ios::binary) << bytes;
  messages->texts.clear();
  EXPECT_FALSE(SaveSpectrumNeXus(Points(5, "deg", 1.0), file));
  ASSERT_EQ(messages->texts.size(), 1u);
  // (Under the address sanitizer the checker's save itself already stops at
  // the library's fault.)
  EXPECT_EQ(messages->texts[0].rfind("Cannot write file " + file + ": the file is damaged", 0), 0u)
      << messages->texts[0];
  EXPECT_TRUE(FileBytes(file) == bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// A smaller spectrum saved onto an item makes it again at the new size; the
// item keeps its earlier attributes (the first units, other named values),
// for both layouts, through the checker and directly.
TEST_F(NexusCheckProcessTest, AnItemMadeAgainKeepsItsAttributes) {
  for (const bool checked : {false, true})
    for (const bool hdf : {false, true}) {
      SCOPED_TRACE(std::string(hdf ? "HDF" : "NeXus") + (checked ? " checked" : " direct"));
      SetNexusCheckRunner(nullptr);
      const std::string file = Path("resized.nxs");
      fs::remove(file);
      spectre first = Points(5, "deg", 1.0);
      SetSpectrumExpCond(first, "T", 300);
      SetSpectrumExpCond(first, "B", 2);
      ASSERT_TRUE(hdf ? SaveSpectrumHdf(first, file) : SaveSpectrumNeXus(first, file));
      if (checked) InstallChecker();
      spectre second = Points(3, "mm", -1.0);
      SetSpectrumExpCond(second, "T", 4);
      messages->texts.clear();
      ASSERT_TRUE(hdf ? SaveSpectrumHdf(second, file) : SaveSpectrumNeXus(second, file))
          << (messages->texts.empty() ? "" : messages->texts[0]);
      EXPECT_TRUE(messages->texts.empty());
      const std::string group = hdf ? "/" : "/entry/data/";
      EXPECT_EQ(TextAttribute(file, group + "xaxis", "units"), "deg");
      EXPECT_EQ(TextAttribute(file, group + "z", "units"), "raw");
      EXPECT_EQ(StoredValue(file, group + "z", 2), -2.0);
      double t = 0, b = 0;
      const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
      ASSERT_GE(fid, 0);
      const std::string z = group + "z";
      H5E_BEGIN_TRY {
        const hid_t ta = H5Aopen_by_name(fid, z.c_str(), "T", H5P_DEFAULT, H5P_DEFAULT);
        const hid_t ba = H5Aopen_by_name(fid, z.c_str(), "B", H5P_DEFAULT, H5P_DEFAULT);
        H5Aread(ta, H5T_NATIVE_DOUBLE, &t);
        H5Aread(ba, H5T_NATIVE_DOUBLE, &b);
        H5Aclose(ta);
        H5Aclose(ba);
        // No item is left beside the one made again.
        H5G_info_t info;
        H5Gget_info_by_name(fid, hdf ? "/" : "/entry/data", &info, H5P_DEFAULT);
        EXPECT_EQ(info.nlinks, 2u);
      }
      H5E_END_TRY;
      H5Fclose(fid);
      EXPECT_EQ(t, 4.0);
      EXPECT_EQ(b, 2.0);
      if (!hdf) {
        spectre back;
        ASSERT_TRUE(LoadSpectrumNeXus(back, file, NexusSource::Trusted));
        EXPECT_EQ(back.Nx, 3);
      }
    }
}

// A refusal of the writer itself is the one message of a save through the
// checker.
TEST_F(NexusCheckProcessTest, TheWritersRefusalIsTheOneMessage) {
  for (const bool hdf : {false, true}) {
    SCOPED_TRACE(hdf ? "HDF" : "NeXus");
    SetNexusCheckRunner(nullptr);
    const std::string file = Path(hdf ? "small.hdf" : "small.nxs");
    ASSERT_TRUE(hdf ? SaveSpectrumHdf(Points(3, "deg", 1.0), file)
                    : SaveSpectrumNeXus(Points(3, "deg", 1.0), file));
    InstallChecker();
    const std::string before = FileBytes(file);
    messages->texts.clear();
    EXPECT_FALSE(hdf ? SaveSpectrumHdf(Points(5, "deg", 1.0), file)
                     : SaveSpectrumNeXus(Points(5, "deg", 1.0), file));
    EXPECT_EQ(messages->texts,
              std::vector<std::string>{"Cannot write file " + file +
                                       ": Size of new data too large for existing item"});
    EXPECT_TRUE(FileBytes(file) == before);
  }
}

// The room for an update is reserved before the file changes: where the file
// cannot grow (a file-size limit stands for a full disk here), the save is
// refused with the system's reason and the file stays byte for byte.
TEST_F(NexusCheckProcessTest, AnUpdateWithoutRoomLeavesTheFile) {
  const fs::path child = ChildFolder();
  const std::string name = "full.nxs";
  if (child.empty()) {
    const std::string file = Path(name);
    ASSERT_TRUE(SaveSpectrumNeXus(Points(4, "deg", 1.0), file));
    std::string output;
    ASSERT_EQ(RunChild(dir, {}, static_cast<rlim_t>(fs::file_size(file)), output), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }
  // The checker, which writes the private copy, runs without the limit.
  InstallCheckerWithoutFileLimit();
  const std::string file = (child / name).string();
  const std::string before = FileBytes(file);
  messages->texts.clear();
  // The top-level items are new: the file has to grow.
  EXPECT_FALSE(SaveSpectrumHdf(Points(4, "mm", -2.0), file));
  EXPECT_EQ(messages->texts,
            std::vector<std::string>{"Cannot write file " + file + ": " + std::strerror(EFBIG)});
  EXPECT_TRUE(FileBytes(file) == before);
  EXPECT_EQ(fs::file_size(file), before.size());
  // The same spectrum in the items already there needs no more room.
  EXPECT_TRUE(SaveSpectrumNeXus(Points(4, "mm", -2.0), file))
      << (messages->texts.empty() ? "" : messages->texts.back());
}

namespace {

// Replaces the item `path` of `file` by an external link to `object` of
// `target` (named as given: relative names resolve against the working
// folder or the file's folder).
void LinkToOtherFile(const std::string& file, const std::string& path, const std::string& target,
                     const std::string& object) {
  const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  ASSERT_GE(fid, 0);
  H5E_BEGIN_TRY { H5Ldelete(fid, path.c_str(), H5P_DEFAULT); }
  H5E_END_TRY;
  ASSERT_GE(H5Lcreate_external(target.c_str(), object.c_str(), fid, path.c_str(), H5P_DEFAULT,
                               H5P_DEFAULT),
            0);
  H5Fclose(fid);
}

// Sets the working folder for the life of the object.
class TWorkingFolder {
 public:
  explicit TWorkingFolder(const fs::path& folder) : was_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~TWorkingFolder() { fs::current_path(was_); }

 private:
  fs::path was_;
};

}  // namespace

// A save writes into the chosen file and no other: an item it would write
// that an external link leads to another file (the data item, or a group on
// the way to it) is refused with a message naming the item and the other
// file, and both files stay byte for byte, whether the link names the other
// file by a relative or an absolute name. Links to other files elsewhere in
// the file are kept and their files are not written.
TEST_F(NexusCheckProcessTest, ASaveNeverWritesIntoAnotherFile) {
  const std::string target = Path("th.hdf");
  const TWorkingFolder here(dir);
  const struct {
    bool hdf;
    std::string linked;   // the item made an external link
    std::string object;   // what it leads to in th.hdf
    std::string refused;  // the item the message names
  } cases[] = {{true, "/z", "/z", "/z"},
               {false, "/entry/data/z", "/z", "/entry/data/z"},
               {false, "/entry/data", "/entry/data", "/entry/data"},
               {false, "/entry", "/entry", "/entry"}};
  for (const auto& [hdf, linked, object, refused] : cases) {
    for (const bool absolute : {false, true}) {
      SCOPED_TRACE(linked + (absolute ? " absolute" : " relative"));
      SetNexusCheckRunner(nullptr);
      fs::remove(target);
      fs::remove(Path("uh.hdf"));
      const std::string file = Path("uh.hdf");
      ASSERT_TRUE(hdf ? SaveSpectrumHdf(Points(5, "deg", 1.0), target)
                      : SaveSpectrumNeXus(Points(5, "deg", 1.0), target));
      ASSERT_TRUE(hdf ? SaveSpectrumHdf(Points(5, "deg", 1.0), file)
                      : SaveSpectrumNeXus(Points(5, "deg", 1.0), file));
      LinkToOtherFile(file, linked, absolute ? target : "th.hdf", object);
      const std::string before = FileBytes(file), other = FileBytes(target);
      InstallChecker();
      messages->texts.clear();
      EXPECT_FALSE(hdf ? SaveSpectrumHdf(Points(5, "deg", -3.0), file)
                       : SaveSpectrumNeXus(Points(5, "deg", -3.0), file));
      ASSERT_EQ(messages->texts.size(), 1u);
      const std::string& text = messages->texts[0];
      EXPECT_EQ(text.rfind("Cannot write file " + file + ": " + refused +
                               " lives in another file, " + (absolute ? target : "th.hdf"),
                           0),
                0u)
          << text;
      EXPECT_TRUE(FileBytes(target) == other);
      EXPECT_TRUE(FileBytes(file) == before);
    }
  }

  // An item elsewhere in the file that lives in another file: the save goes
  // on, the link stays, the other file is left as it was.
  SetNexusCheckRunner(nullptr);
  fs::remove(Path("uh.hdf"));
  const std::string file = Path("uh.hdf");
  ASSERT_TRUE(SaveSpectrumNeXus(Points(5, "deg", 1.0), file));
  LinkToOtherFile(file, "/entry/instrument", "th.hdf", "/entry");
  LinkToOtherFile(file, "/entry/data/monitor", "th.hdf", "/entry/data/z");
  const std::string other = FileBytes(target);
  InstallChecker();
  messages->texts.clear();
  EXPECT_TRUE(SaveSpectrumNeXus(Points(5, "deg", -3.0), file))
      << (messages->texts.empty() ? "" : messages->texts[0]);
  EXPECT_EQ(StoredValue(file, "/entry/data/z", 4), -12.0);
  EXPECT_TRUE(FileBytes(target) == other);
}

// Data kept in another file by the data item itself (external storage) are
// refused the same way, naming that file, which stays as it was.
TEST_F(NexusCheckProcessTest, ASaveRefusesValuesStoredInAnotherFile) {
  const std::string file = Path("raw.hdf"), raw = Path("values.bin");
  ASSERT_TRUE(SaveSpectrumHdf(Points(5, "deg", 1.0), file));
  std::ofstream(raw, std::ios::binary) << std::string(40, '\1');
  {
    const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(fid, 0);
    ASSERT_GE(H5Ldelete(fid, "/z", H5P_DEFAULT), 0);
    const hsize_t n = 5;
    const hid_t space = H5Screate_simple(1, &n, nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    ASSERT_GE(H5Pset_external(dcpl, raw.c_str(), 0, 40), 0);
    const hid_t ds = H5Dcreate2(fid, "/z", H5T_IEEE_F64LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    ASSERT_GE(ds, 0);
    H5Dclose(ds);
    H5Pclose(dcpl);
    H5Sclose(space);
    H5Fclose(fid);
  }
  const std::string before = FileBytes(file), values = FileBytes(raw);
  InstallChecker();
  EXPECT_FALSE(SaveSpectrumHdf(Points(5, "deg", -3.0), file));
  EXPECT_EQ(messages->texts,
            std::vector<std::string>{"Cannot write file " + file +
                                     ": the values of /z are stored in another "
                                     "file, " +
                                     raw + "; a save writes into the chosen file only"});
  EXPECT_TRUE(FileBytes(raw) == values);
  EXPECT_TRUE(FileBytes(file) == before);
}

// The time a checker is allowed grows with the work it announces (a line
// "work N" before its report), not only with the file's bytes; a checker
// that announces nothing keeps the time set by the bytes. The stand-in
// checkers hold the runner's clock: "at T" sets the time to T ms and waits
// until the runner has read it three times (it reads the time twice a round,
// and compares it with the time allowed in between), so the outcome never
// depends on how fast a checker runs.
TEST_F(NexusCheckProcessTest, TheTimeAllowedGrowsWithTheAnnouncedWork) {
  const std::string file = Path("any.nxs");
  std::ofstream(file) << "x";
  const std::string elapsed = Path("elapsed"), seen = Path("seen");
  TNexusCheckLimits quick;
  quick.milliseconds = 200;
  quick.millisecondsPerObject = 1;
  quick.elapsedMilliseconds = [elapsed, seen] {
    double ms = 0;
    std::ifstream(elapsed) >> ms;
    std::ofstream(seen, std::ios::app) << ms << "\n";
    return ms;
  };
  const auto checker = [&](const char* name, const std::string& body) {
    fs::remove(elapsed);
    fs::remove(seen);
    return Script(name, "at() {\n  echo $1 > '" + elapsed +
                            "'\n  while :; do\n    n=$(grep -cx $1 '" + seen +
                            "' 2>/dev/null)\n    [ \"${n:-0}\" -ge 3 ] && break\n" +
                            "    sleep 0.01\n  done\n}\n" + body);
  };
  TNexusCheckRun run =
      RunNexusCheckProcess(checker("busy.sh", "echo 'work 100000'; at 1000; echo 'end loaded'"),
                           NexusLayout::Dump, file, quick);
  ASSERT_TRUE(run.completed) << run.problem;
  TNexusCheckReport report;
  EXPECT_TRUE(ParseNexusCheckReport(run.output, report)) << run.output;
  EXPECT_TRUE(report.loaded);
  run = RunNexusCheckProcess(checker("idle.sh", "at 1000; echo 'end loaded'"), NexusLayout::Dump,
                             file, quick);
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(run.problem, "it took more than 0.2 s, the time allowed");
  // Work announced as the checker learns of it counts as well.
  run = RunNexusCheckProcess(
      checker("later.sh",
              "echo 'work 300'; at 400; echo 'work 100000'; at 5000; echo 'end loaded'"),
      NexusLayout::Dump, file, quick);
  EXPECT_TRUE(run.completed) << run.problem;
  EXPECT_TRUE(ParseNexusCheckReport(run.output, report)) << run.output;
  unsigned long long work = 0;
  EXPECT_TRUE(NexusCheckWork(run.output, work));
  EXPECT_EQ(work, 100300u);
  // Announced too late, the same work does not save the checker.
  run = RunNexusCheckProcess(
      checker("late.sh", "echo 'work 300'; at 600; echo 'work 100000'; echo 'end loaded'"),
      NexusLayout::Dump, file, quick);
  EXPECT_FALSE(run.completed);
  EXPECT_EQ(run.problem, "it took more than 0.5 s, the time allowed");
}

// The checker's description announces the attributes of the file as work,
// beside its links: one item with thousands of attributes is allowed the
// time they take.
TEST_F(NexusCheckProcessTest, TheDescriptionAnnouncesAttributesAsWork) {
  const std::string file = Path("attributes.hdf");
  ASSERT_TRUE(SaveSpectrumHdf(Points(4, "deg", 1.0), file));
  {
    const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(fid, 0);
    const hid_t ds = H5Dopen2(fid, "/xaxis", H5P_DEFAULT);
    const hid_t scalar = H5Screate(H5S_SCALAR);
    for (int a = 0; a < 2500; ++a) {
      const hid_t attr = H5Acreate2(ds, ("a" + std::to_string(a)).c_str(), H5T_STD_I32LE, scalar,
                                    H5P_DEFAULT, H5P_DEFAULT);
      ASSERT_GE(attr, 0);
      H5Awrite(attr, H5T_NATIVE_INT, &a);
      H5Aclose(attr);
    }
    H5Sclose(scalar);
    H5Dclose(ds);
    H5Fclose(fid);
  }
  const TNexusCheckRun run = RunNexusCheckProcess(NXCHECK_EXE, NexusLayout::Dump, file);
  ASSERT_TRUE(run.completed) << run.problem;
  unsigned long long work = 0;
  ASSERT_TRUE(NexusCheckWork(run.output, work));
  EXPECT_GE(work, 2500u + 3u);  // the attributes and the three links
  TNexusCheckReport report;
  ASSERT_TRUE(ParseNexusCheckReport(run.output, report));
  EXPECT_TRUE(report.loaded);
  // Each attribute is described.
  std::size_t described = 0;
  for (std::size_t at = report.data.find("\nA "); at != std::string::npos;
       at = report.data.find("\nA ", at + 1))
    ++described;
  EXPECT_GE(described, 2500u);
}

namespace {

// Adds `items` small data items in groups of 1000 and, when `declared` > 0,
// a data item of that many elements that is declared but never written
// (chunked or in one piece).
void AddItems(const std::string& file, int items, hsize_t declared, bool chunked) {
  const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  ASSERT_GE(fid, 0);
  const hsize_t three = 3;
  const hid_t small = H5Screate_simple(1, &three, nullptr);
  const double v[3] = {1, 2, 3};
  hid_t group = -1;
  for (int k = 0; k < items; ++k) {
    if (k % 1000 == 0) {
      if (group >= 0) H5Gclose(group);
      group = H5Gcreate2(fid, ("/g" + std::to_string(k / 1000)).c_str(), H5P_DEFAULT, H5P_DEFAULT,
                         H5P_DEFAULT);
    }
    const hid_t ds = H5Dcreate2(group, ("i" + std::to_string(k)).c_str(), H5T_IEEE_F64LE, small,
                                H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(ds, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v);
    H5Dclose(ds);
  }
  if (group >= 0) H5Gclose(group);
  H5Sclose(small);
  if (declared > 0) {
    const hid_t space = H5Screate_simple(1, &declared, nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    const hsize_t chunk = 1 << 16;
    if (chunked) H5Pset_chunk(dcpl, 1, &chunk);
    const hid_t ds =
        H5Dcreate2(fid, "/unwritten", H5T_IEEE_F64LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    EXPECT_GE(ds, 0);
    H5Dclose(ds);
    H5Pclose(dcpl);
    H5Sclose(space);
  }
  H5Fclose(fid);
}

}  // namespace

// A sound file is saved whatever the sizes its items declare and however
// many items it holds: the check reads what the file stores, once. A check
// that runs out of time says so, naming the time, and the file stays.
TEST_F(NexusCheckProcessTest, LargeDeclaredItemsAndManyItemsSave) {
  const struct {
    const char* name;
    int items;
    hsize_t declared;
    bool chunked;
  } cases[] = {{"declared-chunked.hdf", 0, 3000000000ULL, true},
               {"declared-whole.hdf", 0, 3000000000ULL, false},
               {"many.hdf", 5000, 0, false}};
  for (const auto& [name, items, declared, chunked] : cases) {
    SCOPED_TRACE(name);
    SetNexusCheckRunner(nullptr);
    const std::string file = Path(name);
    ASSERT_TRUE(SaveSpectrumHdf(Points(4, "deg", 1.0), file));
    AddItems(file, items, declared, chunked);
    InstallChecker();
    messages->texts.clear();
    EXPECT_TRUE(SaveSpectrumHdf(Points(4, "deg", -2.0), file))
        << (messages->texts.empty() ? "" : messages->texts[0]);
    EXPECT_EQ(StoredValue(file, "/z", 3), -6.0);
  }

  const std::string file = Path("many.hdf");
  const std::string before = FileBytes(file);
  SetNexusCheckRunner([](const TNexusCheckTask& task) {
    TNexusCheckLimits none;
    none.milliseconds = 1;
    none.millisecondsPerObject = 0;
    return RunNexusCheckProcess(NXCHECK_EXE, task, none);
  });
  messages->texts.clear();
  EXPECT_FALSE(SaveSpectrumHdf(Points(4, "deg", 5.0), file));
  EXPECT_EQ(messages->texts,
            std::vector<std::string>{"Cannot write file " + file +
                                     ": its check took too long (it took more than 0.001 s, "
                                     "the time allowed)"});
  EXPECT_TRUE(FileBytes(file) == before);
}

// Refusals name the real reason: a missing checker program is no damaged
// file, nor is a checker that was stopped; a crash of the checker on the
// file is.
TEST_F(NexusCheckProcessTest, ACheckThatCannotBeMadeSaysWhy) {
  const std::string file = Path("sound.nxs");
  ASSERT_TRUE(SaveSpectrumNeXus(Points(4, "deg", 1.0), file));
  const std::string missing = Path("no-such-checker");
  const QString crash = Script("crash.sh", "kill -SEGV $$");
  const struct {
    QString checker;
    std::string reason;
  } cases[] = {
      {QString::fromStdString(missing), "the checker program " + missing + " cannot be started ("},
      {crash, "the file is damaged or not a NeXus file (its check crashed)"}};
  for (const auto& [checker, reason] : cases) {
    SCOPED_TRACE(reason);
    SetNexusCheckRunner([checker](const TNexusCheckTask& task) {
      return RunNexusCheckProcess(checker, task, TNexusCheckLimits());
    });
    for (const bool save : {false, true}) {
      messages->texts.clear();
      spectre s = Points(4, "deg", 3.0);
      EXPECT_FALSE(save ? SaveSpectrumNeXus(s, file) : LoadSpectrumNeXus(s, file));
      ASSERT_EQ(messages->texts.size(), 1u);
      EXPECT_EQ(messages->texts[0].rfind(
                    (save ? "Cannot write file " : "Cannot open file ") + file + ": " + reason, 0),
                0u)
          << messages->texts[0];
    }
  }
}

// An item reached through a soft link inside the file is written where the
// link leads, in both layouts; both names then read the new values.
TEST_F(NexusCheckProcessTest, ASaveWritesThroughSoftLinksInTheFile) {
  for (const bool hdf : {false, true}) {
    SCOPED_TRACE(hdf ? "HDF" : "NeXus");
    SetNexusCheckRunner(nullptr);
    const std::string file = Path(hdf ? "soft.hdf" : "soft.nxs");
    const std::string xaxis = hdf ? "/xaxis" : "/entry/data/xaxis";
    ASSERT_TRUE(hdf ? SaveSpectrumHdf(Points(4, "deg", 1.0), file)
                    : SaveSpectrumNeXus(Points(4, "deg", 1.0), file));
    {
      const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
      ASSERT_GE(fid, 0);
      const hid_t raw = H5Gcreate2(fid, "/raw", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
      H5Gclose(raw);
      ASSERT_GE(H5Lmove(fid, xaxis.c_str(), fid, "/raw/x", H5P_DEFAULT, H5P_DEFAULT), 0);
      ASSERT_GE(H5Lcreate_soft("/raw/x", fid, xaxis.c_str(), H5P_DEFAULT, H5P_DEFAULT), 0);
      H5Fclose(fid);
    }
    InstallChecker();
    messages->texts.clear();
    spectre s = Points(4, "mm", -2.0);
    for (int i = 0; i < 4; ++i) s.Points(i, 0, 0).X = 10.0 + i;
    EXPECT_TRUE(hdf ? SaveSpectrumHdf(s, file) : SaveSpectrumNeXus(s, file))
        << (messages->texts.empty() ? "" : messages->texts[0]);
    EXPECT_EQ(StoredValue(file, "/raw/x", 3), 13.0);
    EXPECT_EQ(StoredValue(file, xaxis, 3), 13.0);
    EXPECT_EQ(StoredValue(file, hdf ? "/z" : "/entry/data/z", 3), -6.0);
    // A smaller spectrum makes the item again, where the link leads.
    s = Points(3, "mm", -1.0);
    for (int i = 0; i < 3; ++i) s.Points(i, 0, 0).X = 20.0 + i;
    EXPECT_TRUE(hdf ? SaveSpectrumHdf(s, file) : SaveSpectrumNeXus(s, file))
        << (messages->texts.empty() ? "" : messages->texts[0]);
    EXPECT_EQ(StoredValue(file, "/raw/x", 2), 22.0);
    EXPECT_EQ(StoredValue(file, xaxis, 2), 22.0);
    EXPECT_EQ(TextAttribute(file, xaxis, "units"), "deg");  // the first units stay
  }
}

// The saved copy is described at the same time as the file itself, in a
// checker process of its own; the comparison takes that description (a stale
// one, of the file before the save, is refused), and describes the copy
// itself when there is none.
TEST_F(NexusCheckProcessTest, TheComparisonTakesTheCopysOwnDescription) {
  enum class Change { Kept, Removed, Stale };
  for (const Change change : {Change::Kept, Change::Removed, Change::Stale}) {
    SCOPED_TRACE(static_cast<int>(change));
    SetNexusCheckRunner(nullptr);
    const std::string file = Path("beside.hdf");
    fs::remove(file);
    ASSERT_TRUE(SaveSpectrumHdf(Points(4, "deg", 1.0), file));
    const std::string before = FileBytes(file);
    bool described = false;
    SetNexusCheckRunner([&](const TNexusCheckTask& task) {
      TNexusCheckRun run = RunNexusCheckProcess(NXCHECK_EXE, task, TNexusCheckLimits());
      if (task.layout == NexusLayout::Dump && task.arguments.size() == 3) {
        const fs::path after = fs::path(task.arguments[1]) / "after";
        described = fs::exists(after);
        if (change == Change::Removed) fs::remove(after);
        if (change == Change::Stale)
          std::ofstream(after, std::ios::binary | std::ios::trunc) << run.output;
      }
      return run;
    });
    messages->texts.clear();
    const bool saved = SaveSpectrumHdf(Points(4, "deg", -2.0), file);
    EXPECT_TRUE(described);
    if (change == Change::Stale) {
      EXPECT_FALSE(saved);
      ASSERT_EQ(messages->texts.size(), 1u);
      EXPECT_EQ(messages->texts[0],
                "Cannot write file " + file +
                    ": the file is damaged (data item /xaxis does not have the shape written)");
      EXPECT_TRUE(FileBytes(file) == before);
    } else {
      EXPECT_TRUE(saved) << (messages->texts.empty() ? "" : messages->texts[0]);
      EXPECT_EQ(StoredValue(file, "/z", 3), -6.0);
    }
  }
}

// A temporary folder with room for the copy of the file but not for the
// description of the file the check writes beside it (a file-size limit
// stands for the full folder here) says so, naming the folder and what it
// lacked room for; the file stays byte for byte.
TEST_F(NexusCheckProcessTest, ATemporaryFolderWithoutRoomForTheDescriptionSaysSo) {
  const fs::path child = ChildFolder();
  const std::string name = "described.nxs";
  if (child.empty()) {
    const std::string file = Path(name);
    ASSERT_TRUE(SaveSpectrumNeXus(Points(4, "deg", 1.0), file));
    {
      // Many attributes of long names: the description is longer than the file.
      const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
      ASSERT_GE(fid, 0);
      const hid_t entry = H5Gopen2(fid, "/entry", H5P_DEFAULT);
      const hid_t space = H5Screate(H5S_SCALAR);
      for (int n = 0; n < 300; ++n) {
        const std::string attr = std::string(200, 'a') + std::to_string(n);
        const hid_t a =
            H5Acreate2(entry, attr.c_str(), H5T_STD_I32LE, space, H5P_DEFAULT, H5P_DEFAULT);
        H5Awrite(a, H5T_NATIVE_INT, &n);
        H5Aclose(a);
      }
      H5Sclose(space);
      H5Gclose(entry);
      H5Fclose(fid);
    }
    ExpectChildPasses(dir, {}, static_cast<rlim_t>(fs::file_size(file) + 4096));
    return;
  }
  InstallCheckerWithoutFileLimit();
  ExpectRefusedInChild(*messages, false, (child / name).string(),
                       "the temporary folder " + fs::temp_directory_path().string() +
                           " lacks room for the description of the file (");
  ASSERT_FALSE(messages->texts.empty());
  EXPECT_NE(messages->texts[0].find(std::strerror(EFBIG)), std::string::npos) << messages->texts[0];
}

// A temporary folder with room for the copy of the file but not for what the
// save adds to it says so before the save, naming the folder; the file stays
// byte for byte. The folder is a small memory file system of the child's own
// (skipped where such a file system cannot be made without privileges).
TEST_F(NexusCheckProcessTest, ATemporaryFolderWithoutRoomForTheGrowthSaysSo) {
  const fs::path child = ChildFolder();
  const std::string name = "grows.hdf";
  if (child.empty()) {
    if (QProcess::execute("unshare", {"-rm", "true"}) != 0)
      GTEST_SKIP() << "no user namespace for a small temporary folder of the test's own";
    const std::string file = Path(name);
    ASSERT_TRUE(SaveSpectrumHdf(Points(4, "deg", 1.0), file));
    fs::create_directories(dir / "tmp");
    // Room for the copy and the spectrum, not for the items the save adds.
    const std::string size = std::to_string(fs::file_size(file) / 1024 + 64) + "k";
    const QString script = QString::fromStdString("mount -t tmpfs -o size=" + size + " tmpfs \"$" +
                                                  kChildVariable + "/tmp\" && export TMPDIR=\"$" +
                                                  kChildVariable + "/tmp\" && exec \"$@\"");
    ExpectChildPasses(dir, {"unshare", "-rm", "sh", "-c", script, "sh"}, 0);
    return;
  }
  InstallChecker();
  ExpectRefusedInChild(*messages, true, (child / name).string(),
                       "the temporary folder " + (child / "tmp").string() +
                           " lacks room for the copy of the file to grow by the spectrum (");
}

namespace {

// A spectrum of `n` points whose values are first, first + 10, ...
spectre Series(int n, double first) {
  spectre s = Points(n, "deg", 10.0);
  for (int i = 0; i < n; ++i) s.Points(i, 0, 0).Value += first;
  return s;
}

// A file whose /entry is an external link to `data`:/entry (a relative name,
// as facilities write master files).
void MakeMaster(const std::string& master, const char* data = "data.nxs") {
  const hid_t fid = H5Fcreate(master.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  ASSERT_GE(fid, 0);
  ASSERT_GE(H5Lcreate_external(data, "/entry", fid, "/entry", H5P_DEFAULT, H5P_DEFAULT), 0);
  H5Fclose(fid);
}

}  // namespace

// A relative external link resolves against the folder of the file that
// holds it, never the working folder first: each folder's master file reads
// its own data file, from a working folder that holds another data.nxs, and
// by an absolute or a relative name. A link in the linked file resolves
// beside that file (meas2/sub), not beside the master or in the working
// folder, which hold files of the same name.
TEST_F(NexusCheckProcessTest, RelativeExternalLinksResolveBesideTheFile) {
  fs::create_directories(dir / "meas1");
  fs::create_directories(dir / "meas2/sub");
  ASSERT_TRUE(SaveSpectrumNeXus(Series(4, 1000), Path("meas1/data.nxs")));
  ASSERT_TRUE(SaveSpectrumNeXus(Series(4, 2000), Path("meas2/data.nxs")));
  MakeMaster(Path("meas1/master.nxs"));
  MakeMaster(Path("meas2/master.nxs"));
  MakeMaster(Path("meas2/nested.nxs"), "sub/data.nxs");
  MakeMaster(Path("meas2/sub/data.nxs"), "inner.nxs");
  ASSERT_TRUE(SaveSpectrumNeXus(Series(4, 3000), Path("meas2/sub/inner.nxs")));
  ASSERT_TRUE(SaveSpectrumNeXus(Series(4, 4000), Path("meas2/inner.nxs")));
  ASSERT_TRUE(SaveSpectrumNeXus(Series(4, 5000), Path("meas1/inner.nxs")));
  InstallChecker();
  const TWorkingFolder here(dir / "meas1");
  const struct {
    std::string file;
    double first;
  } cases[] = {{Path("meas2/master.nxs"), 2000},
               {"../meas2/master.nxs", 2000},
               {Path("meas1/master.nxs"), 1000},
               {"master.nxs", 1000},
               {"../meas2/nested.nxs", 3000}};
  for (const auto& [file, first] : cases) {
    SCOPED_TRACE(file);
    messages->texts.clear();
    spectre s;
    ASSERT_TRUE(LoadSpectrumNeXus(s, file)) << (messages->texts.empty() ? "" : messages->texts[0]);
    ASSERT_EQ(s.Nx, 4);
    EXPECT_EQ(s.Points(0, 0, 0).Value, first);
    EXPECT_EQ(s.Points(3, 0, 0).Value, first + 30);
  }
}

// A NeXus-layout save onto a file whose /entry/data holds a relative external
// link to an item the save does not write saves from a working folder that
// holds no file of that name: every step of the save resolves the link
// beside the chosen file, and the linked file stays as it was.
TEST_F(NexusCheckProcessTest, ASaveResolvesRelativeLinksBesideTheFile) {
  fs::create_directories(dir / "meas");
  fs::create_directories(dir / "elsewhere");
  const std::string file = Path("meas/run.nxs"), side = Path("meas/side.nxs");
  ASSERT_TRUE(SaveSpectrumNeXus(Series(4, 500), side));
  ASSERT_TRUE(SaveSpectrumNeXus(Series(4, 1), file));
  LinkToOtherFile(file, "/entry/data/monitor", "side.nxs", "/entry/data/z");
  const std::string other = FileBytes(side);
  InstallChecker();
  const TWorkingFolder here(dir / "elsewhere");
  for (const std::string& name : {file, std::string("../meas/run.nxs")}) {
    SCOPED_TRACE(name);
    messages->texts.clear();
    EXPECT_TRUE(SaveSpectrumNeXus(Points(4, "deg", -3.0), name))
        << (messages->texts.empty() ? "" : messages->texts[0]);
    EXPECT_EQ(StoredValue(file, "/entry/data/z", 3), -9.0);
    EXPECT_TRUE(FileBytes(side) == other);
  }
}

namespace {

// Adds the item /entry/detector of 1 MB (2^17 values 0.5) to a NeXus file.
void AddDetector(const std::string& file) {
  const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  ASSERT_GE(fid, 0);
  const hsize_t n = 1 << 17;
  const hid_t space = H5Screate_simple(1, &n, nullptr);
  const hid_t ds = H5Dcreate2(fid, "/entry/detector", H5T_IEEE_F64LE, space, H5P_DEFAULT,
                              H5P_DEFAULT, H5P_DEFAULT);
  std::vector<double> values(n, 0.5);
  H5Dwrite(ds, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
  H5Dclose(ds);
  H5Sclose(space);
  H5Fclose(fid);
}

}  // namespace

// A save never overwrites what another program wrote into the file after the
// save copied it (here, as `cp` and other writers without HDF5's lock do,
// after the last check, right before the write-back): the save is refused,
// saying so, and the file holds what that program left.
TEST_F(NexusCheckProcessTest, ASaveKeepsAnotherProgramsChange) {
  const std::string file = Path("shared.nxs");
  enum class Change { Rewritten, FarByte, Longer, Shorter };
  for (const Change change :
       {Change::Rewritten, Change::FarByte, Change::Longer, Change::Shorter}) {
    SCOPED_TRACE(static_cast<int>(change));
    SetNexusCheckRunner(nullptr);
    fs::remove(file);
    ASSERT_TRUE(SaveSpectrumNeXus(Points(4, "deg", 1.0), file));
    // A large item after the spectrum's, so that a change can land far from
    // the blocks the save rewrites.
    AddDetector(file);
    // What the other program writes: the file saved with other values.
    const std::string mine = FileBytes(file);
    std::string theirs = mine;
    switch (change) {
      case Change::Rewritten: {
        SetNexusCheckRunner(nullptr);
        const std::string copy = Path("theirs.nxs");
        fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
        ASSERT_TRUE(SaveSpectrumNeXus(Points(4, "deg", 7.0), copy));
        theirs = FileBytes(copy);
        fs::remove(copy);
        break;
      }
      case Change::FarByte:
        theirs[theirs.size() - 1000] ^= 1;
        break;
      case Change::Longer:
        theirs += std::string(100, 'x');
        break;
      case Change::Shorter:
        theirs.resize(theirs.size() - 100);
        break;
    }
    ASSERT_NE(theirs, mine);
    bool changed = false;
    SetNexusCheckRunner([&](const TNexusCheckTask& task) {
      TNexusCheckRun run = RunNexusCheckProcess(NXCHECK_EXE, task, TNexusCheckLimits());
      if (task.layout == NexusLayout::VerifyNexus) {
        // In place, keeping the file, and without a lock.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << theirs;
        changed = true;
      }
      return run;
    });
    messages->texts.clear();
    EXPECT_FALSE(SaveSpectrumNeXus(Points(4, "deg", -2.0), file));
    EXPECT_TRUE(changed);
    EXPECT_EQ(messages->texts,
              std::vector<std::string>{"Cannot write file " + file +
                                       ": it was changed by another program during the save"});
    EXPECT_TRUE(FileBytes(file) == theirs);
  }
}

// A change another program makes early in the save, while the save copies
// the file or right after the save into the copy, is called what it is, not
// damage, by whichever step meets it: the save into a copy the change tore,
// the file's description (which cannot open a file cut short or with a
// spoilt signature) or the comparison of the descriptions (which finds an
// item changed). The other program's bytes stay.
TEST_F(NexusCheckProcessTest, AnEarlyChangeByAnotherProgramIsNotCalledDamage) {
  const std::string file = Path("shared.nxs"), other = Path("theirs.nxs");
  enum class Change { ValueByte, SignatureByte, Truncated, CopiedOver };
  // tornCopy: the write landed while the save copied the file, and the copy
  // holds part of it (here, its spoilt signature): the save into the copy
  // fails.
  const struct {
    const char* what;
    Change change;
    bool tornCopy;
  } changes[] = {{"one byte of an item's values rewritten", Change::ValueByte, false},
                 {"the first byte of the signature rewritten", Change::SignatureByte, false},
                 {"cut to half its size", Change::Truncated, false},
                 {"another file copied over it with cp", Change::CopiedOver, false},
                 {"the signature rewritten during the copy", Change::SignatureByte, true}};
  for (const auto& [what, change, tornCopy] : changes) {
    SCOPED_TRACE(what);
    SetNexusCheckRunner(nullptr);
    fs::remove(file);
    ASSERT_TRUE(SaveSpectrumNeXus(Points(4, "deg", 1.0), file));
    AddDetector(file);
    fs::remove(other);
    ASSERT_TRUE(SaveSpectrumNeXus(Points(4, "deg", 7.0), other));
    const std::string mine = FileBytes(file);
    std::string theirs;
    int runs = 0;
    SetNexusCheckRunner([&](const TNexusCheckTask& task) {
      if (tornCopy && runs == 0) {
        std::fstream copy(task.arguments.at(0) + "/file",
                          std::ios::in | std::ios::out | std::ios::binary);
        copy.put(static_cast<char>(mine[0] ^ 1));
      }
      TNexusCheckRun run = RunNexusCheckProcess(NXCHECK_EXE, task, TNexusCheckLimits());
      if (++runs == 1) {
        // In place, keeping the file, and without a lock.
        switch (change) {
          case Change::ValueByte:
          case Change::SignatureByte: {
            std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
            const std::size_t at = change == Change::ValueByte ? mine.size() / 2 : 0;
            out.seekp(static_cast<std::streamoff>(at));
            out.put(static_cast<char>(mine[at] ^ 1));
            break;
          }
          case Change::Truncated:
            fs::resize_file(file, mine.size() / 2);
            break;
          case Change::CopiedOver:
            EXPECT_EQ(std::system(("cp '" + other + "' '" + file + "'").c_str()), 0);
            break;
        }
        theirs = FileBytes(file);
      }
      return run;
    });
    messages->texts.clear();
    EXPECT_FALSE(SaveSpectrumNeXus(Points(4, "deg", -2.0), file));
    ASSERT_FALSE(theirs.empty());
    ASSERT_NE(theirs, mine);
    EXPECT_EQ(messages->texts,
              std::vector<std::string>{"Cannot write file " + file +
                                       ": it was changed by another program during the save"});
    EXPECT_TRUE(FileBytes(file) == theirs);
  }
}

namespace {

// Removes the save's file hook when the test ends.
struct TSaveHookGuard {
  TSaveHookGuard() = default;
  TSaveHookGuard(const TSaveHookGuard&) = delete;
  TSaveHookGuard& operator=(const TSaveHookGuard&) = delete;
  ~TSaveHookGuard() { SetNexusSaveFileHook(nullptr); }
};

// Writes `bytes` into `file` at `at`, or appends them (at < 0), as another
// program would: in place and without a lock.
void WriteAsAnotherProgram(const std::string& file, long long at, const std::string& bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | (at < 0 ? O_APPEND : 0));
  ASSERT_GE(fd, 0);
  const ssize_t n = at < 0 ? ::write(fd, bytes.data(), bytes.size())
                           : ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at));
  ::close(fd);
  ASSERT_EQ(n, static_cast<ssize_t>(bytes.size()));
}

const char* const kChangedDuringTheSave = ": it was changed by another program during the save";

}  // namespace

// Another program that writes into the file while the save updates it in
// place, after the save last compared the whole file with what it copied
// (right before the first write, or between two writes), loses nothing: a
// byte it wrote into a block the save rewrites, and bytes it appended, stay;
// the save is refused, saying so, and puts back what it had written, so that
// the file holds what it held before together with the other program's
// change.
TEST_F(NexusCheckProcessTest, AWriteDuringTheWriteBackIsKept) {
  const std::string file = Path("shared.nxs");
  // Tail: a byte written into bytes after the file's HDF5 data, which the
  // save cuts off.
  enum class Change { Byte, Append, Tail };
  const struct {
    const char* what;
    NexusSaveMoment moment;
    Change change;
    bool grows;  // a save in the HDF layout adds items at the top level
  } cases[] = {
      {"a byte into the part the save cuts off, before the first write",
       NexusSaveMoment::WritingBack, Change::Tail, false},
      {"a byte into the part the save cuts off, between two writes", NexusSaveMoment::BetweenWrites,
       Change::Tail, false},
      {"a byte before the first write", NexusSaveMoment::WritingBack, Change::Byte, false},
      {"an append before the first write", NexusSaveMoment::WritingBack, Change::Append, false},
      {"an append before the first write of a save that grows the file",
       NexusSaveMoment::WritingBack, Change::Append, true},
      {"a byte between two writes", NexusSaveMoment::BetweenWrites, Change::Byte, false},
      {"an append between two writes of a save that grows the file", NexusSaveMoment::BetweenWrites,
       Change::Append, true}};
  const TSaveHookGuard guard;
  for (const auto& [what, moment, change, grows] : cases) {
    SCOPED_TRACE(what);
    SetNexusCheckRunner(nullptr);
    SetNexusSaveFileHook(nullptr);
    fs::remove(file);
    ASSERT_TRUE(SaveSpectrumNeXus(Points(20000, "deg", 1.0), file));
    AddDetector(file);
    // (Bytes after the file's HDF5 data, which a save cuts off.)
    if (change == Change::Tail) WriteAsAnotherProgram(file, -1, std::string(200000, 't'));
    const std::string mine = FileBytes(file);
    std::string copy;  // the private copy the save writes into
    SetNexusCheckRunner([&](const TNexusCheckTask& task) {
      if (copy.empty()) copy = task.arguments.at(0) + "/file";
      return RunNexusCheckProcess(NXCHECK_EXE, task, TNexusCheckLimits());
    });
    // What the file holds in the end: what it held, with the other
    // program's change.
    std::string expected;
    SetNexusSaveFileHook([&](NexusSaveMoment now) {
      if (now != moment || !expected.empty()) return;
      if (change == Change::Append) {
        const std::string appended(4096, 'a');
        WriteAsAnotherProgram(file, -1, appended);
        expected = mine + appended;
        return;
      }
      // The last byte within the file that the save has yet to write, or
      // one it cuts off.
      const std::string held = FileBytes(file), saved = FileBytes(copy);
      std::size_t at = std::min(held.size(), saved.size());
      while (at > 0 && held[at - 1] == saved[at - 1]) --at;
      ASSERT_GT(at, 0u);
      --at;
      if (change == Change::Tail) {
        ASSERT_LT(saved.size() + 1000, held.size());
        at = held.size() - 1000;
      }
      char byte = 0;
      // (A byte in the part cut off lies past the end of what the save wrote.)
      while (byte == held[at] || (at < saved.size() && byte == saved[at])) ++byte;
      WriteAsAnotherProgram(file, static_cast<long long>(at), std::string(1, byte));
      expected = mine;
      expected[at] = byte;
    });
    messages->texts.clear();
    const spectre s = Points(20000, "deg", -2.0);
    EXPECT_FALSE(grows ? SaveSpectrumHdf(s, file) : SaveSpectrumNeXus(s, file));
    ASSERT_FALSE(expected.empty()) << "the hook was not called: " << Messages();
    EXPECT_EQ(messages->texts,
              std::vector<std::string>{"Cannot write file " + file + kChangedDuringTheSave});
    EXPECT_TRUE(FileBytes(file) == expected);
  }
}

// A change another program makes while the save copies the file (here,
// after the save took its size and before it read it) is named as such, not
// as a disk error, and the file stays as that program left it: a file cut
// short or to nothing, or another file copied over it. A file renamed over
// keeps its own message, and a write into a part of the file the copy has
// yet to read is part of what the save copied: that save is done and keeps
// the byte.
TEST_F(NexusCheckProcessTest, AChangeWhileTheFileIsCopiedIsNamed) {
  const std::string file = Path("shared.nxs"), other = Path("theirs.nxs");
  enum class Change { Half, Nothing, OneByteLess, CopiedOver, RenamedOver, LateByte };
  const struct {
    const char* what;
    Change change;
    const char* message;  // after "Cannot write file FILE"; none for a save done
  } cases[] = {{"cut to half its size", Change::Half, kChangedDuringTheSave},
               {"cut to nothing", Change::Nothing, kChangedDuringTheSave},
               {"cut by one byte", Change::OneByteLess, kChangedDuringTheSave},
               {"another file copied over it with cp", Change::CopiedOver, kChangedDuringTheSave},
               {"another file renamed over it", Change::RenamedOver,
                ": it was replaced or removed while it was saved"},
               {"a byte written near its end", Change::LateByte, nullptr}};
  const TSaveHookGuard guard;
  for (const auto& [what, change, message] : cases) {
    SCOPED_TRACE(what);
    SetNexusCheckRunner(nullptr);
    SetNexusSaveFileHook(nullptr);
    fs::remove(file);
    ASSERT_TRUE(SaveSpectrumNeXus(Points(4, "deg", 1.0), file));
    AddDetector(file);
    fs::remove(other);
    ASSERT_TRUE(SaveSpectrumNeXus(Points(4, "deg", 7.0), other));
    const std::string mine = FileBytes(file);
    const std::size_t late = mine.size() - 1000;  // among the detector's values
    InstallChecker();
    std::string theirs;
    SetNexusSaveFileHook([&](NexusSaveMoment now) {
      if (now != NexusSaveMoment::Copying || !theirs.empty()) return;
      switch (change) {
        case Change::Half:
          fs::resize_file(file, mine.size() / 2);
          break;
        case Change::Nothing:
          fs::resize_file(file, 0);
          break;
        case Change::OneByteLess:
          fs::resize_file(file, mine.size() - 1);
          break;
        case Change::CopiedOver:
          EXPECT_EQ(std::system(("cp '" + other + "' '" + file + "'").c_str()), 0);
          break;
        case Change::RenamedOver:
          fs::rename(other, file);
          break;
        case Change::LateByte:
          WriteAsAnotherProgram(file, static_cast<long long>(late), "\xAB");
          break;
      }
      theirs = FileBytes(file);
      if (theirs.empty()) theirs = "(empty)";
    });
    messages->texts.clear();
    const bool saved = SaveSpectrumNeXus(Points(4, "deg", -2.0), file);
    ASSERT_FALSE(theirs.empty()) << "the copy step did not call the hook";
    if (message == nullptr) {
      EXPECT_TRUE(saved) << Messages();
      EXPECT_EQ(FileBytes(file).at(late), '\xAB');
      EXPECT_EQ(StoredValue(file, "/entry/data/z", 3), -6.0);
      continue;
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(messages->texts, std::vector<std::string>{"Cannot write file " + file + message});
    EXPECT_TRUE(FileBytes(file) == (theirs == "(empty)" ? std::string() : theirs));
  }
}

// The save's copy of a sparse file keeps its holes: an item of 32 MiB whose
// room the file holds but never wrote takes no room in the temporary folder,
// nor in the file after the save.
TEST_F(NexusCheckProcessTest, TheCopyOfASparseFileKeepsItsHoles) {
  const std::string file = Path("sparse.nxs");
  ASSERT_TRUE(SaveSpectrumNeXus(Points(4, "deg", 1.0), file));
  {
    const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
    ASSERT_GE(fid, 0);
    const hsize_t n = 1 << 22;
    const hid_t space = H5Screate_simple(1, &n, nullptr);
    const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
    H5Pset_alloc_time(dcpl, H5D_ALLOC_TIME_EARLY);
    H5Pset_fill_time(dcpl, H5D_FILL_TIME_NEVER);
    const hid_t ds =
        H5Dcreate2(fid, "/entry/unwritten", H5T_IEEE_F64LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
    ASSERT_GE(ds, 0);
    H5Dclose(ds);
    H5Pclose(dcpl);
    H5Sclose(space);
    H5Fclose(fid);
  }
  const auto taken = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.st_blocks) * 512
                                          : ~0ULL;
  };
  ASSERT_GT(fs::file_size(file), 32ULL << 20);
  ASSERT_LT(taken(file), 1ULL << 20) << "the file system makes no holes";
  unsigned long long copyTaken = ~0ULL;
  SetNexusCheckRunner([&](const TNexusCheckTask& task) {
    if (copyTaken == ~0ULL) copyTaken = taken(task.arguments.at(0) + "/file");
    return RunNexusCheckProcess(NXCHECK_EXE, task, NexusCheckLimitsFor(task.bytes));
  });
  EXPECT_TRUE(SaveSpectrumNeXus(Points(4, "deg", -2.0), file)) << Messages();
  EXPECT_LT(copyTaken, 1ULL << 20);
  EXPECT_LT(taken(file), 1ULL << 20);
  EXPECT_EQ(StoredValue(file, "/entry/data/z", 3), -6.0);
}

// A checker ended by a signal from outside it says so, naming the signal,
// not that the file is damaged; the program's own stop at the time limit
// keeps its message (above).
TEST_F(NexusCheckProcessTest, ACheckEndedFromOutsideSaysSo) {
  const std::string file = Path("sound.nxs");
  ASSERT_TRUE(SaveSpectrumNeXus(Points(4, "deg", 1.0), file));
  for (const std::string signal : {"KILL", "TERM", "INT"}) {
    const QString checker = Script("ended.sh", "kill -" + signal + " $$");
    SetNexusCheckRunner([checker](const TNexusCheckTask& task) {
      return RunNexusCheckProcess(checker, task, TNexusCheckLimits());
    });
    for (const bool save : {false, true}) {
      SCOPED_TRACE(signal + (save ? " save" : " read"));
      messages->texts.clear();
      spectre s = Points(4, "deg", 3.0);
      EXPECT_FALSE(save ? SaveSpectrumNeXus(s, file) : LoadSpectrumNeXus(s, file));
      EXPECT_EQ(messages->texts,
                std::vector<std::string>{(save ? "Cannot write file " : "Cannot open file ") +
                                         file + ": its check did not finish (it was ended by the " +
                                         "signal " + signal + ", sent to it from outside)"});
    }
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// A checker that runs out of memory says so, naming its limit: here the
// read of a large two-dimensional spectrum under a small address space.
TEST_F(NexusCheckProcessTest, ACheckOutOfMemorySaysSo) {
  const std::string file = Path("large.nxs");
  spectre s;
  s.Allocate(1000, 2000, 1);
  ASSERT_TRUE(SaveSpectrumNeXus(s, file));
  SetNexusCheckRunner([](const TNexusCheckTask& task) {
    TNexusCheckLimits limits;
    limits.addressSpace = 64ULL << 20;
    return RunNexusCheckProcess(NXCHECK_EXE, task, limits);
  });
  messages->texts.clear();
  EXPECT_FALSE(LoadSpectrumNeXus(s, file));
  EXPECT_EQ(messages->texts,
            std::vector<std::string>{"Cannot open file " + file +
                                     ": its check ran out of memory (it needed more than the 64 MB "
                                     "of address space it is allowed)"});
}
#endif

// A hard address-space limit the program inherited (ulimit -v) below the one
// the checker asks for is the checker's limit, and the one its message names:
// here a checker that needs more than the inherited limit and less than its
// own, under a save and a read in a child process with a lowered hard limit.
TEST_F(NexusCheckProcessTest, AnInheritedAddressLimitIsTheOneNamed) {
  if (!addresslimit::kAvailable) GTEST_SKIP() << "the sanitizer's allocator aborts";
  const std::string file = Path("small.nxs");
  ASSERT_TRUE(SaveSpectrumNeXus(Curve(), file));
  const addresslimit::Outcome outcome =
      addresslimit::RunUnderLimit(std::uint64_t{64} << 20, [&](std::uint64_t limit) {
        // The checker's buffer fits in what it asks for, not in what it gets.
        const QString checker = Script(
            "needy.sh", "dd if=/dev/zero of=/dev/null bs=" + std::to_string((limit >> 20) + 256) +
                            "M count=1 iflag=count_bytes 2>/dev/null || exit " +
                            std::to_string(kNexusCheckOutOfMemory) + "\necho 'end loaded'");
        SetNexusCheckRunner([checker, limit](const TNexusCheckTask& task) {
          TNexusCheckLimits limits;
          limits.addressSpace = limit + (std::uint64_t{512} << 20);
          return RunNexusCheckProcess(checker, task, limits);
        });
        std::string texts = std::to_string(limit >> 20) + "\n";
        spectre s = Curve();
        messages->texts.clear();
        SaveSpectrumNeXus(s, file);
        LoadSpectrumNeXus(s, file);
        for (const std::string& text : messages->texts) texts += text + "\n";
        return texts;
      });
  ASSERT_TRUE(outcome.ended) << outcome.text;
  const std::string megabytes = outcome.text.substr(0, outcome.text.find('\n'));
  const std::string why = ": its check ran out of memory (it needed more than the " + megabytes +
                          " MB of address space it is allowed)\n";
  EXPECT_EQ(outcome.text,
            megabytes + "\nCannot write file " + file + why + "Cannot open file " + file + why);
}

// A dangling soft link where the save writes (the item, or a group on the way
// to it) is named as such, with where it leads, not as damage; the file stays
// as it was.
TEST_F(NexusCheckProcessTest, ADanglingSoftLinkIsNamed) {
  const struct {
    bool hdf;
    std::string link, target;
  } cases[] = {{true, "/z", "/nowhere"},
               {false, "/entry/data", "/raw/gone"},
               {false, "/entry/data/xaxis", "missing"}};
  for (const auto& [hdf, link, target] : cases) {
    SCOPED_TRACE(link);
    SetNexusCheckRunner(nullptr);
    const std::string file = Path("dangling.nxs");
    fs::remove(file);
    ASSERT_TRUE(hdf ? SaveSpectrumHdf(Points(4, "deg", 1.0), file)
                    : SaveSpectrumNeXus(Points(4, "deg", 1.0), file));
    {
      const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
      ASSERT_GE(fid, 0);
      ASSERT_GE(H5Ldelete(fid, link.c_str(), H5P_DEFAULT), 0);
      ASSERT_GE(H5Lcreate_soft(target.c_str(), fid, link.c_str(), H5P_DEFAULT, H5P_DEFAULT), 0);
      H5Fclose(fid);
    }
    const std::string before = FileBytes(file);
    InstallChecker();
    messages->texts.clear();
    EXPECT_FALSE(hdf ? SaveSpectrumHdf(Points(4, "deg", -2.0), file)
                     : SaveSpectrumNeXus(Points(4, "deg", -2.0), file));
    EXPECT_EQ(messages->texts,
              std::vector<std::string>{"Cannot write file " + file + ": " + link +
                                       " is a soft link to " + target + ", which does not exist"});
    EXPECT_TRUE(FileBytes(file) == before);
  }
}

// A file renamed over between the program's open and the checker's is named
// as replaced, in a read and in a save, and neither file changes.
TEST_F(NexusCheckProcessTest, AFileReplacedBeforeItsCheckIsNamed) {
  const std::string file = Path("replaced.nxs"), other = Path("other.nxs");
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "save" : "read");
    SetNexusCheckRunner(nullptr);
    fs::remove(file);
    ASSERT_TRUE(SaveSpectrumNeXus(Points(4, "deg", 1.0), file));
    ASSERT_TRUE(SaveSpectrumNeXus(Points(4, "deg", 5.0), other));
    const std::string theirs = FileBytes(other);
    SetNexusCheckRunner([&](const TNexusCheckTask& task) {
      // Before the run that opens the file itself (a read, or the save's
      // description of the file).
      if (task.layout == NexusLayout::Signal || task.layout == NexusLayout::Dump)
        fs::rename(other, file);
      return RunNexusCheckProcess(NXCHECK_EXE, task, TNexusCheckLimits());
    });
    messages->texts.clear();
    spectre s = Points(4, "deg", -2.0);
    EXPECT_FALSE(save ? SaveSpectrumNeXus(s, file) : LoadSpectrumNeXus(s, file));
    EXPECT_EQ(messages->texts,
              std::vector<std::string>{(save ? "Cannot write file " : "Cannot open file ") + file +
                                       ": it was replaced or removed while it was " +
                                       (save ? "saved" : "read")});
    EXPECT_TRUE(FileBytes(file) == theirs);
  }
}

// A temporary folder with room for the copy of the file and one description
// at a time saves: the copy's description made beside the file's gives way
// to the file's, and the comparison describes the copy itself. The folder is
// a small memory file system of the child's own (skipped where such a file
// system cannot be made without privileges).
TEST_F(NexusCheckProcessTest, ATemporaryFolderForOneDescriptionAtATimeSaves) {
  const fs::path child = ChildFolder();
  const std::string name = "long.hdf";
  if (child.empty()) {
    if (QProcess::execute("unshare", {"-rm", "true"}) != 0)
      GTEST_SKIP() << "no user namespace for a small temporary folder of the test's own";
    const std::string file = Path(name);
    ASSERT_TRUE(SaveSpectrumHdf(Points(4, "deg", 1.0), file));
    {
      // Many items of long names: a description of about a megabyte.
      const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
      ASSERT_GE(fid, 0);
      const hid_t space = H5Screate(H5S_SCALAR);
      for (int n = 0; n < 3000; ++n) {
        const std::string item = "/" + std::string(100, 'i') + std::to_string(n);
        const hid_t ds = H5Dcreate2(fid, item.c_str(), H5T_STD_I32LE, space, H5P_DEFAULT,
                                    H5P_DEFAULT, H5P_DEFAULT);
        H5Dwrite(ds, H5T_NATIVE_INT, H5S_ALL, H5S_ALL, H5P_DEFAULT, &n);
        H5Dclose(ds);
      }
      H5Sclose(space);
      H5Fclose(fid);
    }
    // The size of one description.
    const TNexusCheckRun run = RunNexusCheckProcess(NXCHECK_EXE, NexusLayout::Dump, file);
    TNexusCheckReport report;
    ASSERT_TRUE(run.completed && ParseNexusCheckReport(run.output, report)) << run.problem;
    const unsigned long long described = report.data.size();
    ASSERT_GT(described, 600000u);
    fs::create_directories(dir / "tmp");
    // Room for the copy, the spectrum, the room the save asks for and one
    // description and a half.
    const unsigned long long room = fs::file_size(file) + std::max(1100000ULL, described * 3 / 2);
    const QString script = QString::fromStdString(
        "mount -t tmpfs -o size=" + std::to_string(room / 1024 + 1) + "k tmpfs \"$" +
        kChildVariable + "/tmp\" && export TMPDIR=\"$" + kChildVariable + "/tmp\" && exec \"$@\"");
    ExpectChildPasses(dir, {"unshare", "-rm", "sh", "-c", script, "sh"}, 0);
    return;
  }
  InstallChecker();
  const std::string file = (child / name).string();
  bool copyDescribed = false;
  SetNexusCheckRunner([&](const TNexusCheckTask& task) {
    TNexusCheckRun run = RunNexusCheckProcess(NXCHECK_EXE, task, TNexusCheckLimits());
    if (task.layout == NexusLayout::Dump)
      copyDescribed = fs::exists(fs::path(task.arguments.at(1)) / "after");
    return run;
  });
  messages->texts.clear();
  EXPECT_TRUE(SaveSpectrumHdf(Points(4, "deg", -2.0), file))
      << (messages->texts.empty() ? "" : messages->texts[0]);
  EXPECT_TRUE(copyDescribed);
  EXPECT_EQ(StoredValue(file, "/z", 3), -6.0);
}

namespace {

// The bytes a file takes on its file system.
unsigned long long Allocated(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.st_blocks) * 512 : 0;
}

// The parts of a file that hold data, as the file system reports them
// (SEEK_DATA, SEEK_HOLE): the rest are holes.
std::vector<std::pair<off_t, off_t>> DataMap(const std::string& file) {
  std::vector<std::pair<off_t, off_t>> map;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return map;
  for (off_t at = 0;;) {
    const off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) break;
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole <= data) break;
    map.emplace_back(data, hole);
    at = hole;
  }
  ::close(fd);
  return map;
}

// Copies `from` into `to` leaving a hole for every page of zeros.
bool CopyWithHoles(const std::string& from, const std::string& to) {
  const std::string bytes = FileBytes(from);
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  const std::string zeros(4096, '\0');
  for (std::size_t at = 0; ok && at < bytes.size(); at += zeros.size()) {
    const std::size_t n = std::min(zeros.size(), bytes.size() - at);
    if (bytes.compare(at, n, zeros, 0, n) != 0)
      ok = ::pwrite(fd, bytes.data() + at, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

// Adds an item of `bytes` zero bytes, in one piece or in chunks of `chunk` values.
void AddZeros(const std::string& file, const std::string& item, hsize_t bytes, hsize_t chunk = 0) {
  const hid_t fid = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
  ASSERT_GE(fid, 0);
  const hsize_t n = bytes / 8;
  const hid_t space = H5Screate_simple(1, &n, nullptr);
  const hid_t dcpl = H5Pcreate(H5P_DATASET_CREATE);
  if (chunk > 0) H5Pset_chunk(dcpl, 1, &chunk);
  const hid_t ds =
      H5Dcreate2(fid, item.c_str(), H5T_IEEE_F64LE, space, H5P_DEFAULT, dcpl, H5P_DEFAULT);
  const std::vector<double> zeros(n, 0.0);
  EXPECT_GE(H5Dwrite(ds, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, zeros.data()), 0);
  H5Dclose(ds);
  H5Pclose(dcpl);
  H5Sclose(space);
  H5Fclose(fid);
}

}  // namespace

// A sparse file on a memory file system with less free room than the file's
// size reads and saves, and keeps its holes: a read allocates nothing, a save
// no more than the blocks it writes. Its items of zeros are holes: a large
// one, one of less than a megabyte and one in chunks, each read by another
// path. The file system is a small one of the child's own (skipped where
// such a file system cannot be made).
TEST_F(NexusCheckProcessTest, ASparseFileKeepsItsHolesThroughAReadAndASave) {
  const fs::path child = ChildFolder();
  const std::string name = "sparse.nxs";
  const unsigned long long room = 16ULL << 20;
  if (child.empty()) {
    if (QProcess::execute("unshare", {"-rm", "true"}) != 0)
      GTEST_SKIP() << "no user namespace for a small memory file system of the test's own";
    const std::string file = Path(name);
    ASSERT_TRUE(SaveSpectrumNeXus(Points(5, "deg", 1.0), file));
    AddZeros(file, "/entry/large", 8ULL << 20);
    AddZeros(file, "/entry/small", 512ULL << 10);
    AddZeros(file, "/entry/chunked", 24ULL << 20, 1 << 17);
    fs::create_directories(dir / "small");
    const QString script =
        QString::fromStdString("mount -t tmpfs -o size=" + std::to_string(room / 1024) +
                               "k tmpfs \"$" + kChildVariable + "/small\" && exec \"$@\"");
    ExpectChildPasses(dir, {"unshare", "-rm", "sh", "-c", script, "sh"}, 0);
    return;
  }
  const std::string file = (child / "small" / name).string();
  ASSERT_TRUE(CopyWithHoles((child / name).string(), file));
  const unsigned long long size = fs::file_size(file), before = Allocated(file);
  ASSERT_GT(size, room);
  ASSERT_LT(before, 1ULL << 20);
  InstallChecker();
  const auto read = [&](double last) {
    const unsigned long long was = Allocated(file);
    spectre s;
    ASSERT_TRUE(LoadSpectrumNeXus(s, file)) << (messages->texts.empty() ? "" : messages->texts[0]);
    EXPECT_EQ(s.Points(4, 0, 0).Value, last);
    EXPECT_EQ(Allocated(file), was);
  };
  read(4.0);
  messages->texts.clear();
  EXPECT_TRUE(SaveSpectrumNeXus(Points(5, "deg", -2.0), file))
      << (messages->texts.empty() ? "" : messages->texts[0]);
  EXPECT_TRUE(messages->texts.empty());
  // The blocks the save rewrote, and what the file grew by.
  EXPECT_LE(Allocated(file), before + (fs::file_size(file) - size) + (1ULL << 20))
      << Allocated(file) << " bytes allocated, " << before << " before";
  read(-8.0);

  // With the file system full, a save that needs no new blocks is done, and
  // one that grows the file (by new items at the top) is refused with one
  // message saying so.
  {
    const std::string filler = (child / "small" / "filler").string();
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(1 << 16, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  messages->texts.clear();
  EXPECT_TRUE(SaveSpectrumNeXus(Points(5, "deg", 3.0), file))
      << (messages->texts.empty() ? "" : messages->texts[0]);
  read(12.0);
  const std::string kept = FileBytes(file);
  const unsigned long long allocated = Allocated(file);
  const auto dataMap = DataMap(file);
  messages->texts.clear();
  EXPECT_FALSE(SaveSpectrumHdf(Points(4000, "deg", 3.0), file));
  EXPECT_EQ(messages->texts,
            std::vector<std::string>{"Cannot write file " + file + ": " + std::strerror(ENOSPC)});
  EXPECT_TRUE(FileBytes(file) == kept);
  // Nothing the refused save reserved or filled stays allocated.
  EXPECT_EQ(Allocated(file), allocated);
  EXPECT_EQ(DataMap(file), dataMap);
  read(12.0);
}

namespace {

// True when HDF5's own open opens the file.
bool OpensInHdf5(const std::string& file) {
  hid_t fid = -1;
  H5E_BEGIN_TRY { fid = H5Fopen(file.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT); }
  H5E_END_TRY;
  if (fid < 0) return false;
  H5Fclose(fid);
  return true;
}

// A folder of the test's own on each kind of file system a refused save must
// give its room back on (the test's folder and /dev/shm, where they are ext4
// or tmpfs), with the kind's name.
std::vector<std::pair<std::string, fs::path>> RoomFolders(const fs::path& dir) {
  std::vector<std::pair<std::string, fs::path>> folders;
  const auto add = [&](const fs::path& base) {
    struct statfs kind {};
    if (::statfs(base.c_str(), &kind) != 0) return;
    const char* name = kind.f_type == 0xEF53       ? "ext4"
                       : kind.f_type == 0x01021994 ? "tmpfs"
                                                   : nullptr;
    if (name == nullptr) return;
    for (const auto& [known, folder] : folders)
      if (known == name) return;
    const fs::path folder = base / ("veltrane_room_" + std::to_string(::getpid()));
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec) folders.emplace_back(name, folder);
  };
  add(dir);
  add("/dev/shm");
  return folders;
}

// A spectrum of `n` points whose values compress little (a save may compress
// its items): the save of it grows a file by about 16 bytes a point.
spectre Noise(int n) {
  spectre s = Points(n, "deg", 1.0);
  std::uint64_t state = 88172645463325252ULL;
  for (int i = 0; i < n; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    s.Points(i, 0, 0).X = static_cast<double>(state >> 11) * 0x1p-40;
    s.Points(i, 0, 0).Value = static_cast<double>(state % 1000003) * 0.37;
  }
  return s;
}

}  // namespace

// A refused save leaves the file readable, as it was with the other
// program's byte: here a byte written into the first block the save had
// already written (which holds the superblock with the end of the grown
// file), between two later writes of a save that grows the file. The save's
// bytes around it get their old values back, and the growth is cut off, so
// that HDF5 opens the file and the reader reads it.
TEST_F(NexusCheckProcessTest, ARefusedSaveLeavesAReadableFile) {
  const std::string file = Path("shared.nxs");
  const struct {
    const char* what;
    bool nexusOriginal;  // otherwise the top-level layout, saved onto in NeXus layout
    int call;            // which call between two writes writes the byte
  } cases[] = {{"the first call", true, 1},
               {"the tenth call", true, 10},
               {"the 24th call", true, 24},
               {"groups made in a top-level file, the first call", false, 1}};
  const TSaveHookGuard guard;
  const long long at = 30000;
  for (const auto& [what, nexusOriginal, call] : cases) {
    SCOPED_TRACE(what);
    SetNexusCheckRunner(nullptr);
    SetNexusSaveFileHook(nullptr);
    fs::remove(file);
    if (nexusOriginal) {
      ASSERT_TRUE(SaveSpectrumNeXus(Points(4, "deg", 1.0), file));
      AddDetector(file);
    } else {
      ASSERT_TRUE(SaveSpectrumHdf(Points(4, "deg", 1.0), file));
      AddZeros(file, "/detector", 1 << 20);
    }
    std::string expected = FileBytes(file);
    ASSERT_NE(expected[at], '\xAB');
    expected[at] = '\xAB';
    InstallChecker();
    int calls = 0;
    SetNexusSaveFileHook([&](NexusSaveMoment now) {
      if (now == NexusSaveMoment::BetweenWrites && ++calls == call)
        WriteAsAnotherProgram(file, at, "\xAB");
    });
    messages->texts.clear();
    EXPECT_FALSE(nexusOriginal ? SaveSpectrumHdf(Noise(200000), file)
                               : SaveSpectrumNeXus(Points(5, "deg", -2.0), file));
    ASSERT_GE(calls, call) << Messages();
    EXPECT_EQ(messages->texts,
              std::vector<std::string>{"Cannot write file " + file + kChangedDuringTheSave});
    EXPECT_TRUE(FileBytes(file) == expected)
        << fs::file_size(file) << " bytes, " << expected.size() << " before";
    EXPECT_TRUE(OpensInHdf5(file));
    if (nexusOriginal) {
      spectre s;
      messages->texts.clear();
      EXPECT_TRUE(LoadSpectrumNeXus(s, file)) << Messages();
      EXPECT_EQ(s.Nx, 4);
      if (s.Nx == 4) {
        EXPECT_EQ(s.Points(3, 0, 0).Value, 3.0);
      }
    } else {
      EXPECT_EQ(StoredValue(file, "/z", 3), 3.0);
    }
  }
}

// A block the final check of a save cannot read refuses the save as a read
// error, not as a change another program made, and gets its old bytes back
// (also where the put-back cannot read it either): the file is as it was, and
// readable.
TEST_F(NexusCheckProcessTest, ABlockTheFinalCheckCannotReadIsNamedAndPutBack) {
  const std::string file = Path("failing.nxs");
  const struct {
    const char* what;
    bool grows;
    bool putBackReads;  // the put-back can read the block
  } cases[] = {{"a save in place", false, true},
               {"a save in place, the block unreadable for the put-back too", false, false},
               {"a save that grows the file", true, true}};
  const TSaveHookGuard guard;
  for (const auto& [what, grows, putBackReads] : cases) {
    SCOPED_TRACE(what);
    SetNexusCheckRunner(nullptr);
    SetNexusSaveReadHook(nullptr);
    fs::remove(file);
    ASSERT_TRUE(SaveSpectrumNeXus(Points(20000, "deg", 1.0), file));
    AddDetector(file);
    const std::string mine = FileBytes(file);
    InstallChecker();
    long long failing = -1;  // the block the final check cannot read
    SetNexusSaveReadHook([&](NexusSaveRead stage, unsigned long long offset) {
      if (stage == NexusSaveRead::FinalCheck && failing < 0)
        failing = static_cast<long long>(offset);
      const bool fails = static_cast<long long>(offset) == failing &&
                         (stage == NexusSaveRead::FinalCheck ||
                          (stage == NexusSaveRead::PuttingBack && !putBackReads));
      return fails ? EIO : 0;
    });
    messages->texts.clear();
    EXPECT_FALSE(grows ? SaveSpectrumHdf(Noise(20000), file)
                       : SaveSpectrumNeXus(Points(20000, "deg", -2.0), file));
    SetNexusSaveReadHook(nullptr);
    EXPECT_GE(failing, 0);
    EXPECT_EQ(messages->texts,
              std::vector<std::string>{"Cannot write file " + file + ": it cannot be read (" +
                                       std::strerror(EIO) + ")"});
    EXPECT_TRUE(FileBytes(file) == mine);
    EXPECT_TRUE(OpensInHdf5(file));
    spectre back;
    messages->texts.clear();
    EXPECT_TRUE(LoadSpectrumNeXus(back, file)) << Messages();
    EXPECT_EQ(back.Nx, 20000);
    if (back.Nx == 20000) {
      EXPECT_EQ(back.Points(3, 0, 0).Value, 3.0);
    }
  }
  SetNexusSaveReadHook(nullptr);
}

// The part of the file a save cuts off (bytes after the file's HDF5 data) is
// cut from its end in steps, each right after its last look: a
// byte another program writes into the first block of that part once the
// save has looked at the last one refuses the save and stays, with the rest
// of that part as it was. Without such a write, the save is done and the
// file ends where the saved data end.
TEST_F(NexusCheckProcessTest, APartCutOffIsLookedAtRightBeforeItsCut) {
  const std::string file = Path("tail.nxs");
  const TSaveHookGuard guard;
  for (const bool write : {true, false}) {
    SCOPED_TRACE(write ? "a byte written into the part cut off" : "nothing written");
    SetNexusCheckRunner(nullptr);
    SetNexusSaveFileHook(nullptr);
    fs::remove(file);
    ASSERT_TRUE(SaveSpectrumNeXus(Points(20000, "deg", 1.0), file));
    AddDetector(file);
    std::string tail(1 << 20, '\0');
    for (std::size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<char>('a' + i % 23);
    WriteAsAnotherProgram(file, -1, tail);
    std::string expected = FileBytes(file);
    std::string copy;
    SetNexusCheckRunner([&](const TNexusCheckTask& task) {
      if (copy.empty()) copy = task.arguments.at(0) + "/file";
      return RunNexusCheckProcess(NXCHECK_EXE, task, TNexusCheckLimits());
    });
    int cuts = 0;
    std::size_t saved = 0;  // the size of the saved copy
    SetNexusSaveFileHook([&](NexusSaveMoment now) {
      if (now != NexusSaveMoment::Cutting || ++cuts > 1) return;
      saved = static_cast<std::size_t>(fs::file_size(copy));
      if (!write) return;
      const std::size_t at = saved + 10;
      ASSERT_LT(at, expected.size() - tail.size() + 1000);
      WriteAsAnotherProgram(file, static_cast<long long>(at), "\xAB");
      expected[at] = '\xAB';
    });
    messages->texts.clear();
    const bool done = SaveSpectrumNeXus(Points(20000, "deg", -2.0), file);
    // (The first step is the last block; the byte is met at a later look.)
    EXPECT_GT(cuts, write ? 0 : 1);
    if (!write) {
      EXPECT_TRUE(done) << Messages();
      EXPECT_EQ(fs::file_size(file), saved);
      spectre back;
      EXPECT_TRUE(LoadSpectrumNeXus(back, file)) << Messages();
      EXPECT_EQ(back.Nx, 20000);
      if (back.Nx == 20000) {
        EXPECT_EQ(back.Points(3, 0, 0).Value, -6.0);
      }
      continue;
    }
    EXPECT_FALSE(done);
    EXPECT_EQ(messages->texts,
              std::vector<std::string>{"Cannot write file " + file + kChangedDuringTheSave});
    EXPECT_TRUE(FileBytes(file) == expected)
        << fs::file_size(file) << " bytes, " << expected.size() << " expected";
  }
}

// A refused save gives back the room it reserved and the pages it filled:
// the file's allocation afterwards is what it was, with what the other
// program wrote (within one block of 64 KiB), and a sparse file's holes are
// where they were, on ext4 and on tmpfs. Here a save that grows a sparse file
// (rewriting blocks that hold holes) is refused by a byte written into a
// block it wrote, or by 4 KiB appended before or during its write-back.
TEST_F(NexusCheckProcessTest, ARefusedSaveGivesItsRoomBack) {
  const auto folders = RoomFolders(dir);
  if (folders.empty()) GTEST_SKIP() << "neither the test's folder nor /dev/shm is ext4 or tmpfs";
  const std::string made = Path("made.nxs");
  ASSERT_TRUE(SaveSpectrumNeXus(Points(5, "deg", 1.0), made));
  AddZeros(made, "/entry/large", 1ULL << 20);
  AddZeros(made, "/entry/small", 256ULL << 10);
  const std::string original = FileBytes(made);
  // AppendAfterGrowth: appended once the save has written part of what the
  // file grows by, which then stays before the other program's bytes as
  // zeros and holes.
  enum class Change { Byte, AppendFirst, AppendBetween, AppendAfterGrowth };
  const struct {
    const char* what;
    Change change;
  } cases[] = {{"a byte into a block written", Change::Byte},
               {"4 KiB appended before the first write", Change::AppendFirst},
               {"4 KiB appended between two writes", Change::AppendBetween},
               {"4 KiB appended after part of the growth", Change::AppendAfterGrowth}};
  const TSaveHookGuard guard;
  for (const auto& [kind, folder] : folders) {
    for (const auto& [what, change] : cases) {
      SCOPED_TRACE(kind + ", " + what);
      const std::string file = (folder / "sparse.nxs").string();
      const std::string reference = (folder / "reference.nxs").string();
      ASSERT_TRUE(CopyWithHoles(made, file));
      ASSERT_TRUE(CopyWithHoles(made, reference));
      const auto dataMap = DataMap(file);
      ASSERT_GT(dataMap.size(), 1u);
      ASSERT_LT(dataMap.front().second, 1 << 16) << "no hole in the first block";
      // The byte, or the bytes appended.
      const long long at = change == Change::Byte ? dataMap.front().second - 1 : -1;
      const std::string bytes = change == Change::Byte
                                    ? std::string(1, static_cast<char>(original[at] ^ 0x5A))
                                    : std::string(4096, 'a');
      // The file as it was with the other program's change, written there.
      if (change != Change::AppendAfterGrowth) WriteAsAnotherProgram(reference, at, bytes);
      InstallChecker();
      bool done = false;
      SetNexusSaveFileHook([&](NexusSaveMoment now) {
        if (done) return;
        if (change == Change::AppendAfterGrowth) {
          const auto grown = fs::file_size(file);
          if (now != NexusSaveMoment::BetweenWrites || grown <= original.size()) return;
          fs::resize_file(reference, grown);
          WriteAsAnotherProgram(reference, at, bytes);
        } else if (!((change == Change::AppendFirst && now == NexusSaveMoment::WritingBack) ||
                     (change != Change::AppendFirst && now == NexusSaveMoment::BetweenWrites))) {
          return;
        }
        WriteAsAnotherProgram(file, at, bytes);
        done = true;
      });
      messages->texts.clear();
      EXPECT_FALSE(SaveSpectrumHdf(Noise(20000), file));
      SetNexusSaveFileHook(nullptr);
      EXPECT_TRUE(done);
      EXPECT_EQ(messages->texts,
                std::vector<std::string>{"Cannot write file " + file + kChangedDuringTheSave});
      EXPECT_TRUE(FileBytes(file) == FileBytes(reference));
      EXPECT_EQ(DataMap(file), DataMap(reference));
      EXPECT_LE(Allocated(file), Allocated(reference) + (1 << 16))
          << Allocated(file) << " bytes allocated, " << Allocated(reference) << " without the save";
      fs::remove(reference);
      fs::remove(file);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
}

namespace {

// A NeXus file of 20 000 points and a detector, followed by 17 MiB of other
// bytes (256 KiB written, a hole of 16.5 MiB, 256 KiB written), which a save
// cuts off: more than two steps of the cut (the first is one block, the
// second at most 16 MiB). A byte of them put back in a wrong place shows.
void MakeFileWithTail(const std::string& file) {
  SetNexusCheckRunner(nullptr);
  fs::remove(file);
  ASSERT_TRUE(SaveSpectrumNeXus(Points(20000, "deg", 1.0), file));
  AddDetector(file);
  std::string pattern(256 << 10, '\0');
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>('a' + i % 23);
  WriteAsAnotherProgram(file, -1, pattern);
  fs::resize_file(file, fs::file_size(file) + (33 << 19));
  WriteAsAnotherProgram(file, -1, pattern);
}

// Removes the save's read hook when the test ends.
struct TReadHookGuard {
  TReadHookGuard() = default;
  TReadHookGuard(const TReadHookGuard&) = delete;
  TReadHookGuard& operator=(const TReadHookGuard&) = delete;
  ~TReadHookGuard() { SetNexusSaveReadHook(nullptr); }
};

}  // namespace

// Another program that changes a file while a save cuts off the part after
// its HDF5 data loses nothing: at the first cutting moment (nothing cut yet)
// or the second (one step cut), before the save's last look at the size, an
// append, two appends, a cut of the file, or a byte into the part not yet
// cut refuses the save, which leaves the file as it was with that change:
// the appended bytes after the whole part put back, in their order; the cut
// kept; the byte where it was written. An append right after the last cut
// refuses it too. The file opens in HDF5 and in the reader.
TEST_F(NexusCheckProcessTest, ACutKeepsAnotherProgramsChange) {
  const std::string file = Path("tail.nxs");
  enum class Change { Append, TwoAppends, Cut, ByteNotYetCut, AppendAfterTheLastCut };
  const struct {
    const char* what;
    int moment;  // the cutting moment (1, 2, ...), or 0 for the sync after the last cut
    Change change;
  } cases[] = {{"an append at the first cutting moment", 1, Change::Append},
               {"an append at the second cutting moment", 2, Change::Append},
               {"two appends at the second cutting moment", 2, Change::TwoAppends},
               {"a cut at the first cutting moment", 1, Change::Cut},
               {"a cut at the second cutting moment", 2, Change::Cut},
               {"a byte into the part not yet cut, first moment", 1, Change::ByteNotYetCut},
               {"a byte into the part not yet cut, second moment", 2, Change::ByteNotYetCut},
               {"an append after the last cut", 0, Change::AppendAfterTheLastCut}};
  const TSaveHookGuard guard;
  const TReadHookGuard readGuard;
  for (const auto& [what, moment, change] : cases) {
    SCOPED_TRACE(what);
    SetNexusSaveFileHook(nullptr);
    SetNexusSaveReadHook(nullptr);
    MakeFileWithTail(file);
    const std::string mine = FileBytes(file);
    std::string copy;
    SetNexusCheckRunner([&](const TNexusCheckTask& task) {
      if (copy.empty()) copy = task.arguments.at(0) + "/file";
      return RunNexusCheckProcess(NXCHECK_EXE, task, TNexusCheckLimits());
    });
    unsigned long long lastLook = 0;  // where the step last looked at starts
    std::string expected;
    const auto act = [&] {
      const std::string first(4096, 'A'), second(3000, 'B');
      const std::size_t saved = static_cast<std::size_t>(fs::file_size(copy));
      switch (change) {
        case Change::Append:
        case Change::AppendAfterTheLastCut:
          WriteAsAnotherProgram(file, -1, first);
          expected = mine + first;
          break;
        case Change::TwoAppends:
          WriteAsAnotherProgram(file, -1, first);
          WriteAsAnotherProgram(file, -1, second);
          expected = mine + first + second;
          break;
        case Change::Cut:
          expected = mine.substr(0, saved + 100000);
          fs::resize_file(file, expected.size());
          break;
        case Change::ByteNotYetCut: {
          // The last byte before the step looked at.
          ASSERT_GT(lastLook, saved + 1);
          const std::size_t at = static_cast<std::size_t>(lastLook) - 1;
          expected = mine;
          expected[at] = static_cast<char>(expected[at] ^ 0x5A);
          WriteAsAnotherProgram(file, static_cast<long long>(at), expected.substr(at, 1));
          break;
        }
      }
    };
    int moments = 0;
    SetNexusSaveFileHook([&](NexusSaveMoment now) {
      if (now == NexusSaveMoment::Cutting && ++moments == moment) act();
    });
    SetNexusSaveReadHook([&](NexusSaveRead stage, unsigned long long offset) {
      if (stage == NexusSaveRead::Cutting) lastLook = offset;
      if (stage == NexusSaveRead::Syncing && moment == 0 && expected.empty()) act();
      return 0;
    });
    messages->texts.clear();
    EXPECT_FALSE(SaveSpectrumNeXus(Points(20000, "deg", -2.0), file));
    SetNexusSaveReadHook(nullptr);
    ASSERT_FALSE(expected.empty()) << "the hook was not called: " << Messages();
    EXPECT_EQ(messages->texts,
              std::vector<std::string>{"Cannot write file " + file + kChangedDuringTheSave});
    const std::string left = FileBytes(file);
    EXPECT_TRUE(left == expected) << left.size() << " bytes, " << expected.size() << " expected";
    EXPECT_TRUE(OpensInHdf5(file));
    spectre back;
    messages->texts.clear();
    EXPECT_TRUE(LoadSpectrumNeXus(back, file)) << Messages();
    EXPECT_EQ(back.Nx, 20000);
    if (back.Nx == 20000) {
      EXPECT_EQ(back.Points(3, 0, 0).Value, 3.0);
    }
  }
}

// Whatever stops a save after its first cut puts the whole part cut off
// back before it is named: a lack of memory at the second cutting moment
// (the program's own message), a read error at the second step's look, and a
// sync that fails after the last cut. The file is as it was, byte for byte.
TEST_F(NexusCheckProcessTest, ACutStoppedByAFailureIsPutBackWhole) {
  const std::string file = Path("tail.nxs");
  enum class Failure { NoMemory, ReadError, SyncError };
  const struct {
    const char* what;
    Failure failure;
    std::string message;  // after "Cannot write file FILE: "
  } cases[] = {{"no memory at the second cutting moment", Failure::NoMemory, ""},
               {"a read error at the second step's look", Failure::ReadError,
                "it cannot be read (" + std::string(std::strerror(EIO)) + ")"},
               {"a sync that fails after the last cut", Failure::SyncError, std::strerror(EIO)}};
  const TSaveHookGuard guard;
  const TReadHookGuard readGuard;
  for (const auto& [what, failure, message] : cases) {
    SCOPED_TRACE(what);
    SetNexusSaveFileHook(nullptr);
    SetNexusSaveReadHook(nullptr);
    MakeFileWithTail(file);
    const std::string mine = FileBytes(file);
    InstallChecker();
    int moments = 0, looks = 0;
    bool cutBefore = false;  // the file was shorter when the failure came
    SetNexusSaveFileHook([&](NexusSaveMoment now) {
      if (now != NexusSaveMoment::Cutting || ++moments != 2 || failure != Failure::NoMemory) return;
      cutBefore = fs::file_size(file) < mine.size();
      throw std::bad_alloc();
    });
    SetNexusSaveReadHook([&](NexusSaveRead stage, unsigned long long) {
      if (stage == NexusSaveRead::Cutting && ++looks == 2 && failure == Failure::ReadError) {
        cutBefore = fs::file_size(file) < mine.size();
        return EIO;
      }
      if (stage == NexusSaveRead::Syncing && failure == Failure::SyncError) {
        cutBefore = fs::file_size(file) < mine.size();
        return EIO;
      }
      return 0;
    });
    messages->texts.clear();
    if (failure == Failure::NoMemory) {
      // (As a command of the program's windows runs it.)
      EXPECT_FALSE(RunGuarded([&] { SaveSpectrumNeXus(Points(20000, "deg", -2.0), file); }));
      ASSERT_EQ(messages->texts.size(), 1u);
      EXPECT_EQ(messages->texts[0].rfind("Not enough memory", 0), 0u) << messages->texts[0];
    } else {
      EXPECT_FALSE(SaveSpectrumNeXus(Points(20000, "deg", -2.0), file));
      EXPECT_EQ(messages->texts,
                std::vector<std::string>{"Cannot write file " + file + ": " + message});
    }
    SetNexusSaveReadHook(nullptr);
    EXPECT_TRUE(cutBefore);
    EXPECT_TRUE(FileBytes(file) == mine)
        << fs::file_size(file) << " bytes, " << mine.size() << " before";
    EXPECT_TRUE(OpensInHdf5(file));
  }
}

// A file another program rewrites while the save copies it (after the save
// read where its HDF5 data end, before it read the file's first block) is
// named as changed, not as damaged, and stays as that program wrote it.
TEST_F(NexusCheckProcessTest, AFileRewrittenAtTheCopyIsNamedAsChanged) {
  const std::string file = Path("shared.nxs"), other = Path("theirs.nxs");
  MakeFileWithTail(file);
  const std::string mine = FileBytes(file);
  // Theirs: more HDF5 data, and other bytes after them up to the same size.
  ASSERT_TRUE(SaveSpectrumNeXus(Points(60000, "deg", 7.0), other));
  AddDetector(other);
  std::string theirs = FileBytes(other);
  ASSERT_LT(theirs.size(), mine.size());
  theirs.resize(mine.size(), 'x');
  InstallChecker();
  const TSaveHookGuard guard;
  bool rewritten = false;
  SetNexusSaveFileHook([&](NexusSaveMoment now) {
    if (now != NexusSaveMoment::Copying || rewritten) return;
    WriteAsAnotherProgram(file, 0, theirs);
    rewritten = true;
  });
  messages->texts.clear();
  EXPECT_FALSE(SaveSpectrumNeXus(Points(20000, "deg", -2.0), file));
  EXPECT_TRUE(rewritten);
  EXPECT_EQ(messages->texts,
            std::vector<std::string>{"Cannot write file " + file + kChangedDuringTheSave});
  EXPECT_TRUE(FileBytes(file) == theirs);
}

namespace {

// Restores the file-size limit of this process when the test ends.
struct TFileLimitGuard {
  TFileLimitGuard() { ::getrlimit(RLIMIT_FSIZE, &was); }
  TFileLimitGuard(const TFileLimitGuard&) = delete;
  TFileLimitGuard& operator=(const TFileLimitGuard&) = delete;
  ~TFileLimitGuard() { ::setrlimit(RLIMIT_FSIZE, &was); }
  struct rlimit was {};
};

// True when another open of `file` can take the lock an HDF5 writer takes.
bool FreeToLock(const std::string& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// The names in a folder.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec))
    names.push_back(entry->path().filename().string());
  return names;
}

}  // namespace

// A put-back of the part a save cut off that cannot finish stops at the
// failing call, and says so in the one message: the room appended for it
// lacking at the first or a later append, an append that writes less than
// asked (the file-size limit reached), and the reads of the other program's
// bytes failing, at once or after one block of them was moved. The other
// program's bytes appended after the cut (4 KiB; 256 KiB where one block is
// moved) stay where they landed, the room that nothing follows is cut off
// again (the block moved into it with it), and the file
// is the original cut where the message says; the file in the temporary
// folder it names holds the rest of the original at the same offsets, and is
// kept. The lock is released.
TEST_F(NexusCheckProcessTest, APutBackThatCannotFinishSaysWhatTheFileHolds) {
  const std::string file = Path("tail.nxs");
  enum class Failure { FirstRoom, LaterRoom, ShortRoom, Reads, LaterReads };
  const struct {
    const char* what;
    Failure failure;
    int error;
  } cases[] = {{"no room at the first append of room", Failure::FirstRoom, ENOSPC},
               {"no room at a later append of room", Failure::LaterRoom, ENOSPC},
               {"an append of room that writes less than asked", Failure::ShortRoom, ENOSPC},
               {"the put-back's reads failing", Failure::Reads, EIO},
               {"the put-back's reads failing after one block", Failure::LaterReads, EIO}};
  const TSaveHookGuard guard;
  const TReadHookGuard readGuard;
  const TFileLimitGuard limitGuard;
  ::signal(SIGXFSZ, SIG_IGN);
  for (const auto& [what, failure, error] : cases) {
    SCOPED_TRACE(what);
    SetNexusSaveFileHook(nullptr);
    SetNexusSaveReadHook(nullptr);
    MakeFileWithTail(file);
    const std::string mine = FileBytes(file);
    std::string copy;
    SetNexusCheckRunner([&](const TNexusCheckTask& task) {
      if (copy.empty()) copy = task.arguments.at(0) + "/file";
      return RunNexusCheckProcess(NXCHECK_EXE, task, TNexusCheckLimits());
    });
    const bool reads = failure == Failure::Reads || failure == Failure::LaterReads;
    const std::string theirs(failure == Failure::LaterReads ? 256 << 10 : 4096, 'A');
    unsigned long long cutTo = 0;  // the size of the file when the other program appended
    const auto append = [&] {
      cutTo = fs::file_size(file);
      WriteAsAnotherProgram(file, -1, theirs);
      if (failure == Failure::ShortRoom) {
        // (Room for 1 MiB past the file's end; an append takes up to 16 MiB.)
        struct rlimit limit = limitGuard.was;
        limit.rlim_cur = cutTo + theirs.size() + (1 << 20);
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
    };
    int moments = 0, appends = 0, putBackReads = 0;
    SetNexusSaveFileHook([&](NexusSaveMoment now) {
      if (reads && now == NexusSaveMoment::Cutting && ++moments == 3) append();
    });
    SetNexusSaveReadHook([&](NexusSaveRead stage, unsigned long long) {
      // (After the last cut, the whole part is cut off: more than one append's room.)
      if (stage == NexusSaveRead::Syncing && !reads && cutTo == 0) append();
      if (stage == NexusSaveRead::TakingRoom) {
        ++appends;
        if ((failure == Failure::FirstRoom && appends == 1) ||
            (failure == Failure::LaterRoom && appends == 2))
          return ENOSPC;
      }
      if (stage != NexusSaveRead::PuttingBack || !reads) return 0;
      return failure == Failure::Reads || ++putBackReads > 1 ? EIO : 0;
    });
    messages->texts.clear();
    EXPECT_FALSE(SaveSpectrumNeXus(Points(20000, "deg", -2.0), file));
    SetNexusSaveReadHook(nullptr);
    ::setrlimit(RLIMIT_FSIZE, &limitGuard.was);
    ASSERT_GT(cutTo, 0u) << Messages();
    ASSERT_LT(cutTo, mine.size());
    EXPECT_GE(appends, failure == Failure::LaterRoom ? 2 : 1);
    if (failure == Failure::LaterReads) {
      EXPECT_GT(putBackReads, 1);
    }
    const fs::path folder = fs::path(copy).parent_path();
    const std::string kept = (folder / "cut").string(), end = std::to_string(cutTo);
    EXPECT_EQ(messages->texts,
              std::vector<std::string>{
                  "Cannot write file " + file + kChangedDuringTheSave +
                  "; the part the save had cut off could not be put back (" +
                  std::strerror(error) + "): the file is the original cut to " + end +
                  " bytes, then the bytes another program appended during the save, where they "
                  "landed (bytes " +
                  end + " to " + std::to_string(cutTo + theirs.size()) + "); bytes " + end +
                  " to " + std::to_string(mine.size()) +
                  " of the original are kept at the same offsets in " + kept});
    const std::string left = FileBytes(file);
    EXPECT_TRUE(left == mine.substr(0, cutTo) + theirs)
        << left.size() << " bytes, " << cutTo + theirs.size() << " expected";
    const std::string rest = FileBytes(kept);
    EXPECT_EQ(rest.size(), mine.size());
    EXPECT_TRUE(rest.size() == mine.size() && rest.compare(cutTo, std::string::npos, mine,
                                                           cutTo, std::string::npos) == 0);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"cut"});
    EXPECT_TRUE(OpensInHdf5(file));
    EXPECT_TRUE(FreeToLock(file));
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
}

// Another program that truncates the file while a save cuts it never makes
// it longer than it made it: a truncate to a size the save had already cut
// past (during a step's read, and after the last cut, to the middle of the
// part cut off) leaves the original cut where that program cut it, its bytes
// below as they were and its holes holes; one into the step being read does
// too. Zeros it appends stay an append. The file systems that report holes
// (ext4, tmpfs) tell its truncate from an append.
TEST_F(NexusCheckProcessTest, ATruncateDuringACutNeverMakesTheFileLonger) {
  const auto folders = RoomFolders(dir);
  if (folders.empty()) GTEST_SKIP() << "neither the test's folder nor /dev/shm is ext4 or tmpfs";
  enum class Change { PastTheCut, IntoTheStep, Zeros, MiddleAfterTheLastCut };
  const struct {
    const char* what;
    Change change;
  } cases[] = {{"a truncate past the cut, during the second step's read", Change::PastTheCut},
               {"a truncate into the step being read", Change::IntoTheStep},
               {"zeros appended during the second step's read", Change::Zeros},
               {"a truncate to the middle of the part, after the last cut",
                Change::MiddleAfterTheLastCut}};
  const TSaveHookGuard guard;
  const TReadHookGuard readGuard;
  for (const auto& [kind, folder] : folders) {
    for (const auto& [what, change] : cases) {
      SCOPED_TRACE(kind + ", " + what);
      const std::string file = (folder / "tail.nxs").string();
      SetNexusSaveReadHook(nullptr);
      MakeFileWithTail(file);
      const std::string mine = FileBytes(file);
      const unsigned long long allocated = Allocated(file);
      std::string copy;
      SetNexusCheckRunner([&](const TNexusCheckTask& task) {
        if (copy.empty()) copy = task.arguments.at(0) + "/file";
        return RunNexusCheckProcess(NXCHECK_EXE, task, TNexusCheckLimits());
      });
      std::string expected;
      int looks = 0;
      SetNexusSaveReadHook([&](NexusSaveRead stage, unsigned long long offset) {
        if (!expected.empty()) return 0;
        const unsigned long long size = fs::file_size(file);
        if (stage == NexusSaveRead::Cutting && ++looks == 2) {
          if (change == Change::PastTheCut) {
            expected = mine.substr(0, size + (mine.size() - size) / 2);
            fs::resize_file(file, expected.size());
          } else if (change == Change::IntoTheStep) {
            expected = mine.substr(0, offset + (size - offset) / 2);
            fs::resize_file(file, expected.size());
          } else if (change == Change::Zeros) {
            const std::string zeros(8192, '\0');
            expected = mine + zeros;
            WriteAsAnotherProgram(file, -1, zeros);
          }
        }
        if (stage == NexusSaveRead::Syncing && change == Change::MiddleAfterTheLastCut) {
          const unsigned long long saved = fs::file_size(copy);
          expected = mine.substr(0, saved + (mine.size() - saved) / 2);
          fs::resize_file(file, expected.size());
        }
        return 0;
      });
      messages->texts.clear();
      EXPECT_FALSE(SaveSpectrumNeXus(Points(20000, "deg", -2.0), file));
      SetNexusSaveReadHook(nullptr);
      ASSERT_FALSE(expected.empty()) << Messages();
      EXPECT_EQ(messages->texts,
                std::vector<std::string>{"Cannot write file " + file + kChangedDuringTheSave});
      const std::string left = FileBytes(file);
      EXPECT_TRUE(left == expected) << left.size() << " bytes, " << expected.size() << " expected";
      EXPECT_LE(Allocated(file), allocated + (1 << 16))
          << Allocated(file) << " bytes allocated, " << allocated << " before";
      EXPECT_TRUE(OpensInHdf5(file));
      fs::remove(file);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
}

// A save refused after it has cut off a large part that is mostly holes, on
// a file system with less free room than that part's size, puts the part
// back whole and ends: the room for it is taken a step at a time and given
// back as holes, so that it needs free room for the part's data only. Here
// 128 MiB after the HDF5 data (1 MiB written at their start, middle and end,
// holes elsewhere) on a file system of 32 MiB of the child's own, and 4 KiB
// appended by another program after the last cut: the file is the original
// with those bytes after it, taking no more room than before them.
TEST_F(NexusCheckProcessTest, ARefusedCutOnANearlyFullFileSystemPutsThePartBack) {
  const fs::path child = ChildFolder();
  if (child.empty()) {
    fs::create_directories(dir / "small");
    if (QProcess::execute("unshare", {"-rm", "sh", "-c", "mount -t tmpfs -o size=1m tmpfs \"$0\"",
                                      QString::fromStdString((dir / "small").string())}) != 0)
      GTEST_SKIP() << "no user namespace with a small memory file system of the test's own";
    const QString script = QString::fromStdString("mount -t tmpfs -o size=32m tmpfs \"$" +
                                                  std::string(kChildVariable) +
                                                  "/small\" && exec \"$@\"");
    ExpectChildPasses(dir, {"unshare", "-rm", "sh", "-c", script, "sh"}, 0);
    return;
  }
  const std::string file = (child / "small" / "tail.nxs").string();
  SetNexusCheckRunner(nullptr);
  ASSERT_TRUE(SaveSpectrumNeXus(Points(20000, "deg", 1.0), file));
  AddDetector(file);
  const std::string head = FileBytes(file);
  const unsigned long long tail = 128ULL << 20, piece = 1ULL << 20;
  // The tail's bytes: a piece written at its start, middle and end.
  const auto tailByte = [&](unsigned long long at) {
    const bool written = at < piece || (at >= tail / 2 && at < tail / 2 + piece) ||
                         at >= tail - piece;
    return written ? static_cast<char>('a' + at % 23) : '\0';
  };
  {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string bytes(piece, '\0');
    for (const unsigned long long from : {0ULL, tail / 2, tail - piece}) {
      for (unsigned long long i = 0; i < piece; ++i) bytes[i] = tailByte(from + i);
      ASSERT_EQ(::pwrite(fd, bytes.data(), piece, static_cast<off_t>(head.size() + from)),
                static_cast<ssize_t>(piece));
    }
    ::close(fd);
  }
  ASSERT_EQ(fs::file_size(file), head.size() + tail);
  const unsigned long long allocated = Allocated(file);
  const std::string theirs(4096, 'A');
  InstallChecker();
  const TReadHookGuard readGuard;
  bool appended = false;
  SetNexusSaveReadHook([&](NexusSaveRead stage, unsigned long long) {
    if (stage == NexusSaveRead::Syncing && !appended) {
      WriteAsAnotherProgram(file, -1, theirs);
      appended = true;
    }
    return 0;
  });
  messages->texts.clear();
  EXPECT_FALSE(SaveSpectrumNeXus(Points(20000, "deg", -2.0), file));
  SetNexusSaveReadHook(nullptr);
  EXPECT_TRUE(appended);
  EXPECT_EQ(messages->texts,
            std::vector<std::string>{"Cannot write file " + file + kChangedDuringTheSave});
  ASSERT_EQ(fs::file_size(file), head.size() + tail + theirs.size());
  // The file, a MiB at a time, against the original and the bytes appended.
  std::ifstream in(file, std::ios::binary);
  std::string bytes(piece, '\0');
  unsigned long long differ = 0, firstDifference = 0;
  for (unsigned long long at = 0; at < head.size() + tail + theirs.size(); at += piece) {
    const auto n = static_cast<std::size_t>(
        std::min<unsigned long long>(piece, head.size() + tail + theirs.size() - at));
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(n));
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned long long k = at + i;
      const char want = k < head.size()          ? head[k]
                        : k < head.size() + tail ? tailByte(k - head.size())
                                                 : 'A';
      if (bytes[i] != want && differ++ == 0) firstDifference = k;
    }
  }
  EXPECT_EQ(differ, 0u) << "the first at byte " << firstDifference;
  EXPECT_LE(Allocated(file), allocated + (1 << 16) + theirs.size())
      << Allocated(file) << " bytes allocated, " << allocated << " before";
  EXPECT_TRUE(OpensInHdf5(file));
}

// A lack of memory that stops a save after its first cut, where the put-back
// then finds no room, still says what the file holds and where the rest of
// the part is kept, in the one message that names the lack of memory, and
// that file is kept.
TEST_F(NexusCheckProcessTest, AStopWhosePutBackCannotFinishSaysWhatTheFileHolds) {
  const std::string file = Path("tail.nxs");
  MakeFileWithTail(file);
  const std::string mine = FileBytes(file);
  std::string copy;
  SetNexusCheckRunner([&](const TNexusCheckTask& task) {
    if (copy.empty()) copy = task.arguments.at(0) + "/file";
    return RunNexusCheckProcess(NXCHECK_EXE, task, TNexusCheckLimits());
  });
  const TSaveHookGuard guard;
  const TReadHookGuard readGuard;
  unsigned long long cutTo = 0;
  int moments = 0;
  SetNexusSaveFileHook([&](NexusSaveMoment now) {
    if (now != NexusSaveMoment::Cutting || ++moments != 2) return;
    cutTo = fs::file_size(file);
    throw std::bad_alloc();
  });
  SetNexusSaveReadHook(
      [&](NexusSaveRead stage, unsigned long long) {
        return stage == NexusSaveRead::TakingRoom ? ENOSPC : 0;
      });
  messages->texts.clear();
  // The save is refused with its one message; nothing escapes it.
  bool saved = true;
  EXPECT_TRUE(RunGuarded([&] { saved = SaveSpectrumNeXus(Points(20000, "deg", -2.0), file); }));
  EXPECT_FALSE(saved);
  SetNexusSaveReadHook(nullptr);
  ASSERT_GT(cutTo, 0u);
  ASSERT_LT(cutTo, mine.size());
  const fs::path folder = fs::path(copy).parent_path();
  const std::string kept = (folder / "cut").string(), end = std::to_string(cutTo);
  ASSERT_EQ(messages->texts.size(), 1u) << Messages();
  EXPECT_EQ(messages->texts[0],
            "Cannot write file " + file +
                ": there was not enough memory for the save; the part the save had cut off "
                "could not be put back (" +
                std::strerror(ENOSPC) + "): the file is the original cut to " + end +
                " bytes; bytes " + end + " to " + std::to_string(mine.size()) +
                " of the original are kept at the same offsets in " + kept);
  EXPECT_TRUE(FileBytes(file) == mine.substr(0, cutTo));
  const std::string rest = FileBytes(kept);
  EXPECT_TRUE(rest.size() == mine.size() &&
              rest.compare(cutTo, std::string::npos, mine, cutTo, std::string::npos) == 0);
  EXPECT_TRUE(OpensInHdf5(file));
  std::error_code ec;
  fs::remove_all(folder, ec);
}
