// SPDX-License-Identifier: GPL-3.0-or-later
// The service's work on one controller, through the same flows as padlume's
// command line: a profile applied or dry-run as `padlume apply --usb-path
// PORT` does it, and the inspection of `padlume --usb-path PORT`.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/writer.h"
#include "flows/device_access.h"
#include "output/presentation.h"
#include "service/bus_error.h"
#include "service/collected_results.h"

namespace padlume::service {

// Called when the controller is held by another program (the command line,
// the system's apply), with the number of tries so far: waits a moment and
// says whether to try again.
using BusyWait = std::function<bool(int tries)>;

struct ProfileOutcome {
  std::vector<LineResult> lines;
  std::vector<FrameResult> frames;  // a dry run's
};

// The profile's text checked as apply checks a file's: InvalidProfile with
// "profile:LINE: " and what is wrong.
BusResult<void> checkProfileText(std::string_view text);

// Applies the profile to the controller at usbPath, or with dryRun only
// says what would be sent. The verbose log and the warning of a failed
// reattach go to log.
BusResult<ProfileOutcome> runProfile(const DeviceAccess& access, std::string_view usbPath,
                                     std::string_view text, bool dryRun, Writer& log,
                                     const BusyWait& busyWait);

BusResult<InspectionFacts> runInspection(const DeviceAccess& access, std::string_view usbPath,
                                         Writer& log, const BusyWait& busyWait);

}  // namespace padlume::service
