// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/sysfs_facts.h"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <unistd.h>

namespace padlume {

namespace {

// The serial attribute exists only when the device has a serial string, so
// its absence is told apart from an empty one.
std::optional<std::string> readSerial(const std::string& sysfsPath) {
  std::string path = fmt::format("{}/serial", sysfsPath);
  if (::access(path.c_str(), F_OK) != 0) return std::nullopt;
  return usb::readOptionalString(path);
}

// The name of the driver bound to interface 0 of the active configuration,
// empty when none is; "usbfs" while a program has claimed the interface.
std::string readInterfaceDriver(const usb::DeviceInfo& info) {
  std::string configuration =
      usb::readOptionalString(fmt::format("{}/bConfigurationValue", info.SysfsPath));
  std::string link = fmt::format("{}/{}:{}.0/driver", info.SysfsPath, info.PhysicalPath,
                                 configuration.empty() ? std::string_view("1") : configuration);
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
  facts.serial = readSerial(info.SysfsPath);
  facts.driver = readInterfaceDriver(info);
  facts.access = nodeAccess(info.DevicePath);
  return facts;
}

}  // namespace padlume
