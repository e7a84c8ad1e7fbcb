// SPDX-License-Identifier: GPL-3.0-or-later
// The device-access pair of the running program: discovery under /sys and
// the usbfs handle.
#pragma once

#include "base/writer.h"
#include "flows/device_access.h"

namespace padlume {

// errOut receives the warning of a failed reattach. A detach is recorded in
// /run/padlume until its driver is back (flows/driver_record_files.h).
DeviceAccess liveDeviceAccess(Writer& errOut);

}  // namespace padlume
