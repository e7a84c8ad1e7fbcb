// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/escape.h"

#include "base/text.h"

namespace padlume {

bool needsEscape(char32_t rune) {
  return rune < 0x20 || (rune >= 0x7F && rune <= 0x9F) || rune == 0x2028 || rune == 0x2029 ||
         isFormatChar(rune);
}

namespace {

bool plainASCII(char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

std::string escapeHuman(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    // Printable ASCII, most of what is ever printed, is copied a run at a
    // time without being decoded.
    size_t plain = 0;
    while (plain < text.size() && plainASCII(text[plain])) ++plain;
    out.append(text.substr(0, plain));
    text.remove_prefix(plain);
    if (text.empty()) break;
    DecodedRune r = decodeRune(text);
    if (!r.valid) {
      appendUTF8(out, kReplacementChar);
    } else if (needsEscape(r.rune)) {
      appendBackslashEscape(out, r.rune);
    } else {
      out.append(text.substr(0, r.width));
    }
    text.remove_prefix(r.width);
  }
  return out;
}

}  // namespace padlume
