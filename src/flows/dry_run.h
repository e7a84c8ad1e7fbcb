// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the frames a plan would send, sending none.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "base/error.h"
#include "flows/plan.h"
#include "output/presentation.h"

namespace padlume {

// Shows each step's frame, numbered on from `next` (which it advances).
Status presentFrames(Presentation& p, std::span<const FrameStep> steps, size_t& next);

Status runDryRun(Presentation& p, std::span<const FrameStep> steps,
                 const std::vector<ChangeView>& changes, const ChangeFacts& facts = {});

}  // namespace padlume
