// SPDX-License-Identifier: GPL-3.0-or-later
// The named colours of CSS Color Module Level 4, which every front end
// takes where it takes a colour: one table of names, each standing for its
// six hexadecimal digits exactly.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/chroma.h"

namespace padlume {

struct ColourName {
  std::string_view name;  // lower case, as CSS writes it
  protocol::RGB colour;
};

// Every name, in alphabetical order; some are two spellings of one colour
// (gray and grey, fuchsia and magenta).
std::span<const ColourName> colourNames();

// The colour a name stands for, in any ASCII letter case, or nothing.
std::optional<protocol::RGB> findColourName(std::string_view word);

// The names one edit away from a word that is none, in alphabetical order:
// one letter inserted, left out or replaced, or two neighbours swapped.
std::vector<std::string_view> colourNamesNear(std::string_view word);

}  // namespace padlume
