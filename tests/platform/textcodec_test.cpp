/*
 * Checks conversion between UTF-8 and Windows-1252. Characters with a single-byte code map to it,
 * and any other character, or any truncated or overlong sequence, becomes '?'. FixedField cuts in
 * bytes after conversion and pads with zero bytes. ForMessage shows control bytes and bytes
 * without a character as escapes.
 */
#include "platform/TextCodec.h"

#include <gtest/gtest.h>

using namespace textcodec;

TEST(TextCodec, SpecialCharactersAreSingleBytes) {
  EXPECT_EQ(Utf8ToCp1252("log\u00B2"), std::string("log\xB2"));
  EXPECT_EQ(Utf8ToCp1252("\u00B0"), std::string("\xB0"));
  EXPECT_EQ(Utf8ToCp1252("\u00B5m"), std::string("\xB5m"));
  EXPECT_EQ(Utf8ToCp1252("\u20AC"), std::string("\x80"));
}

TEST(TextCodec, UnknownCharactersBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCp1252("a\u4E2Db"), "a?b");
  EXPECT_EQ(Utf8ToCp1252(std::string("a\xC3")), "a?");  // truncated sequence
}

TEST(TextCodec, RoundTripOfEveryByte) {
  std::string all;
  // Bytes run from 1 to 255, so byte b sits at index b - 1 of the result.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string back = Utf8ToCp1252(Cp1252ToUtf8(all));
  for (int b = 1; b < 256; ++b) {
    // These five bytes have no Windows-1252 character, so they are not expected to come back.
    const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
    if (!undefined) {
      EXPECT_EQ(static_cast<unsigned char>(back[b - 1]), b) << b;
    }
  }
}

TEST(TextCodec, FixedFieldIsCutInBytesAndZeroFilled) {
  const std::string f = FixedField("\u00B0C", 4);
  ASSERT_EQ(f.size(), 4u);
  // The literal is split so that "C" is not read as a further hex digit of the escape.
  EXPECT_EQ(f, std::string("\xB0"
                           "C\0\0",
                           4));
  EXPECT_EQ(FixedField("abcdef", 3), "abc");
}

TEST(TextCodec, OverlongFormsAreNotCharacters) {
  // A whole overlong sequence gives a single '?', not one for each byte.
  EXPECT_EQ(Utf8ToCp1252(std::string("a\xC0\xAF") + "b"), "a?b");      // overlong "/"
  EXPECT_EQ(Utf8ToCp1252(std::string("a\xE0\x80\x80") + "b"), "a?b");  // overlong NUL
  EXPECT_EQ(Utf8ToCp1252(std::string("\xC2\xB5")), std::string("\xB5"));
}

TEST(TextCodec, TextBytesAreAllButControlBytes) {
  for (int b = 0; b < 256; ++b) {
    const bool control = b < 0x20 || b == 0x7F;
    const bool allowed = b == '\t' || b == '\r' || b == '\n';
    // Tab, CR and LF count as text; every other byte below 0x20, and 0x7F, does not.
    EXPECT_EQ(IsTextByte(static_cast<unsigned char>(b)), !control || allowed) << b;
  }
}

TEST(TextCodec, MessagesShowOnlyPrintableText) {
  const struct {
    std::string bytes;
    std::size_t max;
    std::string shown;
  } cases[] = {
      {"abc", 40, "abc"},
      {std::string("a\0b", 3), 40, "a\\x00b"},
      {"\x1B[2J\x7F", 40, "\\x1B[2J\\x7F"},
      {"tab\there\r\n", 40, "tab\\x09here\\x0D\\x0A"},
      {"\xB5m \x81", 40, "\u00B5m \\x81"},  // 0x81 is no Windows-1252 character
      {"abcdefgh", 5, "abcde..."},
      {"abcde", 5, "abcde"},
  };
  // Control bytes and 0x81 become uppercase \xHH escapes, other bytes become UTF-8, and "..."
  // follows only text longer than max bytes.
  for (const auto& c : cases) EXPECT_EQ(ForMessage(c.bytes, c.max), c.shown) << c.shown;
}
