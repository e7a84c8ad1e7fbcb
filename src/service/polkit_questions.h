// SPDX-License-Identifier: GPL-3.0-or-later
// What polkit is asked before a call goes ahead, with the details its
// rules may read: "usb_path", the controller's USB path or the profile's
// port, and for a raw request "command", its class and command as two
// hexadecimal bytes ("0f 04").
#pragma once

#include <string_view>
#include <vector>

#include "core/profile_line.h"
#include "service/authorizer.h"

namespace padlume::service {

// change-lighting for a profile's lighting and brightness lines, and
// send-raw-command once for each raw command it sends, in the order of
// their first lines: a raw request is no colour change, and a rule can
// tell one command from another.
std::vector<Question> applyQuestions(const Profile& profile, std::string_view usbPath);
Question inspectQuestion(std::string_view usbPath);
Question profilesQuestion(std::string_view port);

}  // namespace padlume::service
