// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace padlume {
namespace {

using std::chrono::nanoseconds;

// Each row pairs a text with its value, and -1 marks one that must be refused; no byte is
// negative, so the mark cannot clash with a result. The rows fix the base by prefix: a leading
// zero means octal, so 010 is 8, 05 is still 5, and 09 is refused because 9 is no octal digit. An
// underscore may stand between digits or right after a prefix, but not first, last or doubled.
TEST(ParseUint8Test, AcceptsBasePrefixesUnderscoresAndSurroundingSpace) {
  struct Case {
    std::string in;
    int want;
  } cases[] = {
      {"5", 5},
      {"0x05", 5},
      {"0X05", 5},
      {" 5 ", 5},
      {"\t5\n", 5},
      {"0b101", 5},
      {"0B101", 5},
      {"0o5", 5},
      {"0O5", 5},
      {"05", 5},
      {"010", 8},
      {"0", 0},
      {"255", 255},
      {"0xff", 255},
      {"0xFF", 255},
      {"0x_ff", 255},
      {"2_55", 255},
      {"0_10", 8},
      {"00000000000000000000005", 5},
      // failures
      {"256", -1},
      {"-1", -1},
      {"+5", -1},
      {"0x100", -1},
      {"09", -1},
      {"08", -1},
      {"", -1},
      {"  ", -1},
      {"_5", -1},
      {"5_", -1},
      {"1__0", -1},
      {"0x", -1},
      {"0x_", -1},
      {"0b2", -1},
      {"abc", -1},
      {"1 0", -1},
      {"0x10000000000000000ff", -1},
      {"18446744073709551621", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // Two refused rows are far too long for 64 bits. 18446744073709551621 is 2^64 + 5, so a parser
    // that let the sum wrap would return 5, and the long hexadecimal row would come out as 0xff.
    auto got = parseUint8(c.in);
    if (c.want < 0) {
      EXPECT_FALSE(got);
    } else {
      // ASSERT, because the next line dereferences the result. It leaves the whole test, so the
      // rows after a wrongly refused one do not run.
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, c.want);
    }
  }
}

// Six digits or a name; a refusal is the hexadecimal parser's, whichever
// the text looked like.
TEST(ParseColourTest, TakesHexDigitsOrAName) {
  struct Case {
    std::string in;
    // No value marks a refusal. Black is a colour like any other, so no RGB value is free to serve
    // as the mark.
    std::optional<protocol::RGB> want;
  } cases[] = {
      {"FF0000", protocol::RGB{0xFF, 0, 0}},
      {"#ff0000", protocol::RGB{0xFF, 0, 0}},
      {"red", protocol::RGB{0xFF, 0, 0}},
      {" Navy ", protocol::RGB{0, 0, 0x80}},
      {"#red", std::nullopt},
      {"rde", std::nullopt},
      {"ff00f", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = parseColour(c.in);
    if (c.want) {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got);
      // The expected words are fetched from ParseRGB for the same text, so a refused row must be
      // one that ParseRGB refuses as well.
      EXPECT_EQ(got.error().Message(), protocol::ParseRGB(c.in).error().Message());
    }
  }
}

TEST(ParseLevelTest, EveryWholePercentageIsItsRoundedLevel) {
  for (int percent = 0; percent <= 100; ++percent) {
    SCOPED_TRACE(percent);
    auto got = parseLevel(std::to_string(percent) + "%");
    ASSERT_TRUE(got) << got.error().Message();
    // The product is a whole number, so halves come out exact before rounding: 10% gives 25.5,
    // which lround takes away from zero to 26, and 50% gives 127.5 and so 128.
    EXPECT_EQ(*got, std::lround(255.0 * percent / 100));
  }
}

// A percent sign at the end picks the percentage reading, and its absence the byte reading: %50
// gets the byte's message, 50%% the percentage's. Percentages are decimal only. 0050% is 50% and
// so 128; read as octal it would be 40% and 102.
TEST(ParseLevelTest, TakesABytePercentageOrSaysWhatALevelIs) {
  constexpr std::string_view kByte = "expected an integer from 0 to 255";
  constexpr std::string_view kRange = "a percentage goes from 0% to 100%";
  // This message is for text that is no whole number. A number outside the range gets kRange
  // instead, even -1 or one too long for 64 bits, while +5% counts as badly written.
  constexpr std::string_view kWhole = "a percentage is a whole number, such as 50%";
  struct Case {
    std::string in;
    int want;  // -1: refused with `error`
    std::string_view error;
  } cases[] = {
      {"0%", 0, {}},         {"1%", 3, {}},        {"50%", 128, {}},
      {"99%", 252, {}},      {"100%", 255, {}},    {" 50% ", 128, {}},
      {"0050%", 128, {}},    {"0x80", 128, {}},    {"255", 255, {}},
      {"101%", -1, kRange},  {"-1%", -1, kRange},  {"1000000000000000000000%", -1, kRange},
      {"50.5%", -1, kWhole}, {"%", -1, kWhole},    {"+5%", -1, kWhole},
      {"5 %", -1, kWhole},   {"50%%", -1, kWhole}, {"0x32%", -1, kWhole},
      {"%50", -1, kByte},    {"256", -1, kByte},   {"", -1, kByte},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = parseLevel(c.in);
    if (c.want < 0) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.error);
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(*got, c.want);
    }
  }
  // A byte's refusal keeps the byte parser's own.
  auto byte = parseLevel("256");
  ASSERT_FALSE(byte);
  // The cause must be there before the next line reads through it.
  ASSERT_NE(byte.error().Cause(), nullptr);
  EXPECT_EQ(byte.error().Cause()->Message(), parseUint8("256").error().Message());
}

