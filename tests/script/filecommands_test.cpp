// The file commands of the script language: reading spectra into the stores
// (only complete reads are stored), writing them, the logbook lines and the
// line timer's handling.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/Services.h"
#include "script/core/ScriptInterpreter.h"
#include "spectra/DetectorImages.h"
#include "spectra/Spectrum.h"
#include "spectra/SpectrumFiles.h"
#include "spectra/nexus/NexusFiles.h"
#include "spectra/nexus/program/CheckProcess.h"
#include "tests/script/script_fixture.h"
#include "tests/spectra/nexus_test_items.h"

namespace fs = std::filesystem;

namespace {

// Adds recorded message boxes and a scratch folder of its own to the base fixture. Files written
// by one test never meet another's, and any test can check messages->texts.
class FileCommandTest : public ScriptCommandTest {
 protected:
  // The base SetUp runs first so the stores are empty before anything is stored. RecordMessages
  // and UseScratchFolder set messages and dir, which the base TearDown uses to restore the message
  // service and remove the folder.
  void SetUp() override {
    ScriptCommandTest::SetUp();
    RecordMessages();
    UseScratchFolder("veltrane_script_files");
  }

  // Joins a bare name to the scratch folder. It only gives a usable path after SetUp has set dir.
  std::string File(const std::string& name) const { return (dir / name).string(); }

  // A map in Spectres2D with recognisable values and axes.
  spectre& StoredMap(const std::string& name, int nx, int ny, double offset = 0) {
    // Allocates the map in Spectres2D and hands back a reference into the store, so changes made
    // through it are what the commands see. Point (i, j) gets X = 0.5 i, Y = 10 + j and Value =
    // offset + 100 i + j. For example, (3, 2) with offset 0.25 gives X 1.5, Y 12 and Value 302.25.
    spectre& s = *Spectres2D.Slot(AllocateSpectrum(Spectres2D, name, nx, ny, 1));
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) {
        TSpectrumPoint& p = s.Points(i, j);
        p.X = 0.5 * i;
        p.Y = 10.0 + j;
        p.Value = offset + 100.0 * i + j;
      }
    return s;
  }
  // Copies the values in the order the store keeps them, so a before/after comparison catches any
  // changed point and any change of size.
  static std::vector<double> Values(const spectre& s) {
    std::vector<double> v;
    for (const TSpectrumPoint& p : s.Points.raw()) v.push_back(p.Value);
    return v;
  }
  // Reads in binary and strips a trailing carriage return, so files written with CRLF or LF line
  // ends give the same lines.
  static std::vector<std::string> FileLines(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  // Cuts the file down to the given size, dropping its end. Used to make a complete save into a
  // short one.
  static void Truncate(const std::string& file, std::uintmax_t bytes) {
    fs::resize_file(file, bytes);
  }
  // Creates or overwrites the file with exactly these bytes, with no newline translation.
  static void WriteText(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
};

// Runs 7, 123 and 12345 become XY0007, XY0123 and XY2345: the number is padded to four digits and
// only its last four are kept. No such file exists, so each command logs one line, stores nothing,
// raises no error and leaves the timer on.
TEST_F(FileCommandTest, OpenKevoBuildsTheFileNameFromTheLastFourCharacters) {
  const std::string prefix = File("run");
  for (const char* run : {"7", "123", "12345"})
    Type("openKEVO[\"" + prefix + "\"," + run + ",\"img\"]");
  EXPECT_EQ(host.logLines, (std::vector<std::string>{
                               "!! echec ouverture : " + prefix + "XY0007.dat n existe pas",
                               "!! echec ouverture : " + prefix + "XY0123.dat n existe pas",
                               "!! echec ouverture : " + prefix + "XY2345.dat n existe pas"}));
  EXPECT_EQ(GetSpectrum(Spectres2D, "img"), nullptr);
  EXPECT_TRUE(host.timerActive);
  EXPECT_TRUE(host.errors.empty());
}

// The saved 128 by 128 image has value i + 3 j at (i, j). The map stored as IMG lets the test
// check that reading into img leaves only one spectrum in the store.
TEST_F(FileCommandTest, OpenKevoReadsA128DetectorImageReplacingTheSpectrum) {
  spectre image;
  image.Allocate(128, 128, 1);
  ResetSpectrumPoints(image);
  image.Comment = "detector";
  for (int i = 0; i < 128; ++i)
    for (int j = 0; j < 128; ++j) image.Points(i, j).Value = i + 3 * j;
  SaveDetectorImage128(image, File("runXY0042.dat"));
  StoredMap("IMG", 2, 2).Comment = "old";

  Type("openKEVO[\"" + File("run") + "\",42,\"img\"]");
  ASSERT_TRUE(host.errors.empty()) << host.errors.front();
  const spectre* s = GetSpectrum(Spectres2D, "img");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Name, "img");
  EXPECT_EQ(s->Nx, 128);
  EXPECT_EQ(s->Ny, 128);
  // The image's rows come back reversed (row r is written from j = 127 - r).
  EXPECT_EQ(s->Points(5, 0).Value, 5 + 3 * 127);
  // Point (5, 127) came from row j = 0 of the saved image, so its value is 5 + 3 * 0 = 5. Its
  // monitor is expected to be 1.
  EXPECT_EQ(s->Points(5, 127).Value, 5.0);
  EXPECT_EQ(s->Points(5, 127).Monitor, 1.0);
  // One spectrum remains, named img, so the read is expected to replace IMG rather than add beside
  // it.
  EXPECT_EQ(Spectres2D.Count(), 1);
  EXPECT_TRUE(host.logLines.empty());
  EXPECT_TRUE(host.timerActive);

  // A short image halts; img keeps what it held.
  WriteText(File("runXY0043.dat"), std::string(1000, '1'));
  Type("openKEVO[\"" + File("run") + "\",43,\"img\"]");
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0].rfind("openKEVO : ", 0), 0u) << host.errors[0];
  EXPECT_FALSE(host.timerActive);
  // The same pointer and the same point value show the failed read neither reallocated nor wrote
  // into img.
  EXPECT_EQ(GetSpectrum(Spectres2D, "img"), s);
  EXPECT_EQ(s->Points(5, 127).Value, 5.0);
}

