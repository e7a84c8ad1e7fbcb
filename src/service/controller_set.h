// SPDX-License-Identifier: GPL-3.0-or-later
// The connected controllers as the service shows them, keyed by USB path,
// read from sysfs only: nothing here opens a controller.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/report.h"
#include "flows/device_access.h"
#include "usb/discover.h"

namespace padlume::service {

struct ControllerFacts {
  usb::DeviceInfo info;
  ListedFacts listed;
};

// What a new reading found, by USB path.
struct ControllerChanges {
  std::vector<std::string> added;
  std::vector<std::string> removed;
  // The same device with another driver or access.
  std::vector<std::string> changed;

  bool empty() const { return added.empty() && removed.empty() && changed.empty(); }
};

class ControllerSet {
 public:
  // Reads the connected controllers again and tells what changed; the set
  // still shows the old ones until commit(), so that a controller's removal
  // can be announced with what it was. A device at a known USB path with
  // another node was unplugged and plugged again in between: it is removed
  // and added. A failed reading keeps what was known.
  ControllerChanges read(const DeviceAccess& access);
  void commit();

  const ControllerFacts* find(std::string_view usbPath) const;
  // Whether a program holds one of them through usbfs.
  bool anyHeldThroughUsbfs() const;
  // In physical order.
  std::vector<std::string> usbPaths() const;

 private:
  std::vector<ControllerFacts> controllers_;  // in physical order
  std::vector<ControllerFacts> read_;
  bool haveRead_ = false;
};

// How the bus shows a node's access: "granted", "denied", "missing",
// "unknown".
std::string_view accessWord(NodeAccess access);

}  // namespace padlume::service
