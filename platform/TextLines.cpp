/*
 * Splits text into lines ended by LF, CR LF or a lone CR: in memory, LineAt finds each end for
 * SplitLines and LineNumberAt, and in streams ReadLine applies the same rule byte by byte. The
 * file functions add TextCodec's conversion, and the escape pair folds a text onto one line and
 * back.
 */
#include "platform/TextLines.h"

#include <algorithm>
#include <fstream>

#include "platform/TextCodec.h"

namespace textlines {

LineSpan LineAt(std::string_view text, std::size_t start) {
  // With no line end left, npos is capped at the size. For "a\r\nb" from 0, stop is 1 and next is
  // 3.
  const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
  std::size_t next = end;
  if (end < text.size())
    next = text[end] == '\r' && text.substr(end, 2) == "\r\n" ? end + 2 : end + 1;
  return {end, next};
}

bool IsBlankLine(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const LineSpan span = LineAt(text, start);
    lines.emplace_back(text.substr(start, span.stop - start));
    start = span.next;
  }
  return lines;
}

std::size_t LineNumberAt(std::string_view text, std::size_t offset) {
  std::size_t number = 1;
  for (std::size_t start = 0; start < text.size();) {
    start = LineAt(text, start).next;
    // A line end belongs to its line: in "a\nb", offset 1 gives 1 and offset 2 gives 2.
    if (start > offset) break;
    ++number;
  }
  return number;
}

bool ReadLine(std::istream& in, std::string& line) {
  line.clear();
  // The sentry skips no whitespace, so leading blanks stay, and it fails once eofbit is set, which
  // ends reading after an unterminated last line.
  const std::istream::sentry ok(in, true);
  if (!ok) return false;
  std::streambuf& buf = *in.rdbuf();
  using traits = std::streambuf::traits_type;
  for (;;) {
    const traits::int_type c = buf.sbumpc();
    if (traits::eq_int_type(c, traits::eof())) {
      // A last line without a line end is still a line.
      in.setstate(line.empty() ? std::ios::eofbit | std::ios::failbit : std::ios::eofbit);
      return !line.empty();
    }
    if (c == '\n') return true;
    if (c == '\r') {
      // The next byte is only peeked at, so after a lone CR it starts the next line.
      if (buf.sgetc() == '\n') buf.sbumpc();
      return true;
    }
    line.push_back(traits::to_char_type(c));
  }
}

bool ReadTextLine(std::istream& in, std::string& line) {
  if (!ReadLine(in, line)) return false;
  line = textcodec::Cp1252ToUtf8(line);
  return true;
}

void WriteTextLine(std::ostream& out, const std::string& line) {
  out << textcodec::Utf8ToCp1252(line) << "\r\n";
}

bool ReadTextFile(const std::filesystem::path& file, std::vector<std::string>& lines) {
  lines.clear();
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (ReadTextLine(in, line)) lines.push_back(line);
  // Reading ends by setting failbit at end of input, so only badbit counts as failure.
  return !in.bad();
}

bool WriteTextFile(const std::filesystem::path& file, const std::vector<std::string>& lines) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  for (const std::string& line : lines) WriteTextLine(out, line);
  // The flush makes a write error in the buffer show in the returned state.
  out.flush();
  return static_cast<bool>(out);
}

std::string EscapeLineEnds(const std::string& text, const std::string& also) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      if (c == '\\' || also.find(c) != std::string::npos) out += '\\';
      out += c;
    }
  }
  return out;
}

bool UnescapeLineEnds(const std::string& text, std::string& out, bool strict) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 1 == text.size()) {
      if (strict) return false;
      out += '\\';
      continue;
    }
    // Strict mode accepts only \\, \n and \r, so text escaped with a non-empty `also` must be read
    // back non-strict. On false, out keeps what was decoded so far.
    const char c = text[++i];
    if (c == 'n')
      out += '\n';
    else if (c == 'r')
      out += '\r';
    else if (c == '\\' || !strict)
      out += c;
    else
      return false;
  }
  return true;
}

}  // namespace textlines
