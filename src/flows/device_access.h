// SPDX-License-Identifier: GPL-3.0-or-later
// The execution layer's only way to a controller: functions that list,
// describe and open controllers, and the Exchanger interface of an open
// one; beside them the kernel seam through which a command's file is read.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/writer.h"
#include "core/report.h"
#include "core/run_options.h"
#include "protocol/frame.h"
#include "usb/discover.h"
#include "usb/sys.h"

namespace padlume {

class Exchanger {
 public:
  virtual ~Exchanger() = default;
  virtual Status Close() = 0;
  virtual Result<protocol::Response> Exchange(const protocol::Request& request) = 0;
};

using ListDevicesFunc = std::function<Result<std::vector<usb::DeviceInfo>>()>;
using OpenExchangerFunc = std::function<Result<std::unique_ptr<Exchanger>>(
    const std::string& path, std::chrono::nanoseconds timeout, bool keepDetached, Writer* debug)>;

// What sysfs and the node's permissions tell about a listed controller; it
// opens nothing.
using DescribeDeviceFunc = std::function<ListedFacts(const usb::DeviceInfo& info)>;

struct DeviceAccess {
  ListDevicesFunc listDevices;
  OpenExchangerFunc openExchanger;
  DescribeDeviceFunc describeDevice;
  // What apply's profile is read through: the live kernel unless a test
  // gives its fake one.
  usb::Sys* files = &usb::liveSys();
  // The nodes whose kernel driver a program took off and may not have given
  // back, as its records tell (usb/driver_records.h), and what forgets the
  // records of a node that is gone; none where nothing is recorded.
  std::function<std::vector<std::string>()> recordedNodes{};
  std::function<void(const std::string& path)> forgetRecords{};
};

// Opens the chosen controller with the run's transfer settings; the
// verbose log goes to errOut only when the run is verbose.
Result<std::unique_ptr<Exchanger>> openDevice(const RunOptions& options, Writer& errOut,
                                              const DeviceAccess& access,
                                              const usb::DeviceInfo& info);

// Closes the Exchanger on every way out of a scope, or earlier when asked;
// the outcome is ignored.
class CloseOnExit {
 public:
  explicit CloseOnExit(Exchanger& ex) : ex_(ex) {}
  ~CloseOnExit() { closeNow(); }
  CloseOnExit(const CloseOnExit&) = delete;
  CloseOnExit& operator=(const CloseOnExit&) = delete;

  void closeNow() {
    if (closed_) return;
    closed_ = true;
    (void)ex_.Close();
  }

 private:
  Exchanger& ex_;
  bool closed_ = false;
};

}  // namespace padlume
