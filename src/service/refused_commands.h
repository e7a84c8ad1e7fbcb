// SPDX-License-Identifier: GPL-3.0-or-later
// What the service never sends, whoever asks and whatever polkit allows:
// the controller's reset/shutdown command (class 0x00, command 0x04), which
// `padlume raw --help` warns about. Refused in Apply and DryRun, and in
// SetProfile, whose profile the system applies as root at every plug.
#pragma once

#include <optional>

#include "core/profile_line.h"
#include "service/bus_error.h"

namespace padlume::service {

inline constexpr uint8_t kResetClass = 0x00;
inline constexpr uint8_t kResetCommand = 0x04;

// InvalidProfile with "profile:LINE: " for the first such line, if any.
std::optional<BusError> refusedCommand(const Profile& profile);

}  // namespace padlume::service
