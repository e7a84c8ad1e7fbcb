// SPDX-License-Identifier: GPL-3.0-or-later
// Text helpers shared by every layer: quoting, hexadecimal, UTF-8 and the
// Unicode properties the program needs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace padlume {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One decoded code point and the number of bytes it took. An invalid
// sequence decodes as U+FFFD of width 1 with `valid` false.
struct DecodedRune {
  char32_t rune;
  size_t width;
  bool valid;
};
DecodedRune decodeRune(std::string_view text);

void appendUTF8(std::string& out, char32_t rune);
size_t runeCount(std::string_view text);
// Whether every byte belongs to a valid UTF-8 sequence.
bool isValidUTF8(std::string_view text);

bool isWhiteSpace(char32_t rune);
// Unicode general category Cf (format characters).
bool isFormatChar(char32_t rune);
// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrintable(char32_t rune);

// Removes Unicode white space from both ends.
std::string_view trimSpace(std::string_view text);
// Maps every letter to its lower-case form.
std::string toLower(std::string_view text);

// Appends one code point as \a \b \f \n \r \t \v, \xNN below U+0020 and for
// U+007F, \uNNNN up to U+FFFF, \UNNNNNNNN above.
void appendBackslashEscape(std::string& out, char32_t rune);

// The text in double quotes with backslash escapes (\", \\, \a \b \f \n \r
// \t \v, \xNN for other control bytes and invalid UTF-8, \uNNNN and
// \UNNNNNNNN for other non-printable code points).
std::string quote(std::string_view text);

// The value of one hexadecimal digit of either case.
std::optional<uint8_t> hexDigitValue(char c);
// Two hexadecimal digits per byte, no separators or prefix; the error names
// the first character that is no digit.
Result<std::vector<uint8_t>> decodeHex(std::string_view digits);

// Two lower-case hexadecimal digits per byte, no separators.
std::string hexBytes(std::span<const uint8_t> bytes);

}  // namespace padlume
