// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/device_work.h"

#include <utility>

#include "core/bus_names.h"
#include "service/bus_reply.h"
#include "service/device_jobs.h"
#include "service/reply_values.h"
#include "service/service_log.h"

namespace padlume::service {

namespace {

// Held by another program: tried again later, unless this was the last try.
bool heldElsewhere(const BusError& err, bool lastTry) {
  // On the last try Busy is an ordinary failure, so that the call gets an answer and does not wait
  // for ever.
  return err.name == bus::kErrorBusy && !lastTry;
}

// A final result: false means no further try, and the function sends the error once it is given
// the call. The error is held by value because the work's own variables are gone by then.
WorkResult failed(BusError err) {
  return WorkResult{false,
                    [err = std::move(err)](sd_bus_message* call) { (void)replyError(call, err); }};
}

}  // namespace

// The returned work owns its values except log, which it holds by reference, so the log must
// outlive the work and its answer. The work may run several times while the controller is busy, so
// a run leaves the captured values as they were.
Work applyWork(DeviceAccess access, std::string usbPath, std::shared_ptr<const std::string> text,
               Writer& log, std::string who) {
  return [access = std::move(access), usbPath = std::move(usbPath), text = std::move(text), &log,
          who = std::move(who)](bool lastTry) -> WorkResult {
    auto profile = checkProfileText(*text);
    if (!profile) return failed(profile.error());
    auto outcome = runProfile(access, usbPath, *profile, false, log);
    if (!outcome) {
      // True asks for another try. The answer is empty because the call stays open.
      if (heldElsewhere(outcome.error(), lastTry)) return WorkResult{true, {}};
      // The journal line is written along with the reply, so tries that ended in Busy and were
      // repeated leave no such line.
      return WorkResult{false, [err = outcome.error(), usbPath, who, &log](sd_bus_message* call) {
                          logLine(&log, fmt::format("the profile of {} was not applied at {}: {}",
                                                    who, usbPath, err.message));
                          (void)replyError(call, err);
                        }};
    }
    // The worker only packs the lines here; the bus message is built when the function is called
    // with the call.
    return WorkResult{
        false, [lines = std::move(outcome->lines), usbPath, who, &log](sd_bus_message* call) {
          logLine(&log, fmt::format("applied a profile of {} line(s) at {} for {}", lines.size(),
                                    usbPath, who));
          sd_bus_message* reply = nullptr;
          int r = sd_bus_message_new_method_return(call, &reply);
          // Appended only if the reply was created; r carries the first failure on to sendBuilt.
          if (r >= 0) r = appendLines(reply, lines);
          (void)sendBuilt(call, reply, r);
        }};
  };
}

// Follows the same steps as applyWork, but there is no text to check and it adds no journal line
// of its own for success or failure.
Work inspectWork(DeviceAccess access, std::string usbPath, Writer& log) {
  return
      [access = std::move(access), usbPath = std::move(usbPath), &log](bool lastTry) -> WorkResult {
        auto facts = runInspection(access, usbPath, log);
        if (!facts) {
          if (heldElsewhere(facts.error(), lastTry)) return WorkResult{true, {}};
          return failed(facts.error());
        }
        // The facts move into the answer, since they must outlast this run of the work.
        return WorkResult{false, [facts = std::move(*facts)](sd_bus_message* call) {
                            sd_bus_message* reply = nullptr;
                            int r = sd_bus_message_new_method_return(call, &reply);
                            if (r >= 0) r = appendInspection(reply, facts);
                            (void)sendBuilt(call, reply, r);
                          }};
      };
}

}  // namespace padlume::service
