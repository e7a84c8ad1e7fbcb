#include "padlume/device_access.h"

namespace padlume {

deviceAccess liveDeviceAccess(Writer& errOut) {
  (void)errOut;
  return deviceAccess{
      [] () -> Result<std::vector<usb::DeviceInfo>> {
        return Fail(Error::New("USB access is not available in this build"));
      },
      [](const std::string&, std::chrono::nanoseconds, bool, Writer*)
          -> Result<std::unique_ptr<exchanger>> {
        return Fail(Error::New("USB access is not available in this build"));
      },
  };
}

}  // namespace padlume
