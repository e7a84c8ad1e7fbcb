// SPDX-License-Identifier: GPL-3.0-or-later
// Which controller a command works on: the one --device or --usb-path
// names, or the only one connected.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "cli/command.h"
#include "flows/device_access.h"
#include "usb/discover.h"

namespace padlume {

struct SelectedDevice {
  int64_t number = 0;  // as its heading shows it
  usb::DeviceInfo info;
};

// "no compatible Razer Wolverine V2 Chroma (1532:0a2e) found"
Error noCompatibleController();

Result<SelectedDevice> selectDevice(const Command& cmd, const DeviceAccess& access);

}  // namespace padlume
