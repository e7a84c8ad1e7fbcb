// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/device_selection.h"

#include "protocol/controller.h"

namespace padlume {

// Settles a choice on one numbered controller, or fails with text that tells the user what to pick
// instead. Node, USB path and number are tried in that order, and the first one set decides alone.
// Numbers are positions in the list from listDevices, counted from 1.
ControllerIdentity identityOf(int64_t number, const usb::DeviceInfo& info) {
  return {number,         info.PhysicalPath, info.DevicePath, info.VendorID,
          info.ProductID, info.Manufacturer, info.Product};
}

Error noCompatibleController() {
  return Error::Format("no compatible {} ({:04x}:{:04x}) found", protocol::kProductTitle,
                       protocol::kVendorID, protocol::kProductID);
}

Result<SelectedDevice> selectDevice(const ControllerChoice& choice, const DeviceAccess& access) {
  if (!choice.node.empty()) {
    // A node skips the listing: the ids and title are filled in from constants, not read from the
    // device, and the number is 1 whatever its place in a listing.
    usb::DeviceInfo info;
    info.DevicePath = choice.node;
    info.VendorID = protocol::kVendorID;
    info.ProductID = protocol::kProductID;
    info.Product = std::string(protocol::kProductTitle);
    return SelectedDevice{1, std::move(info)};
  }
  std::vector<usb::DeviceInfo> devices = TRY(access.listDevices());
  if (devices.empty()) return Fail(noCompatibleController());
  if (!choice.usbPath.empty()) {
    // A match at index 2 is returned as number 3, the one --device would take for it.
    for (size_t i = 0; i < devices.size(); ++i) {
      if (devices[i].PhysicalPath == choice.usbPath) {
        return SelectedDevice{static_cast<int64_t>(i + 1), std::move(devices[i])};
      }
    }
    std::vector<Error> lines = {Error::Format(
        "no compatible controller at USB path {}; connected controllers:", choice.usbPath)};
    for (const usb::DeviceInfo& device : devices) {
      lines.push_back(Error::Format("  --usb-path {}  {}", device.PhysicalPath,
                                    controllerTitle(device.Product)));
    }
    return Fail(Error::Join(std::move(lines)));
  }
  if (choice.number != 0) {
    // With two connected, 1 and 2 pass while -1 and 3 fail; checking before the cast keeps the
    // index below inside the list.
    if (choice.number < 0 || choice.number > static_cast<int64_t>(devices.size())) {
      return Fail(Error::Format("device {} not found ({} compatible controller(s) connected)",
                                choice.number, devices.size()));
    }
    return SelectedDevice{choice.number, devices[static_cast<size_t>(choice.number - 1)]};
  }
  // Reached only when nothing was chosen: a sole controller is taken, several are refused.
  if (devices.size() == 1) return SelectedDevice{1, devices[0]};
  // One line per controller, each its own member: a product string or path
  // from outside is one line of the report however it reads.
  std::vector<Error> lines = {
      Error::New("multiple compatible controllers connected; specify --device <N>:")};
  for (size_t i = 0; i < devices.size(); ++i) {
    lines.push_back(Error::Format("  --device {}  {} (USB path {})", i + 1,
                                  controllerTitle(devices[i].Product), devices[i].PhysicalPath));
  }
  return Fail(Error::Join(std::move(lines)));
}

}  // namespace padlume
