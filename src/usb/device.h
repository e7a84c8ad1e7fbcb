// SPDX-License-Identifier: GPL-3.0-or-later
// An open, claimed handle on interface 0 of one controller's usbfs node: the
// driver taken off and given back, the interface claimed and released. How
// it does so is its implementation's (usb/device_implementation.h), which
// only the device and its tests see.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/writer.h"
#include "protocol/frame.h"
#include "usb/discover.h"
#include "usb/driver_records.h"
#include "usb/sys.h"

namespace padlume::usb {

// Character-device major number of usbfs nodes (/dev/bus/usb/BBB/DDD).
inline constexpr unsigned kUsbfsMajor = 189;
// The driver name usbfs shows while a program has claimed an interface.
inline constexpr std::string_view kUsbfsDriver = "usbfs";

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

class Device;

// What opening a controller came to: the open device or why not, and, when
// it failed after the driver was detached and the driver could not be
// given back, why that failed too.
struct Opening {
  Result<std::unique_ptr<Device>> device;
  std::optional<ReattachFailure> failedReattach;
};

class Device {
 public:
  // Opens the controller at `path`, or the first one found under
  // `sysfsRoot` when the path is empty, detaches its kernel driver and
  // claims interface 0. `debug` receives the verbose log and may be null.
  // With `records`, the detach is recorded until the driver is back, and a
  // driver that a killed program left off is taken over, to be given back
  // at the close.
  static Opening Open(Sys& sys, const std::string& path, std::chrono::nanoseconds timeout,
                      bool keepDetached, Writer* debug, const std::string& sysfsRoot = kSysfsRoot,
                      DriverRecords* records = nullptr);

  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  // Closes the device if its owner did not.
  ~Device();

  // Releases the interface, reattaches the kernel driver unless kept
  // detached, and closes the descriptors. A second call does nothing.
  Status Close();
  // Sends one request and returns the reply that matches it.
  Result<protocol::Response> Exchange(const protocol::Request& request);
  const std::string& DetachedDriver() const;
  // Set when Close could not give the detached driver back.
  const std::optional<ReattachFailure>& reattachFailure() const;

 private:
  class Implementation;
  friend class DeviceTestPeer;

  explicit Device(std::unique_ptr<Implementation> implementation);

  std::unique_ptr<Implementation> implementation_;
};

}  // namespace padlume::usb
