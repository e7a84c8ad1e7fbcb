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
  LightingTarget t = target(cmd);
  const auto& colours = cmd.colours;
  Plan p;
  p.successMessage = "Lighting updated.";
  if (cmd.mode == "off") {
    p.steps = {{"off", protocol::Off(t.varstore, t.led)}};
    p.changes = {{"mode", "off", std::nullopt}};
  } else if (cmd.mode == "static" && !colours.empty()) {
    std::string c = colours[0].String();
    p.steps = {{"static " + c, protocol::Static(t.varstore, t.led, colours[0])}};
    p.changes = {{"mode", "static", std::nullopt}, {"colour", c, colours[0]}};
  } else if (cmd.mode == "breathe" && colours.size() == 1) {
    std::string c = colours[0].String();
    p.steps = {{"breathe " + c, protocol::BreathingSingle(t.varstore, t.led, colours[0])}};
    p.changes = {{"mode", "breathe", std::nullopt}, {"colour", c, colours[0]}};
  } else if (cmd.mode == "breathe" && colours.size() >= 2) {
    std::string c1 = colours[0].String();
    std::string c2 = colours[1].String();
    p.steps = {{"breathe " + c1 + " " + c2,
                protocol::BreathingDual(t.varstore, t.led, colours[0], colours[1])}};
    p.changes = {{"mode", "breathe", std::nullopt},
                 {"colour 1", c1, colours[0]},
                 {"colour 2", c2, colours[1]}};
  } else if (cmd.mode == "segments" && colours.size() >= 2) {
    // The controller is switched to the custom frame first, then given row 0:
    // the left strip is column 0, the right strip column 1.
    std::span<const protocol::RGB> row(colours.data(), 2);
    protocol::Request rowRequest = TRY(protocol::SetCustomFrameRow(0, 0, row));
    std::string c1 = colours[0].String();
    std::string c2 = colours[1].String();
    p.steps = {{"custom-frame mode", protocol::CustomFrameMode()},
               {"segments " + c1 + " " + c2, std::move(rowRequest)}};
    p.changes = {
        {"mode", "segments", std::nullopt}, {"left", c1, colours[0]}, {"right", c2, colours[1]}};
  } else if (cmd.mode == "spectrum") {
    p.steps = {{"spectrum", protocol::Spectrum(t.varstore, t.led)}};
    p.changes = {{"mode", "spectrum", std::nullopt}};
  } else {
    return Fail(Error::Format("unknown RGB mode {}", quote(cmd.mode)));
  }
  p.facts.kind = ChangeFacts::Kind::Lighting;
  p.facts.mode = p.changes.front().Value;
  for (const ChangeView& change : p.changes) {
    if (change.Swatch) p.facts.colours.push_back(*change.Swatch);
  }
  // The custom frame has no storage byte or LED zone of its own.
  if (cmd.mode != "segments") {
    p.facts.varstore = t.varstore;
    p.facts.led = t.led;
  }
  return p;
}

}  // namespace padlume
