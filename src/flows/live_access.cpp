// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/live_access.h"

#include "flows/driver_record_files.h"
#include "flows/sysfs_facts.h"
#include "output/reattach_warning.h"
#include "usb/device.h"

namespace padlume {

namespace {

// The user must hear of a controller left without its driver even though
// the flows ignore the outcome of closing.
void warnIfNotReattached(Writer& errOut, const std::optional<usb::ReattachFailure>& failure) {
  if (failure) (void)errOut.Write(reattachWarning(*failure));
}

// The USB layer's Device as the execution layer's exchanger.
class DeviceExchanger final : public Exchanger {
 public:
  DeviceExchanger(std::unique_ptr<usb::Device> device, Writer& errOut)
      : device_(std::move(device)), errOut_(errOut) {}
  // Covers an exchanger dropped without Close(), so that the reattach warning is still given.
  ~DeviceExchanger() override { (void)Close(); }
  DeviceExchanger(const DeviceExchanger&) = delete;
  DeviceExchanger& operator=(const DeviceExchanger&) = delete;

  Status Close() override {
    if (closed_) return {};
    // Set before the device is closed: a second call, such as the destructor's after an explicit
    // Close(), returns success without closing or warning again, even when the first call failed.
    closed_ = true;
    Status st = device_->Close();
    warnIfNotReattached(errOut_, device_->reattachFailure());
    return st;
  }
  Result<protocol::Response> Exchange(const protocol::Request& request) override {
    return device_->Exchange(request);
  }

 private:
  std::unique_ptr<usb::Device> device_;
  // A reference, so the writer must outlive this exchanger, whose destructor may still write to
  // it.
  Writer& errOut_;
  bool closed_ = false;
};

}  // namespace

DeviceAccess liveDeviceAccess(Writer& errOut) {
  // One set of records, and so one mutex, shared by the opening, recordedNodes and forgetRecords
  // closures; copies of them keep it alive.
  auto records = std::make_shared<DriverRecordFiles>();
  // Initialised by position: the order here must match the order of DeviceAccess's members.
  return DeviceAccess{
      [] { return usb::FindDevices(usb::kSysfsRoot, usb::kVendorID, usb::kProductID); },
      [&errOut, records](const std::string& path, std::chrono::nanoseconds timeout,
                         bool keepDetached, Writer* debug) -> Result<std::unique_ptr<Exchanger>> {
        usb::Opening opening = usb::Device::Open(usb::liveSys(), path, timeout, keepDetached, debug,
                                                 usb::kSysfsRoot, records.get());
        // No DeviceExchanger exists on this path to give the warning at closing, so a driver that
        // the failed opening could not give back is reported here, before the error is returned.
        if (!opening.device) {
          warnIfNotReattached(errOut, opening.failedReattach);
          return Fail(std::move(opening.device).error());
        }
        return std::make_unique<DeviceExchanger>(std::move(*opening.device), errOut);
      },
      [](const usb::DeviceInfo& info) { return readListedFacts(usb::liveSys(), info); },
      &usb::liveSys(),
      [records] { return records->recordedNodes(); },
      [records](const std::string& path) { records->forget(path); },
  };
}

}  // namespace padlume
