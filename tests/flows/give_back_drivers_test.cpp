// SPDX-License-Identifier: GPL-3.0-or-later
// The repair after a killed run, through the scripted device access: only a
// recorded controller that is there and has no driver is opened (to be
// closed at once, which gives back what a record says was left off); the
// records of one that is gone or has its driver again are forgotten.
#include <gtest/gtest.h>

#include "base/writer.h"
#include "flows/fake_access.h"
#include "flows/give_back_drivers.h"

namespace padlume {
namespace {

using testing_support::FakeAccess;

TEST(GiveBackDriversTest, OnlyARecordedControllerWithoutItsDriverIsOpened) {
  FakeAccess fake;
  auto& bare = fake.add("1-1", "/dev/bus/usb/001/002");
  auto& bound = fake.add("1-2", "/dev/bus/usb/001/003");
  auto& unrecorded = fake.add("1-3", "/dev/bus/usb/001/004");
  bound.listed.driver = "xpad";
  // Closing gives the driver back, as the usb layer's takeover of the
  // record makes it.
  bare.whenClosed = [&] { bare.listed.driver = "xpad"; };
  fake.recorded = {"/dev/bus/usb/001/002", "/dev/bus/usb/001/003", "/dev/bus/usb/001/009"};
  StringWriter log;
  giveBackDrivers(fake.access(), log);
  EXPECT_EQ(bare.opens, 1);
  EXPECT_EQ(bare.closes, 1);
  EXPECT_FALSE(bare.keepDetached);
  EXPECT_EQ(bound.opens, 0);
  EXPECT_EQ(unrecorded.opens, 0);
  EXPECT_EQ(fake.forgotten,
            (std::vector<std::string>{"/dev/bus/usb/001/003", "/dev/bus/usb/001/009"}));
  EXPECT_EQ(log.str(),
            "gave the kernel driver back to the controller at 1-1 (/dev/bus/usb/001/002), which a "
            "run that ended early had left without one\n");
}

TEST(GiveBackDriversTest, WithoutRecordsNothingIsListedOrOpened) {
  FakeAccess fake;
  fake.add("1-1", "/dev/bus/usb/001/002");
  StringWriter log;
  giveBackDrivers(fake.access(), log);
  fake.recorded = std::vector<std::string>{};
  giveBackDrivers(fake.access(), log);
  EXPECT_EQ(fake.lists, 0);
  EXPECT_EQ(fake.totalOpens(), 0);
  EXPECT_EQ(log.str(), "");
}

}  // namespace
}  // namespace padlume
