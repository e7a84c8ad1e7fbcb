// SPDX-License-Identifier: GPL-3.0-or-later
// A write command turned into labelled requests, a change summary and a
// success message, before anything is printed or sent.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "core/frame_step.h"
#include "core/lighting_mode.h"
#include "output/human.h"
#include "output/presentation.h"
#include "protocol/frame.h"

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

LightingTarget target(const Command& cmd);
Result<Plan> buildPlan(const Command& cmd);
Result<Plan> buildRGBPlan(const Command& cmd);
Result<Plan> buildBrightnessPlan(const Command& cmd);
Result<Plan> buildRawPlan(const Command& cmd);

}  // namespace padlume
