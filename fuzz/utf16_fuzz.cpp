// SPDX-License-Identifier: GPL-3.0-or-later
// The device name's UTF-16LE decoding: valid UTF-8 out for any bytes, equal
// to a decoder written here from the rules.
#include "fuzz_input.h"
#include "protocol/info.h"

namespace padlume::fuzz {
namespace {

// Checks DecodeUTF16LE against a second decoder: model collects 16-bit units, pairs surrogates,
// encodes each result through appendRune and trims white space from both ends. The entry point
// requires valid UTF-8 first, then an exact match.
void appendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | r >> 6);
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | r >> 12);
    out += static_cast<char>(0x80 | (r >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | r >> 18);
    out += static_cast<char>(0x80 | (r >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (r >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

std::string model(std::span<const uint8_t> b) {
  std::vector<char32_t> units;
  // An odd last byte forms no unit and is ignored; a zero unit ends the text.
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    char32_t unit = b[i] | static_cast<char32_t>(b[i + 1]) << 8;
    if (unit == 0) break;
    units.push_back(unit);
  }
  std::string out;
  for (size_t k = 0; k < units.size(); ++k) {
    char32_t u = units[k];
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 &&
        units[k + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. The
      // extra increment below skips the low half.
      appendRune(out, 0x10000 + (u - 0xD800) * 0x400 + (units[k + 1] - 0xDC00));
      ++k;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // An unpaired surrogate has no valid UTF-8 form, so U+FFFD stands in.
      appendRune(out, 0xFFFD);
    } else {
      appendRune(out, u);
    }
  }
  // trimmed returns a view into out, so the result is copied before out is destroyed.
  return std::string(trimmed(out));
}

}  // namespace
}  // namespace padlume::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace padlume::fuzz;
  std::span<const uint8_t> bytes(data, size);
  std::string text = padlume::protocol::DecodeUTF16LE(bytes);
  check(validUTF8(text), "DecodeUTF16LE gave invalid UTF-8 {}", show(text));
  std::string want = model(bytes);
  check(text == want, "DecodeUTF16LE gave {}, want {}", show(text), show(want));
  return 0;
}
