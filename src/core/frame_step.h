// SPDX-License-Identifier: GPL-3.0-or-later
// One request of a plan, with the label that names it in a dry run's
// listing and in the error of a step that fails.
#pragma once

#include <string>

#include "protocol/frame.h"

namespace padlume {

struct FrameStep {
  std::string label;
  protocol::Request req;
};

}  // namespace padlume
