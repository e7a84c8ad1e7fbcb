// SPDX-License-Identifier: GPL-3.0-or-later
// A profile applied: every line's requests sent to each chosen controller,
// which is opened and closed once for all of them.
#pragma once

#include "base/error.h"
#include "base/writer.h"
#include "cli/command.h"
#include "flows/device_access.h"
#include "output/presentation.h"

namespace padlume {

Status runApply(const Command& cmd, Presentation& p, Writer& errOut, const DeviceAccess& access);

}  // namespace padlume
