// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the frames a plan would send, sending none.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "base/error.h"
#include "core/report.h"
#include "flows/plan.h"

namespace padlume {

// Shows each step's frame, numbered on from `next` (which it advances).
Status presentFrames(Report& p, std::span<const FrameStep> steps, size_t& next);

// The changes, where the steps make some, then the frames.
Status runDryRun(Report& p, std::span<const FrameStep> steps,
                 const std::optional<ChangeFacts>& changes);

}  // namespace padlume
