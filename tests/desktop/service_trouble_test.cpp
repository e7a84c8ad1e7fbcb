// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/model/service_trouble.h"

#include <gtest/gtest.h>

namespace padlume::desktop {
namespace {

constexpr const char* kNotInstalled = "The padlume system service is not installed.";
constexpr const char* kInstall = "Install the package padlume-service, then open Padlume again.";
constexpr const char* kMasked = "The padlume system service is switched off: its unit is masked.";
constexpr const char* kUnmask =
    "Switch it on again with “sudo systemctl unmask padlume-service”, then open Padlume again.";
constexpr const char* kFailed = "The padlume system service failed to start.";
constexpr const char* kJournal = "“journalctl -u padlume-service” shows why.";
constexpr const char* kUnreachable =
    "The padlume system service cannot be reached: it is not installed, not running, or failed "
    "to start.";
constexpr const char* kInstallOrJournal =
    "Install the package padlume-service; if it is installed, “journalctl -u padlume-service” "
    "shows why it failed.";

// What the bus and GIO answer when the service is missing, switched off or
// broken, each said in the user's terms, and the bus's words kept whole.
TEST(ServiceTroubleTest, SaysWhatIsWrongAndWhatToDo) {
  struct Case {
    const char* name;
    const char* message;
    const char* summary;
    const char* advice;
    const char* details;
  };
  const Case cases[] = {
      {"org.freedesktop.DBus.Error.ServiceUnknown",
       "The name io.github.padlume.Padlume1 was not provided by any .service files", kNotInstalled,
       kInstall,
       "Details: The name io.github.padlume.Padlume1 was not provided by any .service files "
       "(org.freedesktop.DBus.Error.ServiceUnknown)"},
      {"org.freedesktop.systemd1.Masked", "Unit padlume-service.service is masked.", kMasked,
       kUnmask,
       "Details: Unit padlume-service.service is masked. (org.freedesktop.systemd1.Masked)"},
      {"org.freedesktop.systemd1.UnitMasked", "Unit padlume-service.service is masked.", kMasked,
       kUnmask,
       "Details: Unit padlume-service.service is masked. (org.freedesktop.systemd1.UnitMasked)"},
      // The launch helper's word for a service that exited at once.
      {"org.freedesktop.DBus.Error.Spawn.ChildExited",
       "Launch helper exited with unknown return code 1", kFailed, kJournal,
       "Details: Launch helper exited with unknown return code 1 "
       "(org.freedesktop.DBus.Error.Spawn.ChildExited)"},
      {"org.freedesktop.systemd1.UnitFailed", "Unit padlume-service.service failed.", kFailed,
       kJournal,
       "Details: Unit padlume-service.service failed. (org.freedesktop.systemd1.UnitFailed)"},
      // No system bus to connect to: GIO's own error, no D-Bus name.
      {"", "Could not connect: No such file or directory", kUnreachable, kInstallOrJournal,
       "Details: Could not connect: No such file or directory"},
      {"", "Timeout was reached", kUnreachable, kInstallOrJournal, "Details: Timeout was reached"},
      // Any other refusal of the bus is not told as a missing service.
      {"org.freedesktop.DBus.Error.AccessDenied", "Rejected send message", kUnreachable,
       kInstallOrJournal,
       "Details: Rejected send message (org.freedesktop.DBus.Error.AccessDenied)"},
      // A name that only begins like one of the bus's Spawn errors.
      {"org.freedesktop.DBus.Error.SpawnFailed", "no", kUnreachable, kInstallOrJournal,
       "Details: no (org.freedesktop.DBus.Error.SpawnFailed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.message);
    ServiceTrouble trouble = serviceTrouble(c.name, c.message);
    EXPECT_EQ(trouble.summary, c.summary);
    EXPECT_EQ(trouble.advice, c.advice);
    EXPECT_EQ(trouble.details, c.details);
  }
}

}  // namespace
}  // namespace padlume::desktop
