// SPDX-License-Identifier: GPL-3.0-or-later
// What the window says when the bus or the service refuses: what happened
// and what to do in the user's words, from the error name the bus gave,
// whose own words are kept for a line of details.
#pragma once

#include <string>
#include <string_view>

namespace padlume::desktop {

struct ServiceTrouble {
  std::string summary;
  std::string advice;
  std::string details;
  // Trying again may help: the service could not be reached or started.
  bool retry = false;
};

// The service could not be reached or started. errorName is the D-Bus
// error name of the failure, empty for one of the connection itself (no
// system bus to connect to); message is its text.
ServiceTrouble serviceTrouble(std::string_view errorName, std::string_view message);

// A call that the service or the bus refused; `failed` says what could not
// be done ("Could not save the profile for all ports.").
ServiceTrouble callTrouble(std::string failed, std::string_view errorName,
                           std::string_view message);

}  // namespace padlume::desktop
