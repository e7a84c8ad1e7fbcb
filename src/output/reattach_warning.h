// SPDX-License-Identifier: GPL-3.0-or-later
// What the user is told when a controller's kernel driver could not be given
// back: the line goes to standard error whatever the run's outcome.
#pragma once

#include <string>

#include "usb/device.h"

namespace padlume {

std::string reattachWarning(const usb::ReattachFailure& failure);

}  // namespace padlume
