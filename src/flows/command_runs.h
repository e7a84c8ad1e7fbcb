// SPDX-License-Identifier: GPL-3.0-or-later
// What each command runs: a write command builds a plan, which is printed or
// sent; any other command runs a flow of its own. The command table says
// everything else about a command.
#pragma once

#include <variant>

#include "base/error.h"
#include "base/writer.h"
#include "cli/command.h"
#include "flows/device_access.h"
#include "flows/plan.h"
#include "output/presentation.h"

namespace padlume {

using PlanBuilder = Result<Plan> (*)(const Command& cmd);
using Flow = Status (*)(const Command& cmd, Presentation& p, Writer& errOut,
                        const DeviceAccess& access);
using CommandRun = std::variant<PlanBuilder, Flow>;

// Every command kind has exactly one.
const CommandRun& commandRun(CommandKind kind);

}  // namespace padlume
