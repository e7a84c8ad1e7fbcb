// SPDX-License-Identifier: GPL-3.0-or-later
// Answers to calls, each sent once: an error by its name with words, or a
// reply that was built, or, when building it failed, that failure in words
// rather than a bare errno.
#pragma once

#include <systemd/sd-bus.h>

#include "service/bus_error.h"

namespace padlume::service {

int replyError(sd_bus_message* call, const BusError& err);

// Sends `reply` (built for `call`; `built` is the last building step's
// result) and unreferences it; when a step failed, answers `call` with
// Failed and what went wrong instead.
int sendBuilt(sd_bus_message* call, sd_bus_message* reply, int built);

}  // namespace padlume::service
