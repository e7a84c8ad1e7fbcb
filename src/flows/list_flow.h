// SPDX-License-Identifier: GPL-3.0-or-later
// The list: the compatible controllers sysfs shows, numbered as --device
// numbers them. It opens, detaches and sends nothing, so it is safe while a
// game uses a controller.
#pragma once

#include "base/error.h"
#include "base/writer.h"
#include "cli/command.h"
#include "flows/device_access.h"
#include "output/presentation.h"

namespace padlume {

Status runList(const Command& cmd, Presentation& p, Writer& errOut, const DeviceAccess& access);

}  // namespace padlume
