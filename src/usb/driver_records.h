// SPDX-License-Identifier: GPL-3.0-or-later
// What a program that takes a controller's kernel driver off keeps until
// the driver is back: a record of it, written before the driver comes off,
// so that when the program is killed (SIGKILL, a crash, the OOM killer)
// between the two, the next program to open the controller gives the
// driver back. A controller left without its driver on purpose
// (--keep-detached), or that had none to begin with, has no record, and
// keeps no driver.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace padlume::usb {

class DriverRecords {
 public:
  virtual ~DriverRecords() = default;
  // Before `driver` is taken off interface 0 of the usbfs node at `path`,
  // whose device number is `node`.
  virtual void detaching(dev_t node, const std::string& path, std::string_view driver) = 0;
  // The driver is back, the controller gone, or it is left without one on
  // purpose: the node's records go.
  virtual void settled(dev_t node, const std::string& path) = 0;
  // The driver that a program which has ended took off this node and did
  // not give back, as a record this program trusts tells it. Asked with the
  // node locked, so that no other program is at work on it.
  virtual std::optional<std::string> leftDetached(dev_t node, const std::string& path) = 0;
};

}  // namespace padlume::usb
