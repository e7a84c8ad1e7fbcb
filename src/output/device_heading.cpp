// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/device_heading.h"

#include "protocol/controller.h"

namespace padlume {

// Prints the number, title and USB ids as a heading, then the path and node where they are known.
void renderDeviceHeading(const Human& h, const ControllerIdentity& controller,
                         std::string_view displayName) {
  std::string title =
      displayName.empty() ? controllerTitle(controller.product) : std::string(displayName);
  uint16_t vendor = controller.vendorID;
  uint16_t product = controller.productID;
  // Only when both ids are zero do the protocol's own ids stand in; a single zero is printed as it
  // is.
  if (vendor == 0 && product == 0) {
    vendor = protocol::kVendorID;
    product = protocol::kProductID;
  }
  h.heading(fmt::format("[{}] {} ({:04x}:{:04x})", controller.number, title, vendor, product));
  if (!controller.usbPath.empty()) h.field("USB path", controller.usbPath);
  if (!controller.node.empty()) h.field("Device", controller.node);
}

}  // namespace padlume
