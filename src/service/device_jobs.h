// SPDX-License-Identifier: GPL-3.0-or-later
// The service's work on one controller, through the same flows as padlume's
// command line: a profile applied or dry-run to the controller at a USB
// path, as `padlume apply --usb-path PORT` does it, and its inspection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/writer.h"
#include "core/profile_line.h"
#include "core/report.h"
#include "flows/device_access.h"
#include "service/bus_error.h"
#include "service/collected_results.h"

namespace padlume::service {

struct ProfileOutcome {
  std::vector<LineResult> lines;
  std::vector<FrameResult> frames;  // a dry run's
};

// The profile's text checked as apply checks a file's, into its lines, and
// for what the service never sends: InvalidProfile with "profile:LINE: "
// and what is wrong.
BusResult<Profile> checkProfileText(std::string_view text);

// Applies the profile checked by checkProfileText to the controller at
// usbPath, or with dryRun only says what would be sent. The verbose log and
// the warning of a failed reattach go to log. A controller that another
// program holds fails Busy at once; the service's queue tries it again later.
BusResult<ProfileOutcome> runProfile(const DeviceAccess& access, std::string_view usbPath,
                                     const Profile& profile, bool dryRun, Writer& log);

BusResult<InspectionFacts> runInspection(const DeviceAccess& access, std::string_view usbPath,
                                         Writer& log);

}  // namespace padlume::service
