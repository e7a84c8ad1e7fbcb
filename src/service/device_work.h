// SPDX-License-Identifier: GPL-3.0-or-later
// Apply's and Inspect's device work as a worker thread runs it: the flows
// on the controller, with values only (the profile's text, the access, the
// log, which takes writes from several threads), and the answer it hands
// back to the loop: the reply built from those values, or the failure.
#pragma once

#include <memory>
#include <string>

#include "base/writer.h"
#include "flows/device_access.h"
#include "service/request_queue.h"

namespace padlume::service {

// The profile's text was checked when the call came; it is checked again
// here, so that only the text waits in the queue. `who` names the caller
// in the journal's line.
Work applyWork(DeviceAccess access, std::string usbPath, std::shared_ptr<const std::string> text,
               Writer& log, std::string who);
Work inspectWork(DeviceAccess access, std::string usbPath, Writer& log);

}  // namespace padlume::service
