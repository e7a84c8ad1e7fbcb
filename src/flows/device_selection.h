// SPDX-License-Identifier: GPL-3.0-or-later
// Which controller a run works on: the one named by its number, node or
// USB path, or the only one connected.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "core/report.h"
#include "flows/device_access.h"
#include "usb/discover.h"

namespace padlume {

// The controllers a front end chose.
struct ControllerChoice {
  int64_t number = 0;   // as --device numbers them, from 1; 0 when not chosen so
  std::string node;     // a device node, opened as it is
  std::string usbPath;  // the controller at this physical port ("1-2", "3-1.4")
  bool all = false;     // every connected controller, one after another

  bool selectsOne() const { return number != 0 || !node.empty() || !usbPath.empty(); }
};

struct SelectedDevice {
  int64_t number = 0;  // as its heading shows it
  usb::DeviceInfo info;
};

// How the report names a controller.
ControllerIdentity identityOf(int64_t number, const usb::DeviceInfo& info);
inline ControllerIdentity identityOf(const SelectedDevice& device) {
  return identityOf(device.number, device.info);
}

// "no compatible Razer Wolverine V2 Chroma (1532:0a2e) found"
Error noCompatibleController();

Result<SelectedDevice> selectDevice(const ControllerChoice& choice, const DeviceAccess& access);

}  // namespace padlume
