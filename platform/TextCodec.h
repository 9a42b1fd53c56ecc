// Windows-1252 <-> UTF-8 at the file boundary. In memory every text is UTF-8.
#pragma once

#include <string>

namespace textcodec {

// Bytes of a Windows-1252 file to UTF-8.
std::string Cp1252ToUtf8(const std::string& bytes);
// UTF-8 to Windows-1252 bytes; a character the code page cannot hold becomes "?".
std::string Utf8ToCp1252(const std::string& text);
// UTF-8 text to a fixed field of `size` bytes: converted, cut in bytes, the
// unused bytes set to 0.
std::string FixedField(const std::string& text, std::size_t size);

}  // namespace textcodec
