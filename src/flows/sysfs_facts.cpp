// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/sysfs_facts.h"

#include <array>
#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <unistd.h>

#include "base/text.h"

namespace padlume {

namespace {

// The name of the driver bound to interface 0 of the active configuration,
// empty when none is or the device is not configured; "usbfs" while a
// program has claimed the interface.
std::string readInterfaceDriver(usb::Sys& sys, const usb::DeviceInfo& info) {
  auto configuration = usb::readDecInt(sys, info.SysfsPath + "/bConfigurationValue");
  if (!configuration || *configuration <= 0) return {};
  const std::string link =
      fmt::format("{}/{}:{}.0/driver", info.SysfsPath, info.PhysicalPath, *configuration);
  std::array<char, PATH_MAX> target{};
  size_t n = 0;
  if (sys.readLinkAt(AT_FDCWD, link.c_str(), target, n) != 0 || n == 0) return {};
  std::string_view resolved(target.data(), n);
  size_t slash = resolved.rfind('/');
  return std::string(slash == std::string_view::npos ? resolved : resolved.substr(slash + 1));
}

// Judged with the effective ids, as opening would be, without opening: the
// kernel weighs the mode bits and any ACL the udev rule has granted.
NodeAccess nodeAccess(usb::Sys& sys, const std::string& node) {
  if (node.empty()) return NodeAccess::Unknown;
  switch (sys.accessAt(AT_FDCWD, node.c_str(), R_OK | W_OK, AT_EACCESS)) {
    case 0: return NodeAccess::Granted;
    case EACCES:
    case EPERM:
    case EROFS: return NodeAccess::Denied;
    case ENOENT:
    case ENOTDIR: return NodeAccess::Missing;
    default: return NodeAccess::Unknown;
  }
}

}  // namespace

ListedFacts readListedFacts(usb::Sys& sys, const usb::DeviceInfo& info) {
  ListedFacts facts;
  // The serial attribute exists only when the device has a serial string.
  facts.serial = usb::readAttributeIfPresent(sys, info.SysfsPath + "/serial");
  facts.driver = readInterfaceDriver(sys, info);
  facts.access = nodeAccess(sys, info.DevicePath);
  return facts;
}

}  // namespace padlume
