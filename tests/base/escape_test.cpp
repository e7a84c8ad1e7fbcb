// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/escape.h"

#include <gtest/gtest.h>

namespace padlume {
namespace {

// Checks escapeHuman case by case: control, format and line-separator characters come out as
// visible backslash sequences, while ordinary text, backslashes, quotes and the no-break space
// pass unchanged. Each byte of malformed UTF-8 becomes its own U+FFFD, so the cut-off two-byte
// sequence gives two of them.
TEST(EscapeHumanTest, ControlAndFormatCharactersBecomeBackslashSequences) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"\x1b[31m", "\\x1b[31m"},
      {"a\tb\n", "a\\tb\\n"},
      {"\a\b\f\r\v", "\\a\\b\\f\\r\\v"},
      {std::string("\0", 1), "\\x00"},
      {"\x7f", "\\x7f"},
      {"\xc2\x85", "\\u0085"},
      {"\xc2\x9b", "\\u009b"},
      {"\xc2\xad", "\\u00ad"},
      {"\xe2\x80\x8b", "\\u200b"},
      {"\xe2\x80\xae", "\\u202e"},
      {"\xe2\x80\xa8\xe2\x80\xa9", "\\u2028\\u2029"},
      {"\xef\xbb\xbf", "\\ufeff"},
      {"\xf3\xa0\x80\x81", "\\U000e0001"},
      {"\xff", "\xef\xbf\xbd"},
      {"\xe2\x82", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"é 🎮 \\ \"%", "é 🎮 \\ \"%"},
      {"\xc2\xa0", "\xc2\xa0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(escapeHuman(c.in), c.want);
  }
}

}  // namespace
}  // namespace padlume
