// SPDX-License-Identifier: GPL-3.0-or-later
// How a Device opens, claims, exchanges and closes: its steps and its state.
// Only usb/device.cpp and the device's tests (through DeviceTestPeer)
// include this; everyone else sees usb/device.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <sys/types.h>
#include <utility>

#include <fmt/format.h>

#include "base/error.h"
#include "base/writer.h"
#include "protocol/frame.h"
#include "usb/debug_log.h"
#include "usb/device.h"
#include "usb/exchange.h"
#include "usb/signals.h"
#include "usb/sys.h"
#include "usb/transfer.h"

namespace padlume::usb {

struct BoundDriver {
  std::string name;
  bool bound = false;
};

class Device::Implementation {
 public:
  Implementation(Sys& sys, std::chrono::nanoseconds timeout, bool keepDetached, Writer* debug,
                 DriverRecords* records);
  Implementation(const Implementation&) = delete;
  Implementation& operator=(const Implementation&) = delete;
  ~Implementation() { (void)Close(); }

  // Every step of an opening; on failure the caller abandons it.
  Status setUp(const std::string& path);
  // Undoes a failed Open: descriptors closed, signal handling restored.
  void abandon();
  Status Close();
  Result<protocol::Response> Exchange(const protocol::Request& request) {
    return exchange_.Exchange(request, timeout_);
  }
  const std::string& detachedDriver() const { return detachedDriver_; }
  const std::optional<ReattachFailure>& reattachFailure() const { return reattachFailure_; }

  // Sends one request code to the driver side of an interface through
  // USBDEVFS_IOCTL: the call's value on success (for USBDEVFS_CONNECT 1 when
  // a driver bound, 0 when none took the interface), the bare system error
  // on failure.
  static Result<int> driverIoctl(Sys& sys, int fd, uint32_t iface, uint64_t code);

 private:
  friend class DeviceTestPeer;

  Status openNode(const std::string& path);
  Status lockNode();
  Status checkDescriptor(const std::string& path);
  Result<BoundDriver> boundDriver();
  Status claim(const BoundDriver& driver);
  // With no driver bound: one that a killed program left off is taken over.
  void takeOverLeftDetached();
  // The node's records go, unless a driver that was taken off is still off
  // without being asked to stay so: the next program to open it tries again.
  void settleRecords();
  Status disconnectAndClaim(const BoundDriver& driver);
  Status claimInterface();
  Result<int> driverIoctl(uint64_t code);
  // `released`: our claim is given up, so a driver found bound is not ours.
  Status reattach(bool released);
  // After a reattach that bound nothing: whether a driver has the interface
  // all the same, and the failure remembered if not.
  Status noDriverTook(bool released);
  Status closeFDs();

  template <typename... Args>
  void logf(fmt::format_string<Args...> format, Args&&... args) {
    log_.logf(format, std::forward<Args>(args)...);
  }

  Sys& sys_;
  int fd_ = -1;
  int epollFd_ = -1;
  uint32_t iface_ = 0;
  bool detached_ = false;
  std::string detachedDriver_;
  bool keepDetached_ = false;
  std::chrono::nanoseconds timeout_;
  DebugLog log_;
  SignalGuard signals_;
  InterruptTransfers transfers_;
  RequestExchange exchange_;
  std::optional<ReattachFailure> reattachFailure_;
  DriverRecords* records_;
  std::string path_;
  dev_t node_ = 0;
  bool recorded_ = false;  // a record of this node is written or taken over
};

}  // namespace padlume::usb
