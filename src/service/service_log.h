// SPDX-License-Identifier: GPL-3.0-or-later
// The service's own lines for the journal: what it did for whom, and why
// polkit could not be asked.
#pragma once

#include <string>

#include "base/writer.h"

namespace padlume::service {

// One line to log, if there is a log; a failed write is not the caller's
// failure.
void logLine(Writer* log, const std::string& line);

}  // namespace padlume::service
