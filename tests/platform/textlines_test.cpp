/*
 * Tests line handling. ReadLine on a stream and SplitLines on a whole string both end a line at
 * LF, CR LF or a lone CR, and LineNumberAt counts lines the same way. Files are written in
 * Windows-1252 with CR LF and read back as UTF-8. A missing file or folder makes a read or write
 * report failure.
 */
#include "platform/TextLines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace textlines;

namespace {

// One folder for each process, so runs in parallel do not share files.
std::filesystem::path TempFile(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("veltrane_textlines_test_" + std::to_string(::getpid()));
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

// The stream reader and the splitter of a whole text end lines alike.
TEST(TextLines, LfCrLfAndALoneCrEndALine) {
  // A line end after the last line adds no empty line, and empty input gives no lines at all.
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
      {"\r", {""}},
      {"x\ry\r\n", {"x", "y"}},
      {"0.1\t0.99\r0.2\t0.9\r0.3\t0.7\r", {"0.1\t0.99", "0.2\t0.9", "0.3\t0.7"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},  // a CR, then CR LF
      {"a\n\rb", {"a", "", "b"}},    // LF, then a lone CR: two line ends
  };
  // Each input must give the same lines read from a stream and split as a whole.
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::vector<std::string> got;
    std::string line;
    while (ReadLine(in, line)) got.push_back(line);
    EXPECT_EQ(got, c.lines) << c.input;
    EXPECT_EQ(SplitLines(c.input), c.lines) << c.input;
  }
}

TEST(TextLines, LineNumberOfAByteCountsEveryKindOfLineEnd) {
  // Offsets: 'a' 0, CR 1, LF 2, 'b' 3, lone CR 4, 'c' 5, LF 6, 'd' 7.
  const std::string text = "a\r\nb\rc\nd";
  EXPECT_EQ(LineNumberAt(text, 0), 1u);
  EXPECT_EQ(LineNumberAt(text, 1), 1u);  // the line end belongs to its line
  EXPECT_EQ(LineNumberAt(text, 3), 2u);
  EXPECT_EQ(LineNumberAt(text, 5), 3u);
  EXPECT_EQ(LineNumberAt(text, 7), 4u);
}

TEST(TextLines, WriteUsesCrLfAndWindows1252) {
  const auto file = TempFile("write.txt");
  // The last line also gets a CR LF.
  ASSERT_TRUE(WriteTextFile(file, {"log\u00B2 (\u00B5m)", "", "90\u00B0"}));
  EXPECT_EQ(ReadBytes(file), std::string("log\xB2 (\xB5m)\r\n\r\n90\xB0\r\n"));
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadTextFile(file, lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"log\u00B2 (\u00B5m)", "", "90\u00B0"}));
}

TEST(TextLines, ReadConvertsFromWindows1252) {
  const auto file = TempFile("read.txt");
  // Mixed line ends, and a last line with none.
  WriteBytes(file, "A\xB0\nB\x80\r\nC\rD");
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadTextFile(file, lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"A\u00B0", "B\u20AC", "C", "D"}));
}

TEST(TextLines, StreamLineHelpers) {
  std::ostringstream out;
  WriteTextLine(out, "\u00B5");
  EXPECT_EQ(out.str(), std::string("\xB5\r\n"));
  std::istringstream in(out.str());
  std::string line;
  ASSERT_TRUE(ReadTextLine(in, line));
  EXPECT_EQ(line, "\u00B5");
  // After the last line a further read reports false.
  EXPECT_FALSE(ReadTextLine(in, line));
}

TEST(TextLines, MissingFileOrFolderFails) {
  std::vector<std::string> lines{"old"};
  EXPECT_FALSE(ReadTextFile(TempFile("does-not-exist.txt"), lines));
  // A failed read still empties the vector.
  EXPECT_TRUE(lines.empty());
  // A folder's path is not a readable file.
  EXPECT_FALSE(ReadTextFile(TempFile("x").parent_path(), lines));
  EXPECT_FALSE(WriteTextFile(TempFile("no-such-folder") / "f.txt", {"a"}));
}
