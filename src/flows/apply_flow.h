// SPDX-License-Identifier: GPL-3.0-or-later
// A profile applied: every line's requests sent to the chosen controller,
// which is opened and closed once for all of them.
#pragma once

#include "base/error.h"
#include "base/writer.h"
#include "cli/command.h"
#include "flows/device_access.h"
#include "output/human.h"

namespace padlume {

Status runApply(const Command& cmd, const Human& h, Writer& errOut, const DeviceAccess& access);

}  // namespace padlume
