// SPDX-License-Identifier: GPL-3.0-or-later
// What the window says when the padlume system service cannot be reached:
// what is wrong and what to do in the user's terms, from the error the bus
// gave, whose own words are kept for a line of details.
#pragma once

#include <string>
#include <string_view>

namespace padlume::desktop {

struct ServiceTrouble {
  std::string summary;
  std::string advice;
  std::string details;
};

// errorName is the D-Bus error name of the failure, empty for one of the
// connection itself (no system bus to connect to, no answer in time);
// message is its text.
ServiceTrouble serviceTrouble(std::string_view errorName, std::string_view message);

}  // namespace padlume::desktop
