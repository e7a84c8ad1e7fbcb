// SPDX-License-Identifier: GPL-3.0-or-later
// What the flows report as they run: the controllers found and worked on,
// the changes, the frames of a dry run, what each controller answered and
// where it failed. The human presentation prints each report at once; the
// JSON presentation keeps them and writes one document at the end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "output/human.h"
#include "protocol/chroma.h"
#include "protocol/controller.h"
#include "protocol/frame.h"
#include "usb/discover.h"

namespace padlume {

// The change summary of a write command as values.
struct ChangeFacts {
  enum class Kind { None, Lighting, Brightness, Raw };
  Kind kind = Kind::None;
  std::string mode;                    // Lighting: static, segments, breathe, spectrum, off
  std::vector<protocol::RGB> colours;  // Lighting, in the order of the change summary
  uint8_t level = 0;                   // Brightness
  // Lighting and Brightness; absent for segments, which sets the custom
  // frame and names neither.
  std::optional<uint8_t> varstore;
  std::optional<uint8_t> led;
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

class Presentation {
 public:
  virtual ~Presentation() = default;

  // The first failed write of the output. A flow checks it before it opens
  // a controller, so that nothing is changed that nobody can read about.
  virtual std::optional<Error> failure() const = 0;
  // Between the blocks of two controllers.
  virtual void separator() = 0;
  // The change summary of a write command or dry run; both forms of it.
  virtual void changes(const std::vector<ChangeView>& lines, const ChangeFacts& facts) = 0;

  // A dry run: its heading, each frame in send order, its end.
  virtual void dryRun() = 0;
  virtual void frame(size_t number, std::string_view label, const protocol::Frame& frame) = 0;
  virtual void dryRunEnd() = 0;

  // A write: the controller before it is opened, the last reply for raw,
  // the success message, or the failure. writeTarget begins the controller's
  // block: every report until the next writeTarget is about it.
  virtual void writeTarget(int64_t number, const usb::DeviceInfo& info) = 0;
  virtual void reply(const protocol::Response& reply) = 0;
  virtual void written(std::string_view message) = 0;
  virtual void writeFailed(const Error& err) = 0;
  // apply: the profile line whose changes and frames follow, in the block of
  // the controller that writeTarget began (of the dry run when none did).
  // Every controller's block reports the same lines.
  virtual void profileLine(int number, std::string_view text) = 0;

  // One inspected controller: what was read, and the failure if any.
  virtual void inspected(int64_t number, const usb::DeviceInfo& info, const InspectionFacts& facts,
                         const std::optional<Error>& failed) = 0;

  // The list: one entry per controller, or the note that there is none.
  virtual void listed(int64_t number, const usb::DeviceInfo& info, const ListedFacts& facts) = 0;
  virtual void noneListed() = 0;
};

}  // namespace padlume
