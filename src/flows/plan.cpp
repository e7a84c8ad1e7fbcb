// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/plan.h"

#include "protocol/chroma.h"

namespace padlume {

namespace {

Result<Plan> rawPlan(const Operation& op) {
  const protocol::Request& req = op.raw;
  ChangeFacts facts;
  facts.kind = OperationKind::Raw;
  facts.request = req;
  return Plan{
      {{fmt::format("raw 0x{:02x} 0x{:02x}", req.CommandClass, req.CommandID), req}},
      std::move(facts),
      "Command sent.",
      true,
  };
}

Result<Plan> brightnessPlan(const Operation& op) {
  LightingTarget t = op.target();
  ChangeFacts facts;
  facts.kind = OperationKind::Brightness;
  facts.level = op.level;
  facts.target = t;
  return Plan{
      {{fmt::format("brightness {}", op.level),
        protocol::SetBrightness(t.varstore, t.led, op.level)}},
      std::move(facts),
      "Brightness saved.",
      false,
  };
}

Result<Plan> lightingPlan(const Operation& op) {
  const LightingModeEntry& entry = lightingMode(op.mode);
  // The grammar gives every mode the colours it takes; an operation built
  // some other way may not.
  if (op.colours.size() < entry.minColours || op.colours.size() > entry.maxColours) {
    return Fail(Error::New(std::string(entry.countError)));
  }
  LightingTarget t = op.target();
  ChangeFacts facts;
  facts.kind = OperationKind::Lighting;
  facts.mode = op.mode;
  facts.colours = op.colours;
  // The custom frame has no storage byte or LED zone of its own.
  if (entry.takesTarget) facts.target = t;
  return Plan{TRY(entry.requests(t, op.colours)), std::move(facts), "Lighting updated.", false};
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
