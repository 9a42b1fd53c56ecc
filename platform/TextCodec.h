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

// True for a byte a text file may hold: anything but the control bytes
// 0x00..0x1F and 0x7F, of which tab, CR and LF are allowed.
bool IsTextByte(unsigned char b);
// Windows-1252 bytes of a file as UTF-8 fit to be quoted in a message: control
// bytes and bytes that are no Windows-1252 character appear as "\x00"-style
// escapes, and a text of more than `maxBytes` bytes is cut there and ends in
// "...".
std::string ForMessage(const std::string& bytes, std::size_t maxBytes = 40);

}  // namespace textcodec
