// SPDX-License-Identifier: GPL-3.0-or-later
// An operation carried out: its plan shown as a dry run, or sent to the
// chosen controller or to every connected one.
#pragma once

#include <span>

#include "base/error.h"
#include "base/writer.h"
#include "core/operation.h"
#include "core/report.h"
#include "core/run_options.h"
#include "flows/device_access.h"
#include "flows/device_selection.h"
#include "flows/plan.h"

namespace padlume {

// Sends the plan's steps in order on an opened controller and returns the
// last reply; the first step that fails or is refused ends it, named by its
// label.
Result<protocol::Response> sendSteps(Exchanger& ex, const Plan& plan);

Status runWrite(const RunOptions& options, Report& p, Writer& errOut, const DeviceAccess& access,
                const SelectedDevice& device, const Plan& plan);

// Every connected controller in physical order, each with its heading and
// result; a failure on one does not stop the others, and the failures come
// back joined.
Status runWriteAll(const RunOptions& options, Report& p, Writer& errOut, const DeviceAccess& access,
                   const Plan& plan);

// The operation planned, then dry-run or sent to the controllers chosen.
Status runOperation(const Operation& op, const ControllerChoice& choice, const RunOptions& options,
                    Report& p, Writer& errOut, const DeviceAccess& access);

}  // namespace padlume
