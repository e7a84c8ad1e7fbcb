// SPDX-License-Identifier: GPL-3.0-or-later
// The operands of rgb, brightness, raw and apply: their parsers are
// operations of the command record (cli/command.h); this is the one piece
// they share that others may call.
#pragma once

#include <string>

#include "base/error.h"
#include "protocol/chroma.h"

namespace padlume {

// One colour operand, or "colour %q is invalid; expected six hexadecimal
// digits (RRGGBB)" with the parser's error as its cause; joined, when the
// operand is one edit away from colour names, with a line that suggests them.
Result<protocol::RGB> parseColourArg(const std::string& operand);

}  // namespace padlume
