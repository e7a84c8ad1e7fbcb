// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/values.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "base/text.h"
#include "core/colour_names.h"

namespace padlume {

namespace {

// The value of one digit in any base up to 16, or 16 when it is none.
unsigned digitValue(char c) {
  // 16 is below no base in use, so a caller's one comparison with the base refuses both a foreign
  // character and a digit too large for it.
  std::optional<uint8_t> digit = hexDigitValue(c);
  return digit ? *digit : 16;
}

Error syntaxError(std::string_view text) {
  return Error::Format("invalid syntax in {}", quote(text));
}

Error rangeError(std::string_view text) {
  return Error::Format("value out of range in {}", quote(text));
}

// Underscores may only stand between digits, or between a base prefix and a
// digit, one at a time.
bool underscoresOK(std::string_view digits, bool afterPrefix, unsigned base) {
  // This remembers the kind of the character before: '0' for a digit or the prefix, '_' for an
  // underscore, '^' for the start. So "0x_1F" passes and "_1" does not.
  char last = afterPrefix ? '0' : '^';
  for (char c : digits) {
    if (digitValue(c) < base) {
      last = '0';
    } else if (c == '_') {
      if (last != '0') return false;
      last = '_';
    } else {
      return false;
    }
  }
  // A trailing underscore fails here. Empty digits after a prefix would pass, which is why
  // parseUint8 tests for them itself.
  return last == '0';
}

}  // namespace

// Digits are tried first and names only when they fail. If neither fits, the error returned is the
// one about the digits.
Result<protocol::RGB> parseColour(std::string_view text) {
  auto digits = protocol::ParseRGB(text);
  if (!digits) {
    if (std::optional<protocol::RGB> named = findColourName(text)) return *named;
  }
  return digits;
}

std::string colourWord(protocol::RGB colour) {
  return fmt::format("{:02X}{:02X}{:02X}", colour.R, colour.G, colour.B);
}

// Without a percent sign the level is read by parseUint8, so "0x80" is a level as well as "128".
Result<uint8_t> parseLevel(std::string_view text) {
  std::string_view s = trimSpace(text);
  if (!s.ends_with('%')) {
    auto byte = parseUint8(text);
    if (!byte) return Fail(Error::WithCause("expected an integer from 0 to 255", byte.error()));
    return *byte;
  }
  s.remove_suffix(1);
  // The sign is taken off and remembered so that "-5%" is told the range and not that it is no
  // whole number. "-0%" is refused as well.
  const bool negative = s.starts_with('-');
  if (negative) s.remove_prefix(1);
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) {
    return Fail(Error::New("a percentage is a whole number, such as 50%"));
  }
  // Decimal whatever its leading zeros; past 100 the digits only add range.
  unsigned percent = 0;
  // The cap keeps a long run of digits from wrapping round to a small number; once reached it
  // stays at 1000, which the range test refuses.
  for (char c : s) percent = std::min(percent * 10 + static_cast<unsigned>(c - '0'), 1000U);
  if (negative || percent > 100) return Fail(Error::New("a percentage goes from 0% to 100%"));
  // Adding 50 before the division rounds to the nearest level: 50% is 12800 / 100 = 128, and 100%
  // is 25550 / 100 = 255.
  return static_cast<uint8_t>((percent * 255 + 50) / 100);
}

Result<int64_t> parsePositiveInt(std::string_view text) {
  // The first character alone rules out empty text, a sign, leading space, zero and leading zeros.
  if (text.empty() || text[0] < '1' || text[0] > '9')
    return Fail(Error::New("not a positive integer"));
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return Fail(Error::New("not a positive integer"));
    int digit = c - '0';
    // Tested before multiplying, because signed overflow is undefined. The largest value, ending
    // in 807, still passes; ending in 808 it is refused.
    if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) {
      return Fail(Error::New("not a positive integer"));
    }
    value = value * 10 + digit;
  }
  return value;
}

// The prefix sets the base, and a bare leading zero means octal: "010" is 8 and "08" is an error.
// A single "0" is too short for that test and is read as decimal.
Result<uint8_t> parseUint8(std::string_view text) {
  std::string_view s = trimSpace(text);
  if (s.empty()) return Fail(syntaxError(text));
  unsigned base = 10;
  bool prefixed = false;
  if (s.size() >= 2 && s[0] == '0') {
    switch (s[1]) {
      case 'x':
      case 'X':
        base = 16;
        prefixed = true;
        break;
      case 'o':
      case 'O':
        base = 8;
        prefixed = true;
        break;
      case 'b':
      case 'B':
        base = 2;
        prefixed = true;
        break;
      default: base = 8; break;
    }
  }
  std::string_view digits = prefixed ? s.substr(2) : s;
  if (digits.empty() || !underscoresOK(digits, prefixed, base)) return Fail(syntaxError(text));
  unsigned value = 0;
  for (char c : digits) {
    if (c == '_') continue;
    value = value * base + digitValue(c);
    // Testing after each digit keeps the value small enough that the next multiplication cannot
    // wrap, however long the text.
    if (value > 0xFF) return Fail(rangeError(text));
  }
  return static_cast<uint8_t>(value);
}

// The digits are hexadecimal even without a prefix, so "10" is 16 here but 10 in parseUint8. Only
// a lower-case "0x" is taken off, and underscores are refused.
Result<uint8_t> parseHexByte(std::string_view text) {
  std::string_view s = trimSpace(text);
  if (s.starts_with("0x")) s.remove_prefix(2);
  if (s.empty()) return Fail(syntaxError(text));
  unsigned value = 0;
  for (char c : s) {
    unsigned digit = digitValue(c);
    if (digit >= 16) return Fail(syntaxError(text));
    value = value * 16 + digit;
    if (value > 0xFF) return Fail(rangeError(text));
  }
  return static_cast<uint8_t>(value);
}

