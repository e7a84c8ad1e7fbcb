// SPDX-License-Identifier: GPL-3.0-or-later
// Text from outside the service on its way onto the bus, whose strings must
// be valid UTF-8 without a NUL: what a controller or sysfs tells is sent the
// way padlume's command line shows it, and a profile's text as it is where
// the bus can carry it.
#pragma once

#include <string>
#include <string_view>

namespace padlume::service {

// A controller's or sysfs's text (a serial, a name, a product) as padlume
// prints it: control and format characters as backslash escapes, invalid
// UTF-8 as U+FFFD.
std::string outsideText(std::string_view text);

// A document (a profile's text, an error's words) kept as it is, lines and
// tabs included; only what a bus string cannot carry is changed, as padlume
// prints it: invalid UTF-8 as U+FFFD, a NUL as \x00.
std::string documentText(std::string_view text);

}  // namespace padlume::service
