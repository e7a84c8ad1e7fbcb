// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/controller_set.h"

#include <algorithm>

#include "usb/device.h"

namespace padlume::service {

// Keeps the list of connected controllers and works out what differs between two readings of it.
// read() builds a fresh list, compares it both ways with the committed one and parks it in read_;
// commit() then puts it in place. Until that commit the lookups answer from the old list, so the
// caller announces removals first, commits, and then looks up what was added.
ControllerChanges ControllerSet::read(const DeviceAccess& access) {
  ControllerChanges changes;
  // Drops a reading that was never committed, so that after a failed listing commit() does
  // nothing.
  haveRead_ = false;
  auto devices = access.listDevices();
  if (!devices) return changes;
  std::vector<ControllerFacts> now;
  now.reserve(devices->size());
  for (usb::DeviceInfo& info : *devices) {
    // Described before the move on the next line, which empties info.
    ListedFacts listed = access.describeDevice(info);
    now.push_back(ControllerFacts{std::move(info), std::move(listed)});
  }
  auto findIn = [](const std::vector<ControllerFacts>& set, const std::string& usbPath) {
    return std::find_if(set.begin(), set.end(),
                        [&](const ControllerFacts& c) { return c.info.PhysicalPath == usbPath; });
  };
  for (const ControllerFacts& old : controllers_) {
    auto still = findIn(now, old.info.PhysicalPath);
    // A replug shows as the same USB path with another DevicePath. It lands in removed here and in
    // added below, but not in changed.
    if (still == now.end() || still->info.DevicePath != old.info.DevicePath) {
      changes.removed.push_back(old.info.PhysicalPath);
    }
  }
  for (const ControllerFacts& current : now) {
    auto was = findIn(controllers_, current.info.PhysicalPath);
    if (was == controllers_.end() || was->info.DevicePath != current.info.DevicePath) {
      changes.added.push_back(current.info.PhysicalPath);
    } else if (was->listed.driver != current.listed.driver ||
               was->listed.access != current.listed.access) {
      changes.changed.push_back(current.info.PhysicalPath);
    }
  }
  read_ = std::move(now);
  haveRead_ = true;
  return changes;
}

void ControllerSet::commit() {
  if (!haveRead_) return;
  controllers_ = std::move(read_);
  // A moved-from vector has no specified content, so it is emptied explicitly.
  read_.clear();
  haveRead_ = false;
}

// The pointer leads into controllers_ and is good only until a commit() replaces the list; null
// means that no controller is at that path.
const ControllerFacts* ControllerSet::find(std::string_view usbPath) const {
  for (const ControllerFacts& c : controllers_) {
    if (c.info.PhysicalPath == usbPath) return &c;
  }
  return nullptr;
}

bool ControllerSet::anyHeldThroughUsbfs() const {
  return std::any_of(controllers_.begin(), controllers_.end(),
                     [](const ControllerFacts& c) { return c.listed.driver == usb::kUsbfsDriver; });
}

std::vector<std::string> ControllerSet::usbPaths() const {
  std::vector<std::string> paths;
  paths.reserve(controllers_.size());
  for (const ControllerFacts& c : controllers_) paths.push_back(c.info.PhysicalPath);
  return paths;
}

std::string_view accessWord(NodeAccess access) {
  switch (access) {
    case NodeAccess::Granted: return "granted";
    case NodeAccess::Denied: return "denied";
    case NodeAccess::Missing: return "missing";
    case NodeAccess::Unknown: break;
  }
  // Reached by Unknown and by a value outside the enumeration.
  return "unknown";
}

}  // namespace padlume::service
