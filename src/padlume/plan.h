// SPDX-License-Identifier: GPL-3.0-or-later
// A write command turned into labelled requests, a change summary and a
// success message, before anything is printed or sent.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "padlume/command.h"
#include "padlume/human.h"
#include "protocol/frame.h"

namespace padlume {

struct frameStep {
  std::string label;
  protocol::Request req;
};

struct plan {
  std::vector<frameStep> steps;
  std::vector<changeView> changes;
  std::string successMessage;
};

struct lightingTarget {
  uint8_t varstore;
  uint8_t led;
};

lightingTarget target(const command& cmd);
Result<plan> buildPlan(const command& cmd);
Result<plan> buildRGBPlan(const command& cmd);

}  // namespace padlume
