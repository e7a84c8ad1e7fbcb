// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/plan.h"

#include "protocol/chroma.h"

namespace padlume {

namespace {

Result<Plan> rawPlan(const Operation& op) {
  const protocol::Request& req = op.raw;
  ChangeFacts facts;
  facts.kind = ChangeFacts::Kind::Raw;
  facts.request = req;
  return Plan{
      {{fmt::format("raw 0x{:02x} 0x{:02x}", req.CommandClass, req.CommandID), req}},
      {{"command",
        fmt::format("class=0x{:02x} cmd=0x{:02x} ({} arg bytes)", req.CommandClass, req.CommandID,
                    req.Args.size()),
        std::nullopt}},
      "Command sent.",
      true,
      std::move(facts),
  };
}

Result<Plan> brightnessPlan(const Operation& op) {
  LightingTarget t = op.target();
  unsigned percent = unsigned{op.level} * 100 / 255;
  ChangeFacts facts;
  facts.kind = ChangeFacts::Kind::Brightness;
  facts.level = op.level;
  facts.varstore = t.varstore;
  facts.led = t.led;
  return Plan{
      {{fmt::format("brightness {}", op.level),
        protocol::SetBrightness(t.varstore, t.led, op.level)}},
      {{"brightness", fmt::format("{}/255 ({}%)", op.level, percent), std::nullopt}},
      "Brightness saved.",
      false,
      std::move(facts),
  };
}

Result<Plan> lightingPlan(const Operation& op) {
  const LightingModeEntry& entry = lightingMode(op.mode);
  const auto& colours = op.colours;
  // The grammar gives every mode the colours it takes; an operation built
  // some other way may not.
  if (colours.size() < entry.minColours || colours.size() > entry.maxColours) {
    return Fail(Error::New(std::string(entry.countError)));
  }
  LightingTarget t = op.target();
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

}  // namespace

Result<Plan> buildPlan(const Operation& op) {
  switch (op.kind) {
    case OperationKind::Lighting: return lightingPlan(op);
    case OperationKind::Brightness: return brightnessPlan(op);
    case OperationKind::Raw: return rawPlan(op);
  }
  return Fail(Error::New("unknown operation"));
}

}  // namespace padlume
