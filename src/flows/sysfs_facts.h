// SPDX-License-Identifier: GPL-3.0-or-later
// What the list shows beyond discovery, read from sysfs and the node's
// permissions through the kernel seam: the serial string, the driver of
// interface 0 and whether the user may open the node. Nothing is opened but
// attribute files.
#pragma once

#include "core/report.h"
#include "usb/discover.h"
#include "usb/sys.h"

namespace padlume {

ListedFacts readListedFacts(usb::Sys& sys, const usb::DeviceInfo& info);

}  // namespace padlume
