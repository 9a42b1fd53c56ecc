// Reading and writing text files line by line. A line ends with LF, CR LF or
// a lone CR (as old Macintosh editors write); writers use CR LF. File texts
// are Windows-1252, converted to UTF-8.
#pragma once

#include <cstddef>
#include <filesystem>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace textlines {

// Where the line that starts at `start` of `text` ends: its text is
// [start, stop), and the next line starts at `next` (past its LF, CR LF or
// lone CR; the size of `text` for a last line without a line end).
struct LineSpan {
  std::size_t stop = 0;
  std::size_t next = 0;
};
LineSpan LineAt(std::string_view text, std::size_t start);
// The lines of `text` without their line ends, bytes unchanged. A last line
// without a line end is still a line; an empty text has no line.
std::vector<std::string> SplitLines(std::string_view text);
// Whether a line is empty or holds only blanks and tabs.
bool IsBlankLine(std::string_view line);
// The number (from 1) of the line that holds the byte at `offset`.
std::size_t LineNumberAt(std::string_view text, std::size_t offset);

// Reads one line (without its line end), bytes unchanged. A last line
// without a line end is still a line. False at end of input.
bool ReadLine(std::istream& in, std::string& line);
// ReadLine, then converted from Windows-1252 to UTF-8.
bool ReadTextLine(std::istream& in, std::string& line);
// Writes one UTF-8 line converted to Windows-1252 and ended by CR LF.
void WriteTextLine(std::ostream& out, const std::string& line);
// Reads a whole text file into lines, converted from Windows-1252 to UTF-8.
// Returns false when the file cannot be opened.
bool ReadTextFile(const std::filesystem::path& file, std::vector<std::string>& lines);
// Writes lines, each converted to Windows-1252 and ended by CR LF (replacing
// any old file). Returns false when the file cannot be written.
bool WriteTextFile(const std::filesystem::path& file, const std::vector<std::string>& lines);

// A text on one line: a backslash, a line feed and a carriage return become
// \\, \n and \r, and each character of `also` a backslash and itself.
std::string EscapeLineEnds(const std::string& text, const std::string& also = {});
// EscapeLineEnds undone. Strict: any other escape, or a backslash at the
// end, makes it false. Otherwise a backslash before any other character
// stands for that character, and one at the end for itself.
bool UnescapeLineEnds(const std::string& text, std::string& out, bool strict);

}  // namespace textlines
