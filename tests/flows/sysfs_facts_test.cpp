// SPDX-License-Identifier: GPL-3.0-or-later
// The list's sysfs reader against a small sysfs tree, through the fake
// kernel, which judges access to the nodes and can fail any call.
#include "flows/sysfs_facts.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "usb/fake_kernel.h"

namespace padlume {
namespace {

namespace fs = std::filesystem;
using usb::fake::FakeKernel;
using usb::fake::FakeNode;
using usb::fake::Op;

class SysfsFactsTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/padlume-sysfs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    EXPECT_EQ(kernel.openDescriptors(), 0u);
    EXPECT_EQ(kernel.violations(), std::vector<std::string>{});
    fs::remove_all(root_);
  }

  // A device directory with its attributes, in the given configuration
  // (no attribute when empty), and interface 0 of that configuration bound
  // to driver (none when empty).
  usb::DeviceInfo device(const std::string& name, const std::string& serial,
                         const std::string& driver, const std::string& configuration = "1") {
    fs::path dir = root_ / "devices" / name;
    fs::create_directories(dir);
    if (!serial.empty()) std::ofstream(dir / "serial") << serial << "\n";
    if (!configuration.empty()) std::ofstream(dir / "bConfigurationValue") << configuration << "\n";
    fs::path interface = dir / (name + ":" + configuration + ".0");
    fs::create_directories(interface);
    if (!driver.empty()) {
      fs::create_directories(root_ / "drivers" / driver);
      fs::create_directory_symlink(root_ / "drivers" / driver, interface / "driver");
    }
    usb::DeviceInfo info;
    info.PhysicalPath = name;
    info.SysfsPath = dir.string();
    info.DevicePath = "/dev/bus/usb/001/0" + std::to_string(next_++);
    return info;
  }

  bool called(const std::string& prefix) const {
    return std::any_of(kernel.calls().begin(), kernel.calls().end(),
                       [&](const std::string& call) { return call.starts_with(prefix); });
  }

  FakeKernel kernel;
  fs::path root_;
  int next_ = 10;
};

TEST_F(SysfsFactsTest, ReadsSerialDriverAndAccessWithoutOpeningTheNode) {
  usb::DeviceInfo bound = device("1-2", "PM0A2E000123", "xpad");
  kernel.addNode(bound.DevicePath);
  ListedFacts facts = readListedFacts(kernel, bound);
  EXPECT_EQ(facts.serial, "PM0A2E000123");
  EXPECT_EQ(facts.driver, "xpad");
  EXPECT_EQ(facts.access, NodeAccess::Granted);
  EXPECT_EQ(kernel.readWriteOpens(bound.DevicePath), 0);

  usb::DeviceInfo held = device("3-1.4", "", "usbfs");
  facts = readListedFacts(kernel, held);
  EXPECT_EQ(facts.serial, std::nullopt);
  EXPECT_EQ(facts.driver, "usbfs");
  EXPECT_EQ(facts.access, NodeAccess::Missing);

  usb::DeviceInfo locked = device("1-4", "", "xpad");
  FakeNode denied;
  denied.openErr = EACCES;
  kernel.addNode(locked.DevicePath, denied);
  EXPECT_EQ(readListedFacts(kernel, locked).access, NodeAccess::Denied);
}

// The interface directory is named after the active configuration, which
// need not be 1; a device that is not configured has no driver to show.
TEST_F(SysfsFactsTest, TheDriverIsThatOfInterfaceZeroOfTheActiveConfiguration) {
  EXPECT_EQ(readListedFacts(kernel, device("1-2", "", "xpad", "2")).driver, "xpad");
  kernel.clearCalls();
  EXPECT_EQ(readListedFacts(kernel, device("1-3", "", "xpad", "")).driver, "");
  EXPECT_FALSE(called("readlink")) << "no configuration, no interface to look at";
}

// A missing link is an interface without a driver; a link or an access
// check that fails otherwise shows nothing rather than a guess.
TEST_F(SysfsFactsTest, AMissingOrUnreadableDriverLinkShowsNoDriver) {
  usb::DeviceInfo unbound = device("1-3", "", "");
  kernel.addNode(unbound.DevicePath);
  ListedFacts facts = readListedFacts(kernel, unbound);
  EXPECT_EQ(facts.driver, "");
  EXPECT_TRUE(called("readlink " + unbound.SysfsPath + "/1-3:1.0/driver"));

  usb::DeviceInfo bound = device("1-4", "", "xpad");
  kernel.addNode(bound.DevicePath);
  kernel.fail(Op::ReadLink, EIO);
  kernel.fail(Op::Access, EIO);
  facts = readListedFacts(kernel, bound);
  EXPECT_EQ(facts.driver, "");
  EXPECT_EQ(facts.access, NodeAccess::Unknown);
  kernel.fail(Op::Access, EROFS);
  EXPECT_EQ(readListedFacts(kernel, bound).access, NodeAccess::Denied);
  kernel.fail(Op::Access, ENOTDIR);
  EXPECT_EQ(readListedFacts(kernel, bound).access, NodeAccess::Missing);
}

}  // namespace
}  // namespace padlume
