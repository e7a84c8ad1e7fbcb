// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/device_heading.h"

#include "protocol/controller.h"

namespace padlume {

std::string productTitle(const usb::DeviceInfo& info) {
  return info.Product.empty() ? std::string(protocol::kProductTitle) : info.Product;
}

void renderDeviceHeading(const Human& h, int64_t number, std::string_view displayName,
                         const usb::DeviceInfo& info) {
  std::string title = displayName.empty() ? productTitle(info) : std::string(displayName);
  uint16_t vendor = info.VendorID;
  uint16_t product = info.ProductID;
  if (vendor == 0 && product == 0) {
    vendor = protocol::kVendorID;
    product = protocol::kProductID;
  }
  h.heading(fmt::format("[{}] {} ({:04x}:{:04x})", number, title, vendor, product));
  if (!info.PhysicalPath.empty()) h.field("USB path", info.PhysicalPath);
  if (!info.DevicePath.empty()) h.field("Device", info.DevicePath);
}

}  // namespace padlume
