// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/bus_reply.h"

#include <fmt/format.h>

#include "base/error.h"
#include "core/bus_names.h"
#include "service/bus_text.h"

namespace padlume::service {

int replyError(sd_bus_message* call, const BusError& err) {
  // The words go in through "%s", so that a percent sign in them is printed rather than read as a
  // format.
  int r =
      sd_bus_reply_method_errorf(call, err.name.c_str(), "%s", documentText(err.message).c_str());
  // A name the bus refuses still leaves the caller an answer.
  if (r < 0 && err.name != bus::kErrorFailed) {
    r = sd_bus_reply_method_errorf(call, bus::kErrorFailed, "%s",
                                   documentText(err.message).c_str());
  }
  return r;
}

int sendBuilt(sd_bus_message* call, sd_bus_message* reply, int built) {
  // A failed send is treated like a failed building step, so either way the caller gets an error.
  // The reply is unreferenced once, before both returns.
  int r = built;
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  if (r >= 0) return r;
  return replyError(
      call, {bus::kErrorFailed, fmt::format("the reply could not be built: {}", errnoText(-r))});
}

}  // namespace padlume::service
