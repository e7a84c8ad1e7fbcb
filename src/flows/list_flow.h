// SPDX-License-Identifier: GPL-3.0-or-later
// The list: the compatible controllers sysfs shows, numbered as --device
// numbers them. It opens, detaches and sends nothing, so it is safe while a
// game uses a controller.
#pragma once

#include "base/error.h"
#include "core/report.h"
#include "flows/device_access.h"

namespace padlume {

Status runList(Report& p, const DeviceAccess& access);

}  // namespace padlume
