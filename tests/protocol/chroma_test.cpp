// SPDX-License-Identifier: GPL-3.0-or-later
#include "protocol/chroma.h"

#include <vector>

#include <gtest/gtest.h>

namespace padlume::protocol {
namespace {

using Bytes = std::vector<uint8_t>;

// Red and blue are equal here, so this colour alone can't reveal swapped channels; tests that
// depend on the order also use colours with three different values.
constexpr RGB kMagenta{0xFF, 0x00, 0xFF};
constexpr RGB kGreen{0x00, 0xFF, 0x00};

TEST(ParseRGBTest, AcceptsSixHexDigitsWithOptionalHashAndSpace) {
  // White space is trimmed from both ends before the one optional hash is removed, and the case of
  // the digits doesn't matter.
  const char* accepted[] = {
      "FF00FF",
      "#ff00ff",
      "#Ff00fF",
      "  FF00FF\t",
      "\t#ff00ff \n",
      "\u3000FF00FF\u00a0",  // Unicode white space, not only ASCII
  };
  for (const char* text : accepted) {
    SCOPED_TRACE(text);
    auto colour = ParseRGB(text);
    ASSERT_TRUE(colour) << colour.error().Message();
    EXPECT_EQ(*colour, kMagenta);
  }
  // Three different channels fix the order: 0A is 10, B0 is 176 and 0C is 12.
  EXPECT_EQ(ParseRGB("0AB00C").value(), (RGB{10, 176, 12}));
}

// The length is taken after trimming and after dropping a single hash, so "##FF00FF" still has 7
// characters left. It is checked before the digits: "FF 00FF" also has 7 and is refused for that,
// not for its space.
TEST(ParseRGBTest, RefusesTextsOfTheWrongLength) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "invalid RGB colour \"\": expected 6 hex digits (RRGGBB)"},
      {"#", "invalid RGB colour \"#\": expected 6 hex digits (RRGGBB)"},
      {"##FF00FF", "invalid RGB colour \"##FF00FF\": expected 6 hex digits (RRGGBB)"},
      {"FF00F", "invalid RGB colour \"FF00F\": expected 6 hex digits (RRGGBB)"},
      {"FF00FFF", "invalid RGB colour \"FF00FFF\": expected 6 hex digits (RRGGBB)"},
      {"FF 00FF", "invalid RGB colour \"FF 00FF\": expected 6 hex digits (RRGGBB)"},
      // The untrimmed text is quoted, escapes and all.
      {" #FF00F\t", "invalid RGB colour \" #FF00F\\t\": expected 6 hex digits (RRGGBB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto colour = ParseRGB(c.text);
    ASSERT_FALSE(colour);
    EXPECT_EQ(colour.error().Message(), c.message);
    // A wrong length is an error of its own, whereas a bad digit, in the next test, wraps an
    // underlying one.
    EXPECT_EQ(colour.error().Cause(), nullptr);
  }
}

// These texts pass the length check, which counts bytes, and fail on the first character that is
// no hex digit. Signs and the 0x prefix get no special treatment. For the accented text the
// message names the whole character, not its first byte.
TEST(ParseRGBTest, RefusesSixBytesThatAreNotAllHexDigits) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"FF00FG", "invalid RGB colour \"FF00FG\": invalid hexadecimal digit \"G\""},
      {"+F00FF", "invalid RGB colour \"+F00FF\": invalid hexadecimal digit \"+\""},
      {"-F00FF", "invalid RGB colour \"-F00FF\": invalid hexadecimal digit \"-\""},
      {"FF 0FF", "invalid RGB colour \"FF 0FF\": invalid hexadecimal digit \" \""},
      {"0xFF00", "invalid RGB colour \"0xFF00\": invalid hexadecimal digit \"x\""},
      {" #FF00FZ ", "invalid RGB colour \" #FF00FZ \": invalid hexadecimal digit \"Z\""},
      // Three two-byte characters make six bytes.
      {"\u00e9\u00e0\u00fc",
       "invalid RGB colour \"\u00e9\u00e0\u00fc\": invalid hexadecimal digit \"\u00e9\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto colour = ParseRGB(c.text);
    ASSERT_FALSE(colour);
    EXPECT_EQ(colour.error().Message(), c.message);
    ASSERT_NE(colour.error().Cause(), nullptr);
  }
  // The cause holds only the last part of the full message, without the quoted input.
  EXPECT_EQ(ParseRGB("FF00FG").error().Cause()->Message(), "invalid hexadecimal digit \"G\"");
}

TEST(RGBTest, StringIsHashAndUpperCaseDigits) {
  // 10 and 12 need a leading zero to keep two digits per channel; without it the text would be too
  // short to parse back.
  EXPECT_EQ((RGB{10, 176, 12}).String(), "#0AB00C");
  EXPECT_EQ((RGB{}).String(), "#000000");
  EXPECT_EQ((RGB{255, 255, 255}).String(), "#FFFFFF");
  RGB odd{0x12, 0xAB, 0xC3};
  // What String() writes, hash included, ParseRGB() must read back as the same colour.
  EXPECT_EQ(ParseRGB(odd.String()).value(), odd);
}

