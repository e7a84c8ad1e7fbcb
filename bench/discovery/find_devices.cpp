// SPDX-License-Identifier: GPL-3.0-or-later
// Discovery alone, under a sysfs root of the caller's choosing: the driver of
// the discovery benchmark (bench/discovery/run.sh).
//   find_devices ROOT
// Prints the number of controllers found.
#include <cstdio>
#include <string>

#include "usb/discover.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: find_devices ROOT\n", stderr);
    return 2;
  }
  auto devices =
      padlume::usb::FindDevices(argv[1], padlume::usb::kVendorID, padlume::usb::kProductID);
  if (!devices) {
    std::fprintf(stderr, "find_devices: %s\n", devices.error().Message().c_str());
    return 1;
  }
  std::printf("%zu\n", devices->size());
  return 0;
}
