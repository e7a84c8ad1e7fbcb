// SPDX-License-Identifier: GPL-3.0-or-later
// The value syntaxes of the command line: colours with their names and the
// names suggested, bytes, levels, hex bytes, controller numbers and
// durations, each against a model of its grammar written here.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/colour_names.h"
#include "core/values.h"
#include "fuzz_input.h"
#include "protocol/chroma.h"

namespace padlume::fuzz {
namespace {

// Gives one fuzz input to each command-line value parser in turn and compares the answer with a
// small model of the same grammar kept here. The entry point passes the answer of modelRGB on to
// checkColour and that of modelUint8 on to modelLevel, since those two grammars contain the
// simpler ones, so the simpler models have to run first. Acceptance and value must agree exactly,
// except for durations, where each fractional term allows a nanosecond of difference. No state is
// kept from one input to the next.
std::optional<unsigned> digit(char c, unsigned base) {
  // 99 is above the bases used here, so a character that is neither digit nor letter fails the
  // same test as a digit too large for its base, such as '9' in base 8.
  unsigned d = 99;
  if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'z') d = static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'Z') d = static_cast<unsigned>(c - 'A' + 10);
  if (d >= base) return std::nullopt;
  return d;
}

// Drops at most one '#': "#ff8000" gives 255, 128, 0, while "##ff8000" still has seven characters
// and is refused.
std::optional<protocol::RGB> modelRGB(std::string_view text) {
  std::string_view s = trimmed(text);
  if (!s.empty() && s[0] == '#') s.remove_prefix(1);
  // The loop reads up to s[5], so the length has to be settled first.
  if (s.size() != 6) return std::nullopt;
  uint8_t v[3];
  for (size_t i = 0; i < 3; ++i) {
    auto high = digit(s[2 * i], 16);
    auto low = digit(s[2 * i + 1], 16);
    if (!high || !low) return std::nullopt;
    v[i] = static_cast<uint8_t>(*high * 16 + *low);
  }
  return protocol::RGB{v[0], v[1], v[2]};
}

