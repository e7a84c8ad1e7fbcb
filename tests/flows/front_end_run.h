// SPDX-License-Identifier: GPL-3.0-or-later
// One run of the whole front end through runWithAccess, for the tests of
// the front end and the flows: the words, the device access it may use, and
// what it wrote and the exit status it gave.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "flows/device_access.h"
#include "flows/fake_access.h"

namespace padlume::testing_support {

// The header that opens standard output, or standard error after a
// command-line error.
inline constexpr std::string_view kHeader = "\xF0\x9F\x8E\xAE padlume\n\n";

struct Outcome {
  std::string out;
  std::string err;
  int status = 0;  // the process exit status the run asks for
};

Outcome runWith(const std::vector<std::string>& args, const DeviceAccess& access);
Outcome runWith(const std::vector<std::string>& args, FakeAccess& fake);
// A run that must touch no device: it neither lists nor opens one.
Outcome runWith(const std::vector<std::string>& args);

}  // namespace padlume::testing_support