// The digits are hexadecimal with or without 0x, so 87 is 135 and 100 is 256, one too many. Unlike
// parseUint8, this grammar refuses 0X and underscores; space around the digits is accepted by
// both.
TEST(ParseHexByteTest, AcceptsOnlyLowerCasePrefixAndAtMostFF) {
  struct Case {
    std::string in;
    int want;
  } cases[] = {
      {"0f", 0x0f}, {"0x0f", 0x0f}, {"FF", 0xff}, {"00ff", 0xff}, {" 87 ", 0x87},
      {"0", 0},     {"0XFF", -1},   {"0x", -1},   {"", -1},       {"100", -1},
      {"0_1", -1},  {"-1", -1},     {"+1", -1},   {"g0", -1},     {"10000000000000000ff", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = parseHexByte(c.in);
    if (c.want < 0) {
      EXPECT_FALSE(got);
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(ParsePositiveIntTest, DigitsOnlyWithoutLeadingZeroWithinInt64) {
  EXPECT_EQ(parsePositiveInt("3").value(), 3);
  EXPECT_EQ(parsePositiveInt("9223372036854775807").value(), INT64_MAX);
  // Space around the number is refused here, unlike in the byte parsers. 9223372036854775808 is
  // one above the largest value accepted just before.
  for (std::string bad : {"", "0", "03", "+3", "-3", " 3", "3 ", "1_0", "9223372036854775808",
                          "99999999999999999999999"}) {
    SCOPED_TRACE(bad);
    auto got = parsePositiveInt(bad);
    ASSERT_FALSE(got);
    // Overflow and bad spelling share one message, so a caller cannot tell them apart by it.
    EXPECT_EQ(got.error().Message(), "not a positive integer");
  }
}

TEST(ParseDurationTest, ReadsTermsUnitsFractionsAndSigns) {
  struct Case {
    std::string in;
    // Nanoseconds, compared with the parsed count. Terms add up: 1m0.5s is 60,000,000,000 +
    // 500,000,000. What is smaller than a nanosecond is dropped, so 0.1ns is 0.
    int64_t want;
  } cases[] = {
      {"0", 0},
      {"1s", 1'000'000'000},
      {"250ms", 250'000'000},
      {"1.5s", 1'500'000'000},
      {".5s", 500'000'000},
      {"1.s", 1'000'000'000},
      {"1m", 60'000'000'000},
      {"1h30m", 5'400'000'000'000},
      {"1m0.5s", 60'500'000'000},
      {"10ns", 10},
      {"3us", 3'000},
      {"3\u00b5s", 3'000},
      {"3\u03bcs", 3'000},
      {"-1s", -1'000'000'000},
      {"+2ms", 2'000'000},
      {"0.1ns", 0},
      {"0s", 0},
      {"2562047h", 2562047LL * 3'600'000'000'000},
      {"9223372036854775807ns", INT64_MAX},
      {"-9223372036854775808ns", INT64_MIN},
      {"1.0000000000000000000000001s", 1'000'000'000},
  };
  // The limits are those of int64. 2562047 is the most whole hours that fit, and the negative side
  // reaches one nanosecond further than the positive.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = parseDuration(c.in);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->count(), c.want);
  }
  // A bare number needs a unit, though a lone 0 does not. One sign at the front covers the whole
  // sum: in the last text 2^63 and 1 add up to more than even the negative side holds, although
  // -2^63 + 1 would fit.
  for (std::string bad :
       {"", "10", "1S", "1 s", " 1s", "1s ", "s", ".s", "-", "+", "1x", "1..5s",
        "9223372036854775808ns", "2562048h", "99999999999999999999s", "1e3s", "1s-1s",
        // Two terms of 2^63 ns, whose sum wraps round to zero in 64 bits.
        "9223372036854775808ns9223372036854775808ns", "-9223372036854775808ns1ns"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parseDuration(bad));
  }
}

// Bus and ports are plain decimal numbers with no leading zero, and the whole text must match.
// Trailing parts such as :1.0, a newline or a path separator are therefore refused rather than cut
// off.
TEST(CheckUSBPathTest, AcceptsBusDashPortsJoinedByDots) {
  struct Case {
    std::string in;
    bool ok;
  } cases[] = {
      {"1-2", true},
      {"3-1.4", true},
      {"12-1.2.3.4.5", true},
      {"255-255", true},
      {"", false},
      {"1", false},
      {"1-", false},
      {"-2", false},
      {"1--2", false},
      {"1-2.", false},
      {"1-.2", false},
      {"1.2", false},
      {"1-2-3", false},
      {"0-1", false},
      {"1-02", false},
      {"1-1000", false},
      {"../1-2", false},
      {"1-2/..", false},
      {"1-2:1.0", false},
      {" 1-2", false},
      {"1-2\n", false},
      {"1-2\x1b", false},
      {"usb1", false},
      {"\xff-1", false},
      {std::string(33, '1'), false},
  };
  for (const auto& c : cases) {
    // PrintToString quotes the text and escapes control characters, so a leading space or a final
    // newline can be seen in a failure.
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(checkUSBPath(c.in).has_value(), c.ok);
  }
}

}  // namespace
}  // namespace padlume
