// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>

#include <utf8proc.h>

namespace padlume::fuzz {

// Hands out the fuzzer's bytes from the front and classifies text with its own UTF-8 decoder. Each
// read shortens one shared view, so the order of calls decides which bytes a scenario gets, and a
// read past the end yields 0. The text functions walk by the width decodeStrict returns and treat
// width 0 as malformed: validUTF8 answers false, codePoints ends the run, firstRawControl reports
// the offset and trimmed stops cutting.
uint8_t Input::byte() {
  if (rest_.empty()) return 0;
  uint8_t b = rest_.front();
  rest_ = rest_.subspan(1);
  return b;
}

uint16_t Input::u16() { return static_cast<uint16_t>(byte() | byte() << 8); }

uint32_t Input::u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }

uint64_t Input::u64() { return u32() | static_cast<uint64_t>(u32()) << 32; }

// Returns low without reading when the bounds are equal or reversed. Otherwise seen, the largest
// value the bytes read so far could hold, grows 0, 0xFF, 0xFFFF until it covers the span. range(0,
// 130) therefore reads one byte, and a byte of 200 gives 200 % 131 = 69.
uint64_t Input::range(uint64_t low, uint64_t high) {
  if (high <= low) return low;
  const uint64_t span = high - low;
  uint64_t value = 0;
  for (uint64_t seen = 0; seen < span && !rest_.empty(); seen = seen << 8 | 0xFF) {
    value = value << 8 | byte();
  }
  // For the full 64-bit span, span + 1 would wrap to 0 and the modulo would divide by zero.
  return span == UINT64_MAX ? low + value : low + value % (span + 1);
}

std::vector<uint8_t> Input::bytes(size_t count) {
  // The clamp keeps the iterator arithmetic and subspan within the view; a short input gives a
  // shorter piece.
  count = std::min(count, rest_.size());
  std::vector<uint8_t> out(rest_.begin(), rest_.begin() + static_cast<std::ptrdiff_t>(count));
  rest_ = rest_.subspan(count);
  return out;
}

std::string Input::text(size_t max) {
  // The length prefix has no fixed size: a max of 255 takes one byte, 400 takes two and 0 takes
  // none.
  size_t length = range(0, max);
  std::vector<uint8_t> b = bytes(length);
  return {b.begin(), b.end()};
}

std::string_view Input::rest() const {
  return {reinterpret_cast<const char*>(rest_.data()), rest_.size()};
}

void fail(std::string_view what) {
  // A string_view need not end in a zero byte, so the length goes in as the precision.
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

namespace {

// Decodes one strict UTF-8 sequence; width 0 when the bytes are not one.
struct Decoded {
  char32_t rune = 0;
  size_t width = 0;
};

// The text must not be empty, since the lead byte is read unchecked. The lead gives the width and
// top bits, and each continuation byte adds six more: E2 82 AC goes 0x02, 0x82, 0x20AC.
Decoded decodeStrict(std::string_view text) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return {lead, 1};
  size_t width = 0;
  char32_t rune = 0;
  char32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    width = 2, rune = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    width = 3, rune = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    width = 4, rune = lead & 0x07, smallest = 0x10000;
  } else {
    return {};
  }
  if (text.size() < width) return {};
  for (size_t i = 1; i < width; ++i) {
    if ((at(i) & 0xC0) != 0x80) return {};
    rune = rune << 6 | (at(i) & 0x3F);
  }
  // Comparing with the smallest value of each width rejects overlong forms: C0 80 decodes to 0,
  // below 0x80.
  if (rune < smallest || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return {};
  return {rune, width};
}

}  // namespace

bool validUTF8(std::string_view text) {
  while (!text.empty()) {
    Decoded d = decodeStrict(text);
    if (d.width == 0) return false;
    text.remove_prefix(d.width);
  }
  return true;
}

std::u32string codePoints(std::string_view text) {
  std::u32string out;
  while (!text.empty()) {
    Decoded d = decodeStrict(text);
    if (d.width == 0) fail("codePoints of invalid UTF-8");
    out += d.rune;
    text.remove_prefix(d.width);
  }
  return out;
}

bool whiteSpace(char32_t r) {
  return (r >= 0x09 && r <= 0x0D) || r == 0x20 || r == 0x85 || r == 0xA0 || r == 0x1680 ||
         (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F || r == 0x205F ||
         r == 0x3000;
}

std::string_view trimmed(std::string_view text) {
  for (;;) {
    if (text.empty()) return text;
    Decoded d = decodeStrict(text);
    if (d.width == 0 || !whiteSpace(d.rune)) break;
    text.remove_prefix(d.width);
  }
  for (;;) {
    bool cut = false;
    for (size_t width = 1; width <= 4 && width <= text.size() && !cut; ++width) {
      Decoded d = decodeStrict(text.substr(text.size() - width));
      // The decoded width must equal the whole suffix. In " a" the two-byte suffix decodes as a
      // space of width 1, and cutting it would lose the "a".
      if (d.width == width && whiteSpace(d.rune)) {
        text.remove_suffix(width);
        cut = true;
      }
    }
    if (!cut) return text;
  }
}

bool mustEscape(char32_t r) {
  if (r < 0x20 || (r >= 0x7F && r <= 0x9F) || r == 0x2028 || r == 0x2029) return true;
  return utf8proc_category(static_cast<utf8proc_int32_t>(r)) == UTF8PROC_CATEGORY_CF;
}

long firstRawControl(std::string_view text) {
  size_t offset = 0;
  while (offset < text.size()) {
    Decoded d = decodeStrict(text.substr(offset));
    if (d.width == 0) return static_cast<long>(offset);
    // The result is a byte offset, not a code point index.
    if (d.rune != '\n' && mustEscape(d.rune)) return static_cast<long>(offset);
    offset += d.width;
  }
  return -1;
}

std::string show(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b == '\\' || b == '"') {
      out += '\\';
      out += c;
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      out += fmt::format("\\x{:02x}", b);
    }
  }
  return out + "\"";
}

}  // namespace padlume::fuzz
