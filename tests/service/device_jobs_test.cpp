// SPDX-License-Identifier: GPL-3.0-or-later
// The service's device work through the scripted device access: the same
// requests as the command line's apply, the errors by name, the wait for a
// controller that another program holds.
#include <cerrno>

#include <gtest/gtest.h>

#include "base/writer.h"
#include "core/bus_names.h"
#include "flows/fake_access.h"
#include "service/device_jobs.h"

namespace padlume::service {
namespace {

using testing_support::fails;
using testing_support::FakeAccess;
using testing_support::ok;

// GoogleTest builds a new fixture for each test, so the counters in fake, such as opens and lists,
// start afresh and need no reset. A test scripts its controllers first, then sends text through
// checkAndRun or calls runInspection directly, and compares the result with what the fake
// recorded.
class DeviceJobsTest : public ::testing::Test {
 protected:
  // The profile checked, then run, as the service's Apply and DryRun do.
  BusResult<ProfileOutcome> checkAndRun(const DeviceAccess& access, std::string_view usbPath,
                                        std::string_view text, bool dryRun) {
    // The whole text is checked before access is used, so an error in it returns with no
    // controller opened. Errors from either step reach the caller through the same BusResult.
    auto profile = checkProfileText(text);
    if (!profile) return std::unexpected(profile.error());
    return runProfile(access, usbPath, *profile, dryRun, log);
  }

