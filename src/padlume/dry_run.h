// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the frames a plan would send, sending none.
#pragma once

#include <span>
#include <vector>

#include "base/error.h"
#include "padlume/human.h"
#include "padlume/plan.h"

namespace padlume {

Status runDryRun(const human& h, std::span<const FrameStep> steps,
                 const std::vector<ChangeView>& changes);

}  // namespace padlume
