// SPDX-License-Identifier: GPL-3.0-or-later
#include "padlume/device_access.h"
#include "usb/device.h"

namespace padlume {

namespace {

constexpr std::string_view kSysfsRoot = "/sys";

// The USB layer's Device as the execution layer's exchanger.
class deviceExchanger final : public exchanger {
 public:
  // Takes sole ownership: the device lives exactly as long as this exchanger.
  explicit deviceExchanger(std::unique_ptr<usb::Device> device) : device_(std::move(device)) {}
  Status Close() override { return device_->Close(); }
  Result<protocol::Response> Exchange(const protocol::Request& request) override {
    return device_->Exchange(request);
  }

 private:
  std::unique_ptr<usb::Device> device_;
};

}  // namespace

// The opening function keeps a reference to errOut, so that writer must outlive the returned
// DeviceAccess and its copies. Devices are searched for anew at each call of the listing function,
// not here.
deviceAccess liveDeviceAccess(Writer& errOut) {
  return deviceAccess{
      [] { return usb::FindDevices(std::string(kSysfsRoot), kVendorID, kProductID); },
      [&errOut](const std::string& path, std::chrono::nanoseconds timeout, bool keepDetached,
                Writer* debug) -> Result<std::unique_ptr<exchanger>> {
        // On failure TRY returns the error from this function, so an exchanger is made only around
        // a device that did open.
        std::unique_ptr<usb::Device> device =
            TRY(usb::Device::Open(path, timeout, keepDetached, debug, &errOut));
        return std::make_unique<deviceExchanger>(std::move(device));
      },
  };
}

}  // namespace padlume
