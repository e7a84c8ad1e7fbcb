// SPDX-License-Identifier: GPL-3.0-or-later
// The help texts and the version line.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/writer.h"

namespace padlume {

inline constexpr std::string_view kVersion = "0.1.0";

// "raw", "rgb" and "brightness" select their own text; every other word the
// general one.
std::string_view helpTextFor(std::string_view commandWord);
// Writes the chosen help text unchanged, in one write.
Status printHumanHelp(Writer& out, std::string_view commandWord);

}  // namespace padlume
