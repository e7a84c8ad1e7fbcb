// SPDX-License-Identifier: GPL-3.0-or-later
// padlume-service: padlume's system service on the system bus, started by
// the bus when a client calls it and ended when idle or stopped. Its unit
// gives it no arguments to serve, and runs it once more as it stops,
// however the service ended, with --give-back-drivers: a SIGKILL in the
// middle of an Apply leaves no controller without its driver. --help and
// --version are for a person at a terminal and are answered without the bus.
#include <getopt.h>
#include <malloc.h>

#include <cerrno>
#include <csignal>
#include <string>

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include "base/error.h"
#include "base/text.h"
#include "base/writer.h"
#include "cli/help.h"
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

constexpr std::string_view kHelp =
    "Usage: padlume-service [--help] [--version] [--give-back-drivers]\n"
    "\n"
    "padlume's system service on the system bus, as io.github.padlume.Padlume1: the\n"
    "connected controllers' lighting for desktop programs and scripts, polkit\n"
    "deciding each call. The bus starts it through systemd (padlume-service.service)\n"
    "on the first call, and it exits once idle; it is not started by hand.\n"
    "\n"
    "Options:\n"
    "  -h, --help             Show this help and exit.\n"
    "  --version              Show the version and exit.\n"
    "  --give-back-drivers    Give back the kernel drivers that a killed service or\n"
    "                         padlume left off controllers, and exit (the unit's\n"
    "                         ExecStopPost=).\n"
    "\n"
    "See padlume-service(8).\n";

enum class Run { Serve, Help, Version, GiveBack };

// The command line, read with getopt_long; its own messages are off, so that
// a wrong one is said in one line of ours.
padlume::Result<Run> readOptions(int argc, char** argv) {
  constexpr int kVersionOption = 1;
  constexpr int kGiveBackOption = 2;
  const option options[] = {{"help", no_argument, nullptr, 'h'},
                            {"version", no_argument, nullptr, kVersionOption},
                            {"give-back-drivers", no_argument, nullptr, kGiveBackOption},
                            {nullptr, 0, nullptr, 0}};
  opterr = 0;
  Run run = Run::Serve;
  for (int c = 0; (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
    switch (c) {
      case 'h': run = Run::Help; break;
      case kVersionOption:
        if (run == Run::Serve) run = Run::Version;
        break;
      case kGiveBackOption:
        if (run == Run::Serve) run = Run::GiveBack;
        break;
      default:
        return padlume::Fail(Error::Format("unknown option {}", padlume::quote(argv[optind - 1])));
    }
  }
  if (optind < argc) {
    return padlume::Fail(Error::Format("takes no arguments, not {}", padlume::quote(argv[optind])));
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  // The device workers allocate little and seldom at once: glibc's arena per
  // thread would only add its pages to the service's resident memory.
  (void)mallopt(M_ARENA_MAX, 1);
  padlume::FdWriter out(1);
  padlume::FdWriter log(2);
  try {
    auto run = readOptions(argc, argv);
    if (!run) {
      (void)padlume::writeAll(
          log, fmt::format("padlume-service: {}\nRun \"padlume-service --help\" for its options.\n",
                           run.error().Message()));
      return 2;
    }
    if (*run == Run::Help) return padlume::writeAll(out, kHelp) ? 0 : 1;
    if (*run == Run::Version) {
      return padlume::writeAll(out, fmt::format("padlume-service {}\n", padlume::kVersion)) ? 0 : 1;
    }
    if (*run == Run::GiveBack) return giveBackAndEnd(log);
    return serve(log);
  } catch (...) {
    (void)padlume::writeAll(log, "padlume-service: internal error\n");
    return 1;
  }
}
