// SPDX-License-Identifier: GPL-3.0-or-later
// Carries out a plan on one controller, or on every connected one.
#pragma once

#include <span>

#include "base/error.h"
#include "base/writer.h"
#include "cli/command.h"
#include "flows/device_access.h"
#include "flows/device_selection.h"
#include "flows/plan.h"
#include "output/presentation.h"

namespace padlume {

// Sends the plan's steps in order on an opened controller and returns the
// last reply; the first step that fails or is refused ends it, named by its
// label.
Result<protocol::Response> sendSteps(Exchanger& ex, const Plan& plan);

Status runWrite(const Command& cmd, Presentation& p, Writer& errOut, const DeviceAccess& access,
                const SelectedDevice& device, const Plan& plan);

// Every connected controller in physical order, each with its heading and
// result; a failure on one does not stop the others, and the failures come
// back joined.
Status runWriteAll(const Command& cmd, Presentation& p, Writer& errOut, const DeviceAccess& access,
                   const Plan& plan);

}  // namespace padlume
