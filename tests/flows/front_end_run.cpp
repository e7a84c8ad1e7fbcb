// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/front_end_run.h"

#include <gtest/gtest.h>

#include "app.h"

namespace padlume::testing_support {

// The overloads chain down to runWithAccess, and this one gathers both streams and turns the
// Status into 0 or the error's exit code.
Outcome runWith(const std::vector<std::string>& args, const DeviceAccess& access) {
  StringWriter out;
  StringWriter err;
  Status result = runWithAccess(args, out, err, access);
  return {out.str(), err.str(), result ? 0 : exitCode(result.error())};
}

Outcome runWith(const std::vector<std::string>& args, FakeAccess& fake) {
  return runWith(args, fake.access());
}

Outcome runWith(const std::vector<std::string>& args) {
  FakeAccess fake;
  Outcome o = runWith(args, fake);
  // EXPECT, not ASSERT, so the outcome is still returned.
  EXPECT_EQ(fake.lists, 0);
  EXPECT_EQ(fake.totalOpens(), 0);
  return o;
}

}  // namespace padlume::testing_support
