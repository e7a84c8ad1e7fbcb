// SPDX-License-Identifier: GPL-3.0-or-later
#include "padlume/device_access.h"

namespace padlume {

std::string productTitle(const usb::DeviceInfo& info) {
  return info.Product.empty() ? std::string(kProductTitle) : info.Product;
}

// An empty displayName falls back to the product title; inspectOne passes one when the controller
// could not be opened. The path lines appear only when known.
void renderDeviceHeading(const human& h, int64_t number, std::string_view displayName,
                         const usb::DeviceInfo& info) {
  std::string title = displayName.empty() ? productTitle(info) : std::string(displayName);
  uint16_t vendor = info.VendorID;
  uint16_t product = info.ProductID;
  // Only when both IDs are zero are the supported controller's used; a single zero is printed as
  // it stands.
  if (vendor == 0 && product == 0) {
    vendor = kVendorID;
    product = kProductID;
  }
  h.heading(fmt::format("[{}] {} ({:04x}:{:04x})", number, title, vendor, product));
  if (!info.PhysicalPath.empty()) h.field("USB path", info.PhysicalPath);
  if (!info.DevicePath.empty()) h.field("Device", info.DevicePath);
}

}  // namespace padlume
