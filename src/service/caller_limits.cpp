// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/caller_limits.h"

#include <fmt/format.h>

#include "core/bus_names.h"

namespace padlume::service {

// Counts the checks and device calls now held, once per caller and once for all callers together.
// take() tests both bounds before it raises both counts, and give() lowers both, so all_ stays the
// sum of the entries in byCaller_. Each successful take() needs one give() of the same kind and
// caller, or its place stays held.
size_t& CallerLimits::count(Counts& counts, Kind kind) {
  return kind == Kind::Check ? counts.checks : counts.deviceCalls;
}

std::optional<BusError> CallerLimits::take(Kind kind, const std::string& caller) {
  const bool check = kind == Kind::Check;
  const size_t perCaller = check ? limits_.checksPerCaller : limits_.deviceCallsPerCaller;
  const size_t overall = check ? limits_.checks : limits_.deviceCalls;
  const char* what =
      check ? "calls waiting for polkit's answer" : "calls waiting for or working on a controller";
  Counts& mine = byCaller_[caller];
  if (count(mine, kind) >= perCaller) {
    return BusError{bus::kErrorLimitsExceeded,
                    fmt::format("{} has {} {}, as many as one user may have; try again once "
                                "some are answered",
                                caller, count(mine, kind), what)};
  }
  // With the default limits, twelve callers with 8 checks each fill the 96, and a thirteenth is
  // refused though it holds none.
  if (count(all_, kind) >= overall) {
    // The lookup above made an entry if the caller had none; a refusal must not leave an empty one
    // behind.
    if (count(mine, kind) == 0 && count(mine, check ? Kind::DeviceCall : Kind::Check) == 0) {
      byCaller_.erase(caller);
    }
    return BusError{bus::kErrorLimitsExceeded,
                    fmt::format("the service has {} {}, as many as it takes; try again once "
                                "some are answered",
                                count(all_, kind), what)};
  }
  ++count(mine, kind);
  ++count(all_, kind);
  return std::nullopt;
}

void CallerLimits::give(Kind kind, const std::string& caller) {
  auto found = byCaller_.find(caller);
  // A give() without a matching take() is ignored, since the unsigned counts would wrap below
  // zero.
  if (found == byCaller_.end() || count(found->second, kind) == 0) return;
  --count(found->second, kind);
  --count(all_, kind);
  if (found->second.checks == 0 && found->second.deviceCalls == 0) byCaller_.erase(found);
}

size_t CallerLimits::held(Kind kind) const {
  Counts all = all_;
  return count(all, kind);
}

}  // namespace padlume::service