  FakeAccess fake;
  StringWriter log;
};

TEST_F(DeviceJobsTest, AProfileIsAppliedInOneOpeningWithItsLinesAndChanges) {
  auto& c = fake.add("1-2", "/dev/bus/usb/001/005");
  // Two answers for the two commands; the "# dim" line sends nothing.
  c.answers = {ok(), ok()};
  auto outcome =
      checkAndRun(fake.access(), "1-2", "rgb static FF00FF\n# dim\nbrightness 64\n", false);
  // The message is streamed only when the assertion fails, so error() is not read on an outcome
  // that holds a value.
  ASSERT_TRUE(outcome) << outcome.error().message;
  // Both commands must share one opening, and the matching close shows that the controller is
  // released afterwards.
  EXPECT_EQ(c.opens, 1);
  EXPECT_EQ(c.closes, 1);
  EXPECT_EQ(c.sent.size(), 2u);
  EXPECT_EQ(fake.lists, 1);  // one reading of sysfs for the call
  ASSERT_EQ(outcome->lines.size(), 2u);
  EXPECT_EQ(outcome->lines[0].number, 1);
  EXPECT_EQ(outcome->lines[0].text, "rgb static FF00FF");
  ASSERT_TRUE(outcome->lines[0].changes);
  EXPECT_EQ(outcome->lines[0].changes->mode, LightingMode::Static);
  EXPECT_EQ(outcome->lines[0].changes->colours, (std::vector<protocol::RGB>{{0xFF, 0x00, 0xFF}}));
  EXPECT_EQ(outcome->lines[1].number, 3);
  ASSERT_TRUE(outcome->lines[1].changes);
  EXPECT_EQ(outcome->lines[1].changes->level, 64);
  // A real run leaves frames empty; the dry run below fills them.
  EXPECT_TRUE(outcome->frames.empty());
}

TEST_F(DeviceJobsTest, ADryRunSendsNothingAndGivesEachFrameWithItsLine) {
  auto& c = fake.add("1-2", "/dev/bus/usb/001/005");
  auto outcome = checkAndRun(fake.access(), "1-2", "rgb off\nbrightness 2\n", true);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(c.opens, 0);
  ASSERT_EQ(outcome->frames.size(), 2u);
  EXPECT_EQ(outcome->frames[0].line, 1);
  EXPECT_EQ(outcome->frames[1].line, 2);
  // Differing bytes show that each entry holds its own command's frame, not the same one twice.
  EXPECT_NE(outcome->frames[0].bytes, outcome->frames[1].bytes);
}

// A call's text reads colour names and percentages as the command line
// does: the same frames and changes as their digits and levels.
TEST_F(DeviceJobsTest, ColourNamesAndPercentagesAreTheirDigitsAndLevels) {
  fake.add("1-2", "/dev/bus/usb/001/005");
  auto named = checkAndRun(fake.access(), "1-2", "rgb segments Red blue\nbrightness 50%\n", true);
  // The counterpart in digits: "Red" and "blue" must match FF0000 and 0000FF whatever their case,
  // and 50% must come out as level 128.
  auto digits =
      checkAndRun(fake.access(), "1-2", "rgb segments FF0000 0000FF\nbrightness 128\n", true);
  ASSERT_TRUE(named) << named.error().message;
  ASSERT_TRUE(digits) << digits.error().message;
  // This has to stop the test on a mismatch, because the loop uses one index for both vectors.
  ASSERT_EQ(named->frames.size(), digits->frames.size());
  for (size_t i = 0; i < named->frames.size(); ++i) {
    EXPECT_EQ(named->frames[i].bytes, digits->frames[i].bytes) << "frame " << i;
  }
  ASSERT_EQ(named->lines.size(), 2u);
  // The reported text stays as the caller wrote it, with "Red" not turned into digits.
  EXPECT_EQ(named->lines[0].text, "rgb segments Red blue");
  ASSERT_TRUE(named->lines[0].changes);
  EXPECT_EQ(named->lines[0].changes->colours, digits->lines[0].changes->colours);
  ASSERT_TRUE(named->lines[1].changes);
  EXPECT_EQ(named->lines[1].changes->level, 128);
}

TEST_F(DeviceJobsTest, FailuresComeBackByName) {
  // One row per failure. An empty openError lets the opening succeed, and message needs to be only
  // a part of the text returned.
  struct Case {
    const char* name;
    std::string usbPath;
    std::string profile;
    std::optional<Error> openError;
    const char* errorName;
    std::string message;
  };
  // The last three rows all fail while opening and differ in the errno of the cause: EIO gives a
  // device failure, ENODEV no such controller and EBUSY busy.
  const Case cases[] = {
      {"a wrong line", "1-2", "rgb static FF00FF\nrgb blink\n", std::nullopt,
       bus::kErrorInvalidProfile, "profile:2: "},
      {"a colour one edit from a name: its line, then the suggestion", "1-2", "rgb static rde\n",
       std::nullopt, bus::kErrorInvalidProfile,
       "profile:1: colour \"rde\" is invalid; expected six hexadecimal digits (RRGGBB)\n"
       "did you mean \"red\"?"},
      {"an empty profile is refused as apply refuses it", "1-2", "# nothing\n", std::nullopt,
       bus::kErrorInvalidProfile, "profile"},
      {"a controller gone", "1-3", "rgb off\n", std::nullopt, bus::kErrorNoSuchController,
       "no compatible controller at USB path 1-3"},
      {"a controller that fails", "1-2", "rgb off\n",
       Error::WithCause("open /dev/bus/usb/001/005: input/output error", Error::Errno(EIO)),
       bus::kErrorDeviceFailure, "open /dev/bus/usb/001/005: input/output error"},
      {"a controller unplugged while opened", "1-2", "rgb off\n",
       Error::WithCause("open /dev/bus/usb/001/005: no such device", Error::Errno(ENODEV)),
       bus::kErrorNoSuchController, "no such device"},
      {"a controller another program holds", "1-2", "rgb off\n",
       Error::WithCause("claim interface 0: device or resource busy", Error::Errno(EBUSY)),
       bus::kErrorBusy, "claim interface 0: device or resource busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake for each row keeps one row's openError and sent frames out of the next.
    FakeAccess access;
    access.add("1-2", "/dev/bus/usb/001/005").openError = c.openError;
    auto outcome = checkAndRun(access.access(), c.usbPath, c.profile, false);
    // Reading error() is valid only when no value is held, so the test must stop here if the call
    // succeeded.
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().name, c.errorName);
    EXPECT_NE(outcome.error().message.find(c.message), std::string::npos)
        << outcome.error().message;
    EXPECT_EQ(access.controllers["/dev/bus/usb/001/005"].sent.size(), 0u);
  }
}

TEST_F(DeviceJobsTest, TheInspectionGivesWhatItRead) {
  auto& c = fake.add("1-2", "/dev/bus/usb/001/005");
  // The serial and the final 2 scripted here are the values expected back as serial and profile
  // below.
  c.answers = testing_support::inspectionAnswers("Wolverine", "PM0A2E000123", {1, 2, 3, 4}, 2);
  auto facts = runInspection(fake.access(), "1-2", log);
  ASSERT_TRUE(facts) << facts.error().message;
  EXPECT_EQ(facts->serial, "PM0A2E000123");
  EXPECT_EQ(facts->profile, 2);
  EXPECT_TRUE(facts->firmware.has_value());
  EXPECT_EQ(c.closes, 1);
}

}  // namespace
}  // namespace padlume::service
