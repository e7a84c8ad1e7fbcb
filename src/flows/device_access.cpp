// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/device_access.h"

namespace padlume {

// Forwards to the opener held in access and hands its Exchanger, or its error, to the caller; a
// null log pointer marks a quiet run.
Result<std::unique_ptr<Exchanger>> openDevice(const RunOptions& options, Writer& errOut,
                                              const DeviceAccess& access,
                                              const usb::DeviceInfo& info) {
  return access.openExchanger(info.DevicePath, options.timeout, options.keepDetached,
                              options.verbose ? &errOut : nullptr);
}

}  // namespace padlume
