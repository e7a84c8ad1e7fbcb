// SPDX-License-Identifier: GPL-3.0-or-later
// An operation written as the grammar reads it: the words of a command
// line, or one line of a profile, that parse back to the same operation.
// The desktop app sends its lighting to the service in this form.
#pragma once

#include <string>
#include <vector>

#include "core/operation.h"

namespace padlume {

// The kind's word, its operands, then --led and --varstore where given.
std::vector<std::string> operationWords(const Operation& op);
// The words joined by single spaces: none needs quoting.
std::string operationText(const Operation& op);

}  // namespace padlume
