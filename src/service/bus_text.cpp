// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/bus_text.h"

#include "base/escape.h"
#include "base/text.h"

namespace padlume::service {

// Makes text fit for a bus string, either fully escaped or, for documents, copied with only
// invalid bytes and NULs replaced.
std::string outsideText(std::string_view text) { return escapeHuman(text); }

std::string documentText(std::string_view text) {
  // Only text that needs a change goes through the loop: a, NUL, b comes out as a\x00b.
  if (isValidUTF8(text) && text.find('\0') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    DecodedRune r = decodeRune(text);
    if (!r.valid) {
      appendUTF8(out, kReplacementChar);
    } else if (r.rune == 0) {
      appendBackslashEscape(out, r.rune);
    } else {
      out.append(text.substr(0, r.width));
    }
    text.remove_prefix(r.width);
  }
  return out;
}

}  // namespace padlume::service
