// SPDX-License-Identifier: GPL-3.0-or-later
// The report of a run, as values: the controllers found and worked on, the
// changes, the frames of a dry run, what each controller answered and where
// it failed. The flows report to it; the human presentation prints each
// report at once, the JSON presentation writes one document at the end, and
// the service answers the bus with the values it kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "core/lighting_mode.h"
#include "core/operation.h"
#include "protocol/chroma.h"
#include "protocol/controller.h"
#include "protocol/frame.h"

namespace padlume {

// A controller as the report names it: its number as --device counts them,
// and what discovery found.
struct ControllerIdentity {
  int64_t number = 0;
  std::string usbPath;  // "1-2", "3-1.4"; empty for a node given by its path
  std::string node;     // /dev/bus/usb/BBB/DDD
  uint16_t vendorID = 0;
  uint16_t productID = 0;
  std::string manufacturer;
  std::string product;
};

// The product string, or the model's name when there is none.
inline std::string controllerTitle(std::string_view product) {
  return product.empty() ? std::string(protocol::kProductTitle) : std::string(product);
}

// What an operation changes, as values.
struct ChangeFacts {
  OperationKind kind = OperationKind::Lighting;
  LightingMode mode = LightingMode::Off;  // Lighting
  std::vector<protocol::RGB> colours;     // Lighting, in the order given
  uint8_t level = 0;                      // Brightness
  // Lighting and Brightness; absent for a mode that sets the custom frame,
  // which names neither.
  std::optional<LightingTarget> target;
  protocol::Request request;  // Raw
};

// What the inspection read from one controller; a value not read is absent.
struct InspectionFacts {
  bool opened = false;
  std::optional<std::string> name;
  std::optional<std::string> firmware;
  std::optional<std::string> serial;
  std::optional<uint8_t> profile;
};

// Whether the current user may open a controller's node for reading and
// writing, judged without opening it.
enum class NodeAccess { Granted, Denied, Missing, Unknown };

// What sysfs and the node's permissions tell about a listed controller.
struct ListedFacts {
  std::optional<std::string> serial;  // absent when sysfs has no serial attribute
  std::string driver;                 // bound to interface 0; empty when none is
  NodeAccess access = NodeAccess::Unknown;
};

// What a user denied the controller's node can do about it.
inline std::string accessDeniedStep() {
  return fmt::format("run with sudo or install a udev rule granting uaccess to {:04x}:{:04x}",
                     protocol::kVendorID, protocol::kProductID);
}
// And what brings back a node that is missing.
inline constexpr std::string_view kMissingNodeStep = "unplug and replug the controller";

class Report {
 public:
  virtual ~Report() = default;

  // The first failed write of the output. A flow checks it before it opens
  // a controller, so that nothing is changed that nobody can read about.
  virtual std::optional<Error> failure() const = 0;
  // Between the blocks of two controllers.
  virtual void separator() = 0;
  // What a write command or a dry run changes.
  virtual void changes(const ChangeFacts& facts) = 0;

  // A dry run: its heading, each frame in send order, its end.
  virtual void dryRun() = 0;
  virtual void frame(size_t number, std::string_view label, const protocol::Frame& frame) = 0;
  virtual void dryRunEnd() = 0;

  // A write: the controller before it is opened, the last reply for raw,
  // the success message, or the failure. writeTarget begins the controller's
  // block: every report until the next writeTarget is about it.
  virtual void writeTarget(const ControllerIdentity& controller) = 0;
  virtual void reply(const protocol::Response& reply) = 0;
  virtual void written(std::string_view message) = 0;
  virtual void writeFailed(const Error& err) = 0;
  // apply: the profile line whose changes and frames follow, in the block of
  // the controller that writeTarget began (of the dry run when none did).
  // Every controller's block reports the same lines.
  virtual void profileLine(int number, std::string_view text) = 0;

  // One inspected controller: what was read, and the failure if any.
  virtual void inspected(const ControllerIdentity& controller, const InspectionFacts& facts,
                         const std::optional<Error>& failed) = 0;

  // The list: one entry per controller, or the note that there is none.
  virtual void listed(const ControllerIdentity& controller, const ListedFacts& facts) = 0;
  virtual void noneListed() = 0;
};

}  // namespace padlume
