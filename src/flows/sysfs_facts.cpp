// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/sysfs_facts.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <unistd.h>

#include "base/text.h"

namespace padlume {

namespace {

// The name of the driver bound to interface 0, empty when none is; "usbfs"
// while a program has claimed the interface. The controller has a single
// configuration, number 1.
std::string readInterfaceDriver(const usb::DeviceInfo& info) {
  std::string link = fmt::format("{}/{}:1.0/driver", info.SysfsPath, info.PhysicalPath);
  char target[PATH_MAX];
  ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  if (n <= 0) return {};
  std::string_view resolved(target, static_cast<size_t>(n));
  size_t slash = resolved.rfind('/');
  return std::string(slash == std::string_view::npos ? resolved : resolved.substr(slash + 1));
}

// Judged with the effective ids, as opening would be, without opening: the
// kernel weighs the mode bits and any ACL the udev rule has granted.
NodeAccess nodeAccess(const std::string& node) {
  if (node.empty()) return NodeAccess::Unknown;
  if (::faccessat(AT_FDCWD, node.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return NodeAccess::Granted;
  switch (errno) {
    case EACCES:
    case EPERM:
    case EROFS: return NodeAccess::Denied;
    case ENOENT:
    case ENOTDIR: return NodeAccess::Missing;
    default: return NodeAccess::Unknown;
  }
}

}  // namespace

ListedFacts readListedFacts(const usb::DeviceInfo& info) {
  ListedFacts facts;
  // The serial attribute exists only when the device has a serial string.
  facts.serial = usb::readAttributeIfPresent(info.SysfsPath + "/serial");
  facts.driver = readInterfaceDriver(info);
  facts.access = nodeAccess(info.DevicePath);
  return facts;
}

}  // namespace padlume
