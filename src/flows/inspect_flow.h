// SPDX-License-Identifier: GPL-3.0-or-later
// Inspection: firmware, serial, name and profile of every controller.
#pragma once

#include <vector>

#include "base/error.h"
#include "base/writer.h"
#include "core/report.h"
#include "core/run_options.h"
#include "flows/device_access.h"
#include "flows/device_selection.h"
#include "flows/plan.h"

namespace padlume {

// The five query steps in the order they are sent.
std::vector<FrameStep> inspectionSteps();

// The controller chosen, or every connected one; a dry run shows the
// queries' frames and opens nothing.
Status runInspect(const ControllerChoice& choice, const RunOptions& options, Report& p,
                  Writer& errOut, const DeviceAccess& access);
Status inspectOne(const RunOptions& options, Report& p, Writer& errOut, const DeviceAccess& access,
                  const usb::DeviceInfo& info, int64_t number);

}  // namespace padlume