// In the off, static, breathing and spectrum requests the sixth byte equals the number of colours
// that follow: 0 for off and spectrum, 1 for static, 2 for dual breathing. Each colour adds three
// bytes, so the dual request has 6 + 2 * 3 = 12. Brightness has a shorter layout of its own, where
// 128 appears as 0x80.
TEST(ChromaRequestTest, BuildersLayOutTheirArguments) {
  struct Case {
    const char* name;
    Request request;
    uint8_t commandID;
    Bytes args;
  } cases[] = {
      {"off", Off(0x01, 0x00), 0x02, {0x01, 0x00, 0x00, 0x00, 0x01, 0x00}},
      {"static",
       Static(0x01, 0x00, kMagenta),
       0x02,
       {0x01, 0x00, 0x01, 0x00, 0x01, 0x01, 0xFF, 0x00, 0xFF}},
      // Distinct varstore and LED so a swap would show.
      {"static, other zone",
       Static(0x02, 0x03, RGB{0x10, 0x20, 0x30}),
       0x02,
       {0x02, 0x03, 0x01, 0x00, 0x01, 0x01, 0x10, 0x20, 0x30}},
      {"breathing single",
       BreathingSingle(0x01, 0x00, kGreen),
       0x02,
       {0x01, 0x00, 0x02, 0x00, 0x01, 0x01, 0x00, 0xFF, 0x00}},
      {"breathing dual",
       BreathingDual(0x01, 0x00, kGreen, kMagenta),
       0x02,
       {0x01, 0x00, 0x02, 0x00, 0x01, 0x02, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF}},
      {"spectrum", Spectrum(0x01, 0x00), 0x02, {0x01, 0x00, 0x03, 0x00, 0x01, 0x00}},
      {"custom frame mode", CustomFrameMode(), 0x02, {0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"brightness", SetBrightness(0x01, 0x05, 128), 0x04, {0x01, 0x05, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All the builders share one command class; only brightness among them has a different command
    // ID.
    EXPECT_EQ(c.request.CommandClass, 0x0F);
    EXPECT_EQ(c.request.CommandID, c.commandID);
    EXPECT_EQ(c.request.Args, c.args);
  }
}

TEST(CustomFrameRowTest, LaysOutRowColumnsAndColours) {
  // Two colours from column 0 end at column 0 + 2 - 1 = 1: the stop column is inclusive.
  const RGB colours[] = {{0xFF, 0x00, 0x00}, {0x00, 0x00, 0xFF}};
  auto request = SetCustomFrameRow(0, 0, colours);
  ASSERT_TRUE(request) << request.error().Message();
  EXPECT_EQ(request->CommandClass, 0x0F);
  EXPECT_EQ(request->CommandID, 0x03);
  EXPECT_EQ(request->Args, (Bytes{
                               0x00, 0x00,        // fixed
                               0x00, 0x00, 0x01,  // row, start column, stop column
                               0xFF, 0x00, 0x00,  // first colour
                               0x00, 0x00, 0xFF,  // second colour
                           }));

  // Row, start and the nine channel values all differ, so any swapped position shows. The stop
  // column is 10 + 3 - 1 = 12.
  const RGB three[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  EXPECT_EQ(SetCustomFrameRow(4, 10, three).value().Args,
            (Bytes{0x00, 0x00, 4, 10, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(CustomFrameRowTest, ChecksCountPayloadAndStopColumnInOrder) {
  std::vector<RGB> many(16, kGreen);
  // Each span only views the vector, which must stay alive and must not be resized while the spans
  // are in use.
  auto span = [&](size_t n) { return std::span<const RGB>(many).first(n); };

  // The row takes 5 bytes plus 3 per colour: 15 colours make exactly 50, and a sixteenth would
  // make 53.
  auto fifteen = SetCustomFrameRow(0, 0, span(15));
  ASSERT_TRUE(fifteen) << fifteen.error().Message();
  EXPECT_EQ(fifteen->Args.size(), 50u);
  EXPECT_EQ(fifteen->Args[4], 14);
  // The encoder has the same 50-byte limit, so the largest row the builder allows can really be
  // sent.
  EXPECT_TRUE(EncodeRequest(1, *fifteen));

  // 250 + 6 - 1 = 255, the last column that fits in a byte. A single colour at column 255 ends
  // there as well.
  auto lastColumns = SetCustomFrameRow(0, 250, span(6));
  ASSERT_TRUE(lastColumns) << lastColumns.error().Message();
  EXPECT_EQ(lastColumns->Args[4], 255);
  auto lastColumn = SetCustomFrameRow(0, 255, span(1));
  ASSERT_TRUE(lastColumn) << lastColumn.error().Message();
  EXPECT_EQ(lastColumn->Args[4], 255);

  // Inputs that break two rules show which is checked first. Start 255 with no colours reports the
  // count, and start 250 with 16 colours reports the payload although the stop column would be
  // 265. The sum needs more than 8 bits, since 250 + 7 - 1 = 256 would wrap to 0 and seem valid.
  struct Case {
    uint8_t start;
    size_t count;
    const char* message;
  } cases[] = {
      {0, 0, "custom frame row requires at least one colour"},
      {255, 0, "custom frame row requires at least one colour"},
      {0, 16, "custom frame row with 16 colours exceeds 50-byte payload limit"},
      {250, 16, "custom frame row with 16 colours exceeds 50-byte payload limit"},
      {250, 7, "custom frame stop column 256 exceeds 255"},
      {255, 15, "custom frame stop column 269 exceeds 255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto request = SetCustomFrameRow(0, c.start, span(c.count));
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error().Message(), c.message);
  }
}

}  // namespace
}  // namespace padlume::protocol
