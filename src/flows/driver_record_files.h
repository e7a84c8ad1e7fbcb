// SPDX-License-Identifier: GPL-3.0-or-later
// The records of detached kernel drivers as files in a runtime directory
// that every boot clears, one place for root and one for the other users,
// each readable by all:
//
//   /run/padlume/BBB-DDD           root's (the service, the system's apply,
//                                  padlume run as root); the folder root's,
//                                  mode 0755
//   /run/padlume/users/BBB-DDD.XX  another user's (padlume run by the user
//                                  at the seat); the folder root's, mode
//                                  1777 like /tmp, each file its writer's
//
// BBB-DDD is the node's bus and device number, so that a controller plugged
// again (another device number) is never taken for the one recorded. A
// record holds the name of the driver and a newline. It is trusted by its
// own writer, and a root record by everyone; another user's only by root,
// and only while that user may write the node (uaccess gives the user at
// the seat an ACL entry): a user who may not open a controller cannot make
// root give it a driver. Records are opened without following links, read
// only when small regular files, and written by root only in root's folder,
// never in the users' one. Root, owning the users' folder, may remove any
// record there; a user only their own.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "usb/driver_records.h"

namespace padlume {

inline constexpr const char* kDriverRecordDir = "/run/padlume";

class DriverRecordFiles final : public usb::DriverRecords {
 public:
  // Whether user `uid` may write the node at `path`.
  using MayWrite = std::function<bool(uid_t uid, const std::string& path)>;

  explicit DriverRecordFiles(std::string dir = kDriverRecordDir, uid_t euid = ::geteuid(),
                             MayWrite mayWrite = nullptr);

  void detaching(dev_t node, const std::string& path, std::string_view driver) override;
  void settled(dev_t node, const std::string& path) override;
  std::optional<std::string> leftDetached(dev_t node, const std::string& path) override;

  // The usbfs nodes (/dev/bus/usb/BBB/DDD) that have a record, trusted or
  // not, in order: each is to be opened and closed, which gives back what a
  // trusted record says was left off.
  std::vector<std::string> recordedNodes();
  // The records of a node that is no longer there go (where this program
  // may remove them).
  void forget(const std::string& nodePath);

 private:
  void removeRecords(const std::string& name);
  void writeRootRecord(const std::string& name, std::string_view driver);
  void writeUserRecord(const std::string& name, std::string_view driver);

  std::string dir_;
  std::string usersDir_;
  uid_t euid_;
  MayWrite mayWrite_;
  // The detaches run on several threads in the service.
  std::mutex mutex_;
};

// How the records of a node are named: "001-005" for bus 1, device 5.
std::string recordName(dev_t node);
// The node that records of that name are of: "/dev/bus/usb/001/005"; empty
// for a name that is none.
std::string recordedNode(std::string_view name);

}  // namespace padlume
