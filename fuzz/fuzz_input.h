// SPDX-License-Identifier: GPL-3.0-or-later
// What every fuzz target shares: a reader that hands out pieces of the
// fuzzer's bytes, checks that end the run loudly, and text classifiers that
// do not share code with the program, so a fault there cannot hide itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace padlume::fuzz {

// Reads the input front to back; a reader that has run dry yields zeros and
// empty pieces, so every input is a complete scenario.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : rest_(data, size) {}

  bool empty() const { return rest_.empty(); }
  size_t remaining() const { return rest_.size(); }
  uint8_t byte();
  bool flag() { return (byte() & 1) != 0; }
  uint16_t u16();
  uint32_t u32();
  uint64_t u64();
  // A value in [low, high], from as few bytes as the span needs.
  uint64_t range(uint64_t low, uint64_t high);
  std::vector<uint8_t> bytes(size_t count);
  // A piece whose length comes first, at most `max` bytes.
  std::string text(size_t max = 255);
  // Everything not yet read.
  std::string_view rest() const;

 private:
  std::span<const uint8_t> rest_;
};

// Ends the run with a report; libFuzzer keeps the input that got here and the
// replay test fails on it.
[[noreturn]] void fail(std::string_view what);

template <typename... Args>
void check(bool ok, fmt::format_string<Args...> format, Args&&... args) {
  if (!ok) fail(fmt::format(format, std::forward<Args>(args)...));
}

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool validUTF8(std::string_view text);
// The code points of valid UTF-8 text.
std::u32string codePoints(std::string_view text);
// The Unicode White_Space set, listed here rather than looked up.
bool whiteSpace(char32_t rune);
// Trims whiteSpace from both ends of valid or invalid UTF-8, the way the
// program's callers expect: only whole, valid code points are trimmed.
std::string_view trimmed(std::string_view text);
// C0, DEL, C1, the format characters (general category Cf), U+2028, U+2029.
bool mustEscape(char32_t rune);
// The first code point of `text` that no terminal should receive raw, other
// than the newline; -1 when there is none. Invalid UTF-8 counts as such.
long firstRawControl(std::string_view text);
// A readable rendering of bytes for failure reports.
std::string show(std::string_view bytes);

}  // namespace padlume::fuzz
