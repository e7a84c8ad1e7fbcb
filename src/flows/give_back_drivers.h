// SPDX-License-Identifier: GPL-3.0-or-later
// The repair after a program that took a controller's kernel driver off
// was killed before it gave it back: every controller that the records
// name is opened and closed, which gives back the driver a record it
// trusts says was left off (the usb layer takes it over at the opening).
// A controller another program holds now is left to it; the records of one
// that is gone are forgotten. The service does it as it starts and as its
// unit stops; padlume's own runs take over a record of the controller they
// open.
#pragma once

#include "base/writer.h"
#include "flows/device_access.h"

namespace padlume {

// One line to `log` for each controller that is not given back its driver
// where a record says it should be.
void giveBackDrivers(const DeviceAccess& access, Writer& log);

}  // namespace padlume
