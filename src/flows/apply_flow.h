// SPDX-License-Identifier: GPL-3.0-or-later
// A profile applied: every line's requests sent to each chosen controller,
// which is opened and closed once for all of them.
#pragma once

#include "base/error.h"
#include "base/writer.h"
#include "core/profile_line.h"
#include "core/report.h"
#include "core/run_options.h"
#include "flows/device_access.h"
#include "flows/device_selection.h"

namespace padlume {

// Every line is planned first; a line that cannot be is the failure, named
// by the profile's name and its number, before anything is shown or sent.
Status runApply(const Profile& profile, const ControllerChoice& choice, const RunOptions& options,
                Report& p, Writer& errOut, const DeviceAccess& access);

}  // namespace padlume
