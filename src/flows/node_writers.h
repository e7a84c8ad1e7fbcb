// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a user may write a device node, judged from its owner, its mode
// and its POSIX ACL (where uaccess gives the user at the seat an entry),
// without opening it. Group membership is not looked up: a user who may
// write the node only through a group is judged not to.
#pragma once

#include <sys/types.h>

#include <string>

namespace padlume {

bool nodeWritableBy(uid_t uid, const std::string& path);

}  // namespace padlume
