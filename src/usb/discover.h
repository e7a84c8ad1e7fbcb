// SPDX-License-Identifier: GPL-3.0-or-later
// Finding controllers through sysfs. Discovery reads attribute files only:
// it opens no device node, so it needs no rights beyond reading sysfs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "protocol/controller.h"
#include "usb/sys.h"

namespace padlume::usb {

using protocol::kProductID;
using protocol::kVendorID;
inline constexpr const char* kSysfsRoot = "/sys";

struct DeviceInfo {
  std::string PhysicalPath;  // directory name under bus/usb/devices, e.g. "1-2" or "3-1.4"
  std::string SysfsPath;
  std::string DevicePath;  // /dev/bus/usb/BBB/DDD
  int64_t BusNum = 0;
  int64_t DevNum = 0;
  uint16_t VendorID = 0;
  uint16_t ProductID = 0;
  std::string Manufacturer;
  std::string Product;
};

// Every device under root/bus/usb/devices with these IDs, in physical order.
// No match is an empty list, not an error.
Result<std::vector<DeviceInfo>> FindDevices(const std::string& root, uint16_t vendor,
                                            uint16_t product);
// The same through the given kernel seam.
Result<std::vector<DeviceInfo>> FindDevices(Sys& sys, const std::string& root, uint16_t vendor,
                                            uint16_t product);

// The first device of FindDevices' list; no match is an error.
Result<DeviceInfo> FindDevice(const std::string& root, uint16_t vendor, uint16_t product);
Result<DeviceInfo> FindDevice(Sys& sys, const std::string& root, uint16_t vendor, uint16_t product);

// Three-way order of physical path names: bus and port numbers numerically,
// fewer levels first, numbers before text.
int comparePhysicalPath(std::string_view left, std::string_view right);

// Attribute readers, each given the full path of one attribute file; those
// without a kernel seam read through the live one.
Result<uint16_t> readHexUint16(const std::string& path);
Result<int64_t> readDecInt(const std::string& path);
Result<int64_t> readDecInt(Sys& sys, const std::string& path);
std::string readOptionalString(const std::string& path);
// The trimmed content, or nothing when the file cannot be read: tells an
// attribute that is absent (serial, without a serial string) from an empty one.
std::optional<std::string> readAttributeIfPresent(const std::string& path);
std::optional<std::string> readAttributeIfPresent(Sys& sys, const std::string& path);

}  // namespace padlume::usb
