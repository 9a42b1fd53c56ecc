/*
 * Converts between Windows-1252 bytes and UTF-8 text using the kHigh table for the bytes
 * 0x80..0x9F; every other byte below 0x100 is its own code point. Decoding widens each byte and
 * encodes it with AppendUtf8, and encoding checks each UTF-8 sequence and narrows its code point
 * with ToCp1252.
 */
#include "platform/TextCodec.h"

#include <cstdint>

namespace textcodec {
namespace {

// Code points of the bytes 0x80..0x9F; 0 where Windows-1252 has no character.
constexpr char32_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Encodes one code point in 1 to 4 bytes chosen by its range; U+20AC, for example, gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

char ToCp1252(char32_t c) {
  // Code points below 0x80 and from 0xA0 to 0xFF are the same byte; any other is looked up in
  // kHigh, skipping its 0 gaps, and becomes '?' when absent.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] != 0 && kHigh[i] == c) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace

std::string Cp1252ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) {
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if (b < 0xA0) {
      const char32_t c = kHigh[b - 0x80];
      // A byte with no Windows-1252 character becomes the code point of the same value, so no byte
      // is dropped.
      AppendUtf8(out, c ? c : static_cast<char32_t>(b));
    } else {
      AppendUtf8(out, b);
    }
  }
  return out;
}

std::string Utf8ToCp1252(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    int len = 0;
    char32_t c = 0;
    if (b < 0x80) {
      len = 1;
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      c = b & 0x07;
    } else {
      out += '?';  // stray continuation or invalid lead byte
      ++i;
      continue;
    }
    // When the input ends early or a byte is not a continuation byte, the result is '?' and only
    // one byte is consumed, so the bytes after the lead are read again as leads.
    bool ok = i + len <= n;
    for (int k = 1; ok && k < len; ++k) {
      const unsigned char cb = static_cast<unsigned char>(text[i + k]);
      if ((cb & 0xC0) != 0x80)
        ok = false;
      else
        c = (c << 6) | (cb & 0x3F);
    }
    if (!ok) {
      out += '?';
      ++i;
      continue;
    }
    // An overlong form is not a character (it could pass for a plain ASCII one).
    const char32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : len == 4 ? 0x10000 : 0;
    // C0 AF, for example, decodes to 0x2F, which is below 0x80, so both bytes give a single '?'.
    if (c < least) {
      out += '?';
      i += len;
      continue;
    }
    out += ToCp1252(c);
    i += len;
  }
  return out;
}

std::string FixedField(const std::string& text, std::size_t size) {
  std::string bytes = Utf8ToCp1252(text);
  // Each converted character is one byte, so the cut never splits a character, and a text that
  // fills the field ends without a zero byte.
  bytes.resize(size, '\0');
  return bytes;
}

bool IsTextByte(unsigned char b) {
  if (b == '\t' || b == '\r' || b == '\n') return true;
  return b >= 0x20 && b != 0x7F;
}

std::string ForMessage(const std::string& bytes, std::size_t maxBytes) {
  static const char kHex[] = "0123456789ABCDEF";
  const bool cut = bytes.size() > maxBytes;
  std::string out;
  for (std::size_t n = 0; n < bytes.size() && n < maxBytes; ++n) {
    const unsigned char b = static_cast<unsigned char>(bytes[n]);
    // A byte is shown only when it is not a control byte and, if it lies in 0x80..0x9F, has a
    // kHigh entry; 0x81 appears as \x81.
    const bool shown = b >= 0x20 && b != 0x7F && (b < 0x80 || b >= 0xA0 || kHigh[b - 0x80] != 0);
    if (shown) {
      out += Cp1252ToUtf8(std::string(1, static_cast<char>(b)));
    } else {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  if (cut) out += "...";
  return out;
}

}  // namespace textcodec
