// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/every_controller.h"

#include <optional>

namespace padlume {

// Turns the device listing into numbered targets and runs one action over them in turn, gathering
// failures instead of returning at the first. A failed or empty listing returns an error before
// there is any target to act on.
Result<std::vector<SelectedDevice>> everyController(const DeviceAccess& access) {
  std::vector<usb::DeviceInfo> devices = TRY(access.listDevices());
  if (devices.empty()) return Fail(noCompatibleController());
  std::vector<SelectedDevice> targets;
  targets.reserve(devices.size());
  for (size_t i = 0; i < devices.size(); ++i) {
    targets.push_back({static_cast<int64_t>(i + 1), std::move(devices[i])});
  }
  return targets;
}

Status forEachController(Report& p, const std::vector<SelectedDevice>& targets,
                         const std::function<Status(const SelectedDevice&)>& one) {
  std::optional<Error> failure;
  for (size_t i = 0; i < targets.size(); ++i) {
    if (i > 0) p.separator();
    // Checked after the separator, so output that fails while writing it also ends the loop before
    // this controller is touched.
    if (p.failure()) break;
    Status done = one(targets[i]);
    // The output's own failure is reported once, at the end.
    if (!done && !done.error().IsOutput()) failure = JoinOptional(std::move(failure), done.error());
  }
  failure = JoinOptional(std::move(failure), p.failure());
  if (failure) return Fail(*failure);
  return {};
}

}  // namespace padlume
