// SPDX-License-Identifier: GPL-3.0-or-later
// The lighting the window edits: a mode of the core's table, the colours
// that mode takes and the brightness; the operations they make, and the
// profile text, in the core's text form, that says them to the service.
// Nothing here knows a widget or the bus.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/lighting_mode.h"
#include "core/operation.h"
#include "protocol/chroma.h"

namespace padlume::desktop {

inline constexpr int kMaxColours = 2;
inline constexpr int kMaxBrightness = 255;

// A colour typed into an entry, by the core's colour grammar; the refusal
// is the app's own words.
Result<protocol::RGB> parseColour(const std::string& text);
// The one form the app shows a colour in: #RRGGBB, in upper case.
std::string colourText(protocol::RGB colour);
// Typed hexadecimal digits in that form; a colour name, and text that is
// not a colour, stay as they are.
std::string normalColourText(const std::string& text);

class Lighting {
 public:
  Lighting();

  LightingMode mode() const { return mode_; }
  // Keeps the colours typed so far; the number in use is clamped to what
  // the new mode takes (breathe keeps one or two).
  void setMode(LightingMode mode);

  // How many colours the mode uses now.
  int colourCount() const { return colourCount_; }
  Status setColourCount(int count);

  // Slots 0 and 1 keep their text whether or not the mode uses them; a
  // text that is a colour is kept in the one form (#RRGGBB), so that the
  // entry shows it so as soon as it is one.
  const std::string& colourText(int slot) const;
  Status setColourText(int slot, const std::string& text);
  // The refusal of a slot in use, or "" when its text is a colour.
  std::string colourProblem(int slot) const;

  int brightness() const { return brightness_; }
  Status setBrightness(int level);

  // The lighting, then the brightness; an error when a colour in use is
  // not one.
  Result<std::vector<Operation>> operations() const;
  // The profile that Apply sends: each operation's line, ending in a newline.
  Result<std::string> profileText() const;

 private:
  LightingMode mode_ = LightingMode::Static;
  int colourCount_ = 1;
  std::array<std::string, kMaxColours> colours_;
  int brightness_ = kMaxBrightness;
};

}  // namespace padlume::desktop
