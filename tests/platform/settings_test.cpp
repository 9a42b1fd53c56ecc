/*
 * Tests the settings stores. Section and value names match without regard to case, and each value
 * type written is there again after reopening the file. A typed read falls back to its default on
 * malformed or empty text, and floats ignore the C locale. A file that cannot be written still
 * keeps its values in memory. Each fixture test works in its own temporary folder named after the
 * test, removed before and after the test.
 */
#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

namespace {

class IniSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name in the folder name keeps tests from sharing a file; removing it first clears
    // anything left from an earlier run.
    dir = std::filesystem::temp_directory_path() /
          ("veltrane_settings_" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    file = dir / "settings.ini";
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Bytes() const {
    std::ifstream in(file, std::ios::binary);
    // Raw bytes, so line ends and escapes are compared exactly.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir, file;
};

}  // namespace

TEST_F(IniSettingsTest, NamesMatchWithoutRegardToCase) {
  IniSettings s(file);
  EXPECT_FALSE(s.Has("QNL_programs", "RepertoireManip"));
  s.WriteString("\\QNL_programs", "RepertoireManip", "/data/manip");
  EXPECT_TRUE(s.Has("\\qnl_PROGRAMS", "repertoiremanip"));
  EXPECT_EQ(s.ReadString("\\QNL_Programs", "REPERTOIREMANIP"), "/data/manip");
  EXPECT_EQ(s.ReadString("\\QNL_programs", "missing", "def"), "def");
  EXPECT_EQ(s.ReadString("other", "RepertoireManip", "def"), "def");
  // A later write keeps the spelling already stored.
  s.WriteString("\\qnl_programs", "REPERTOIREMANIP", "/x");
  // The stored section doubles its backslash, lines end in CR LF and a blank line follows the
  // section; the first spellings of section and name remain.
  EXPECT_EQ(Bytes(), "[\\\\QNL_programs]\r\nRepertoireManip=/x\r\n\r\n");
}

TEST_F(IniSettingsTest, ValuesSurviveReopening) {
  {
    IniSettings s(file);
    // A newline, a backslash and an '=' in a value, and an '=' in a name, must come back unchanged
    // after reopening.
    s.WriteString("A", "text", "line 1\nline 2 \\ = x");
    s.WriteString("A", "na=me", "v");
    // 0.1 + 0.2 is not exactly 0.3, so exact equality shows the float is stored with digits enough
    // to read back the same double.
    s.WriteFloat("Numbers", "Lambda", 0.1 + 0.2);
    s.WriteInt("Numbers", "Count", -42);
    s.WriteBool("Numbers", "Flag", true);
    s.WriteString("B", "\u00B5", "\u00B0");
  }
  IniSettings s(file);
  EXPECT_EQ(s.ReadString("a", "TEXT"), "line 1\nline 2 \\ = x");
  EXPECT_EQ(s.ReadString("a", "NA=ME"), "v");
  EXPECT_EQ(s.ReadFloat("numbers", "lambda", 0), 0.1 + 0.2);
  EXPECT_EQ(s.ReadInt("numbers", "count", 0), -42);
  EXPECT_TRUE(s.ReadBool("numbers", "flag", false));
  EXPECT_EQ(s.ReadString("b", "\u00B5"), "\u00B0");
}

TEST_F(IniSettingsTest, TypedReadsFallBackToTheDefault) {
  {
    std::ofstream out(file, std::ios::binary);
    // A comment line, blanks around '=', a CR before LF, a non-number and an empty value.
    out << "; a comment\n[S]\nf = 2.5\r\ni=12\nb=Yes\nbad=abc\nempty=\n";
  }
  IniSettings s(file);
  EXPECT_EQ(s.ReadFloat("s", "f", 0), 2.5);
  EXPECT_EQ(s.ReadInt("s", "i", 0), 12);
  EXPECT_TRUE(s.ReadBool("s", "b", false));
  EXPECT_EQ(s.ReadFloat("s", "bad", 7.5), 7.5);
  // "2.5" is no integer, so the default 3 comes back.
  EXPECT_EQ(s.ReadInt("s", "f", 3), 3);  // 2.5 is not an integer
  EXPECT_FALSE(s.ReadBool("s", "bad", false));
  EXPECT_TRUE(s.ReadBool("s", "missing", true));
  EXPECT_EQ(s.ReadFloat("s", "empty", 1.5), 1.5);
  // An empty value still counts as present and reads as an empty string, though a typed read uses
  // its default.
  EXPECT_TRUE(s.Has("S", "EMPTY"));
  EXPECT_EQ(s.ReadString("s", "empty", "x"), "");
}

TEST_F(IniSettingsTest, FloatsIgnoreTheLocale) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  // This locale writes a comma as the decimal mark, yet the stored text must be "1.25"; where the
  // locale is missing, setlocale fails and the previous one stays.
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  IniSettings s(file);
  s.WriteFloat("S", "x", 1.25);
  EXPECT_EQ(s.ReadString("S", "x"), "1.25");
  EXPECT_EQ(s.ReadFloat("S", "x", 0), 1.25);
  // The saved name is a string copy, because the pointer setlocale returns may be overwritten by
  // the next call.
  std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(IniSettingsTest, MissingFolderLeavesMemoryValues) {
  // The folder does not exist, so the file cannot be written; the value must still read back.
  IniSettings s(dir / "no-folder" / "x.ini");
  s.WriteString("S", "a", "1");
  EXPECT_EQ(s.ReadString("S", "a"), "1");
}

TEST(AppSettings, InstallAndRestore) {
  SetAppSettings(std::make_unique<MemorySettings>());
  AppSettings().WriteInt("S", "n", 5);
  EXPECT_EQ(AppSettings().ReadInt("s", "N", 0), 5);
  SetAppSettings(nullptr);
  // Once nullptr is installed, the store that answers no longer holds the value written before.
  EXPECT_FALSE(AppSettings().Has("S", "n"));
}

// Value names that begin like a comment or a section heading in the INI file
// come back under their own names.
TEST_F(IniSettingsTest, NamesThatLookLikeCommentsSurviveReopening) {
  {
    IniSettings s(file);
    s.WriteString("S", ";semicolon", "1");
    s.WriteString("S", "#hash", "2");
    s.WriteString("S", "[bracket]", "3");
    s.WriteString("S", "plain", "4");
  }
  IniSettings s(file);
  EXPECT_EQ(s.ReadString("s", ";SEMICOLON"), "1");
  EXPECT_EQ(s.ReadString("s", "#HASH"), "2");
  EXPECT_EQ(s.ReadString("s", "[BRACKET]"), "3");
  EXPECT_EQ(s.ReadString("s", "PLAIN"), "4");
  // A name in brackets is not taken for a section heading, not even in part.
  EXPECT_FALSE(s.Has("s", "bracket]"));
}

TEST_F(IniSettingsTest, SpecialFloatsReadBack) {
  {
    IniSettings s(file);
    // NaN and both infinities must read back after reopening.
    s.WriteFloat("N", "nan", std::numeric_limits<double>::quiet_NaN());
    s.WriteFloat("N", "inf", std::numeric_limits<double>::infinity());
    s.WriteFloat("N", "minf", -std::numeric_limits<double>::infinity());
  }
  IniSettings s(file);
  EXPECT_TRUE(std::isnan(s.ReadFloat("n", "NAN", 1)));
  EXPECT_EQ(s.ReadFloat("n", "INF", 1), std::numeric_limits<double>::infinity());
  EXPECT_EQ(s.ReadFloat("n", "MINF", 1), -std::numeric_limits<double>::infinity());
}
