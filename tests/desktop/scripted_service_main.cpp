// SPDX-License-Identifier: GPL-3.0-or-later
// padlume's service on a bus given by address, with scripted controllers
// in place of the kernel's and every caller allowed: what the desktop app's
// launch benchmark runs on a machine without the controller. Prints
// "ready" once it owns its name and serves until it is stopped.
//   padlume-scripted-service BUS_ADDRESS PROFILE_DIR [CONTROLLERS]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include "core/bus_names.h"
#include "flows/fake_access.h"
#include "service/authorizer.h"
#include "service/bus_service.h"

namespace {

using padlume::service::Authorizer;
using padlume::service::Verdict;
using padlume::service::VerdictHandler;

class AllowingAuthorizer final : public Authorizer {
 public:
  uint64_t check(sd_bus_message* /*call*/, std::optional<uid_t> /*callerUid*/,
                 const padlume::service::Question& /*question*/, VerdictHandler done) override {
    done(Verdict::Allowed, "");
    return 0;
  }
};

int fail(const char* what, int r) {
  std::fprintf(stderr, "padlume-scripted-service: %s: %s\n", what, std::strerror(-r));
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3 || argc > 4) {
    std::fputs("usage: padlume-scripted-service BUS_ADDRESS PROFILE_DIR [CONTROLLERS]\n", stderr);
    return 2;
  }
  int count = argc == 4 ? std::atoi(argv[3]) : 1;
  if (count < 0 || count > 9) {
    std::fputs("padlume-scripted-service: CONTROLLERS is 0 to 9\n", stderr);
    return 2;
  }
  padlume::testing_support::FakeAccess fake;
  for (int i = 0; i < count; ++i) {
    auto& controller =
        fake.add(fmt::format("1-{}", i + 1), fmt::format("/dev/bus/usb/001/00{}", i + 2));
    controller.listed.driver = "xpad";
  }
  sd_event* event = nullptr;
  sd_bus* bus = nullptr;
  int r = sd_event_new(&event);
  if (r < 0) return fail("event loop", r);
  if ((r = sd_bus_new(&bus)) < 0) return fail("bus", r);
  if ((r = sd_bus_set_address(bus, argv[1])) < 0 || (r = sd_bus_set_bus_client(bus, 1)) < 0 ||
      (r = sd_bus_start(bus)) < 0 || (r = sd_bus_attach_event(bus, event, 0)) < 0) {
    return fail("connecting to the bus", r);
  }
  AllowingAuthorizer authorizer;
  padlume::service::BusService service(
      event, bus, authorizer,
      padlume::service::ServiceSetup{.access = fake.access(),
                                     .profiles = padlume::service::SystemProfiles(argv[2]),
                                     .idleExit = std::chrono::microseconds(0),
                                     .watchHotplug = false,
                                     .stopOnSignals = false});
  if (!service.start()) return fail("starting the service", -EIO);
  if ((r = sd_bus_request_name(bus, padlume::bus::kBusName, 0)) < 0) {
    return fail("taking the service's name", r);
  }
  std::puts("ready");
  std::fflush(stdout);
  r = sd_event_loop(event);
  sd_bus_flush_close_unref(bus);
  sd_event_unref(event);
  return r < 0 ? 1 : 0;
}
