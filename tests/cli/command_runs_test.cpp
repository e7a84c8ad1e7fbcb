// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/command_runs.h"

#include <gtest/gtest.h>

#include "cli/command_table.h"

namespace padlume {
namespace {

// A command added to the table must also say what it runs, and only a write
// command builds a plan.
TEST(CommandRunsTest, EveryCommandOfTheTableRunsSomething) {
  for (const CommandEntry& entry : commandTable()) {
    SCOPED_TRACE(entry.title());
    const CommandRun& run = commandRun(entry.kind);
    bool plan = std::holds_alternative<PlanBuilder>(run);
    bool writes = entry.kind == CommandKind::RGB || entry.kind == CommandKind::Brightness ||
                  entry.kind == CommandKind::Raw;
    EXPECT_EQ(plan, writes);
    EXPECT_TRUE(plan ? std::get<PlanBuilder>(run) != nullptr : std::get<Flow>(run) != nullptr);
  }
}

}  // namespace
}  // namespace padlume