// Works on bytes without the locale, so the bytes of a UTF-8 sequence pass through unchanged.
std::string asciiLowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The optimal string alignment distance (insertions, deletions,
// replacements and swaps of neighbours), in full.
size_t editDistance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b; row and
  // column 0 are pure insertions and deletions.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // A swap costs one edit on top of what stood before both characters: "rde" to "red" takes
      // d[1][1] + 1 = 1, where two replacements would give 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// A colour: the digits, else a name of the table matched in ASCII case;
// and the names one edit away from a word that is neither, every one of
// them and only those, in the table's order.
void checkColour(std::string_view text, const std::optional<protocol::RGB>& digits) {
  const std::string word = asciiLowered(trimmed(text));
  std::optional<protocol::RGB> named;
  std::vector<std::string_view> near;
  for (const ColourName& entry : colourNames()) {
    // Only the typed word was lowered, so a table name has to be in lower case to match.
    if (entry.name == word) named = entry.colour;
    // Lengths more than one apart cannot be one edit apart, so the full table is not computed for
    // them. Adding on either side, rather than subtracting, keeps the unsigned sizes from
    // wrapping.
    if (word.size() + 1 >= entry.name.size() && word.size() <= entry.name.size() + 1 &&
        editDistance(word, entry.name) == 1) {
      near.push_back(entry.name);
    }
  }
  const std::optional<protocol::RGB> want = digits ? digits : named;
  auto colour = parseColour(text);
  check(colour.has_value() == want.has_value() && (!colour || *colour == *want),
        "parseColour({}) accepted {}", show(text), colour.has_value());
  // error() may be read only from a refusal: without a colour the digits are absent too, and
  // ParseRGB was compared with that model before this function was called.
  if (!colour) {
    check(colour.error().Message() == protocol::ParseRGB(text).error().Message(),
          "parseColour({}) error {}", show(text), colour.error().Message());
  }
  if (!want) check(colourNamesNear(text) == near, "colourNamesNear({})", show(text));
}

bool decimalDigits(std::string_view s) {
  // all_of holds for an empty range, so emptiness needs its own test.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A level: a byte, or a whole percentage of at most 100 before a last "%",
// rounded half up from 255 x p / 100; a refusal of a percentage says which
// rule it broke.
struct LevelModel {
  std::optional<uint8_t> value;
  // Stays empty for an accepted level and for a refused byte, and the entry point then compares no
  // message.
  std::string_view refusal;  // for a percentage refused
};

// Without a last "%" the answer is the caller's byte. Spaces are trimmed only around the whole
// text, so "50 %" is refused as no whole number.
LevelModel modelLevel(std::string_view text, std::optional<uint8_t> byte) {
  std::string_view s = trimmed(text);
  if (s.empty() || s.back() != '%') return {byte, {}};
  s.remove_suffix(1);
  constexpr std::string_view kRange = "a percentage goes from 0% to 100%";
  // "-5%" is a whole number out of range, while "-%" and "-1.5%" fall through to the other
  // message.
  if (s.starts_with('-') && decimalDigits(s.substr(1))) return {std::nullopt, kRange};
  if (!decimalDigits(s)) return {std::nullopt, "a percentage is a whole number, such as 50%"};
  // Without leading zeros the length bounds the value: "0050" becomes "50". For "000" the search
  // finds nothing, min cuts its npos to the size, and the empty rest counts as 0.
  s.remove_prefix(std::min(s.find_first_not_of('0'), s.size()));
  // At most three digits reach stoi, so it cannot throw for a number out of range.
  if (s.size() > 3 || (!s.empty() && std::stoi(std::string(s)) > 100))
    return {std::nullopt, kRange};
  const int percent = s.empty() ? 0 : std::stoi(std::string(s));
  // lround takes halves away from zero: 50% is 127.5 and gives 128.
  return {static_cast<uint8_t>(std::lround(255.0 * percent / 100)), {}};
}

// Where an underscore may stand: after a digit or a base prefix, before a digit.
bool underscoresPlaced(std::string_view s) {
  // The kind of the character before: '^' for the start, '0' for a digit or prefix, '_' for an
  // underscore, '!' for anything else.
  char saw = '^';
  size_t i = 0;
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      std::string_view("bBoOxX").find(s[1]) != std::string_view::npos) {
    i = 2;
    saw = '0';
    hex = s[1] == 'x' || s[1] == 'X';
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && digit(c, 16))) {
      saw = '0';
    } else if (c == '_') {
      // Refuses "_1" and the second underscore of "1__2"; an underscore at the end is caught by
      // the return.
      if (saw != '0') return false;
      saw = '_';
    } else {
      if (saw == '_') return false;
      saw = '!';
    }
  }
  return saw != '_';
}

// The prefix picks the base, and a plain leading zero means octal: "0x1f" is 31, "017" is 15 and
// "08" is refused.
std::optional<uint8_t> modelUint8(std::string_view text) {
  const std::string_view s0 = trimmed(text);
  std::string_view s = s0;
  if (s.empty()) return std::nullopt;
  unsigned base = 10;
  if (s[0] == '0') {
    // A prefix needs a digit after it. "0x" alone is therefore read as octal and refused at the x,
    // while "0" leaves nothing to read and gives 0.
    const char p = s.size() >= 3 ? s[1] : '\0';
    if (p == 'b' || p == 'B') {
      base = 2, s.remove_prefix(2);
    } else if (p == 'o' || p == 'O') {
      base = 8, s.remove_prefix(2);
    } else if (p == 'x' || p == 'X') {
      base = 16, s.remove_prefix(2);
    } else {
      base = 8, s.remove_prefix(1);
    }
  }
  bool underscores = false;
  unsigned n = 0;
  for (char c : s) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    auto d = digit(c, base);
    if (!d) return std::nullopt;
    n = n * base + *d;
    // Tested at each digit, so n is at most 255 before the next step and cannot wrap.
    if (n > 255) return std::nullopt;
  }
  // Checked on the text with its prefix, because "0x_1f" is allowed and the underscore would
  // otherwise seem to come first.
  if (underscores && !underscoresPlaced(s0)) return std::nullopt;
  return static_cast<uint8_t>(n);
}

