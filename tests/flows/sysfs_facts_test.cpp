// SPDX-License-Identifier: GPL-3.0-or-later
// The list's sysfs reader against a small fake sysfs tree.
#include "flows/sysfs_facts.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace padlume {
namespace {

namespace fs = std::filesystem;

class SysfsFactsTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/padlume-sysfs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // A device directory with its attributes, and interface 0 bound to driver
  // (none when empty); the node is a plain file of the given mode, or absent.
  usb::DeviceInfo device(const std::string& name, const std::string& serial,
                         const std::string& driver, int nodeMode) {
    fs::path dir = root_ / "devices" / name;
    fs::create_directories(dir / (name + ":1.0"));
    if (!serial.empty()) std::ofstream(dir / "serial") << serial << "\n";
    if (!driver.empty()) {
      fs::create_directories(root_ / "drivers" / driver);
      fs::create_directory_symlink(root_ / "drivers" / driver, dir / (name + ":1.0") / "driver");
    }
    fs::path node = root_ / ("node-" + name);
    if (nodeMode >= 0) {
      std::ofstream(node).put('x');
      fs::permissions(node, static_cast<fs::perms>(nodeMode));
    }
    usb::DeviceInfo info;
    info.PhysicalPath = name;
    info.SysfsPath = dir.string();
    info.DevicePath = node.string();
    return info;
  }

  fs::path root_;
};

TEST_F(SysfsFactsTest, ReadsSerialDriverAndAccessWithoutOpeningTheNode) {
  ListedFacts bound = readListedFacts(device("1-2", "PM0A2E000123", "xpad", 0600));
  EXPECT_EQ(bound.serial, "PM0A2E000123");
  EXPECT_EQ(bound.driver, "xpad");
  EXPECT_EQ(bound.access, NodeAccess::Granted);

  ListedFacts held = readListedFacts(device("3-1.4", "", "usbfs", -1));
  EXPECT_EQ(held.serial, std::nullopt);
  EXPECT_EQ(held.driver, "usbfs");
  EXPECT_EQ(held.access, NodeAccess::Missing);

  ListedFacts unbound = readListedFacts(device("1-3", "", "", 0600));
  EXPECT_EQ(unbound.driver, "");

  // Root may open any node, so the refusal is seen only by other users.
  ListedFacts locked = readListedFacts(device("1-4", "", "", 0));
  EXPECT_EQ(locked.access, ::geteuid() == 0 ? NodeAccess::Granted : NodeAccess::Denied);
}

}  // namespace
}  // namespace padlume
