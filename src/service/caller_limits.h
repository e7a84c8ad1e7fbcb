// SPDX-License-Identifier: GPL-3.0-or-later
// How much of the service one caller may hold at a time, so that no local
// user can make every other user's calls fail or wait: the calls of one
// user waiting for polkit's answer (polkit's own connection allows the
// service a bounded number of answers in flight, and an interactive check
// may wait minutes), and its calls waiting for or running on a controller
// (each holds its message and its profile). Each bound holds per user and,
// higher, for all users together.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

#include "service/bus_error.h"

namespace padlume::service {

struct Limits {
  size_t checksPerCaller = 8;
  size_t checks = 96;
  size_t deviceCallsPerCaller = 16;
  size_t deviceCalls = 64;
};

class CallerLimits {
 public:
  enum class Kind { Check, DeviceCall };

  explicit CallerLimits(const Limits& limits = {}) : limits_(limits) {}

  // Takes one of `kind` for `caller` ("uid 1000"), or says why not:
  // LimitsExceeded with words.
  std::optional<BusError> take(Kind kind, const std::string& caller);
  void give(Kind kind, const std::string& caller);
  size_t held(Kind kind) const;

 private:
  struct Counts {
    size_t checks = 0;
    size_t deviceCalls = 0;
  };
  static size_t& count(Counts& counts, Kind kind);

  Limits limits_;
  std::map<std::string, Counts> byCaller_;
  Counts all_;
};

}  // namespace padlume::service
