// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/bus_names.h"
#include "service/caller_limits.h"

namespace padlume::service {
namespace {

using Kind = CallerLimits::Kind;

// Each user is bound by itself, and all of them by the service's own bound;
// what is given back may be taken again, and the kinds do not mix.
TEST(CallerLimitsTest, EachCallerAndAllTogetherAreBound) {
  CallerLimits limits(
      Limits{.checksPerCaller = 2, .checks = 3, .deviceCallsPerCaller = 1, .deviceCalls = 5});
  EXPECT_FALSE(limits.take(Kind::Check, "uid 1000"));
  EXPECT_FALSE(limits.take(Kind::Check, "uid 1000"));
  auto mine = limits.take(Kind::Check, "uid 1000");
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->name, bus::kErrorLimitsExceeded);
  EXPECT_EQ(mine->message,
            "uid 1000 has 2 calls waiting for polkit's answer, as many as one user may have; try "
            "again once some are answered");
  EXPECT_FALSE(limits.take(Kind::Check, "uid 1001"));
  auto all = limits.take(Kind::Check, "uid 1002");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->message,
            "the service has 3 calls waiting for polkit's answer, as many as it takes; try again "
            "once some are answered");
  EXPECT_FALSE(limits.take(Kind::DeviceCall, "uid 1000"));
  limits.give(Kind::Check, "uid 1000");
  EXPECT_FALSE(limits.take(Kind::Check, "uid 1002"));
  EXPECT_EQ(limits.held(Kind::Check), 3u);
  EXPECT_EQ(limits.held(Kind::DeviceCall), 1u);
  // Giving back what was never taken changes nothing.
  limits.give(Kind::DeviceCall, "uid 1003");
  EXPECT_EQ(limits.held(Kind::DeviceCall), 1u);
}

}  // namespace
}  // namespace padlume::service
