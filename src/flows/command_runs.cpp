// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/command_runs.h"

#include <array>
#include <utility>

#include "flows/apply_flow.h"
#include "flows/inspect_flow.h"
#include "flows/list_flow.h"

namespace padlume {

namespace {

const std::array<std::pair<CommandKind, CommandRun>, 6> kRuns = {{
    {CommandKind::Inspect, Flow{runInspect}},
    {CommandKind::RGB, PlanBuilder{buildRGBPlan}},
    {CommandKind::Brightness, PlanBuilder{buildBrightnessPlan}},
    {CommandKind::Raw, PlanBuilder{buildRawPlan}},
    {CommandKind::Apply, Flow{runApply}},
    {CommandKind::List, Flow{runList}},
}};

}  // namespace

const CommandRun& commandRun(CommandKind kind) {
  for (const auto& [entryKind, run] : kRuns) {
    if (entryKind == kind) return run;
  }
  // Unreachable while every kind has its row; the first row keeps it defined.
  return kRuns.front().second;
}

}  // namespace padlume
