// SPDX-License-Identifier: GPL-3.0-or-later
// What the seam's tests look at inside an open Device: its descriptors, its
// interface, its driver state and settings, its transfers and its
// sequence number. The device's public face shows none of it.
#pragma once

#include <chrono>
#include <cstdint>

#include "usb/device.h"
#include "usb/device_implementation.h"

namespace padlume::usb {

class DeviceTestPeer {
 public:
  explicit DeviceTestPeer(Device& device) : d_(*device.implementation_) {}

  int fd() const { return d_.fd_; }
  int epollFd() const { return d_.epollFd_; }
  uint32_t iface() const { return d_.iface_; }
  bool detached() const { return d_.detached_; }
  bool keepDetached() const { return d_.keepDetached_; }
  std::chrono::nanoseconds timeout() const { return d_.timeout_; }
  uint8_t seq() const { return d_.exchange_.seq(); }
  bool failed() const { return d_.transfers_.failed(); }
  bool urbInFlight() const { return d_.transfers_.urbInFlight(); }
  InterruptTransfers& transfers() { return d_.transfers_; }

  static Result<int> driverIoctl(Sys& sys, int fd, uint32_t iface, uint64_t code) {
    return Device::Implementation::driverIoctl(sys, fd, iface, code);
  }

 private:
  Device::Implementation& d_;
};

// The peer of an open device, for a test's `peer(device).fd()`.
inline DeviceTestPeer peer(const std::unique_ptr<Device>& device) {
  return DeviceTestPeer(*device);
}

}  // namespace padlume::usb
