// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/change_lines.h"

#include <fmt/format.h>

namespace padlume {

// Turns the facts of a change into setting and value rows, one case per operation kind. Lighting
// gives a mode row and one for each colour; the other kinds give a single row.
std::vector<ChangeView> changeLines(const ChangeFacts& facts) {
  switch (facts.kind) {
    case OperationKind::Lighting: {
      const LightingModeEntry& mode = lightingMode(facts.mode);
      std::vector<ChangeView> lines = {{"mode", std::string(mode.word), std::nullopt}};
      const size_t count = facts.colours.size();
      for (size_t i = 0; i < count; ++i) {
        const protocol::RGB colour = facts.colours[i];
        lines.push_back({std::string(mode.colourName(i, count)), colour.String(), colour});
      }
      return lines;
    }
    case OperationKind::Brightness: {
      // Integer division rounds down: level 128 gives 12800 / 255 = 50, and 254 still shows 99%.
      const unsigned percent = unsigned{facts.level} * 100 / 255;
      return {{"brightness", fmt::format("{}/255 ({}%)", facts.level, percent), std::nullopt}};
    }
    case OperationKind::Raw: {
      const protocol::Request& req = facts.request;
      return {{"command",
               fmt::format("class=0x{:02x} cmd=0x{:02x} ({} arg bytes)", req.CommandClass,
                           req.CommandID, req.Args.size()),
               std::nullopt}};
    }
  }
  // A kind outside the cases gives no rows, and Human::changes then prints nothing.
  return {};
}

}  // namespace padlume
