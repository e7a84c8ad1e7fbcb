// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "flows/fake_access.h"
#include "service/controller_set.h"

namespace padlume::service {
namespace {

using testing_support::FakeAccess;

// What a new reading tells: plugged, unplugged, plugged again at the same
// port (another node) and a driver bound or unbound.
TEST(ControllerSetTest, ReadingsTellWhatCameWentAndChanged) {
  FakeAccess fake;
  fake.add("1-1", "/dev/bus/usb/001/002").listed.driver = "xpad";
  ControllerSet set;
  ControllerChanges first = set.read(fake.access());
  EXPECT_EQ(first.added, (std::vector<std::string>{"1-1"}));
  EXPECT_EQ(set.find("1-1"), nullptr);  // shown once committed
  set.commit();
  ASSERT_NE(set.find("1-1"), nullptr);
  EXPECT_EQ(set.find("1-1")->listed.driver, "xpad");

  fake.add("1-2", "/dev/bus/usb/001/003");
  fake.controllers["/dev/bus/usb/001/002"].listed.driver = "";
  ControllerChanges second = set.read(fake.access());
  set.commit();
  EXPECT_EQ(second.added, (std::vector<std::string>{"1-2"}));
  EXPECT_EQ(second.changed, (std::vector<std::string>{"1-1"}));
  EXPECT_TRUE(second.removed.empty());

  // 1-2 plugged again between two readings, 1-1 unplugged.
  FakeAccess later;
  later.add("1-2", "/dev/bus/usb/001/004");
  ControllerChanges third = set.read(later.access());
  EXPECT_EQ(third.removed, (std::vector<std::string>{"1-1", "1-2"}));
  EXPECT_EQ(third.added, (std::vector<std::string>{"1-2"}));
  ASSERT_NE(set.find("1-1"), nullptr);  // still there for its removal to be announced
  set.commit();
  EXPECT_EQ(set.find("1-1"), nullptr);
  EXPECT_EQ(set.usbPaths(), (std::vector<std::string>{"1-2"}));

  // A failed reading keeps what was known.
  FakeAccess broken;
  broken.listError = Error::New("read /sys/bus/usb/devices: permission denied");
  EXPECT_TRUE(set.read(broken.access()).empty());
  set.commit();
  EXPECT_EQ(set.usbPaths(), (std::vector<std::string>{"1-2"}));
}

}  // namespace
}  // namespace padlume::service
