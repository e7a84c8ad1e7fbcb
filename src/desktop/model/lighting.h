// SPDX-License-Identifier: GPL-3.0-or-later
// The lighting the window edits: a mode, the colours that mode takes and the
// brightness, and the profile text that says it to the service. Nothing
// here knows a widget or the bus.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace padlume::desktop {

enum class Mode { Static, Segments, Breathe, Spectrum, Off };

struct ModeInfo {
  Mode mode;
  // The word of `rgb MODE` in a profile line.
  std::string_view word;
  int minColours;
  int maxColours;
};

// In the order the window offers them.
std::span<const ModeInfo> modes();
const ModeInfo& modeInfo(Mode mode);

inline constexpr int kMaxColours = 2;
inline constexpr int kMaxBrightness = 255;

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

// "#RRGGBB" or "RRGGBB", either case, nothing around it.
Result<Rgb> parseColour(std::string_view text);
// "RRGGBB" in upper case, as a profile line writes it.
std::string colourHex(Rgb colour);

class Lighting {
 public:
  Lighting();

  Mode mode() const { return mode_; }
  // Keeps the colours typed so far; the number in use is clamped to what
  // the new mode takes (breathe keeps one or two).
  void setMode(Mode mode);

  // How many colours the mode uses now.
  int colourCount() const { return colourCount_; }
  Status setColourCount(int count);

  // Slots 0 and 1 keep their text whether or not the mode uses them.
  const std::string& colourText(int slot) const;
  Status setColourText(int slot, std::string text);
  // The refusal of a slot in use, or "" when its text is a colour.
  std::string colourProblem(int slot) const;

  int brightness() const { return brightness_; }
  Status setBrightness(int level);

  // The profile that Apply sends: the rgb line, then the brightness line,
  // each ending in a newline. An error when a colour in use is not one.
  Result<std::string> profileText() const;

 private:
  Mode mode_ = Mode::Static;
  int colourCount_ = 1;
  std::array<std::string, kMaxColours> colours_;
  int brightness_ = kMaxBrightness;
};

}  // namespace padlume::desktop