// A missing file is only logged: the stored values are unchanged, the timer stays on and no error
// is raised.
TEST_F(FileCommandTest, OpenspectreOfAMissingFileLogsAndKeepsTheSpectrum) {
  const std::vector<double> before = Values(StoredMap("img", 3, 2));
  Type("openspectre[2,\"nofile\",\"img\"]");
  EXPECT_EQ(host.logLines, std::vector<std::string>{"!! echec ouverture : nofile n existe pas"});
  ASSERT_NE(GetSpectrum(Spectres2D, "img"), nullptr);
  EXPECT_EQ(Values(*GetSpectrum(Spectres2D, "img")), before);
  EXPECT_TRUE(host.timerActive);
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(FileCommandTest, ATruncatedBinaryFileHaltsAndChangesNothing) {
  spectre& source = StoredMap("src", 4, 3, 7);
  SaveSpectrumBinary(source, File("cut.bin"));
  // Cutting off the last 8 bytes leaves a file that starts well but ends early.
  Truncate(File("cut.bin"), fs::file_size(File("cut.bin")) - 8);
  const std::vector<double> before = Values(StoredMap("img", 3, 2));

  // Run as a script so the test can see where execution stops. The halt is expected with
  // CurrentLine at 1 and the script still marked running.
  Run({"x=1;", "openspectre[2,\"" + File("cut.bin") + "\",\"img\"];", "x=2;"});
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_NE(host.errors[0].find("openspectre"), std::string::npos) << host.errors[0];
  EXPECT_NE(host.errors[0].find("cut.bin"), std::string::npos) << host.errors[0];
  EXPECT_FALSE(host.timerActive);
  EXPECT_EQ(interp.CurrentLine, 1);
  EXPECT_EQ(interp.ScriptRunning, 1);
  EXPECT_EQ(Values(*GetSpectrum(Spectres2D, "img")), before);
  // Only src and img exist, so the failed read created no spectrum under any name.
  EXPECT_EQ(Spectres2D.Count(), 2);
  EXPECT_TRUE(host.logLines.empty());
}

// Saves a map with comment, axis types, monitor count and two experimental conditions, then reads
// it back twice under new names. Every field is checked on both copies.
TEST_F(FileCommandTest, SaveSpectre2DThenOpenspectreRoundTrips) {
  spectre& m = StoredMap("M", 4, 3, 0.25);
  m.Comment = "map";
  m.TypeX = "mrad";
  m.TypeY = "deg";
  m.MonitorCount = 12345;
  SetSpectrumExpCond(m, "lambda", 0.5);
  SetSpectrumExpCond(m, "T", 300);
  Type("SaveSpectre2D[M,\"" + File("m.bin") + "\"]");
  Type("openspectre[2,\"" + File("m.bin") + "\",\"back\"]");
  Type("openspectre[2.4,\"" + File("m.bin") + "\",\"again\"]");  // the dimension is rounded
  ASSERT_TRUE(host.errors.empty()) << host.errors.front();

  for (const char* name : {"back", "again"}) {
    const spectre* b = GetSpectrum(Spectres2D, name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(b->Name, name);
    EXPECT_EQ(b->Nx, 4);
    EXPECT_EQ(b->Ny, 3);
    EXPECT_EQ(b->Nz, 1);
    EXPECT_EQ(b->Comment, "map");
    EXPECT_EQ(b->TypeX, "mrad");
    EXPECT_EQ(b->TypeY, "deg");
    EXPECT_EQ(b->MonitorCount, 12345.0);
    EXPECT_EQ(Values(*b), Values(*GetSpectrum(Spectres2D, "M")));
    // Point (3, 2) of M had X = 0.5 * 3 = 1.5 and Y = 10 + 2 = 12. The axes survive the round trip
    // as well as the values.
    EXPECT_EQ(b->Points(3, 2).X, 1.5);
    EXPECT_EQ(b->Points(3, 2).Y, 12.0);
    double v = 0;
    ASSERT_TRUE(GetSpectrumExpCond(*b, "lambda", v));
    EXPECT_EQ(v, 0.5);
    ASSERT_TRUE(GetSpectrumExpCond(*b, "T", v));
    EXPECT_EQ(v, 300.0);
  }
  EXPECT_TRUE(host.logLines.empty());

  // SaveSpectre by dimension and openspectre into the 1D and 3D stores.
  spectre& r = *Spectres1D.Slot(AllocateSpectrum(Spectres1D, "R", 5, 1, 1));
  r.Points(4, 0).Value = 9;
  Type("SaveSpectre[1,R,\"" + File("r.bin") + "\"]");
  Type("openspectre[3,\"" + File("r.bin") + "\",\"cube\"]");
  ASSERT_NE(GetSpectrum(Spectres3D, "cube"), nullptr);
  EXPECT_EQ(GetSpectrum(Spectres3D, "cube")->Points(4, 0).Value, 9.0);
}

// Dimensions 4 and 0, and 3.5 rounding to 4, match no store. Each command then only turns the
// timer on: nothing is read, written, logged or raised.
TEST_F(FileCommandTest, ADimensionOutsideOneToThreeOnlyTurnsTheTimerOn) {
  StoredMap("M", 2, 2);
  Type("SaveSpectre2D[M,\"" + File("m.bin") + "\"]");
  // Switched off so the test can see the commands turn it back on.
  host.timerActive = false;
  Type("openspectre[4,\"" + File("m.bin") + "\",\"four\"]");
  Type("openspectre[0,\"nofile\",\"zero\"]");
  Type("SaveSpectre[3.5,M,\"" + File("never.bin") + "\"]");  // 3.5 rounds to 4
  EXPECT_TRUE(host.timerActive);
  EXPECT_TRUE(host.logLines.empty());
  EXPECT_TRUE(host.errors.empty());
  // Only M exists, so neither four nor zero was created.
  EXPECT_EQ(Spectres1D.Count() + Spectres2D.Count() + Spectres3D.Count(), 1);
  EXPECT_FALSE(fs::exists(File("never.bin")));
}

// Even though the file is missing, a name not yet stored gets a 1 by 1 by 1 spectrum, and the
// failure is logged.
TEST_F(FileCommandTest, ReadSpectre2DCreatesAMissingSpectrumEvenWhenTheFileIsMissing) {
  Type("readspectre2D[\"nofile\",\"new\"]");
  const spectre* s = GetSpectrum(Spectres2D, "new");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Nx, 1);
  EXPECT_EQ(s->Ny, 1);
  EXPECT_EQ(s->Nz, 1);
  EXPECT_EQ(host.logLines, std::vector<std::string>{"!! echec ouverture : nofile n existe pas"});
  EXPECT_TRUE(host.timerActive);
}

TEST_F(FileCommandTest, ReadSpectre2DReadsIntoTheExistingSpectrumAndLogsTheOpening) {
  spectre& source = StoredMap("source", 3, 2, 5);
  source.Comment = "from file";
  const std::string base = File("image");
  // The returned path is the one the command must be given and the one its log line names.
  const std::string saved = SaveSpectrumSpe(source, base);
  // Cleared so the check below sees only the lines written by the command itself.
  host.logLines.clear();
  spectre* existing = &StoredMap("M", 1, 1);

  Type("readspectre2D[\"" + saved + "\",M]");
  ASSERT_TRUE(host.errors.empty()) << host.errors.front();
  EXPECT_EQ(GetSpectrum(Spectres2D, "M"), existing);  // read into, not reallocated
  EXPECT_EQ(existing->Nx, 3);
  EXPECT_EQ(existing->Ny, 2);
  EXPECT_EQ(existing->Comment, "from file");
  EXPECT_EQ(Values(*existing), Values(source));
  EXPECT_EQ(host.logLines, std::vector<std::string>{"ouverture de : " + saved + " dans : M"});

  // A damaged file halts; the spectrum keeps what it held.
  WriteText(File("bad.spe"), "short");
  Type("readspectre2D[\"" + File("bad.spe") + "\",M]");
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_NE(host.errors[0].find("readspectre2D"), std::string::npos) << host.errors[0];
  EXPECT_FALSE(host.timerActive);
  EXPECT_EQ(Values(*existing), Values(source));
  // Only the earlier opening line remains, so a failed read adds no log line.
  EXPECT_EQ(host.logLines.size(), 1u);
}

TEST_F(FileCommandTest, APausedScriptGetsItsTimerBackFromATypedFileCommand) {
  // Pause stops the timer but leaves the script running, with addcomment still to come.
  Run({"pause;", "addcomment[\"after\"];"});
  EXPECT_FALSE(host.timerActive);
  EXPECT_EQ(interp.ScriptRunning, 1);
  // Saving a name that no store holds writes nothing, yet the typed command still turns the timer
  // back on. Ticking then resumes the script, and addcomment logs its text.
  Type("SaveSpectre1D[\"nothing\",\"" + File("none.bin") + "\"]");
  EXPECT_TRUE(host.timerActive);
  while (host.timerActive) interp.Timer1Timer();
  EXPECT_EQ(host.logLines, std::vector<std::string>{"after"});
}

// A name missing from every store makes each save command do nothing: no file, no log line, no
// error.
TEST_F(FileCommandTest, SavingANameInNoStoreWritesAndLogsNothing) {
  for (const char* command : {"SaveSpectre1D", "SaveSpectre2D", "SaveSpectre3D", "saveToASCII1D",
                              "saveToASCII2D", "saveToASCII3D"})
    Type(std::string(command) + "[\"ghost\",\"" + File("ghost.txt") + "\"]");
  Type("SaveSpectre[2,\"ghost\",\"" + File("ghost.txt") + "\"]");
  EXPECT_FALSE(fs::exists(File("ghost.txt")));
  EXPECT_TRUE(host.logLines.empty());
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(FileCommandTest, SaveToAsciiSetsTheCommentFromTextsThreeToTen) {
  spectre& r = *Spectres1D.Slot(AllocateSpectrum(Spectres1D, "R", 2, 1, 1));
  r.Comment = "old";
  r.Points(1, 0).Value = 2.5;
  Type("saveToASCII1D[R,\"" + File("r.txt") + "\"]");
  // With no text arguments, the header line is empty, then the point count 2, then one x/value
  // pair per point. The spectrum's comment is set to that empty header.
  EXPECT_EQ(FileLines(File("r.txt")), (std::vector<std::string>{"", "2", "0\t0", "1\t2.5"}));
  EXPECT_EQ(r.Comment, "");

  // Arguments three to ten are "run ", 7 and "a" to "f", joined into "run 7abcdef". The eleventh
  // argument, "g", is dropped.
  Type("saveToASCII1D[R,\"" + File("r2.txt") +
       "\",\"run \",7,\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\"]");
  EXPECT_EQ(FileLines(File("r2.txt")).at(0), "run 7abcdef");
  EXPECT_EQ(r.Comment, "run 7abcdef");

  StoredMap("M", 1, 2);
  Type("saveToASCII2D[M,\"" + File("m.txt") + "\",\"map\"]");
  // For 2D the header is followed by Nx and Ny, then x, y and value per point. M's points are (0,
  // 10, 0) and (0, 11, 1), taken from StoredMap's formulas.
  EXPECT_EQ(FileLines(File("m.txt")),
            (std::vector<std::string>{"map", "1", "2", "0\t10\t0", "0\t11\t1"}));
  // C's points are left as allocated, so the test expects every column but the z index to be 0.
  Spectres3D.Slot(AllocateSpectrum(Spectres3D, "C", 1, 1, 2));
  Type("saveToASCII3D[C,\"" + File("c.txt") + "\",\"cube\"]");
  EXPECT_EQ(FileLines(File("c.txt")),
            (std::vector<std::string>{"cube", "1", "1", "2", "0\t0\t0\t0", "0\t0\t1\t0"}));
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(FileCommandTest, AFailedWriteHaltsAndKeepsTheComment) {
  spectre& r = *Spectres1D.Slot(AllocateSpectrum(Spectres1D, "R", 2, 1, 1));
  r.Comment = "old";
  // The folder does not exist, so opening the file for writing must fail.
  const std::string missing = File("no/such/folder/r.txt");
  Run({"saveToASCII1D[R,\"" + missing + "\",\"new\"];", "addcomment[\"after\"];"});
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_NE(host.errors[0].find("saveToASCII1D"), std::string::npos) << host.errors[0];
  EXPECT_FALSE(host.timerActive);
  // The comment keeps "old", so the failed write did not take "new" as the comment. The empty
  // logbook shows addcomment never ran after the halt.
  EXPECT_EQ(r.Comment, "old");
  EXPECT_TRUE(host.logLines.empty());

  // A typed save failing the same way adds one more error and also leaves the timer off.
  Type("SaveSpectre1D[R,\"" + missing + "\"]");
  EXPECT_EQ(host.errors.size(), 2u);
  EXPECT_FALSE(host.timerActive);
}

// Writes a 5-point curve with value i squared at X = 0.1 i. Reading it should create R in the 1D
// store.
TEST_F(FileCommandTest, OpenNexusReadsIntoANewSpectrumOnlyWhenTheReadSucceeds) {
  spectre curve;
  curve.Name = "curve";
  curve.Allocate(5, 1, 1);
  ResetSpectrumPoints(curve);
  curve.TypeX = "deg";
  for (int i = 0; i < 5; ++i) {
    curve.Points(i, 0).X = 0.1 * i;
    curve.Points(i, 0).Value = i * i;
  }
  ASSERT_TRUE(SaveSpectrumNeXus(curve, File("c.nxs")));
  const std::vector<double> before = Values(StoredMap("N", 2, 2));

  Type("openNeXuS[1,\"" + File("c.nxs") + "\",\"R\"]");
  ASSERT_TRUE(host.errors.empty()) << host.errors.front();
  const spectre* r = GetSpectrum(Spectres1D, "R");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Nx, 5);
  EXPECT_EQ(r->TypeX, "deg");
  EXPECT_EQ(r->Points(4, 0).Value, 16.0);
  EXPECT_EQ(r->Points(4, 0).X, 0.4);

  // A file that is no NeXus file halts; N stays as it was.
  WriteText(File("text.nxs"), "not a NeXus file\n");
  // Both NeXus commands are tried on the same text file. Each must raise one error that begins
  // with its own name and leave N's values unchanged.
  for (const char* command : {"openNeXuS", "openNeXuSQNL"}) {
    host.errors.clear();
    Type(std::string(command) + "[2,\"" + File("text.nxs") + "\",\"N\"]");
    ASSERT_EQ(host.errors.size(), 1u) << command;
    EXPECT_EQ(host.errors[0].rfind(command, 0), 0u) << host.errors[0];
    EXPECT_FALSE(host.timerActive);
    EXPECT_EQ(Values(*GetSpectrum(Spectres2D, "N")), before);
  }
  Type("openNeXuSQNL[2,\"nofile\",\"N\"]");
  // The logbook holds only this line, so none of the earlier NeXus reads in this test logged
  // anything.
  EXPECT_EQ(host.logLines, std::vector<std::string>{"!! echec ouverture : nofile n existe pas"});
}

// openNeXuS and openNeXuSQNL on files whose axis, signal or monitor count
// holds compounds, or whose top or entry group cannot be listed, read
// through the checker as the program reads them: the script halts with one
// message naming the command, the file and why, and nothing is stored.
TEST_F(FileCommandTest, OpenNexusOfATextItemOrAnUnlistedGroupIsOneMessageNamingTheFile) {
  spectre curve;
  curve.Allocate(4, 1, 1);
  ResetSpectrumPoints(curve);
  // The 4-point curve is the file that must still read after the refused ones.
  ASSERT_TRUE(SaveSpectrumNeXus(curve, File("sound.nxs")));
  // Builds the refused files beside the good one in the scratch folder. Each entry gives the file,
  // whether the QNL command should open it, and the message expected for it.
  const auto files = nexus_test_items::RefusedFiles(dir.string(), File("sound.nxs"),
                                                    {nexus_test_items::TNotNumeric::Compound});
  ASSERT_EQ(files.size(), 9u);
  // Routes the NeXus check through the real check process, with limits taken from the size of the
  // file being checked.
  SetNexusCheckRunner([](const TNexusCheckTask& task) {
    return RunNexusCheckProcess(NXCHECK_EXE, task, NexusCheckLimitsFor(task.bytes));
  });
  // Clears the runner when the test ends, including when an ASSERT returns early, so later tests
  // get the default runner back.
  struct Restore {
    ~Restore() { SetNexusCheckRunner(nullptr); }
  } restore;
  for (const auto& [file, lab, message] : files) {
    SCOPED_TRACE(file);
    const std::string command = lab ? "openNeXuSQNL" : "openNeXuS";
    host.errors.clear();
    // Cleared so any message box from this file alone would be caught below.
    messages->texts.clear();
    Type(command + "[1,\"" + file + "\",\"R\"]");
    EXPECT_TRUE(messages->texts.empty()) << messages->texts.front();
    // The only trace is one error made of the command name, " : " and the expected reason.
    EXPECT_EQ(host.errors, std::vector<std::string>{command + " : " + message});
    EXPECT_FALSE(host.timerActive);
    EXPECT_EQ(GetSpectrum(Spectres1D, "R"), nullptr);
  }
  // A file that reads still reads, and nothing is shown.
  host.errors.clear();
  Type("openNeXuS[1,\"" + File("sound.nxs") + "\",\"R\"]");
  EXPECT_TRUE(host.errors.empty()) << host.errors.front();
  EXPECT_TRUE(messages->texts.empty()) << messages->texts.front();
  ASSERT_NE(GetSpectrum(Spectres1D, "R"), nullptr);
  EXPECT_EQ(GetSpectrum(Spectres1D, "R")->Nx, 4);
}

TEST_F(FileCommandTest, ReadHadasGlattReadsTheThreeSmoothedMapFiles) {
  // The command is given map.dat but reads map.x, map.y and map.logz from the same folder. There
  // are two x values and three y values, making a 2 by 3 map.
  WriteText(File("map.x"), "1.00\r\n2.00\r\n");
  WriteText(File("map.y"), "5.00\r\n6.00\r\n7.00\r\n");
  // Each point's value is 10 raised to the logz entry, with x varying fastest. (1, 0) uses entry 1
  // and gets 10; (0, 1) uses entry 2 and gets 100; (1, 2) uses entry 5 and gets 1000.
  WriteText(File("map.logz"), "0\r\n1\r\n2\r\n-1\r\n0.5\r\n3\r\n");
  // Switched off to show that this command leaves the timer alone.
  host.timerActive = false;
  Type("readHADASglatt[\"" + File("map.dat") + "\",\"H\"]");
  ASSERT_TRUE(host.errors.empty()) << host.errors.front();
  EXPECT_FALSE(host.timerActive);  // no timer handling
  const spectre* h = GetSpectrum(Spectres2D, "H");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->Nx, 2);
  EXPECT_EQ(h->Ny, 3);
  EXPECT_DOUBLE_EQ(h->Points(1, 0).Value, 10.0);
  EXPECT_DOUBLE_EQ(h->Points(0, 1).Value, 100.0);
  EXPECT_DOUBLE_EQ(h->Points(1, 2).Value, 1000.0);
  // X comes from the second line of map.x and Y from the third line of map.y.
  EXPECT_EQ(h->Points(1, 2).X, 2.0);
  EXPECT_EQ(h->Points(1, 2).Y, 7.0);

  // A missing file halts with the reader's message; H stays.
  Type("readHADASglatt[\"" + File("none.dat") + "\",\"H\"]");
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_NE(host.errors[0].find("readHADASglatt"), std::string::npos);
  // H is still stored after the failed read, and nothing was logged.
  EXPECT_NE(GetSpectrum(Spectres2D, "H"), nullptr);
  EXPECT_TRUE(host.logLines.empty());
}

// Both commands are accepted and do nothing: the timer stays off, and there is no error and no log
// line.
TEST_F(FileCommandTest, TheTwoReadersWithoutEffectDoNothing) {
  host.timerActive = false;
  Type("lectureFichierHADAS[\"" + File("x") + "\",3]");
  Type("ReadLAMPD17");
  EXPECT_FALSE(host.timerActive);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_TRUE(host.logLines.empty());
}

// The logbook lines of the reading commands: each logs a file it cannot open;
// of the readers, only readspectre2D logs a file it has read.
TEST_F(FileCommandTest, ReadingCommandsLogWhatTheyCouldNotOpenAndOnlyReadspectre2DWhatTheyRead) {
  // One 128 by 128 map is saved in each format the reading commands take, so each can be shown
  // both a missing file and a good one.
  spectre map;
  map.Name = "map";
  map.Allocate(128, 128, 1);
  ResetSpectrumPoints(map);
  const std::string spe = SaveSpectrumSpe(map, File("s"));
  SaveSpectrumBinary(map, File("m.2D"));
  ASSERT_TRUE(SaveSpectrumNeXus(map, File("m.nxs")));
  SaveDetectorImage128(map, File("runXY0042.dat"));
  const std::string missing = File("none");
  // Each case pairs a typed command with the exact lines it must log.
  const struct {
    std::string command;
    std::vector<std::string> lines;
  } cases[] = {
      {"readspectre2D[\"" + missing + "\",\"A\"]",
       {"!! echec ouverture : " + missing + " n existe pas"}},
      {"openspectre[2,\"" + missing + "\",\"A\"]",
       {"!! echec ouverture : " + missing + " n existe pas"}},
      {"openNeXuS[2,\"" + missing + "\",\"A\"]",
       {"!! echec ouverture : " + missing + " n existe pas"}},
      {"openNeXuSQNL[2,\"" + missing + "\",\"A\"]",
       {"!! echec ouverture : " + missing + " n existe pas"}},
      {"openKEVO[\"" + File("run") + "\",41,\"A\"]",
       {"!! echec ouverture : " + File("run") + "XY0041.dat n existe pas"}},
      {"readspectre2D[\"" + spe + "\",\"A\"]", {"ouverture de : " + spe + " dans : A"}},
      {"openspectre[2,\"" + File("m.2D") + "\",\"A\"]", {}},
      {"openNeXuS[2,\"" + File("m.nxs") + "\",\"A\"]", {}},
      {"openKEVO[\"" + File("run") + "\",42,\"A\"]", {}},
  };
  // The log is cleared before each case, but errors are not. An error raised by any case makes
  // every later case fail too.
  for (const auto& c : cases) {
    host.logLines.clear();
    Type(c.command);
    EXPECT_TRUE(host.errors.empty()) << c.command << ": " << host.errors.front();
    EXPECT_EQ(host.logLines, c.lines) << c.command;
  }
}

}  // namespace
