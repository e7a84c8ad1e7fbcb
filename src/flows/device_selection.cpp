// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/device_selection.h"

#include "base/escape.h"
#include "flows/device_heading.h"
#include "protocol/controller.h"

namespace padlume {

Error noCompatibleController() {
  return Error::Format("no compatible {} ({:04x}:{:04x}) found", protocol::kProductTitle,
                       protocol::kVendorID, protocol::kProductID);
}

Result<SelectedDevice> selectDevice(const Command& cmd, const DeviceAccess& access) {
  if (!cmd.devicePath.empty()) {
    usb::DeviceInfo info;
    info.DevicePath = cmd.devicePath;
    info.VendorID = protocol::kVendorID;
    info.ProductID = protocol::kProductID;
    info.Product = std::string(protocol::kProductTitle);
    return SelectedDevice{1, std::move(info)};
  }
  std::vector<usb::DeviceInfo> devices = TRY(access.listDevices());
  if (devices.empty()) return Fail(noCompatibleController());
  if (cmd.deviceIndex != 0) {
    if (cmd.deviceIndex > static_cast<int64_t>(devices.size())) {
      return Fail(Error::Format("device {} not found ({} compatible controller(s) connected)",
                                cmd.deviceIndex, devices.size()));
    }
    return SelectedDevice{cmd.deviceIndex, devices[static_cast<size_t>(cmd.deviceIndex - 1)]};
  }
  if (devices.size() == 1) return SelectedDevice{1, devices[0]};
  // Product strings and paths come from outside: escaped so that none can
  // forge a line of the error report.
  std::string text = "multiple compatible controllers connected; specify --device <N>:";
  for (size_t i = 0; i < devices.size(); ++i) {
    fmt::format_to(std::back_inserter(text), "\n  --device {}  {} (USB path {})", i + 1,
                   escapeHuman(productTitle(devices[i])), escapeHuman(devices[i].PhysicalPath));
  }
  return Fail(Error::New(std::move(text)));
}

}  // namespace padlume