namespace {

// The size of the most negative 64-bit value, one more than the largest positive one can be.
constexpr uint64_t kMaxMagnitude = uint64_t{1} << 63;

struct DurationUnit {
  std::string_view name;
  uint64_t nanoseconds;
};

// A unit's length must not be 0, as parseDuration takes 0 to mean that no unit matched.
constexpr DurationUnit kDurationUnits[] = {
    {"ns", 1},          {"us", 1'000},        {"\u00b5s", 1'000},  // micro sign
    {"\u03bcs", 1'000},                                            // Greek small letter mu
    {"ms", 1'000'000},  {"s", 1'000'000'000}, {"m", 60'000'000'000}, {"h", 3'600'000'000'000},
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The text is one optional sign and then terms of a number and a unit, which are added up: "1h30m"
// and "1.5h" are both 5,400,000,000,000 ns. The sign holds for the whole sum.
Result<std::chrono::nanoseconds> parseDuration(std::string_view text) {
  const Error invalid = Error::Format("invalid duration {}", quote(text));
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number that needs no unit, with a sign or without.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return Fail(invalid);
  uint64_t total = 0;
  while (!s.empty()) {
    if (s[0] != '.' && !isDigit(s[0])) return Fail(invalid);
    // The whole part; more digits than fit is an error, not a wrap.
    uint64_t whole = 0;
    size_t before = s.size();
    while (!s.empty() && isDigit(s[0])) {
      if (whole > kMaxMagnitude / 10) return Fail(invalid);
      whole = whole * 10 + static_cast<uint64_t>(s[0] - '0');
      if (whole > kMaxMagnitude) return Fail(invalid);
      s.remove_prefix(1);
    }
    bool digitsBefore = s.size() != before;
    // The fraction; digits beyond what 63 bits hold are too small to count.
    uint64_t fraction = 0;
    double scale = 1;
    bool digitsAfter = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool full = false;
      while (!s.empty() && isDigit(s[0])) {
        digitsAfter = true;
        uint64_t digit = static_cast<uint64_t>(s[0] - '0');
        s.remove_prefix(1);
        if (full) continue;
        // When the next digit would not fit, the remaining ones are still consumed but change
        // neither fraction nor scale, so the two keep matching.
        if (fraction > (kMaxMagnitude - 1) / 10 || fraction * 10 + digit > kMaxMagnitude) {
          full = true;
          continue;
        }
        fraction = fraction * 10 + digit;
        scale *= 10;
      }
    }
    // Digits on one side of the point are enough: ".5s" and "1.s" pass, "." alone does not.
    if (!digitsBefore && !digitsAfter) return Fail(invalid);
    // The unit runs to the next digit or point and is compared whole, so "ms" is never taken for
    // "m".
    size_t unitLength = 0;
    while (unitLength < s.size() && s[unitLength] != '.' && !isDigit(s[unitLength])) ++unitLength;
    if (unitLength == 0) return Fail(Error::Format("missing unit in duration {}", quote(text)));
    std::string_view unitName = s.substr(0, unitLength);
    s.remove_prefix(unitLength);
    uint64_t unit = 0;
    for (const DurationUnit& u : kDurationUnits) {
      if (u.name == unitName) unit = u.nanoseconds;
    }
    if (unit == 0) {
      return Fail(Error::Format("unknown unit {} in duration {}", quote(unitName), quote(text)));
    }
    if (whole > kMaxMagnitude / unit) return Fail(invalid);
    uint64_t term = whole * unit;
    // For "1.5h" the fraction is 5 and the scale 10, which adds 1,800,000,000,000 ns to the hour.
    // The cast drops what is below a nanosecond.
    if (fraction > 0) {
      // A double keeps fractions of an hour accurate to the nanosecond.
      term += static_cast<uint64_t>(static_cast<double>(fraction) *
                                    (static_cast<double>(unit) / scale));
      if (term > kMaxMagnitude) return Fail(invalid);
    }
    // Checked before adding: two terms of 2^63 would wrap round to zero.
    if (term > kMaxMagnitude - total) return Fail(invalid);
    total += term;
  }
  // The subtraction is done unsigned because a total of 2^63 is allowed here and has no positive
  // signed form to negate.
  if (negative) return std::chrono::nanoseconds(static_cast<int64_t>(0 - total));
  if (total > kMaxMagnitude - 1) return Fail(invalid);
  return std::chrono::nanoseconds(static_cast<int64_t>(total));
}

// "3-1.4" passes: bus 3, port 1, then port 4. Offsets in the errors count from 0.
Status checkUSBPath(std::string_view text) {
  // Numbers of one to three digits without a leading zero: the bus, then
  // after "-" the first port, then after each "." the next.
  size_t numbers = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    size_t digits = i - start;
    // Empty text fails here at offset 0, and a trailing separator at the end, as "1-" does at
    // offset 2.
    if (digits == 0) return Fail(Error::Format("no number at offset {}", start));
    if (text[start] == '0') return Fail(Error::Format("a leading zero at offset {}", start));
    if (digits > 3)
      return Fail(Error::Format("a number longer than three digits at offset {}", start));
    ++numbers;
    if (i == text.size()) break;
    // Only the first separator is "-", so "1.2" fails at offset 1.
    char separator = numbers == 1 ? '-' : '.';
    if (text[i] != separator) {
      return Fail(Error::Format("{} at offset {} where {} belongs", quote(text.substr(i, 1)), i,
                                quote(std::string_view(&separator, 1))));
    }
    ++i;
  }
  if (numbers < 2) return Fail(Error::New("no port number"));
  return {};
}

}  // namespace padlume
