/*
 * Tests for path helpers: finding or overriding the program's folder, splitting a path at either
 * separator, joining with backslashes turned into folder separators, and making a file name that
 * cannot climb out of its folder. The program folder is state shared across tests, so any test
 * that overrides it clears it again with an empty path.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace paths;

TEST(Paths, ProgramFolderIsTheExecutablesFolder) {
  // An empty path clears any override, so the folder is found from the running executable, which
  // the next line expects to be named platform_tests.
  SetProgramFolder({});
  const auto folder = ProgramFolder();
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::exists(folder / "platform_tests"));
}

TEST(Paths, ProgramFolderCanBeSetForTests) {
  SetProgramFolder("/tmp/veltrane-program");
  EXPECT_EQ(ProgramFolder(), std::filesystem::path("/tmp/veltrane-program"));
  // The backslash in the stored name becomes a folder separator beside the program.
  EXPECT_EQ(BesideProgram("zelm\\mult.ent"),
            std::filesystem::path("/tmp/veltrane-program/zelm/mult.ent"));
  EXPECT_EQ(BesideProgram("Veltrane.par"),
            std::filesystem::path("/tmp/veltrane-program/Veltrane.par"));
  // Without this reset, later tests would still see the overridden folder.
  SetProgramFolder({});
  EXPECT_NE(ProgramFolder(), std::filesystem::path("/tmp/veltrane-program"));
}

TEST(Paths, SplittingAcceptsBothSeparators) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {
      {"C:\\data\\run.spe", "C:\\data\\", "run.spe"},
      {"/home/u/run.spe", "/home/u/", "run.spe"},
      {"a\\b/c.txt", "a\\b/", "c.txt"},
      {"run.spe", "", "run.spe"},
      {"dir/", "dir/", ""},
      {"", "", ""},
  };
  // The folder part keeps its trailing separator, so folder plus name gives back the whole path;
  // an empty path gives two empty parts.
  for (const auto& c : cases) {
    EXPECT_EQ(FolderPart(c.path), c.folder) << c.path;
    EXPECT_EQ(FileNamePart(c.path), c.name) << c.path;
  }
}

TEST(Paths, Joining) {
  EXPECT_EQ(FromNativeName("dataBase\\formFactors\\Fe.nff"),
            std::filesystem::path("dataBase/formFactors/Fe.nff"));
  EXPECT_EQ(JoinPath("/tmp/x/", "a.txt"), std::filesystem::path("/tmp/x/a.txt"));
  EXPECT_EQ(JoinPath("/tmp/x", "sub\\a.txt"), std::filesystem::path("/tmp/x/sub/a.txt"));
  EXPECT_EQ(JoinPath("", "a.txt"), std::filesystem::path("a.txt"));
}

// Each separator becomes "_", and the names "." and ".." are replaced whole, so "../../x" joined
// under /data keeps /data as its parent.
TEST(Paths, SafeFileNameStaysInTheFolder) {
  EXPECT_EQ(SafeFileName("R/T up"), "R_T up");
  EXPECT_EQ(SafeFileName("..\\..\\etc"), ".._.._etc");
  EXPECT_EQ(SafeFileName(".."), "__");
  EXPECT_EQ(SafeFileName("."), "_");
  EXPECT_EQ(SafeFileName(""), "_");
  EXPECT_EQ(SafeFileName("Rup"), "Rup");
  const auto joined = std::filesystem::path("/data") / SafeFileName("../../x");
  EXPECT_EQ(joined.parent_path(), std::filesystem::path("/data"));
}
