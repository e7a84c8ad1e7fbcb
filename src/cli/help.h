// SPDX-License-Identifier: GPL-3.0-or-later
// The help texts, laid out from the command table, and the version line.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/writer.h"
#include "cli/command.h"

namespace padlume {

inline constexpr std::string_view kVersion = "0.1.0";

// The inspection has the general text; every other command its own.
std::string_view helpTextFor(CommandKind kind);
// Writes the chosen help text unchanged, in one write.
Status printHumanHelp(Writer& out, CommandKind kind);

}  // namespace padlume
