// SPDX-License-Identifier: GPL-3.0-or-later
// What a front end asks of the controller, whichever front end it is: the
// lighting, the brightness or a raw request, and the LED zone and storage
// byte they go to.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/lighting_mode.h"
#include "protocol/chroma.h"
#include "protocol/frame.h"

namespace padlume {

enum class OperationKind { Lighting, Brightness, Raw };

inline constexpr uint8_t kDefaultVarstore = 0x01;

struct OperationKindEntry {
  OperationKind kind;
  // The command word that asks for it: rgb, brightness, raw.
  std::string_view word;
  // The LED zone its requests go to unless one is given.
  uint8_t defaultLED;
};

inline constexpr std::array kOperationKinds = {
    OperationKindEntry{OperationKind::Lighting, "rgb", 0x00},
    OperationKindEntry{OperationKind::Brightness, "brightness", 0x05},
    OperationKindEntry{OperationKind::Raw, "raw", 0x00},
};

constexpr const OperationKindEntry& operationKind(OperationKind kind) noexcept {
  for (const OperationKindEntry& entry : kOperationKinds) {
    if (entry.kind == kind) return entry;
  }
  return kOperationKinds[0];
}

struct Operation {
  OperationKind kind = OperationKind::Lighting;
  // Lighting: the mode and its colours in the order given.
  LightingMode mode = LightingMode::Off;
  std::vector<protocol::RGB> colours;
  // Brightness: 0 (dark) to 255 (full).
  uint8_t level = 0;
  // Raw: the request as it is sent.
  protocol::Request raw;
  // The LED zone and storage byte as given; absent, the kind's default.
  std::optional<uint8_t> led;
  std::optional<uint8_t> varstore;

  bool operator==(const Operation&) const = default;

  // The LED zone and storage byte its requests carry.
  LightingTarget target() const {
    return {varstore.value_or(kDefaultVarstore), led.value_or(operationKind(kind).defaultLED)};
  }
};

}  // namespace padlume
