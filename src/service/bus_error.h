// SPDX-License-Identifier: GPL-3.0-or-later
// A failure as the bus reports it: an error name from the service's
// interface and the words padlume itself would print.
#pragma once

#include <expected>
#include <string>

#include "base/error.h"

namespace padlume::service {

struct BusError {
  std::string name;
  std::string message;
};

template <typename T>
using BusResult = std::expected<T, BusError>;

inline std::unexpected<BusError> BusFail(const char* name, std::string message) {
  return std::unexpected<BusError>(BusError{name, std::move(message)});
}

// A controller's failure, told apart by what caused it: the controller
// gone, busy, or failing.
BusError deviceFailure(const Error& err);

}  // namespace padlume::service