// Only a lower-case "0x" is dropped, so "0X1f" is refused at the X. Leading zeros are free:
// "0x001f" is 31.
std::optional<uint8_t> modelHexByte(std::string_view text) {
  std::string_view s = trimmed(text);
  if (s.substr(0, 2) == "0x") s.remove_prefix(2);
  if (s.empty()) return std::nullopt;
  unsigned n = 0;
  for (char c : s) {
    auto d = digit(c, 16);
    if (!d) return std::nullopt;
    // The cap keeps long input from wrapping back into range; a value that has reached it stays
    // there.
    n = std::min(n * 16 + *d, 0x1000u);
  }
  if (n > 255) return std::nullopt;
  return static_cast<uint8_t>(n);
}

// Nothing is trimmed, and the first character must be 1 to 9, so "0", "05", "+5" and " 5" are
// refused.
std::optional<int64_t> modelPositiveInt(std::string_view s) {
  if (s.empty() || s[0] < '1' || s[0] > '9') return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Between digit strings of equal length the text order is the numeric order, so this refuses
  // what stoll could not hold.
  if (s.size() > 19 || (s.size() == 19 && s > "9223372036854775807")) return std::nullopt;
  return std::stoll(std::string(s));
}

// A duration, computed exactly: each term's fraction is cut below one
// nanosecond. The parser scales fractions with a double, as the grammar's
// origin does, so a term may come out one nanosecond apart.
struct DurationModel {
  bool valid = false;
  // Signed nanoseconds, meaningful only when valid is set.
  __int128 value = 0;
  // Terms with a fraction other than zero; as each may be one nanosecond apart, this is also the
  // tolerance allowed.
  int fractionTerms = 0;
  // Within fractionTerms nanoseconds of the range's edge: either outcome
  // is right.
  bool nearEdge = false;
};

