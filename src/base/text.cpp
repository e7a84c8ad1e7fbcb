// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/text.h"

#include <iterator>

#include <fmt/format.h>
#include <utf8proc.h>

namespace padlume {

// Reads only the front of the text, so callers walk it by stripping `width` bytes each time. Width
// 0 comes back for empty text alone; a loop that strips by width must therefore test for empty
// text, not for width.
DecodedRune decodeRune(std::string_view text) {
  if (text.empty()) return {kReplacementChar, 0, false};
  auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) return {first, 1, true};
  utf8proc_int32_t rune = 0;
  auto width = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                static_cast<utf8proc_ssize_t>(text.size()), &rune);
  // utf8proc reports a bad or cut-off sequence as a negative value. Taking one byte then lets the
  // caller go on at the next one: the two bytes E2 82 with nothing after them decode as two
  // invalid runes.
  if (width <= 0) return {kReplacementChar, 1, false};
  return {static_cast<char32_t>(rune), static_cast<size_t>(width), true};
}

// Four bytes hold the longest UTF-8 sequence. For a value above U+10FFFF utf8proc writes nothing
// and returns 0, so `out` stays as it was.
void appendUTF8(std::string& out, char32_t rune) {
  utf8proc_uint8_t buffer[4];
  auto width = utf8proc_encode_char(static_cast<utf8proc_int32_t>(rune), buffer);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(width));
}

bool isValidUTF8(std::string_view text) {
  while (!text.empty()) {
    DecodedRune r = decodeRune(text);
    if (!r.valid) return false;
    text.remove_prefix(r.width);
  }
  return true;
}

// Each invalid byte counts as one rune.
size_t runeCount(std::string_view text) {
  size_t count = 0;
  while (!text.empty()) {
    text.remove_prefix(decodeRune(text).width);
    ++count;
  }
  return count;
}

namespace {

utf8proc_category_t categoryOf(char32_t rune) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(rune));
}

}  // namespace

// U+0085 and the controls from tab to carriage return have category Cc, so the separator
// categories below would miss them and they are listed by value. Others, such as U+00A0, are found
// by category.
bool isWhiteSpace(char32_t rune) {
  if ((rune >= 0x09 && rune <= 0x0D) || rune == 0x20 || rune == 0x85) return true;
  if (rune < 0x80) return false;
  auto category = categoryOf(rune);
  return category == UTF8PROC_CATEGORY_ZS || category == UTF8PROC_CATEGORY_ZL ||
         category == UTF8PROC_CATEGORY_ZP;
}

// U+00AD, the soft hyphen, is the lowest code point of category Cf, so anything below it needs no
// lookup.
bool isFormatChar(char32_t rune) {
  if (rune < 0xAD) return false;
  return categoryOf(rune) == UTF8PROC_CATEGORY_CF;
}

bool isPrintable(char32_t rune) {
  if (rune < 0x80) return rune >= 0x20 && rune < 0x7F;
  switch (categoryOf(rune)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO: return true;
    default: return false;
  }
}

// The result is a view into the caller's storage and lives no longer than that. An invalid byte at
// either end stops the trimming there.
std::string_view trimSpace(std::string_view text) {
  while (!text.empty()) {
    DecodedRune first = decodeRune(text);
    if (!first.valid || !isWhiteSpace(first.rune)) break;
    text.remove_prefix(first.width);
  }
  // Walk back to the start of the last code point before testing it.
  while (!text.empty()) {
    // Steps back over at most three continuation bytes. For "x" and U+3000 (78 E3 80 80) `start`
    // goes from 3 to 1, where E3 begins a sequence of width 3.
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    DecodedRune last = decodeRune(text.substr(start));
    // The width must reach the end of the text. In 78 20 80 the walk stops at the space, whose
    // width 1 is not the 2 bytes left; without the test the stray 80 would be removed as white
    // space.
    if (!last.valid || last.width != text.size() - start || !isWhiteSpace(last.rune)) break;
    text.remove_suffix(last.width);
  }
  return text;
}

// Maps one code point to one code point and copies invalid bytes unchanged. The length may change:
// U+023A takes two bytes and its lower case, U+2C65, three, so the reserved size is only a first
// estimate.
std::string toLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    DecodedRune r = decodeRune(text);
    if (!r.valid) {
      out += text[0];
    } else if (r.rune < 0x80) {
      out += static_cast<char>(r.rune >= 'A' && r.rune <= 'Z' ? r.rune + 32 : r.rune);
    } else {
      appendUTF8(out,
                 static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r.rune))));
    }
    text.remove_prefix(r.width);
  }
  return out;
}

void appendBackslashEscape(std::string& out, char32_t rune) {
  switch (rune) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  auto code = static_cast<unsigned>(rune);
  if (rune < 0x20 || rune == 0x7F) {
    fmt::format_to(std::back_inserter(out), "\\x{:02x}", code);
  } else if (rune < 0x10000) {
    fmt::format_to(std::back_inserter(out), "\\u{:04x}", code);
  } else {
    fmt::format_to(std::back_inserter(out), "\\U{:08x}", code);
  }
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    DecodedRune r = decodeRune(text);
    // Must come first: an invalid byte decodes as U+FFFD, which is itself printable, and the real
    // byte value would be lost.
    if (!r.valid) {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(text[0]));
    } else if (r.rune == '"' || r.rune == '\\') {
      out += '\\';
      out += static_cast<char>(r.rune);
    } else if (isPrintable(r.rune)) {
      out.append(text.substr(0, r.width));
    } else {
      appendBackslashEscape(out, r.rune);
    }
    text.remove_prefix(r.width);
  }
  out += '"';
  return out;
}

std::optional<uint8_t> hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

// The length is tested after the loop, so a bad digit is reported before an odd count: "0g1" names
// "g".
Result<std::vector<uint8_t>> decodeHex(std::string_view digits) {
  std::vector<uint8_t> bytes;
  bytes.reserve(digits.size() / 2);
  uint8_t high = 0;
  for (size_t i = 0; i < digits.size(); ++i) {
    std::optional<uint8_t> digit = hexDigitValue(digits[i]);
    if (!digit) {
      // Takes the whole code point, so that the message shows a character such as "é" and not half
      // of its two bytes.
      size_t width = decodeRune(digits.substr(i)).width;
      return Fail(Error::Format("invalid hexadecimal digit {}", quote(digits.substr(i, width))));
    }
    if (i % 2 == 0) {
      high = *digit;
    } else {
      // For "a5" `high` is 10, and 10 << 4 | 5 gives 165, or 0xa5.
      bytes.push_back(static_cast<uint8_t>(high << 4 | *digit));
    }
  }
  if (digits.size() % 2 != 0) return Fail(Error::New("odd number of hexadecimal digits"));
  return bytes;
}

std::string hexBytes(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace padlume
