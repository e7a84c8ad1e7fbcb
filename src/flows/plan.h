// SPDX-License-Identifier: GPL-3.0-or-later
// An operation turned into labelled requests, a change summary and a
// success message, before anything is printed or sent.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "core/frame_step.h"
#include "core/operation.h"
#include "output/human.h"
#include "output/presentation.h"

namespace padlume {

struct Plan {
  std::vector<FrameStep> steps;
  std::vector<ChangeView> changes;
  std::string successMessage;
  // The status and arguments of the last reply are shown after sending.
  bool showReply = false;
  // The change summary as values.
  ChangeFacts facts;
};

Result<Plan> buildPlan(const Operation& op);

}  // namespace padlume
