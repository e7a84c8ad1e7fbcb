// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/device_access.h"

namespace padlume {

Result<std::unique_ptr<Exchanger>> openDevice(const Command& cmd, Writer& errOut,
                                              const DeviceAccess& access,
                                              const usb::DeviceInfo& info) {
  return access.openExchanger(info.DevicePath, cmd.timeout, cmd.keepDetached,
                              cmd.verbose ? &errOut : nullptr);
}

}  // namespace padlume
