// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/refused_commands.h"

#include <fmt/format.h>

#include "core/bus_names.h"

namespace padlume::service {

// Walks a parsed profile's lines in order and stops at the first raw one whose class and command
// both match the reset pair, returning an error that names the profile and line; without a match
// the result is nullopt.
std::optional<BusError> refusedCommand(const Profile& profile) {
  for (const ProfileLine& line : profile.lines) {
    const Operation& op = line.operation;
    if (op.kind == OperationKind::Raw && op.raw.CommandClass == kResetClass &&
        op.raw.CommandID == kResetCommand) {
      return BusError{bus::kErrorInvalidProfile,
                      fmt::format("{}:{}: class 0x{:02x} command 0x{:02x} is the controller's "
                                  "reset/shutdown command, which the service never sends",
                                  profile.name, line.number, kResetClass, kResetCommand)};
    }
  }
  return std::nullopt;
}

}  // namespace padlume::service
