// SPDX-License-Identifier: GPL-3.0-or-later
// The execution layer's only way to a controller: a pair of functions that
// list and open controllers, and the exchanger interface of an open one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/writer.h"
#include "padlume/command.h"
#include "padlume/human.h"
#include "protocol/controller.h"
#include "protocol/frame.h"
#include "usb/discover.h"

namespace padlume {

using protocol::kProductID;
using protocol::kProductTitle;
using protocol::kVendorID;

class exchanger {
 public:
  virtual ~exchanger() = default;
  virtual Status Close() = 0;
  virtual Result<protocol::Response> Exchange(const protocol::Request& request) = 0;
};

using listDevicesFunc = std::function<Result<std::vector<usb::DeviceInfo>>()>;
using openExchangerFunc = std::function<Result<std::unique_ptr<exchanger>>(
    const std::string& path, std::chrono::nanoseconds timeout, bool keepDetached, Writer* debug)>;

struct DeviceAccess {
  listDevicesFunc listDevices;
  openExchangerFunc openExchanger;
};

// Discovery under /sys and the usbfs handle; errOut receives the warning of a
// failed reattach.
DeviceAccess liveDeviceAccess(Writer& errOut);

struct SelectedDevice {
  int64_t number = 0;
  usb::DeviceInfo info;
};

// "no compatible Razer Wolverine V2 Chroma (1532:0a2e) found"
Error noCompatibleController();

Result<SelectedDevice> selectDevice(const Command& cmd, const DeviceAccess& access);
Result<std::unique_ptr<exchanger>> openDevice(const Command& cmd, Writer& errOut,
                                              const DeviceAccess& access,
                                              const usb::DeviceInfo& info);

std::string productTitle(const usb::DeviceInfo& info);
void renderDeviceHeading(const human& h, int64_t number, std::string_view displayName,
                         const usb::DeviceInfo& info);

// Closes the exchanger on every way out of a scope; the outcome is ignored.
class closeOnExit {
 public:
  explicit closeOnExit(exchanger& ex) : ex_(ex) {}
  ~closeOnExit() { (void)ex_.Close(); }
  closeOnExit(const closeOnExit&) = delete;
  closeOnExit& operator=(const closeOnExit&) = delete;

 private:
  exchanger& ex_;
};

}  // namespace padlume
