// SPDX-License-Identifier: GPL-3.0-or-later
// Inspection: firmware, serial, name and profile of every controller.
#pragma once

#include <vector>

#include "base/error.h"
#include "base/writer.h"
#include "cli/command.h"
#include "flows/device_access.h"
#include "flows/plan.h"
#include "output/presentation.h"

namespace padlume {

// The five query steps in the order they are sent.
std::vector<FrameStep> inspectionSteps();

Status runInspect(const Command& cmd, Presentation& p, Writer& errOut, const DeviceAccess& access);
Status inspectOne(const Command& cmd, Presentation& p, Writer& errOut, const DeviceAccess& access,
                  const usb::DeviceInfo& info, int64_t number);

}  // namespace padlume
