// SPDX-License-Identifier: GPL-3.0-or-later
// An open, claimed handle on interface 0 of one controller's usbfs node: the
// driver taken off and given back, the interface claimed and released.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "base/writer.h"
#include "protocol/frame.h"
#include "usb/debug_log.h"
#include "usb/discover.h"
#include "usb/exchange.h"
#include "usb/signals.h"
#include "usb/sys.h"
#include "usb/transfer.h"

namespace padlume::usb {

// Character-device major number of usbfs nodes (/dev/bus/usb/BBB/DDD).
inline constexpr unsigned kUsbfsMajor = 189;
// The driver name usbfs shows while a program has claimed an interface.
inline constexpr std::string_view kUsbfsDriver = "usbfs";

struct BoundDriver {
  std::string name;
  bool bound = false;
};

// Why a detached kernel driver could not be given back. Without it the
// controller works as no gamepad until it is replugged, unless another
// program holds the interface: then that program is the one to give it back.
struct ReattachFailure {
  std::string driver;  // the driver that was detached
  Error cause;
  bool heldByAnotherProgram = false;
  // The kernel had no driver that took the interface (the driver's module
  // removed or blacklisted): replugging alone may not bring it back.
  bool noDriverTook = false;
};

// Sends one request code to the driver side of an interface through
// USBDEVFS_IOCTL: the call's value on success (for USBDEVFS_CONNECT 1 when
// a driver bound, 0 when none took the interface), the bare system error on
// failure.
Result<int> driverIoctl(Sys& sys, int fd, uint32_t iface, uint64_t code);

class Device {
 public:
  // Opens the controller at `path`, or the first one found in sysfs when the
  // path is empty, detaches its kernel driver and claims interface 0. `debug`
  // receives the verbose log and may be null. When opening fails after the
  // driver was detached and it cannot be given back, `failedReattach` (when
  // given) receives why.
  static Result<std::unique_ptr<Device>> Open(
      const std::string& path, std::chrono::nanoseconds timeout, bool keepDetached, Writer* debug,
      std::optional<ReattachFailure>* failedReattach = nullptr);
  static Result<std::unique_ptr<Device>> Open(
      Sys& sys, const std::string& path, std::chrono::nanoseconds timeout, bool keepDetached,
      Writer* debug, std::optional<ReattachFailure>* failedReattach = nullptr,
      const std::string& sysfsRoot = kSysfsRoot);

  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  // Closes the device if its owner did not.
  ~Device();

  // Releases the interface, reattaches the kernel driver unless kept
  // detached, and closes the descriptors. A second call does nothing.
  Status Close();
  // Sends one request and returns the reply that matches it.
  Result<protocol::Response> Exchange(const protocol::Request& request);
  const std::string& DetachedDriver() const { return detachedDriver_; }
  // Set when Close could not give the detached driver back.
  const std::optional<ReattachFailure>& reattachFailure() const { return reattachFailure_; }

  // What the seam's tests look at.
  int fd() const { return fd_; }
  int epollFd() const { return epollFd_; }
  uint32_t iface() const { return iface_; }
  bool detached() const { return detached_; }
  bool keepDetached() const { return keepDetached_; }
  std::chrono::nanoseconds timeout() const { return timeout_; }
  uint8_t seq() const { return exchange_.seq(); }
  bool failed() const { return transfers_.failed(); }
  bool urbInFlight() const { return transfers_.urbInFlight(); }
  InterruptTransfers& transfers() { return transfers_; }

 private:
  Device(Sys& sys, std::chrono::nanoseconds timeout, bool keepDetached, Writer* debug);

  Status setUp(const std::string& path);
  Status openNode(const std::string& path);
  Status lockNode();
  Status checkDescriptor(const std::string& path);
  Result<BoundDriver> boundDriver();
  Status claim(const BoundDriver& driver);
  Status disconnectAndClaim(const BoundDriver& driver);
  Status claimInterface();
  Result<int> driverIoctl(uint64_t code);
  // `released`: our claim is given up, so a driver found bound is not ours.
  Status reattach(bool released);
  // After a reattach that bound nothing: whether a driver has the interface
  // all the same, and the failure remembered if not.
  Status noDriverTook(bool released);
  Status closeFDs();
  // Undoes a failed Open: descriptors closed, signal handling restored.
  void abandon();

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
};

}  // namespace padlume::usb
