// SPDX-License-Identifier: GPL-3.0-or-later
// Carries out a plan on one controller.
#pragma once

#include <span>

#include "base/error.h"
#include "base/writer.h"
#include "cli/command.h"
#include "flows/device_access.h"
#include "flows/device_selection.h"
#include "flows/plan.h"
#include "output/human.h"

namespace padlume {

// Sends the steps in order and returns the last reply; the first failure or
// unsuccessful reply ends it.
Result<protocol::Response> sendSteps(Exchanger& ex, std::span<const FrameStep> steps);

Status runWrite(const Command& cmd, const Human& h, Writer& errOut, const DeviceAccess& access,
                const SelectedDevice& device, const Plan& p);

}  // namespace padlume
