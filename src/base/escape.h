// SPDX-License-Identifier: GPL-3.0-or-later
// Escaping of outside text before it reaches a terminal.
#pragma once

#include <string>
#include <string_view>

namespace padlume {

// Control characters, format characters (Cf), U+2028 and U+2029: what a
// terminal may act on or what hides the text around it.
bool needsEscape(char32_t rune);

// Replaces control characters, format characters (Cf), U+2028 and U+2029 by
// backslash sequences; invalid UTF-8 becomes U+FFFD. Everything else,
// backslashes included, is copied unchanged.
std::string escapeHuman(std::string_view text);

}  // namespace padlume
