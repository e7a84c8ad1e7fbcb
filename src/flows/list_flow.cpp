// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/list_flow.h"

#include "flows/device_selection.h"

namespace padlume {

// Prints each listed device, numbered from 1, with its facts. An empty list prints a notice and is
// no failure, unlike in everyController.
Status runList(Report& p, const DeviceAccess& access) {
  std::vector<usb::DeviceInfo> devices = TRY(access.listDevices());
  if (devices.empty()) p.noneListed();
  for (size_t i = 0; i < devices.size(); ++i) {
    if (i > 0) p.separator();
    // Without a describeDevice callback the controller is still listed, with default facts.
    ListedFacts facts = access.describeDevice ? access.describeDevice(devices[i]) : ListedFacts{};
    p.listed(identityOf(static_cast<int64_t>(i + 1), devices[i]), facts);
  }
  if (auto failed = p.failure()) return Fail(*failed);
  return {};
}

}  // namespace padlume
