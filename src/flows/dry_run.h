// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the frames a plan would send, sending none.
#pragma once

#include <span>
#include <vector>

#include "base/error.h"
#include "flows/plan.h"
#include "output/human.h"

namespace padlume {

Status runDryRun(const Human& h, std::span<const FrameStep> steps,
                 const std::vector<ChangeView>& changes);
// The TX fields of the steps, numbered (and sequenced) from `first`.
Status printFrames(const Human& h, std::span<const FrameStep> steps, size_t first);

}  // namespace padlume
