/*
 * Out-of-line helpers of the BIFF8 byte layer: 8-byte doubles joined from and split into two
 * little-endian 32-bit halves, UTF-8 and UTF-16 conversion that turns malformed input into U+FFFD
 * instead of failing, and decoding of RK short numbers.
 */
#include "platform/workbook/BiffRecords.h"

#include <cstring>

namespace workbook::biff {

double F64(std::string_view b, std::size_t at) {
  // The low word comes first in the stream; memcpy carries the bit pattern into the double
  // unchanged, so -0 keeps its sign.
  uint64_t bits = uint64_t(U32(b, at)) | uint64_t(U32(b, at + 4)) << 32;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void PutF64(std::string& out, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  PutU32(out, uint32_t(bits));
  PutU32(out, uint32_t(bits >> 32));
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = text[i];
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else {
      std::size_t need = 0;
      char32_t min = 0;
      // The lead byte fixes the count of continuation bytes and the smallest code point allowed at
      // that length; any other lead byte leaves need at 0 and becomes U+FFFD. C3 A9 gives cp 0x03,
      // then 0x03 << 6 | 0x29 = 0xE9.
      if ((c & 0xE0) == 0xC0) {
        need = 1, cp = c & 0x1F, min = 0x80;
      } else if ((c & 0xF0) == 0xE0) {
        need = 2, cp = c & 0x0F, min = 0x800;
      } else if ((c & 0xF8) == 0xF0) {
        need = 3, cp = c & 0x07, min = 0x10000;
      }
      bool ok = need > 0;
      for (std::size_t k = 1; ok && k <= need; ++k) {
        // A missing or wrong continuation byte ends the sequence at k, so that byte is decoded
        // afresh: E2 41 yields U+FFFD, then 'A'.
        if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
          ok = false;
          len = k;
        } else {
          cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
      }
      if (ok) {
        len = need + 1;
        // Overlong forms (C0 80 gives 0, below min 0x80), values past U+10FFFF and encoded
        // surrogates become U+FFFD.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      } else {
        cp = 0xFFFD;  // skips the lead byte and the continuation bytes seen so far
      }
    }
    i += len;
    // Beyond the BMP a surrogate pair is written: U+1F600 minus 0x10000 is 0xF600, giving 0xD83D
    // and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | cp >> 6));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | cp >> 12));
      out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | cp >> 18));
      out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
      out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

double RkToDouble(uint32_t rk) {
  double v;
  // Bit 1 marks a 30-bit integer and bit 0 a division by 100, so 0x0E gives 3 and 0x0F gives 0.03;
  // otherwise the upper 30 bits are the top of a double whose other bits are zero, so 0x3FF00000
  // gives 1.0.
  if (rk & 0x02) {
    v = double(int32_t(rk) >> 2);  // 30-bit signed integer
  } else {
    const uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;  // the high 30 bits of a double
    std::memcpy(&v, &bits, sizeof v);
  }
  return (rk & 0x01) ? v / 100.0 : v;
}

}  // namespace workbook::biff
