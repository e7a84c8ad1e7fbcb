// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/text.h"

#include <gtest/gtest.h>

namespace padlume {
namespace {

// Checks the text helpers on raw bytes as well as on characters: quoting, trimming, lower-casing,
// UTF-8 decoding and hexadecimal conversion both ways. Malformed UTF-8 runs through the cases:
// quote writes a stray byte as a \x sequence, while trimSpace and toLower leave it in place.
TEST(QuoteTest, EscapesLikeAGoQuotedString) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\x1b[31m", R"("\x1b[31m")"},
      {"\x7f", R"("\x7f")"},
      {"\xff", R"("\xff")"},
      {"\xc3", R"("\xc3")"},
      {"é", R"("é")"},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xe2\x80\x8b", R"("\u200b")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"🎮", R"("🎮")"},
      {"a b", R"("a b")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(quote(c.in), c.want);
  }
}

TEST(TextTest, TrimSpaceUsesUnicodeWhiteSpace) {
  EXPECT_EQ(trimSpace(" \t\n x y \r\v\f"), "x y");
  EXPECT_EQ(trimSpace("\xc2\xa0x\xe3\x80\x80"), "x");
  EXPECT_EQ(trimSpace("\xc2\x85x\xe2\x80\xa8"), "x");
  EXPECT_EQ(trimSpace("\xe2\x80\x8bx"), "\xe2\x80\x8bx");  // U+200B is not white space
  EXPECT_EQ(trimSpace("   "), "");
  EXPECT_EQ(trimSpace("x\xff "), "x\xff");
}

TEST(TextTest, ToLowerMapsEveryLetter) {
  EXPECT_EQ(toLower("STATIC Breathing"), "static breathing");
  EXPECT_EQ(toLower("ÉÀ"), "éà");
  EXPECT_EQ(toLower("a\xff"), "a\xff");
}

TEST(TextTest, DecodeRuneRejectsInvalidSequencesOneByteAtATime) {
  EXPECT_EQ(decodeRune("\xed\xa0\x80").valid, false);  // surrogate
  // A width of 1 lets a caller step over just the bad byte and try again at the next one.
  EXPECT_EQ(decodeRune("\xed\xa0\x80").width, 1u);
  EXPECT_EQ(decodeRune("\xc0\x80").valid, false);          // overlong
  EXPECT_EQ(decodeRune("\xf4\x90\x80\x80").valid, false);  // above U+10FFFF
  EXPECT_EQ(decodeRune("\xf0\x9f\x8e\xae").rune, U'\U0001F3AE');
  // The stray byte counts as one, so eight bytes give four: "a", 0xff, the two-byte letter and the
  // four-byte emoji.
  EXPECT_EQ(runeCount("a\xffé🎮"), 4u);
}

TEST(TextTest, DecodeHexReadsDigitPairsAndNamesTheFirstBadCharacter) {
  EXPECT_EQ(decodeHex("").value(), std::vector<uint8_t>{});
  EXPECT_EQ(decodeHex("0105fF").value(), (std::vector<uint8_t>{0x01, 0x05, 0xFF}));
  // A bad character is reported ahead of an odd length: "0g1" has three characters, yet the
  // message names "g".
  struct Case {
    std::string in, want;
  } failures[] = {
      {"0", "odd number of hexadecimal digits"},
      {"0g1", "invalid hexadecimal digit \"g\""},
      {"0x01", "invalid hexadecimal digit \"x\""},
      {"00\xc3\xa9", "invalid hexadecimal digit \"\xc3\xa9\""},  // the whole code point
      {"0\xff", "invalid hexadecimal digit \"\\xff\""},
      {" 0", "invalid hexadecimal digit \" \""},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.in);
    auto got = decodeHex(c.in);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

TEST(TextTest, HexBytesWritesTwoLowerCaseDigitsPerByte) {
  // 0x00 and 0x0f would lose a digit if the leading zero were not written.
  const uint8_t bytes[] = {0x00, 0x0f, 0xab, 0xff};
  EXPECT_EQ(hexBytes(bytes), "000fabff");
  EXPECT_EQ(hexBytes({}), "");
}

}  // namespace
}  // namespace padlume
