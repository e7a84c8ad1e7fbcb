// SPDX-License-Identifier: GPL-3.0-or-later
#include "padlume/plan.h"

#include "base/text.h"
#include "protocol/chroma.h"

namespace padlume {

namespace {

// Turns a parsed command into a plan: labelled requests, the changes to show and a closing
// message. buildPlan picks a builder by command name, and "rgb" goes on to buildRGBPlan, which
// picks by mode and colour count. target supplies the varstore and LED bytes that the brightness
// and effect requests carry. Nothing is sent here; a command that cannot be planned comes back as
// a failed Result.
constexpr uint8_t kDefaultVarstore = 0x01;
constexpr uint8_t kDefaultEffectLED = 0x00;
constexpr uint8_t kDefaultBrightnessLED = 0x05;

plan rawPlan(const command& cmd) {
  // The argument count is not checked here; EncodeRequest refuses more than kMaxArgs bytes when
  // the frame is built.
  protocol::Request req{cmd.rawClass, cmd.rawCommand, cmd.rawArgs};
  return plan{
      {{fmt::format("raw 0x{:02x} 0x{:02x}", cmd.rawClass, cmd.rawCommand), std::move(req)}},
      {{"command",
        fmt::format("class=0x{:02x} cmd=0x{:02x} ({} arg bytes)", cmd.rawClass, cmd.rawCommand,
                    cmd.rawArgs.size()),
        false}},
      "Command sent.",
  };
}

plan brightnessPlan(const command& cmd) {
  lightingTarget t = target(cmd);
  // Integer division rounds down: level 128 gives 12800 / 255 = 50, level 254 gives 99, and only
  // 255 shows 100.
  unsigned percent = unsigned{cmd.level} * 100 / 255;
  return plan{
      {{fmt::format("brightness {}", cmd.level), protocol::SetBrightness(t.varstore, t.led, cmd.level)}},
      {{"brightness", fmt::format("{}/255 ({}%)", cmd.level, percent), false}},
      "Brightness saved.",
  };
}

}  // namespace

lightingTarget target(const command& cmd) {
  // The Set flags decide, not the values, so an explicit 0 is kept. Varstore and LED fall back
  // independently.
  uint8_t varstore = cmd.varstoreSet ? cmd.varstore : kDefaultVarstore;
  uint8_t defaultLED = cmd.name == "brightness" ? kDefaultBrightnessLED : kDefaultEffectLED;
  return {varstore, cmd.ledSet ? cmd.led : defaultLED};
}

Result<plan> buildPlan(const command& cmd) {
  if (cmd.name == "raw") return rawPlan(cmd);
  if (cmd.name == "rgb") return buildRGBPlan(cmd);
  if (cmd.name == "brightness") return brightnessPlan(cmd);
  return Fail(Error::Format("unknown command {}", quote(cmd.name)));
}

Result<plan> buildRGBPlan(const command& cmd) {
  lightingTarget t = target(cmd);
  const auto& colours = cmd.colours;
  plan p;
  p.successMessage = "Lighting updated.";
  if (cmd.mode == "off") {
    p.steps = {{"off", protocol::Off(t.varstore, t.led)}};
    p.changes = {{"mode", "off", false}};
  } else if (cmd.mode == "static" && !colours.empty()) {
    // Colours after the first are ignored.
    std::string c = colours[0].String();
    p.steps = {{"static " + c, protocol::Static(t.varstore, t.led, colours[0])}};
    // The third field is true for entries whose value is colour text and false for the rest.
    p.changes = {{"mode", "static", false}, {"colour", c, true}};
  } else if (cmd.mode == "breathe" && colours.size() == 1) {
    std::string c = colours[0].String();
    p.steps = {{"breathe " + c, protocol::BreathingSingle(t.varstore, t.led, colours[0])}};
    p.changes = {{"mode", "breathe", false}, {"colour", c, true}};
  } else if (cmd.mode == "breathe" && colours.size() >= 2) {
    std::string c1 = colours[0].String();
    std::string c2 = colours[1].String();
    p.steps = {{"breathe " + c1 + " " + c2,
                protocol::BreathingDual(t.varstore, t.led, colours[0], colours[1])}};
    p.changes = {{"mode", "breathe", false}, {"colour 1", c1, true}, {"colour 2", c2, true}};
  } else if (cmd.mode == "segments" && colours.size() >= 2) {
    // The controller is switched to the custom frame first, then given row 0:
    // the left strip is column 0, the right strip column 1.
    std::span<const protocol::RGB> row(colours.data(), 2);
    // Two colours from column 0 give stop column 1 and 5 + 2 * 3 = 11 argument bytes.
    protocol::Request rowRequest = TRY(protocol::SetCustomFrameRow(0, 0, row));
    std::string c1 = colours[0].String();
    std::string c2 = colours[1].String();
    // Neither request takes the target, so a chosen varstore or LED has no effect in this mode.
    p.steps = {{"custom-frame mode", protocol::CustomFrameMode()},
               {"segments " + c1 + " " + c2, std::move(rowRequest)}};
    p.changes = {{"mode", "segments", false}, {"left", c1, true}, {"right", c2, true}};
  } else if (cmd.mode == "spectrum") {
    p.steps = {{"spectrum", protocol::Spectrum(t.varstore, t.led)}};
    p.changes = {{"mode", "spectrum", false}};
  } else {
    // Static without a colour, and breathe or segments with too few, also end here.
    return Fail(Error::Format("unknown RGB mode {}", quote(cmd.mode)));
  }
  return p;
}

}  // namespace padlume
