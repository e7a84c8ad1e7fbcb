// SPDX-License-Identifier: GPL-3.0-or-later
// The lighting modes: one table of every mode's words, the colours it
// takes, how the front ends name it and its colours, and the requests that
// set it. A new mode is a row here and, if it needs one, a request builder
// in protocol/chroma.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/frame_step.h"
#include "protocol/chroma.h"

namespace padlume {

enum class LightingMode { Static, Segments, Breathe, Spectrum, Off };

// The storage byte and LED zone of a lighting or brightness request.
struct LightingTarget {
  uint8_t varstore = 0;
  uint8_t led = 0;
  bool operator==(const LightingTarget&) const = default;
};

// How the desktop app shows a mode and its colours; it translates them.
struct ModeTitles {
  std::string_view mode{};
  std::array<std::string_view, 2> colours{};
  // The switch between one colour and two, for a mode that takes either.
  std::string_view secondColour{};
};

struct LightingModeEntry {
  LightingMode mode{};
  std::string_view word{};
  std::string_view alias{};  // a second word for it, such as "breathing"
  size_t minColours = 0;
  size_t maxColours = 0;
  // Whether its requests carry the storage byte and LED zone (the custom
  // frame has neither, so --led and --varstore are refused for it).
  bool takesTarget = true;
  // The refusal of a wrong number of colours; a mode without colours has
  // the common one.
  std::string_view countError{};
  // A colour's refusal begins with its name (the left or the right one).
  bool namesColourErrors = false;
  // The change summary's names of its colours: of the only one, and of
  // each of two.
  std::string_view colourSetting{};
  std::array<std::string_view, 2> colourSettings{};
  // Its row in the help text.
  std::string_view operands{};
  std::string_view description{};
  ModeTitles titles{};
  // The requests, each with its label, for colours whose number the mode
  // takes.
  Result<std::vector<FrameStep>> (*requests)(LightingTarget target,
                                             std::span<const protocol::RGB> colours) = nullptr;

  bool takesColours() const { return maxColours > 0; }
  // What the change summary calls colour `index` of `count`.
  std::string_view colourName(size_t index, size_t count) const {
    return count == 1 ? colourSetting : colourSettings[index];
  }
};

// In the order the help text and the desktop app list them.
std::span<const LightingModeEntry> lightingModes();
const LightingModeEntry& lightingMode(LightingMode mode);
// The mode a word names by its word or alias, in any letter case, or nullptr.
const LightingModeEntry* findLightingMode(std::string_view word);
// Whether the word is a mode's word or alias exactly as written.
bool isLightingModeWord(std::string_view word);
// Every mode's word, joined by ", " and by `last` before the last one.
std::string lightingModeWords(std::string_view last);

}  // namespace padlume
