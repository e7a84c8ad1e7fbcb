// SPDX-License-Identifier: GPL-3.0-or-later
#include "usb/discover.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "usb/fake_kernel.h"

namespace padlume::usb {
namespace {

namespace fs = std::filesystem;

using Attributes = std::map<std::string, std::string>;

// A throw-away sysfs root: root/bus/usb/devices/<entry>/<attribute>.
class SysfsTree : public ::testing::Test {
 protected:
  // mkdtemp replaces the trailing XXXXXX inside the buffer it is given, so the pattern must be a
  // writable string and root_ can be set only after the call has succeeded. A fresh directory for
  // each test keeps entries of one from showing up in the listing of another.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "padlume-sysfs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // The error_code overload reports a failed removal through ec instead of throwing out of the
    // teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Only computes the path. The directory itself comes into being with the first add(), so a test
  // that adds nothing has a root without a devices directory.
  std::string devicesDir() const { return root_ + "/bus/usb/devices"; }

  // Writes each value byte for byte, so callers supply the trailing newline themselves where they
  // want one. A second call for the same entry keeps its other files and truncates those named
  // again.
  void add(const std::string& entry, const Attributes& attributes) {
    fs::path dir = fs::path(devicesDir()) / entry;
    fs::create_directories(dir);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before discovery can read it.
    for (const auto& [name, content] : attributes) std::ofstream(dir / name) << content;
  }

  // A matching controller; `extra` overrides or adds attributes.
  void addController(const std::string& entry, int bus, int dev, Attributes extra = {}) {
    // The product string carries the entry name, so a test can tell from a DeviceInfo which
    // directory it was filled from.
    Attributes attributes = {{"idVendor", "1532\n"},
                             {"idProduct", "0a2e\n"},
                             {"busnum", std::to_string(bus) + "\n"},
                             {"devnum", std::to_string(dev) + "\n"},
                             {"manufacturer", "Maker\n"},
                             {"product", "Pad " + entry + "\n"}};
    // Assignment through operator[] replaces a default of the same name or adds a new one;
    // insert() would leave the default in place.
    for (auto& [name, content] : extra) attributes[name] = content;
    add(entry, attributes);
  }

  // Returns the paths in the order FindDevices gave them, without sorting, so callers can check
  // the order too. A failed discovery is recorded as a test failure and yields an empty list.
  std::vector<std::string> physicalPaths() {
    auto devices = FindDevices(root_, kVendorID, kProductID);
    EXPECT_TRUE(devices) << devices.error().Message();
    std::vector<std::string> paths;
    if (devices) {
      for (const auto& d : *devices) paths.push_back(d.PhysicalPath);
    }
    return paths;
  }

