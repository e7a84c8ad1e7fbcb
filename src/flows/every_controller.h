// SPDX-License-Identifier: GPL-3.0-or-later
// Several controllers, one after another: the inspection, and the writes
// and profiles given --all.
#pragma once

#include <functional>
#include <vector>

#include "base/error.h"
#include "core/report.h"
#include "flows/device_access.h"
#include "flows/device_selection.h"

namespace padlume {

// Every connected controller, numbered 1, 2, ... in physical order; none
// connected is the no-compatible-controller error.
Result<std::vector<SelectedDevice>> everyController(const DeviceAccess& access);

// Runs `one` on each target in order with the presentation's separator
// between them. A failure on one does not stop the others; they come back
// joined, the output's own failure (Error::IsOutput) once and last. Once the
// output has failed, no further controller is touched: nobody would read of it.
Status forEachController(Report& p, const std::vector<SelectedDevice>& targets,
                         const std::function<Status(const SelectedDevice&)>& one);

}  // namespace padlume
