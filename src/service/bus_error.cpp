// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/bus_error.h"

#include <cerrno>

#include "service/bus_names.h"

namespace padlume::service {

BusError deviceFailure(const Error& err) {
  if (err.Is(ENODEV) || err.Is(ENOENT)) return {kErrorNoSuchController, err.Message()};
  if (err.Is(EBUSY)) return {kErrorBusy, err.Message()};
  return {kErrorDeviceFailure, err.Message()};
}

}  // namespace padlume::service