  std::string root_;
};

// Plain text order would put 1-10 before 1-9 and 1--1.5 before 1-0, so those pairs show that
// components are compared as numbers. The pair 01-2 and 1-2 has equal numbers and must still not
// tie.
TEST(ComparePhysicalPathTest, OrdersBusThenPortsNumerically) {
  struct Case {
    const char* left;
    const char* right;
  };
  // Each left sorts strictly before its right.
  const Case cases[] = {
      {"1-9", "1-10"},     {"1-4.4", "2-1"}, {"1-2", "1-2.1"}, {"1-2", "1-x"},
      {"1-2.9", "1-2.10"}, {"usb1", "usb2"}, {"1-1", "usb1"},  {"a-b", "a-c"},
      {"1-2", "1.2"},      {"-1", "1"},      {"01-2", "1-2"},  {"1-0", "1--1.5"},
  };
  // Both directions are checked: a comparison that returned 0, or the same sign whichever way
  // round it is called, would fail one of them.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " vs " + c.right);
    EXPECT_LT(comparePhysicalPath(c.left, c.right), 0);
    EXPECT_GT(comparePhysicalPath(c.right, c.left), 0);
  }
  EXPECT_EQ(comparePhysicalPath("3-1.4", "3-1.4"), 0);
}

TEST(AttributeReaderTest, ParsesTrimmedNumbersAndRefusesOtherSyntax) {
  std::string pattern = (fs::temp_directory_path() / "padlume-attr-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  // Every call overwrites the same file, so a returned path stands for the latest content only and
  // must be read before the next call.
  auto file = [&](const std::string& content) {
    std::ofstream(dir / "attr", std::ios::trunc) << content;
    return (dir / "attr").string();
  };

  struct HexCase {
    const char* content;
    // An int can hold -1 beside the whole uint16 range, so the marker cannot collide with a parsed
    // value.
    int want;  // -1: refused
  };
  // The limit is on the value and not on the number of digits: 00001532 has eight digits and is
  // accepted, while 10000 is 65536, one more than 0xFFFF, and is refused. Blanks are trimmed at
  // the ends but not accepted in the middle.
  const HexCase hexCases[] = {
      {"1532\n", 0x1532}, {"  0A2e \n", 0x0A2E}, {"ffff", 0xFFFF}, {"00001532", 0x1532},
      {"0x1532", -1},     {"10000", -1},         {"-1", -1},       {"+1", -1},
      {"", -1},           {"15 32", -1},
  };
  for (const HexCase& c : hexCases) {
    SCOPED_TRACE(c.content);
    auto value = readHexUint16(file(c.content));
    if (c.want < 0) {
      EXPECT_FALSE(value);
    } else {
      ASSERT_TRUE(value) << value.error().Message();
      EXPECT_EQ(*value, c.want);
    }
  }

  struct DecCase {
    const char* content;
    // A separate flag is needed here because negative numbers are valid results, which leaves no
    // value free to mean refused.
    bool ok;
    int64_t want;
  };
  // Unlike the hex reader, this one takes a single leading sign. Both ends of int64_t parse
  // exactly, and 9223372036854775808, one past the maximum, is refused instead of wrapping.
  const DecCase decCases[] = {
      {"5\n", true, 5},
      {"+5", true, 5},
      {" -5 ", true, -5},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"5x", false, 0},
      {"0x10", false, 0},
      {"+", false, 0},
      {"+-5", false, 0},
      {"", false, 0},
  };
  for (const DecCase& c : decCases) {
    SCOPED_TRACE(c.content);
    auto value = readDecInt(file(c.content));
    EXPECT_EQ(value.has_value(), c.ok);
    // A mismatch in success was already reported above; testing value again avoids dereferencing
    // an error.
    if (c.ok && value) {
      EXPECT_EQ(*value, c.want);
    }
  }
  EXPECT_EQ(readDecInt(file("abc")).error().Message(), "invalid decimal integer \"abc\"");

  EXPECT_EQ(readOptionalString(file("  Wolverine \n")), "Wolverine");
  // For an optional string a missing file is an empty string, whereas the number reader below
  // returns an error for the same path.
  EXPECT_EQ(readOptionalString((dir / "missing").string()), "");
  auto missing = readDecInt((dir / "missing").string());
  ASSERT_FALSE(missing);
  // The errno stays in the error, so a caller can tell a file that is gone from one with malformed
  // content.
  EXPECT_TRUE(missing.error().Is(ENOENT));

  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST_F(SysfsTree, MissingDevicesDirectoryIsAnError) {
  // The root is passed with a trailing slash, yet the expected message has a single slash after
  // it: the paths are joined without doubling the separator.
  auto devices = FindDevices(root_ + "/", kVendorID, kProductID);
  ASSERT_FALSE(devices);
  EXPECT_EQ(devices.error().Message(), "read " + devicesDir() + ": no such file or directory");
  EXPECT_TRUE(devices.error().Is(ENOENT));
}

TEST_F(SysfsTree, ListsMatchesInPhysicalOrderAndSkipsOthers) {
  // Added out of physical order, so the expected list cannot come from creation order.
  addController("1-10", 1, 10);
  addController("1-9", 1, 9);
  addController("2-1", 2, 1);
  addController("1-4.4", 1, 44);
  addController("1-2.1", 1, 21);
  addController("1-2", 1, 2);
  add("usb1", {{"idVendor", "1d6b\n"}, {"idProduct", "0002\n"}, {"busnum", "1\n"}});
  add("1-9:1.0", {{"bInterfaceNumber", "00\n"}});
  // In this entry and the next two, busnum is unparsable and would fail the whole discovery if it
  // were read. They must therefore be dropped on their IDs first: a vendor that is not bare hex,
  // another product, and no product at all.
  add("1-3", {{"idVendor", "0x1532\n"}, {"idProduct", "0a2e\n"}, {"busnum", "x"}});
  add("1-5", {{"idVendor", "1532\n"}, {"idProduct", "0a2f\n"}, {"busnum", "x"}});
  add("1-6", {{"idVendor", "1532\n"}, {"busnum", "x"}});

  EXPECT_EQ(physicalPaths(),
            (std::vector<std::string>{"1-2", "1-2.1", "1-4.4", "1-9", "1-10", "2-1"}));
}

TEST_F(SysfsTree, FillsEveryFieldAndFormatsTheNodePath) {
  addController("1-2", 1, 5);
  // Bus 1000 shows that the three digits in the node path are a minimum width: 5 becomes 005, but
  // 1000 keeps all four digits.
  addController("3-1", 1000, 5, {{"manufacturer", "  Maker Inc \n"}});
  addController("4-1", 4, 7);
  // The product string is optional, so the entry stays in the list with an empty Product.
  fs::remove(fs::path(devicesDir()) / "4-1" / "product");

  auto devices = FindDevices(root_, kVendorID, kProductID);
  ASSERT_TRUE(devices) << devices.error().Message();
  ASSERT_EQ(devices->size(), 3u);
  // The indexes rely on physical order: 1-2, then 3-1, then 4-1.
  const DeviceInfo& first = (*devices)[0];
  EXPECT_EQ(first.PhysicalPath, "1-2");
  EXPECT_EQ(first.SysfsPath, devicesDir() + "/1-2");
  EXPECT_EQ(first.DevicePath, "/dev/bus/usb/001/005");
  EXPECT_EQ(first.BusNum, 1);
  EXPECT_EQ(first.DevNum, 5);
  EXPECT_EQ(first.VendorID, 0x1532);
  EXPECT_EQ(first.ProductID, 0x0A2E);
  EXPECT_EQ(first.Manufacturer, "Maker");
  EXPECT_EQ(first.Product, "Pad 1-2");
  EXPECT_EQ((*devices)[1].DevicePath, "/dev/bus/usb/1000/005");
  EXPECT_EQ((*devices)[1].Manufacturer, "Maker Inc");
  EXPECT_EQ((*devices)[2].Product, "");

  auto chosen = FindDevice(root_, kVendorID, kProductID);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->PhysicalPath, "1-2");
}

TEST_F(SysfsTree, NoMatchIsAnEmptyListButFindDeviceFails) {
  // This creates the devices directory, which separates "nothing matched" from the missing
  // directory that FindDevices reports as an error.
  add("usb1", {{"idVendor", "1d6b\n"}, {"idProduct", "0002\n"}});
  auto devices = FindDevices(root_, kVendorID, kProductID);
  ASSERT_TRUE(devices);
  EXPECT_TRUE(devices->empty());

  auto chosen = FindDevice(root_, kVendorID, kProductID);
  ASSERT_FALSE(chosen);
  // The IDs are printed as four lowercase hex digits, so 0x0A2E appears as 0a2e.
  EXPECT_EQ(chosen.error().Message(), "USB device 1532:0a2e not found in " + devicesDir());
}

TEST_F(SysfsTree, BadBusOrDeviceNumberFailsNamingTheFirstEntryByName) {
  // 1-10 comes before 1-9 by name, though after it in physical order.
  addController("1-9", 1, 9, {{"devnum", "nine\n"}});
  addController("1-10", 1, 10, {{"busnum", "one\n"}});
  // A healthy controller does not rescue the call: one malformed number fails the discovery as a
  // whole, with no partial list.
  addController("1-1", 1, 1);

  auto devices = FindDevices(root_, kVendorID, kProductID);
  ASSERT_FALSE(devices);
  EXPECT_EQ(devices.error().Message(),
            "read busnum for " + devicesDir() + "/1-10: invalid decimal integer \"one\"");

  // With 1-10 gone, the error in 1-9 surfaces; before, only the first one was reported.
  fs::remove_all(fs::path(devicesDir()) / "1-10");
  devices = FindDevices(root_, kVendorID, kProductID);
  ASSERT_FALSE(devices);
  EXPECT_EQ(devices.error().Message(),
            "read devnum for " + devicesDir() + "/1-9: invalid decimal integer \"nine\"");
}

// A controller unplugged between the listing and the attribute read takes
// its attributes with it: the others are listed as if it had not been there.
TEST_F(SysfsTree, AnEntryWhoseNumbersVanishedIsSkipped) {
  addController("1-9", 1, 9);
  addController("1-3", 1, 3);
  addController("1-1", 1, 1);
  // The IDs are left in place, so the entry still matches and only its number is missing. A
  // missing number skips the entry, while a malformed one is an error.
  fs::remove(fs::path(devicesDir()) / "1-9" / "devnum");
  fs::remove(fs::path(devicesDir()) / "1-3" / "busnum");
  auto devices = FindDevices(root_, kVendorID, kProductID);
  ASSERT_TRUE(devices) << devices.error().Message();
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ((*devices)[0].PhysicalPath, "1-1");
}

// A path is outside text: carried as it is, for the report (or any other
// presentation) to escape when it prints it.
TEST_F(SysfsTree, PathsInMessagesAreCarriedAsTheyAre) {
  // Linux allows a newline in a file name, so a directory with this name can really be created.
  addController("1-2\nerror: forged", 1, 2, {{"busnum", "x"}});
  auto devices = FindDevices(root_, kVendorID, kProductID);
  ASSERT_FALSE(devices);
  EXPECT_EQ(devices.error().Message(), "read busnum for " + devicesDir() +
                                           "/1-2\nerror: forged: invalid decimal integer \"x\"");
}

// What discovery costs, counted at the kernel seam: a device entry is one
// open and one read of its idVendor, closed with the others in one call; an
// interface or a root hub costs nothing, and the listing a fixed few calls,
// however many entries.
TEST_F(SysfsTree, EachDeviceEntryCostsTwoCallsAndOthersNone) {
  add("usb1",
      {{"idVendor", "1d6b\n"}, {"idProduct", "0002\n"}, {"busnum", "1\n"}, {"devnum", "1\n"}});
  add("1-0:1.0", {{"bInterfaceNumber", "00\n"}});
  addController("1-1", 1, 2);
  add("1-1:1.0", {{"bInterfaceNumber", "00\n"}});
  constexpr int kOthers = 40;
  // The directory is opened by its full path and the attributes by paths relative to it, which is
  // why the later entries begin with the entry name.
  std::vector<std::string> want = {"openat " + devicesDir()};
  for (int i = 2; i < 2 + kOthers; ++i) {
    // The vendor already differs, so idProduct exists but must not be opened; the expected list
    // has only idVendor for these entries.
    add(fmt::format("1-{}", i), {{"idVendor", "046d\n"}, {"idProduct", "c52b\n"}});
    add(fmt::format("1-{}:1.0", i), {{"bInterfaceNumber", "00\n"}});
    want.push_back(fmt::format("openat 1-{}/idVendor", i));
  }
  for (const char* attribute :
       {"idVendor", "idProduct", "busnum", "devnum", "manufacturer", "product"}) {
    want.push_back(fmt::format("openat 1-1/{}", attribute));
  }

  fake::FakeKernel kernel;
  auto devices = FindDevices(kernel, root_, kVendorID, kProductID);
  ASSERT_TRUE(devices) << devices.error().Message();
  ASSERT_EQ(devices->size(), 1u);
  std::vector<std::string> opened;
  int reads = 0;
  for (const std::string& call : kernel.calls()) {
    if (call.starts_with("openat ")) opened.push_back(call);
    if (call == "read") ++reads;
  }
  // The order in which a directory lists its entries is not fixed, so both lists are sorted before
  // they are compared.
  std::sort(opened.begin(), opened.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(opened, want);
  EXPECT_EQ(reads, kOthers + 6);
  // The listing: open, one batch of entries, the end, close.
  constexpr size_t kListing = 4;
  // The 40 others cost one attribute each and the match six, making 46 opens and 46 reads. With 4
  // calls for the listing and one close_range that is 97.
  EXPECT_EQ(kernel.calls().size(), kListing + 2 * (kOthers + 6) + 1);
  EXPECT_EQ(std::count(kernel.calls().begin(), kernel.calls().end(), "close_range"), 1);
  EXPECT_EQ(kernel.openDescriptors(), 0u);
  EXPECT_EQ(kernel.violations(), std::vector<std::string>{});

  // Asked for the root hubs' own vendor, they are read like any device.
  auto hubs = FindDevices(kernel, root_, 0x1d6b, 0x0002);
  ASSERT_TRUE(hubs) << hubs.error().Message();
  ASSERT_EQ(hubs->size(), 1u);
  EXPECT_EQ((*hubs)[0].PhysicalPath, "usb1");
}

// Closing in batches never closes what discovery did not open: a batch is
// closed a run of consecutive numbers at a time, around a descriptor held
// by someone else, and one at a time where close_range is missing.
TEST_F(SysfsTree, BatchedClosesCloseOnlyWhatDiscoveryOpened) {
  addController("1-1", 1, 2);
  // 300 vendor files and the match's six attributes make 306 descriptors, closed in batches of
  // 128, 128 and 50.
  constexpr int kOthers = 300;
  for (int i = 2; i < 2 + kOthers; ++i) {
    add(fmt::format("1-{}", i), {{"idVendor", "046d\n"}});
  }
  struct Case {
    const char* name;
    std::function<void(fake::FakeKernel&)> setUp;
    long closeRanges;
    long closes;  // the directory's among them
  };
  // Three batches need three close_range calls. Descriptor 60 splits one batch into a run on
  // either side of it, which makes four. In the last case one call fails and its 128 descriptors
  // are closed singly; with the directory's own close that is 129, and the other batches still go
  // through close_range.
  const std::vector<Case> cases = {
      {"batches of 128", [](fake::FakeKernel&) {}, 3, 1},
      {"a descriptor held elsewhere", [](fake::FakeKernel& k) { k.takeDescriptorElsewhere(60); }, 4,
       1},
      {"no close_range", [](fake::FakeKernel& k) { k.fail(fake::Op::CloseRange, ENOSYS, 1); }, 3,
       1 + 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new kernel for each case starts the call counts at zero and keeps an injected failure or
    // held descriptor out of the next case.
    fake::FakeKernel kernel;
    c.setUp(kernel);
    auto devices = FindDevices(kernel, root_, kVendorID, kProductID);
    ASSERT_TRUE(devices) << devices.error().Message();
    EXPECT_EQ(devices->size(), 1u);
    const auto& calls = kernel.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "close_range"), c.closeRanges);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "close"), c.closes);
    EXPECT_EQ(kernel.openDescriptors(), 0u);
    EXPECT_EQ(kernel.violations(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace padlume::usb
