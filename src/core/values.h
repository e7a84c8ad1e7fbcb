// SPDX-License-Identifier: GPL-3.0-or-later
// The value syntaxes of operations and options, in one place for every
// front end: colours, levels, bytes, controller numbers, durations and USB
// paths. Each parser stops on overflow instead of wrapping.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "protocol/chroma.h"

namespace padlume {

// A colour: six hexadecimal digits of either case after an optional "#", or
// a CSS colour name in any letter case (core/colour_names.h); surrounding
// white space ignored. The error is the hexadecimal parser's own, for the
// front end to word.
Result<protocol::RGB> parseColour(std::string_view text);
// The form a command line and a profile line write a colour in: RRGGBB in
// upper case, without the "#" that would begin a profile's comment.
std::string colourWord(protocol::RGB colour);
// A brightness level: a byte value as parseUint8 reads it, or a whole
// percentage from 0% to 100% standing for round(255 x p / 100), so 50% is
// 128. The error's text says what a level is, for the front end to put
// after the text it quotes; the byte parser's error is its cause.
Result<uint8_t> parseLevel(std::string_view text);

// One or more ASCII digits, the first 1 to 9, fitting a signed 64-bit integer.
Result<int64_t> parsePositiveInt(std::string_view text);
// 0..255 with base prefixes (0x, 0o, 0b, leading 0 for octal) and single
// underscores between digits; surrounding white space ignored.
Result<uint8_t> parseUint8(std::string_view text);
// Hexadecimal digits of value at most 0xff, an optional lower-case 0x prefix.
Result<uint8_t> parseHexByte(std::string_view text);
// A signed duration such as 1h30m, 1.5s or 500ms; "0" alone is zero.
Result<std::chrono::nanoseconds> parseDuration(std::string_view text);

// The longest USB path accepted, well beyond the deepest tree of hubs.
// The option's reader refuses a longer one before it quotes the value.
inline constexpr size_t kMaxUSBPathLength = 32;
// The form of a physical USB path as sysfs names a device: the bus number,
// "-", and the port numbers from the root hub down joined by ".", such as 1-2
// or 3-1.4; every number without a leading zero. Its length is not checked
// here: kMaxUSBPathLength is the caller's.
Status checkUSBPath(std::string_view text);

}  // namespace padlume
