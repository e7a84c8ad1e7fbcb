// SPDX-License-Identifier: GPL-3.0-or-later
// Chroma lighting requests: the colour type and one builder per request.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "protocol/frame.h"

namespace padlume::protocol {

struct RGB {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;

  // "#RRGGBB" with upper-case digits.
  std::string String() const;
  bool operator==(const RGB&) const = default;
};

Result<RGB> ParseRGB(std::string_view text);

Request Off(uint8_t varstore, uint8_t led);
Request Static(uint8_t varstore, uint8_t led, RGB colour);
Request BreathingSingle(uint8_t varstore, uint8_t led, RGB colour);
Request BreathingDual(uint8_t varstore, uint8_t led, RGB first, RGB second);
Request Spectrum(uint8_t varstore, uint8_t led);
Request CustomFrameMode();
Result<Request> SetCustomFrameRow(uint8_t row, uint8_t startColumn, std::span<const RGB> colours);
Request SetBrightness(uint8_t varstore, uint8_t led, uint8_t level);

}  // namespace padlume::protocol
