// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/human_presentation.h"

#include <fmt/format.h>

#include "base/text.h"
#include "core/lighting_mode.h"
#include "output/change_lines.h"
#include "output/device_heading.h"
#include "protocol/controller.h"
#include "usb/device.h"

namespace padlume {

namespace {

// Words each report as headings, fields and lines and prints it through h_. Writes, inspections
// and listings share renderDeviceHeading, so a controller looks the same in all of them. No method
// returns a print failure: the writer behind h_ remembers the first one, and callers such as
// sendPlan ask failure() for it.
std::string supported() {
  return fmt::format("rgb ({}), brightness, raw", lightingModeWords(", "));
}

std::string accessText(NodeAccess access) {
  // Without a default case, a compiler can warn when a new NodeAccess value is not handled.
  switch (access) {
    case NodeAccess::Granted: return "read-write";
    case NodeAccess::Denied: return fmt::format("denied; {}", accessDeniedStep());
    case NodeAccess::Missing: return fmt::format("no device node; {}", kMissingNodeStep);
    case NodeAccess::Unknown: break;
  }
  return "unknown";
}

}  // namespace

void HumanPresentation::separator() { (void)h_.writer->Write("\n"); }

void HumanPresentation::changes(const ChangeFacts& facts) { h_.changes(changeLines(facts)); }

void HumanPresentation::dryRun() { h_.heading("Dry run (no USB access)"); }

void HumanPresentation::frame(size_t number, std::string_view label, const protocol::Frame& frame) {
  h_.field(fmt::format("TX {}", number), fmt::format("{}: {}", label, hexBytes(frame)));
}

void HumanPresentation::dryRunEnd() { h_.line("", "No USB frames sent."); }

void HumanPresentation::writeTarget(const ControllerIdentity& controller) {
  // The empty display name makes the heading fall back on the product string.
  renderDeviceHeading(h_, controller, "");
}

// sendPlan calls this only for a plan that sets showReply, with the reply to its last step.
void HumanPresentation::reply(const protocol::Response& reply) {
  h_.field("Status", protocol::StatusName(reply.Status));
  h_.field("Reply", hexBytes(reply.Args));
}

// In sendPlan this comes after every step was accepted and the controller closed.
void HumanPresentation::written(std::string_view message) { h_.line(kColourSuccess, message); }

void HumanPresentation::profileLine(int number, std::string_view text) {
  h_.line("", fmt::format("Line {}: {}", number, text));
}

// The error report at the end of the run tells the failure.
void HumanPresentation::writeFailed(const Error& /*err*/) {}

// A controller that could not be opened shows its heading; one whose
// queries or replies failed shows nothing: the error report tells why.
void HumanPresentation::inspected(const ControllerIdentity& controller,
                                  const InspectionFacts& facts,
                                  const std::optional<Error>& failed) {
  if (!facts.opened) {
    renderDeviceHeading(h_, controller, "");
    return;
  }
  if (failed) return;
  // A controller that told no name gets the title made from its product string.
  renderDeviceHeading(h_, controller, facts.name.value_or(""));
  h_.field("Firmware", facts.firmware.value_or(""));
  h_.field("Serial", facts.serial.value_or(""));
  // The test is for presence, not value, so a profile numbered 0 prints as "0" and a missing one
  // as an empty field.
  h_.field("Profile", facts.profile ? fmt::format("{}", *facts.profile) : std::string());
  h_.field("Supports", supported());
}

void HumanPresentation::listed(const ControllerIdentity& controller, const ListedFacts& facts) {
  renderDeviceHeading(h_, controller, "");
  h_.field("Product", controller.product.empty() ? "(none)" : controller.product);
  // Only a missing serial becomes "(none)"; one that is present but empty stays empty.
  h_.field("Serial", facts.serial.value_or("(none)"));
  std::string driver = facts.driver.empty() ? "none" : facts.driver;
  // usbfs is bound to an interface while a user-space program has claimed it, hence the note.
  if (facts.driver == usb::kUsbfsDriver) driver += " (another program holds the controller)";
  h_.field("Driver", driver);
  h_.field("Access", accessText(facts.access));
}

void HumanPresentation::noneListed() {
  h_.line("", fmt::format("No compatible {} ({:04x}:{:04x}) connected.", protocol::kProductTitle,
                          protocol::kVendorID, protocol::kProductID));
}

}  // namespace padlume
