// SPDX-License-Identifier: GPL-3.0-or-later
// The system's profiles, which the system applies at every plug, at boot
// and after a resume: the common one (port "") and each port's own.
#pragma once

#include <string>
#include <string_view>

#include "service/bus_error.h"

namespace padlume::service {

inline constexpr const char* kSystemProfileDir = "/etc/padlume";

class SystemProfiles {
 public:
  explicit SystemProfiles(std::string dir = kSystemProfileDir) : dir_(std::move(dir)) {}

  // The file of a port's profile, or of the common one for "";
  // InvalidArgument for a port that is not a USB path.
  BusResult<std::string> pathOf(std::string_view port) const;

  // Read as every user could read it, since the service reads as root for
  // callers who are not: a symbolic link, a file root does not own or one
  // not everyone may read is refused with what it is.
  BusResult<std::string> get(std::string_view port) const;
  // A profile's text checked as apply checks a profile, and for what the
  // service never sends (the system applies it as root at every plug).
  static BusResult<void> check(std::string_view text);
  // Checked, then written in full under a temporary name and renamed over
  // the old one, mode 0644: the system's apply reads either the old profile
  // or the new one, never a part.
  BusResult<void> set(std::string_view port, std::string_view text) const;
  BusResult<void> remove(std::string_view port) const;

 private:
  std::string dir_;
};

}  // namespace padlume::service
