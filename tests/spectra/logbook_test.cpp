// The logbook file: settings defaults, the lines of an opening, appending,
// and the order of a ".spe" save and its logbook line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/Services.h"
#include "platform/Settings.h"
#include "spectra/LogbookFile.h"
#include "spectra/SpectrumError.h"
#include "spectra/SpectrumFiles.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the "\r\n" endings the logbook writes, so the file can be compared byte for
// byte.
std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LogbookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Naming the folder after the running test keeps tests apart, and the remove_all below clears
    // anything an earlier run left behind.
    dir = fs::temp_directory_path() /
          ("veltrane_logbook_" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir / "prog");
    iniFile = dir / "settings.ini";
    settings = std::make_unique<IniSettings>(iniFile);
    // A fixed clock makes each timestamp line known in advance: day/month/year, two spaces, then
    // the time.
    TDateTime t;
    t.Year = 2026;
    t.Month = 3;
    t.Day = 5;
    t.Hour = 8;
    t.Minute = 7;
    t.Second = 9;
    SetClock(std::make_unique<FixedClock>(t));
  }
  void TearDown() override {
    // The clock and the global Logbook() are reset so that no state carries into the next test.
    SetClock(nullptr);
    Logbook() = TLogbook();
    fs::remove_all(dir);
  }
  fs::path dir, iniFile;
  std::unique_ptr<IniSettings> settings;
};

// With empty settings, Initialise stores the folder prog/MyData and the base name logFile. It then
// writes the timestamp line and an "ouverture de" line, and OnChanged fires at least three times
// along the way.
TEST_F(LogbookTest, FirstRunWritesTheDefaultsAndOpensLogFile) {
  TLogbook book(settings.get());
  int changes = 0;
  book.OnChanged = [&] { ++changes; };
  book.Initialise(dir / "prog");
  const fs::path folder = dir / "prog" / "MyData";
  EXPECT_EQ(settings->ReadString("QNL_programs", "RepertoireManip"), folder.string());
  EXPECT_EQ(settings->ReadString("QNL_programs", "currentfile"), "logFile");
  const fs::path file = folder / "logFile.txt";
  EXPECT_EQ(book.LogFilePath(), file.string());
  EXPECT_EQ(book.BaseName(), "logFile");
  EXPECT_EQ(ReadBytes(file), "05/03/2026  08:07:09\r\nouverture de " + file.string() + "\r\n");
  ASSERT_EQ(book.Lines().size(), 2u);
  EXPECT_EQ(book.Lines()[0], "05/03/2026  08:07:09");
  EXPECT_GE(changes, 3);

  // The last 17 bytes are "sample at 20 " (13), the degree sign as the single byte 0xB0, "C" and
  // "\r\n". Lines() keeps the text as it was given.
  book.AppendLogLine("sample at 20 \u00b0C");
  EXPECT_EQ(ReadBytes(file).substr(ReadBytes(file).size() - 17),
            "sample at 20 \xb0"
            "C\r\n");
  EXPECT_EQ(book.Lines().back(), "sample at 20 \u00b0C");
}

TEST_F(LogbookTest, LaterRunUsesTheStoredFolderAndLoadsTheFile) {
  const fs::path folder = dir / "experiment";
  // Value names are matched without regard to case.
  settings->WriteString("QNL_programs", "repertoiremanip", folder.string());
  settings->WriteString("QNL_programs", "CURRENTFILE", "run7");
  {
    TLogbook first(settings.get());
    // This first run writes a timestamp, an opening line and the comment. The later run reloads
    // those 3 lines and adds its own 2, which gives 5.
    first.Initialise(dir / "prog");
    first.AppendLogLine("first comment");
  }
  // Reading the ini file again shows that the values were saved to disk and not only held in
  // memory.
  IniSettings reread(iniFile);
  TLogbook book(&reread);
  book.Initialise(dir / "prog");
  EXPECT_FALSE(fs::exists(dir / "prog" / "MyData"));
  EXPECT_EQ(book.LogFilePath(), (folder / "run7.txt").string());
  ASSERT_EQ(book.Lines().size(), 5u);
  EXPECT_EQ(book.Lines()[2], "first comment");
  EXPECT_EQ(book.Lines()[4], "ouverture de " + (folder / "run7.txt").string());
}

TEST_F(LogbookTest, BaseNamesAndChosenFiles) {
  settings->WriteString("QNL_programs", "RepertoireManip", (dir / "data").string());
  TLogbook book(settings.get());
  // ".txt" is added even to a name that already ends in it, while the stored current file keeps
  // the name as given.
  book.OpenLogFile("x.txt");
  EXPECT_TRUE(fs::exists(dir / "data" / "x.txt.txt"));
  EXPECT_EQ(settings->ReadString("QNL_programs", "currentfile"), "x.txt");

  fs::create_directories(dir / "other");
  // A chosen file's folder becomes the stored folder, and its extension becomes ".txt"; the ".log"
  // file itself is never created.
  book.OpenChosenLogFile((dir / "other" / "run5.log").string());
  EXPECT_EQ(settings->ReadString("QNL_programs", "RepertoireManip"), (dir / "other").string());
  EXPECT_EQ(book.LogFilePath(), (dir / "other" / "run5.txt").string());
  EXPECT_TRUE(fs::exists(dir / "other" / "run5.txt"));
  EXPECT_FALSE(fs::exists(dir / "other" / "run5.log"));
}

TEST_F(LogbookTest, AppendingWhereTheFolderCannotBeMadeFails) {
  // Only the last level of the folder is created.
  settings->WriteString("QNL_programs", "RepertoireManip", (dir / "a" / "b").string());
  TLogbook book(settings.get());
  EXPECT_THROW(book.OpenLogFile("log"), ESpectrumError);
  // A failed opening leaves no lines, and a failed append records none.
  EXPECT_TRUE(book.Lines().empty());
  EXPECT_THROW(book.AppendLogLine("lost"), ESpectrumError);
  EXPECT_TRUE(book.Lines().empty());
}

TEST_F(LogbookTest, SpeFileIsCompleteWhenTheLogbookLineFails) {
  settings->WriteString("QNL_programs", "RepertoireManip", (dir / "book").string());
  // SaveSpectrumSpe logs to the global logbook, adding ".spe" to the name in its "sauvegarde sous"
  // line.
  Logbook() = TLogbook(settings.get());
  Logbook().OpenLogFile("log");
  SaveSpectrumSpe(
      [] {
        spectre s;
        s.Allocate(2, 1, 1);
        return s;
      }(),
      (dir / "ok").string());
  EXPECT_EQ(Logbook().Lines().back(), "sauvegarde sous " + (dir / "ok.spe").string());

  // Without its folder the logbook line fails, yet the .spe has already been written in full, so
  // it loads back intact.
  fs::remove_all(dir / "book");
  spectre s;
  s.Allocate(3, 2, 1);
  s.Comment = "complete";
  EXPECT_THROW(SaveSpectrumSpe(s, (dir / "run").string()), ESpectrumError);
  spectre back;
  LoadSpectrumSpe(back, (dir / "run.spe").string());
  EXPECT_EQ(back.Nx, 3);
  EXPECT_EQ(back.Comment, "complete");
}

}  // namespace
