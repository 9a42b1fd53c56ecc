#include "platform/TextLines.h"

#include <fstream>

#include "platform/TextCodec.h"

namespace textlines {

bool ReadLine(std::istream& in, std::string& line) {
  line.clear();
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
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
  return !in.bad();
}

bool WriteTextFile(const std::filesystem::path& file, const std::vector<std::string>& lines) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  for (const std::string& line : lines) WriteTextLine(out, line);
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
