// SPDX-License-Identifier: GPL-3.0-or-later
// An operation turned into labelled requests, the facts of what it changes
// and a success message, before anything is printed or sent.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "core/frame_step.h"
#include "core/operation.h"
#include "core/report.h"

namespace padlume {

struct Plan {
  std::vector<FrameStep> steps;
  ChangeFacts facts;
  std::string successMessage;
  // The status and arguments of the last reply are shown after sending.
  bool showReply = false;
};

Result<Plan> buildPlan(const Operation& op);

}  // namespace padlume
