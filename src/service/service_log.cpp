// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/service_log.h"

namespace padlume::service {

// Writes line and newline in a single writeAll; a null log drops them.
void logLine(Writer* log, const std::string& line) {
  if (log != nullptr) (void)writeAll(*log, line + "\n");
}

}  // namespace padlume::service
