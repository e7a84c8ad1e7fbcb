// SPDX-License-Identifier: GPL-3.0-or-later
// How a run goes, said once for all its operations by whichever front end
// asks for it.
#pragma once

#include <chrono>

#include "protocol/controller.h"

namespace padlume {

struct RunOptions {
  // How long one request and its reply may take.
  std::chrono::nanoseconds timeout = protocol::kDefaultTimeout;
  // Leave the kernel driver detached when the controller is closed.
  bool keepDetached = false;
  // Log the USB traffic.
  bool verbose = false;
  // Show the frames, send none.
  bool dryRun = false;
};

}  // namespace padlume
