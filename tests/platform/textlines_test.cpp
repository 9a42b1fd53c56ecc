#include "platform/TextLines.h"
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace textlines;

namespace {

std::filesystem::path TempFile(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("veltrane_textlines_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir / name;
}

std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

}  // namespace

TEST(TextLines, ReadLineAcceptsLfAndCrLf) {
  const struct {
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},  // last line without a line end
      {"a\n\r\n\nb", {"a", "", "", "b"}},
      {"", {}},
      {"\r\n", {""}},
      {"x\ry\r\n", {"x\ry"}},  // a lone CR inside a line stays
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::vector<std::string> got;
    std::string line;
    while (ReadLine(in, line)) got.push_back(line);
    EXPECT_EQ(got, c.lines) << c.input;
  }
}

TEST(TextLines, WriteUsesCrLfAndWindows1252) {
  const auto file = TempFile("write.txt");
  ASSERT_TRUE(WriteTextFile(file, {"log\u00B2 (\u00B5m)", "", "90\u00B0"}));
  EXPECT_EQ(ReadBytes(file), std::string("log\xB2 (\xB5m)\r\n\r\n90\xB0\r\n"));
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadTextFile(file, lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"log\u00B2 (\u00B5m)", "", "90\u00B0"}));
}

TEST(TextLines, ReadConvertsFromWindows1252) {
  const auto file = TempFile("read.txt");
  WriteBytes(file, "A\xB0\nB\x80\r\nC");
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadTextFile(file, lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"A\u00B0", "B\u20AC", "C"}));
}

TEST(TextLines, StreamLineHelpers) {
  std::ostringstream out;
  WriteTextLine(out, "\u00B5");
  EXPECT_EQ(out.str(), std::string("\xB5\r\n"));
  std::istringstream in(out.str());
  std::string line;
  ASSERT_TRUE(ReadTextLine(in, line));
  EXPECT_EQ(line, "\u00B5");
  EXPECT_FALSE(ReadTextLine(in, line));
}

TEST(TextLines, MissingFileOrFolderFails) {
  std::vector<std::string> lines{"old"};
  EXPECT_FALSE(ReadTextFile(TempFile("does-not-exist.txt"), lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(ReadTextFile(TempFile("x").parent_path(), lines));
  EXPECT_FALSE(WriteTextFile(TempFile("no-such-folder") / "f.txt", {"a"}));
}
