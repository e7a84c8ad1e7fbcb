// SPDX-License-Identifier: GPL-3.0-or-later
// An open, claimed handle on interface 0 of one controller's usbfs node, and
// the transfers and request exchanges made through it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include "base/error.h"
#include "base/writer.h"
#include "protocol/frame.h"
#include "usb/discover.h"
#include "usb/signals.h"
#include "usb/sys.h"

namespace padlume::usb {

// Character-device major number of usbfs nodes (/dev/bus/usb/BBB/DDD).
inline constexpr unsigned kUsbfsMajor = 189;
inline constexpr uint8_t kEndpointOut = 0x01;
inline constexpr uint8_t kEndpointIn = 0x81;

// Bytes moved by one transfer, and its failure. A URB that completed with an
// error status still reports the bytes it moved.
struct TransferResult {
  size_t count = 0;
  std::optional<Error> err;
};

struct BoundDriver {
  std::string name;
  bool bound = false;
};

// Sends one request code to the driver side of an interface through
// USBDEVFS_IOCTL; the bare system error on failure.
Status driverIoctl(Sys& sys, int fd, uint32_t iface, uint64_t code);

class Device {
 public:
  // Opens the controller at `path`, or the first one found in sysfs when the
  // path is empty, detaches its kernel driver and claims interface 0. `debug`
  // receives the verbose log; `errOut` the warning that a failed reattach left
  // the controller without its driver. Either may be null.
  static Result<std::unique_ptr<Device>> Open(const std::string& path,
                                              std::chrono::nanoseconds timeout, bool keepDetached,
                                              Writer* debug, Writer* errOut = nullptr);
  static Result<std::unique_ptr<Device>> Open(Sys& sys, const std::string& path,
                                              std::chrono::nanoseconds timeout, bool keepDetached,
                                              Writer* debug, Writer* errOut = nullptr,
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

  int fd() const { return fd_; }
  int epollFd() const { return epollFd_; }
  uint32_t iface() const { return iface_; }
  bool detached() const { return detached_; }
  bool keepDetached() const { return keepDetached_; }
  std::chrono::nanoseconds timeout() const { return timeout_; }
  uint8_t seq() const { return seq_; }
  // A URB of this device could not be confirmed reaped: no further transfer
  // is attempted, since the kernel might still write into its record.
  bool failed() const { return failed_; }
  bool urbInFlight() const { return inFlight_; }

  // The steps Open, Close and Exchange are made of.
  Result<BoundDriver> boundDriver();
  Status driverIoctl(uint64_t code);
  Status closeFDs();
  TransferResult transferInterrupt(uint8_t endpoint, std::span<uint8_t> buffer,
                                   std::chrono::nanoseconds timeout);
  Result<void*> reapNonBlocking();
  void cancelAndReap();

  template <typename... Args>
  void logf(fmt::format_string<Args...> format, Args&&... args) {
    if (debug_ == nullptr) return;
    std::string line = "[usb] ";
    fmt::format_to(std::back_inserter(line), format, std::forward<Args>(args)...);
    line += '\n';
    (void)debug_->Write(line);
  }

 private:
  struct Attempt {
    Result<protocol::Response> response;
    bool stale = false;
  };

  Device(Sys& sys, std::chrono::nanoseconds timeout, bool keepDetached, Writer* debug,
         Writer* errOut);

  Status setUp(const std::string& path);
  Status checkNode(const std::string& path);
  // Undoes a failed Open: descriptors closed, signal handling restored.
  void abandon();
  Status reattach();
  std::chrono::nanoseconds deadlineAfter(std::chrono::nanoseconds timeout);
  bool isOurs(const void* urb) const;
  int reapBlocking(void** slot);
  Attempt exchangeOnce(const protocol::Request& request, std::chrono::nanoseconds deadline,
                       bool firstAttempt);

  Sys& sys_;
  int fd_ = -1;
  int epollFd_ = -1;
  uint32_t iface_ = 0;
  bool detached_ = false;
  std::string detachedDriver_;
  bool keepDetached_ = false;
  std::chrono::nanoseconds timeout_;
  uint8_t seq_ = 0;
  Writer* debug_ = nullptr;
  Writer* errOut_ = nullptr;
  SignalGuard signals_;

  // usbfs writes status, length and IN data into the record and buffer when
  // the URB is reaped, not when it completes, so both belong to the Device
  // and keep their addresses until that URB is reaped or the node is closed.
  // The token in usercontext tells this submission from any earlier one.
  std::unique_ptr<usbdevfs_urb> urb_;
  std::vector<uint8_t> transfer_;
  uint64_t token_ = 0;
  bool inFlight_ = false;
  bool failed_ = false;
};

}  // namespace padlume::usb
