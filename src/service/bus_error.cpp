// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/bus_error.h"

#include <cerrno>

#include "core/bus_names.h"

namespace padlume::service {

// ENODEV and ENOENT both count as the controller being gone; whatever matches neither them nor
// EBUSY becomes the general device failure.
BusError deviceFailure(const Error& err) {
  if (err.Is(ENODEV) || err.Is(ENOENT)) return {bus::kErrorNoSuchController, err.Message()};
  if (err.Is(EBUSY)) return {bus::kErrorBusy, err.Message()};
  return {bus::kErrorDeviceFailure, err.Message()};
}

}  // namespace padlume::service
