// SPDX-License-Identifier: GPL-3.0-or-later
// padlume-service: padlume's system service on the system bus, started by
// the bus when a client calls it and ended when idle or stopped. Its unit
// runs it once more as it stops, however the service ended, with
// --give-back-drivers: a SIGKILL in the middle of an Apply leaves no
// controller without its driver.
#include <cerrno>
#include <csignal>
#include <string>

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include "base/error.h"
#include "base/writer.h"
#include "core/bus_names.h"
#include "flows/give_back_drivers.h"
#include "flows/live_access.h"
#include "service/authorizer.h"
#include "service/bus_service.h"
#include "service/locked_writer.h"

namespace {

using padlume::Error;

int fail(padlume::Writer& log, const std::string& what, int r) {
  (void)padlume::writeAll(log,
                          fmt::format("padlume-service: {}: {}\n", what, padlume::errnoText(-r)));
  return 1;
}

// Every signal that would end the process is blocked for good: the
// service's loop takes SIGTERM, SIGINT and SIGHUP from a descriptor once the
// request in hand has closed its controller, and the others stay pending.
// Faults cannot be blocked.
void blockEndingSignals() {
  sigset_t mask;
  sigfillset(&mask);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigdelset(&mask, fault);
  (void)sigprocmask(SIG_BLOCK, &mask, nullptr);
}

int serve(padlume::Writer& log) {
  blockEndingSignals();
  (void)std::signal(SIGPIPE, SIG_IGN);
  sd_event* event = nullptr;
  int r = sd_event_default(&event);
  if (r < 0) return fail(log, "event loop", r);
  sd_bus* bus = nullptr;
  r = sd_bus_open_system(&bus);
  if (r < 0) return fail(log, "connect to the system bus", r);
  r = sd_bus_attach_event(bus, event, SD_EVENT_PRIORITY_NORMAL);
  if (r < 0) return fail(log, "attach the bus", r);
  int status = 0;
  {
    padlume::service::PolkitAuthorizer authorizer(bus);
    // The device workers warn of a failed reattach from their own threads.
    padlume::service::LockedWriter shared(log);
    padlume::service::ServiceSetup setup{
        .access = padlume::liveDeviceAccess(shared),
        .profiles = padlume::service::SystemProfiles(),
        .log = &shared,
    };
    padlume::service::BusService service(event, bus, authorizer, std::move(setup));
    if (auto started = service.start(); !started) {
      (void)padlume::writeAll(log, fmt::format("padlume-service: {}\n", started.error().Message()));
      status = 1;
    } else if (r = sd_bus_request_name(bus, padlume::bus::kBusName, 0); r < 0) {
      status = fail(log, fmt::format("take the name {}", padlume::bus::kBusName), r);
    } else {
      r = sd_event_loop(event);
      if (r < 0) status = fail(log, "event loop", r);
    }
  }
  sd_bus_flush_close_unref(bus);
  sd_event_unref(event);
  return status;
}

// Never fails the stop: what cannot be given back is said in the journal,
// and the next opening tries again.
int giveBackAndEnd(padlume::Writer& log) {
  blockEndingSignals();
  padlume::giveBackDrivers(padlume::liveDeviceAccess(log), log);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  padlume::FdWriter log(2);
  try {
    if (argc == 2 && std::string_view(argv[1]) == "--give-back-drivers") {
      return giveBackAndEnd(log);
    }
    if (argc > 1) {
      (void)padlume::writeAll(
          log, "usage: padlume-service [--give-back-drivers]; the bus starts the service\n");
      return 2;
    }
    return serve(log);
  } catch (...) {
    (void)padlume::writeAll(log, "padlume-service: internal error\n");
    return 1;
  }
}