// Reads terms of number, optional fraction and unit from left to right and adds them up: "1m1.5s"
// is 61,500,000,000 ns. Spaces are not trimmed.
DurationModel modelDuration(std::string_view s) {
  constexpr __int128 kLimit = static_cast<__int128>(1) << 63;
  DurationModel m;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number that may go without a unit, with or without a sign.
  if (s == "0") {
    m.valid = true;
    return m;
  }
  if (s.empty()) return m;
  __int128 total = 0;
  bool overflow = false;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  while (!s.empty()) {
    size_t i = 0;
    __int128 whole = 0;
    while (i < s.size() && isDigit(s[i])) {
      // The cap of 2^65 is still out of range in nanoseconds, yet small enough that multiplying by
      // an hour fits 128 bits.
      whole = std::min<__int128>(whole * 10 + (s[i] - '0'), kLimit * 4);
      ++i;
    }
    const bool before = i > 0;
    std::string_view fraction;
    if (i < s.size() && s[i] == '.') {
      size_t start = ++i;
      while (i < s.size() && isDigit(s[i])) ++i;
      fraction = s.substr(start, i - start);
    }
    // "1.s" and ".5s" pass; a dot with no digit on either side does not.
    if (!before && fraction.empty()) return m;
    size_t unitStart = i;
    while (i < s.size() && s[i] != '.' && !isDigit(s[i])) ++i;
    // The unit runs up to the next digit or dot, so "1ms" is never read as minutes. A missing unit
    // leaves the name empty and is refused below.
    const std::string_view unitName = s.substr(unitStart, i - unitStart);
    s.remove_prefix(i);
    __int128 unit = 0;
    if (unitName == "ns") unit = 1;
    if (unitName == "us" || unitName == "\u00b5s" || unitName == "\u03bcs") unit = 1000;
    if (unitName == "ms") unit = 1'000'000;
    if (unitName == "s") unit = 1'000'000'000;
    if (unitName == "m") unit = 60'000'000'000;
    if (unitName == "h") unit = 3'600'000'000'000;
    if (unit == 0) return m;
    __int128 term = whole * unit;
    // 24 digits hold every nanosecond of an hour and fit 128 bits scaled.
    __int128 digits = 0;
    __int128 scale = 1;
    for (size_t k = 0; k < fraction.size() && k < 24; ++k) {
      digits = digits * 10 + (fraction[k] - '0');
      scale *= 10;
    }
    if (digits > 0) {
      term += digits * unit / scale;
      ++m.fractionTerms;
    }
    total = std::min<__int128>(total + term, kLimit * 4);
    // A total of exactly 2^63 is no overflow yet, since it is valid with a minus sign; the edge
    // below decides.
    overflow = overflow || total > kLimit;
  }
  const __int128 edge = negative ? kLimit : kLimit - 1;
  m.valid = !overflow && total <= edge;
  m.nearEdge = total >= edge - m.fractionTerms && total <= edge + m.fractionTerms;
  m.value = negative ? -total : total;
  return m;
}

}  // namespace
}  // namespace padlume::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace padlume::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto rgb = padlume::protocol::ParseRGB(text);
  auto rgbWant = modelRGB(text);
  check(rgb.has_value() == rgbWant.has_value(), "ParseRGB({}) accepted {}", show(text),
        rgb.has_value());
  if (rgb) {
    check(*rgb == *rgbWant, "ParseRGB({}) value", show(text));
    auto again = padlume::protocol::ParseRGB(rgb->String());
    check(again && *again == *rgb, "ParseRGB(String()) round trip");
  } else {
    check(rgb.error().Message().starts_with("invalid RGB colour " + padlume::quote(text) + ": "),
          "ParseRGB error {}", rgb.error().Message());
  }

  checkColour(text, rgbWant);

  auto byte = padlume::parseUint8(text);
  auto byteWant = modelUint8(text);
  check(byte.has_value() == byteWant.has_value() && (!byte || *byte == *byteWant),
        "parseUint8({}) gave {}, want {}", show(text), byte ? std::to_string(*byte) : "an error",
        byteWant ? std::to_string(*byteWant) : "an error");

  auto level = padlume::parseLevel(text);
  const LevelModel levelWant = modelLevel(text, byteWant);
  check(level.has_value() == levelWant.value.has_value() && (!level || *level == *levelWant.value),
        "parseLevel({}) gave {}, want {}", show(text), level ? std::to_string(*level) : "an error",
        levelWant.value ? std::to_string(*levelWant.value) : "an error");
  // Only percentages have their refusal text modelled.
  if (!level && !levelWant.refusal.empty()) {
    check(level.error().Message() == levelWant.refusal, "parseLevel({}) refused with {}",
          show(text), level.error().Message());
  }

  auto hex = padlume::parseHexByte(text);
  auto hexWant = modelHexByte(text);
  check(hex.has_value() == hexWant.has_value() && (!hex || *hex == *hexWant),
        "parseHexByte({}) gave {}, want {}", show(text), hex ? std::to_string(*hex) : "an error",
        hexWant ? std::to_string(*hexWant) : "an error");

  auto number = padlume::parsePositiveInt(text);
  auto numberWant = modelPositiveInt(text);
  check(number.has_value() == numberWant.has_value() && (!number || *number == *numberWant),
        "parsePositiveInt({})", show(text));

  auto duration = padlume::parseDuration(text);
  DurationModel want = modelDuration(text);
  if (!want.nearEdge) {
    check(duration.has_value() == want.valid, "parseDuration({}) accepted {}, want {}", show(text),
          duration.has_value(), want.valid);
  }
  // Near the edge one side may accept what the other refuses, so both must hold a value before
  // they are compared.
  if (duration && want.valid) {
    // Widened first, so that the subtraction cannot overflow.
    __int128 diff = static_cast<__int128>(duration->count()) - want.value;
    check(diff <= want.fractionTerms && -diff <= want.fractionTerms,
          "parseDuration({}) gave {} ns, want {} ns", show(text), duration->count(),
          static_cast<long long>(want.value));
  }
  return 0;
}
