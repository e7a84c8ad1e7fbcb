// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/plan.h"

#include "base/text.h"
#include "cli/command_table.h"
#include "flows/command_runs.h"
#include "protocol/chroma.h"

namespace padlume {

LightingTarget target(const Command& cmd) {
  uint8_t varstore = cmd.varstoreSet ? cmd.varstore : kDefaultVarstore;
  return {varstore, cmd.ledSet ? cmd.led : commandEntry(cmd.name).defaultLED};
}

Result<Plan> buildPlan(const Command& cmd) {
  const PlanBuilder* builder = std::get_if<PlanBuilder>(&commandRun(cmd.name));
  if (builder == nullptr) {
    return Fail(Error::Format("{} sends no plan", commandEntry(cmd.name).title()));
  }
  return (*builder)(cmd);
}

Result<Plan> buildRawPlan(const Command& cmd) {
  protocol::Request req{cmd.rawClass, cmd.rawCommand, cmd.rawArgs};
  ChangeFacts facts;
  facts.kind = ChangeFacts::Kind::Raw;
  facts.request = req;
  return Plan{
      {{fmt::format("raw 0x{:02x} 0x{:02x}", cmd.rawClass, cmd.rawCommand), std::move(req)}},
      {{"command",
        fmt::format("class=0x{:02x} cmd=0x{:02x} ({} arg bytes)", cmd.rawClass, cmd.rawCommand,
                    cmd.rawArgs.size()),
        std::nullopt}},
      "Command sent.",
      true,
      std::move(facts),
  };
}

Result<Plan> buildBrightnessPlan(const Command& cmd) {
  LightingTarget t = target(cmd);
  unsigned percent = unsigned{cmd.level} * 100 / 255;
  ChangeFacts facts;
  facts.kind = ChangeFacts::Kind::Brightness;
  facts.level = cmd.level;
  facts.varstore = t.varstore;
  facts.led = t.led;
  return Plan{
      {{fmt::format("brightness {}", cmd.level),
        protocol::SetBrightness(t.varstore, t.led, cmd.level)}},
      {{"brightness", fmt::format("{}/255 ({}%)", cmd.level, percent), std::nullopt}},
      "Brightness saved.",
      false,
      std::move(facts),
  };
}

Result<Plan> buildRGBPlan(const Command& cmd) {
  const LightingModeEntry& entry = lightingMode(cmd.mode);
  const auto& colours = cmd.colours;
  // The grammar gives every mode the colours it takes; a record built some
  // other way may not.
  if (colours.size() < entry.minColours || colours.size() > entry.maxColours) {
    return Fail(Error::New(std::string(entry.countError)));
  }
  LightingTarget t = target(cmd);
  Plan p;
  p.successMessage = "Lighting updated.";
  p.steps = TRY(entry.requests(t, colours));
  p.changes = {{"mode", std::string(entry.word), std::nullopt}};
  for (size_t i = 0; i < colours.size(); ++i) {
    p.changes.push_back(
        {std::string(entry.colourName(i, colours.size())), colours[i].String(), colours[i]});
  }
  p.facts.kind = ChangeFacts::Kind::Lighting;
  p.facts.mode = entry.word;
  p.facts.colours = colours;
  // The custom frame has no storage byte or LED zone of its own.
  if (entry.takesTarget) {
    p.facts.varstore = t.varstore;
    p.facts.led = t.led;
  }
  return p;
}

}  // namespace padlume
