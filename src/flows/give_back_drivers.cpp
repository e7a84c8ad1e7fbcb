// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/give_back_drivers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fmt/format.h>

namespace padlume {

void giveBackDrivers(const DeviceAccess& access, Writer& log) {
  if (!access.recordedNodes) return;
  std::vector<std::string> nodes = access.recordedNodes();
  if (nodes.empty()) return;
  auto devices = access.listDevices();
  if (!devices) return;
  for (const std::string& node : nodes) {
    auto info = std::find_if(devices->begin(), devices->end(),
                             [&](const usb::DeviceInfo& d) { return d.DevicePath == node; });
    // Gone, or with a driver again: the records tell of nothing left off.
    // Opening a controller that has its driver would take it off again.
    if (info == devices->end() || !access.describeDevice(*info).driver.empty()) {
      if (access.forgetRecords) access.forgetRecords(node);
      continue;
    }
    auto opened = access.openExchanger(node, std::chrono::seconds(1), false, nullptr);
    // Held by another program, which gives the driver back itself, or
    // failing: the next opening tries again.
    if (!opened) continue;
    (void)(*opened)->Close();
    if (!access.describeDevice(*info).driver.empty()) {
      (void)writeAll(log, fmt::format("gave the kernel driver back to the controller at {} ({}), "
                                      "which a run that ended early had left without one\n",
                                      info->PhysicalPath, node));
    }
  }
}

}  // namespace padlume
