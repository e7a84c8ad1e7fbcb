// SPDX-License-Identifier: GPL-3.0-or-later
// Profile files: one padlume command per line, as it would follow `padlume`
// on the command line (rgb, brightness or raw with their own options), with
// `#` comments and blank lines. Which controllers, how to show and how long
// to wait are said on the apply command line, never in the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/profile_line.h"

namespace padlume {

// Every command line of the text, each parsed and checked; errors are
// "NAME:LINE: " and the message.
Result<std::vector<ProfileLine>> parseProfile(std::string_view name, std::string_view text);

// One line split into words as a shell would split it (blanks, '...',
// "..." and backslash escapes), up to a `#` that begins a word.
Result<std::vector<std::string>> splitProfileLine(std::string_view line);

}  // namespace padlume
