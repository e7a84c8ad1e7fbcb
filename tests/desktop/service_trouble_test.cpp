// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/model/service_trouble.h"

#include <gtest/gtest.h>

namespace padlume::desktop {
namespace {

// The bus's refusals to reach or start the service, each said as what is
// wrong and what to do, the bus's own words in the details line.
TEST(ServiceTroubleTest, SaysWhatIsWrongWithTheServiceAndWhatToDo) {
  // Each row pairs an error's name and message with the whole text expected for it. The two masked
  // rows differ only in the name, so both spellings must lead to the same summary and advice.
  struct Case {
    // Empty in the last row, where the connection itself failed: the expected summary is then the
    // general "cannot be reached" one.
    std::string name;
    std::string message;
    std::string summary;
    std::string advice;
    // The message followed by the name in parentheses. Without a name the parentheses go too, so
    // the last row ends at "No such file or directory".
    std::string details;
  } cases[] = {
      {"org.freedesktop.DBus.Error.ServiceUnknown",
       "The name io.github.padlume.Padlume1 was not provided by any .service files",
       "The lighting service is not installed.",
       "Install the package padlume-service, then try again.",
       "Details: The name io.github.padlume.Padlume1 was not provided by any .service files "
       "(org.freedesktop.DBus.Error.ServiceUnknown)"},
      {"org.freedesktop.systemd1.UnitMasked", "Unit padlume-service.service is masked.",
       "The lighting service is disabled on this system.",
       "An administrator can enable it with “systemctl unmask padlume-service”, then try again.",
       "Details: Unit padlume-service.service is masked. (org.freedesktop.systemd1.UnitMasked)"},
      {"org.freedesktop.systemd1.Masked", "Unit padlume-service.service is masked.",
       "The lighting service is disabled on this system.",
       "An administrator can enable it with “systemctl unmask padlume-service”, then try again.",
       "Details: Unit padlume-service.service is masked. (org.freedesktop.systemd1.Masked)"},
      {"org.freedesktop.DBus.Error.Spawn.ChildExited", "Process exited with status 1",
       "The lighting service failed to start.",
       "An administrator can see why with “journalctl -u padlume-service”.",
       "Details: Process exited with status 1 (org.freedesktop.DBus.Error.Spawn.ChildExited)"},
      {"", "Could not connect: No such file or directory",
       "The lighting service cannot be reached.",
       "Check that the package padlume-service is installed, then try again.",
       "Details: Could not connect: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceTrouble trouble = serviceTrouble(c.name, c.message);
    // These checks don't stop the test, so one run reports each field that differs, in every row.
    EXPECT_EQ(trouble.summary, c.summary);
    EXPECT_EQ(trouble.advice, c.advice);
    EXPECT_EQ(trouble.details, c.details);
    // Every row here expects a retry, so it is checked as a constant and has no field in the
    // table.
    EXPECT_TRUE(trouble.retry);
  }
}

// A call's refusal says what could not be done and why in the user's
// words; one the bus made for want of the service says that instead.
TEST(ServiceTroubleTest, SaysWhyACallFailed) {
  struct Case {
    std::string name;
    // The service's own errors leave the caller's sentence as it is; ServiceUnknown adds the
    // sentence that serviceTrouble gives for the same name.
    std::string summary;
    std::string advice;
    // Not tied to the advice's wording: Busy and DeviceFailure tell the user to try again, yet
    // expect false. Only the row where the service is not installed expects true.
    bool retry;
  } cases[] = {
      {"io.github.padlume.Padlume1.Error.NotAuthorized", "Could not save.",
       "The system did not allow it.", false},
      {"io.github.padlume.Padlume1.Error.Busy", "Could not save.",
       "Another program is using the controller. Try again in a moment.", false},
      {"io.github.padlume.Padlume1.Error.NoSuchController", "Could not save.",
       "The controller was unplugged.", false},
      {"io.github.padlume.Padlume1.Error.DeviceFailure", "Could not save.",
       "The controller did not answer. Plug it in again, then try again.", false},
      {"io.github.padlume.Padlume1.Error.InvalidProfile", "Could not save.",
       "The lighting service refused it.", false},
      {"org.freedesktop.DBus.Error.ServiceUnknown",
       "Could not save. The lighting service is not installed.",
       "Install the package padlume-service, then try again.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceTrouble trouble = callTrouble("Could not save.", c.name, "the words");
    EXPECT_EQ(trouble.summary, c.summary);
    EXPECT_EQ(trouble.advice, c.advice);
    // Built from the row's name because the message is the same throughout: Busy gives "Details:
    // the words (io.github.padlume.Padlume1.Error.Busy)". The raw name thus stays visible even
    // where the summary doesn't tell the errors apart.
    EXPECT_EQ(trouble.details, "Details: the words (" + c.name + ")");
    EXPECT_EQ(trouble.retry, c.retry);
  }
}

}  // namespace
}  // namespace padlume::desktop
