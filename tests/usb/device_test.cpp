// SPDX-License-Identifier: GPL-3.0-or-later
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "usb/usb_fixture.h"

namespace padlume::usb::fake {
namespace {

using Calls = std::vector<std::string>;

// The node is looked at before it is opened for writing, then locked.
const Calls kNodeCalls = {"open-path", "fstat", "open", "close", "fstat", "flock", "read"};
Calls withNode(std::initializer_list<std::string> rest) {
  Calls calls = kNodeCalls;
  calls.insert(calls.end(), rest);
  return calls;
}
const Calls kOpenCalls = withNode(
    {"epoll_create1", "epoll_ctl", "signalfd", "epoll_ctl", "GETDRIVER", "DISCONNECT_CLAIM"});
const std::string kDetachLine = "[usb] detaching kernel driver \"xpad\" from interface 0\n";
const std::string kReattachLine = "[usb] reattaching kernel driver on interface 0\n";
// What a failed reattach reports (the front end turns it into a warning).
const std::string kWarning = "left without xpad: input/output error";

using DeviceTest = UsbTest;

TEST_F(DeviceTest, OpenDetachesAndClaimsAndCloseUndoesIt) {
  auto opened = tryOpen();
  ASSERT_TRUE(opened) << opened.error().Message();
  device = std::move(*opened);
  EXPECT_EQ(kernel.calls(), kOpenCalls);
  EXPECT_EQ(log.str(), kDetachLine);
  EXPECT_EQ(device->DetachedDriver(), "xpad");
  EXPECT_TRUE(peer(device).detached());
  EXPECT_EQ(peer(device).iface(), 0u);
  EXPECT_EQ(peer(device).seq(), 0);
  EXPECT_EQ(peer(device).timeout(), 1s);
  EXPECT_TRUE(kernel.claimed());
  EXPECT_EQ(kernel.driver(), "");
  EXPECT_TRUE(kernel.signalsBlocked());

  kernel.clearCalls();
  ASSERT_TRUE(device->Close());
  EXPECT_EQ(kernel.calls(),
            (Calls{"RELEASE", "CONNECT", "close", "close", "read signals", "close"}));
  EXPECT_EQ(log.str(), kDetachLine + kReattachLine);
  EXPECT_EQ(kernel.driver(), "xpad");
  EXPECT_FALSE(kernel.claimed());
  EXPECT_EQ(peer(device).fd(), -1);
  EXPECT_EQ(peer(device).epollFd(), -1);
  EXPECT_TRUE(kernel.signalStateRestored());
  EXPECT_EQ(describe(device->reattachFailure()), "");

  kernel.clearCalls();
  EXPECT_TRUE(device->Close());
  EXPECT_EQ(kernel.calls(), Calls{});
  EXPECT_TRUE(peer(device).detached());
}

TEST_F(DeviceTest, WithoutABoundDriverNothingIsDetachedOrReattached) {
  kernel.setDriver("");
  open();
  EXPECT_FALSE(peer(device).detached());
  EXPECT_EQ(device->DetachedDriver(), "");
  ASSERT_TRUE(device->Close());
  EXPECT_EQ(kernel.calls(), (Calls{"RELEASE", "close", "close", "read signals", "close"}));
  EXPECT_EQ(log.str(), "");
}

TEST_F(DeviceTest, KeepDetachedLeavesTheInterfaceWithoutADriver) {
  auto opened = tryOpen(/*keepDetached=*/true);
  ASSERT_TRUE(opened);
  device = std::move(*opened);
  kernel.clearCalls();
  ASSERT_TRUE(device->Close());
  EXPECT_EQ(kernel.calls(), (Calls{"RELEASE", "close", "close", "read signals", "close"}));
  EXPECT_EQ(log.str(), kDetachLine);
  EXPECT_EQ(kernel.driver(), "");
  EXPECT_TRUE(peer(device).detached());
  EXPECT_TRUE(peer(device).keepDetached());
  EXPECT_EQ(device->DetachedDriver(), "xpad");
}

// The records of detaches, as steps among the kernel's calls; a record that
// a killed run left is `left`.
class NotedRecords final : public DriverRecords {
 public:
  explicit NotedRecords(FakeKernel& kernel) : kernel_(kernel) {}
  std::optional<std::string> left;

  void detaching(dev_t /*node*/, const std::string& path, std::string_view driver) override {
    kernel_.note(fmt::format("record {} {}", path, driver));
  }
  void settled(dev_t /*node*/, const std::string& /*path*/) override {
    kernel_.note("settle");
    left.reset();
  }
  std::optional<std::string> leftDetached(dev_t /*node*/, const std::string& /*path*/) override {
    kernel_.note("look");
    return left;
  }

 private:
  FakeKernel& kernel_;
};

class RecordedDeviceTest : public UsbTest {
 protected:
  void SetUp() override {
    UsbTest::SetUp();
    records = &noted;
  }
  NotedRecords noted{kernel};
};

const Calls kCloseCalls = {"close", "close", "read signals", "close"};
Calls then(Calls first, const Calls& rest) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

// The detach is recorded before the driver comes off, and the record goes
// once the driver is back, or is left off on purpose, while the node is
// still locked.
TEST_F(RecordedDeviceTest, ADetachIsRecordedUntilTheDriverIsBack) {
  for (bool keepDetached : {false, true}) {
    SCOPED_TRACE(keepDetached ? "kept detached" : "reattached");
    kernel.setDriver("xpad");
    kernel.clearCalls();
    auto opened = tryOpen(keepDetached);
    ASSERT_TRUE(opened) << opened.error().Message();
    device = std::move(*opened);
    EXPECT_EQ(kernel.calls(),
              withNode({"epoll_create1", "epoll_ctl", "signalfd", "epoll_ctl", "GETDRIVER",
                        std::string("record ") + kNode + " xpad", "DISCONNECT_CLAIM"}));
    kernel.clearCalls();
    ASSERT_TRUE(device->Close());
    EXPECT_EQ(kernel.calls(), then(keepDetached ? Calls{"RELEASE", "settle"}
                                                : Calls{"RELEASE", "CONNECT", "settle"},
                                   kCloseCalls));
  }
}

// A run killed with the driver off left a record: the next opening finds
// no driver, takes the record over, and the close gives the driver back.
// Without a record a controller with no driver gets none.
TEST_F(RecordedDeviceTest, ADriverAKilledRunLeftOffIsTakenOverAndGivenBack) {
  kernel.setDriver("");
  noted.left = "xpad";
  auto opened = tryOpen();
  ASSERT_TRUE(opened) << opened.error().Message();
  device = std::move(*opened);
  EXPECT_EQ(kernel.calls(), withNode({"epoll_create1", "epoll_ctl", "signalfd", "epoll_ctl",
                                      "GETDRIVER", "look", "CLAIM"}));
  EXPECT_EQ(log.str(),
            "[usb] kernel driver \"xpad\" was left detached from interface 0 by a run that ended "
            "early; it is given back at the close\n");
  EXPECT_EQ(device->DetachedDriver(), "xpad");
  kernel.clearCalls();
  ASSERT_TRUE(device->Close());
  EXPECT_EQ(kernel.calls(), then({"RELEASE", "CONNECT", "settle"}, kCloseCalls));
  EXPECT_EQ(kernel.driver(), "xpad");

  // The next run finds the driver bound and no record: as ever.
  kernel.setDriver("");
  device.reset();
  kernel.clearCalls();
  open();
  ASSERT_TRUE(device->Close());
  EXPECT_EQ(kernel.calls(), then({"RELEASE"}, kCloseCalls));
  EXPECT_EQ(kernel.driver(), "");
}

// A driver that could not be given back keeps its record: the next opening
// tries again.
TEST_F(RecordedDeviceTest, AFailedReattachKeepsTheRecord) {
  open();
  kernel.fail(Op::Connect, EIO);
  EXPECT_FALSE(device->Close());
  EXPECT_EQ(kernel.calls(), then({"RELEASE", "CONNECT"}, kCloseCalls));
}

TEST_F(DeviceTest, AnotherProgramsClaimIsNeitherDetachedNorReattached) {
  kernel.setDriver("usbfs");
  auto opened = tryOpen();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().Message(), "claim interface 0: device or resource busy");
  EXPECT_EQ(kernel.calls(),
            withNode({"epoll_create1", "epoll_ctl", "signalfd", "epoll_ctl", "GETDRIVER", "CLAIM",
                      "close", "close", "read signals", "close"}));
  EXPECT_EQ(kernel.driver(), "usbfs");
  EXPECT_EQ(log.str(), "");
}

// Another padlume run holds the controller: this one fails as busy before it
// has asked anything of the driver, so it can see no state left half-way.
TEST_F(DeviceTest, ARunHoldingTheLockMakesTheNextOneBusy) {
  kernel.holdLockElsewhere();
  auto opened = tryOpen();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().Message(), "claim interface 0: device or resource busy");
  EXPECT_TRUE(opened.error().Is(EBUSY));
  EXPECT_EQ(kernel.calls(),
            (Calls{"open-path", "fstat", "open", "close", "fstat", "flock", "close"}));
  EXPECT_EQ(kernel.driver(), "xpad");
  EXPECT_EQ(log.str(), "");
}

// Another program claims the interface between our look at the driver and
// the detach: the kernel refuses the combined call, and nothing is detached.
TEST_F(DeviceTest, AClaimTakenMeanwhileIsNeverTakenOver) {
  kernel.fail(Op::DisconnectClaim, EBUSY);
  auto opened = tryOpen();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().Message(), "claim interface 0: device or resource busy");
  EXPECT_EQ(kernel.calls(),
            withNode({"epoll_create1", "epoll_ctl", "signalfd", "epoll_ctl", "GETDRIVER",
                      "DISCONNECT_CLAIM", "close", "close", "read signals", "close"}));
  EXPECT_EQ(kernel.driver(), "xpad");
}

TEST_F(DeviceTest, NonPositiveTimeoutBecomesOneSecond) {
  for (auto timeout : {0ns, std::chrono::nanoseconds(-5s)}) {
    auto opened = tryOpen(false, timeout);
    ASSERT_TRUE(opened);
    EXPECT_EQ(peer(*opened).timeout(), 1s);
    EXPECT_TRUE((*opened)->Close());
  }
  auto opened = tryOpen(false, 2h);
  ASSERT_TRUE(opened);
  EXPECT_EQ(peer(*opened).timeout(), 2h);
}

// The kernel may take the driver off and then fail the claim; the driver is
// put back (unless kept detached) before the error is returned. So it is on
// kernels without the combined call, where the two steps are apart.
TEST_F(DeviceTest, ClaimFailureAfterTheDetachReattachesUnlessKeptDetached) {
  struct Case {
    const char* name;
    bool combined;
    bool keepDetached;
    int connectErr;
    Calls wantTail;
    std::string wantDriver;
    std::string wantWarning;
  };
  const Calls combined = {"DISCONNECT_CLAIM", "GETDRIVER", "CONNECT", "close", "close",
                          "read signals",     "close"};
  const Calls apart = {"DISCONNECT_CLAIM", "DISCONNECT", "CLAIM", "CONNECT", "close", "close",
                       "read signals",     "close"};
  const Case cases[] = {
      {"combined", true, false, 0, combined, "xpad", ""},
      {"combined, reattach fails", true, false, EIO, combined, "", kWarning},
      // Unplugged: there is no controller left to be without its driver.
      {"combined, unplugged", true, false, ENODEV, combined, "", ""},
      {"combined, kept detached",
       true,
       true,
       0,
       {"DISCONNECT_CLAIM", "GETDRIVER", "close", "close", "read signals", "close"},
       "",
       ""},
      {"apart", false, false, 0, apart, "xpad", ""},
      {"apart, reattach fails", false, false, EIO, apart, "", kWarning},
      {"apart, kept detached",
       false,
       true,
       0,
       {"DISCONNECT_CLAIM", "DISCONNECT", "CLAIM", "close", "close", "read signals", "close"},
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kernel.setDriver("xpad");
    kernel.clearCalls();
    if (c.combined) {
      kernel.fail(Op::ClaimAfterDetach, EIO);
    } else {
      kernel.fail(Op::DisconnectClaim, ENOTTY);
      kernel.fail(Op::Claim, EIO);
    }
    if (c.connectErr != 0) kernel.fail(Op::Connect, c.connectErr);
    auto opened = tryOpen(c.keepDetached);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().Message(), "claim interface 0: input/output error");
    EXPECT_TRUE(opened.error().Is(EIO));
    Calls tail(kernel.calls().end() - static_cast<long>(c.wantTail.size()), kernel.calls().end());
    EXPECT_EQ(tail, c.wantTail);
    EXPECT_EQ(kernel.driver(), c.wantDriver);
    EXPECT_EQ(describe(openReattach), c.wantWarning);
    EXPECT_EQ(kernel.openDescriptors(), 0u);
    EXPECT_TRUE(kernel.signalStateRestored());
  }
}

// Opening is an action for some devices (a watchdog starts counting, a serial
// port resets its board): nothing but a usbfs node is opened for writing.
TEST_F(DeviceTest, OnlyAUsbfsNodeIsEverOpenedForWriting) {
  struct Case {
    const char* path;
    FakeNode node;
    std::string want;
  };
  const Case cases[] = {
      {"/dev/watchdog", {.major = 10, .minor = 130}, "/dev/watchdog is not a USB device node"},
      {"/dev/ttyUSB0", {.major = 188}, "/dev/ttyUSB0 is not a USB device node"},
      {"/tmp/fifo", {.type = S_IFIFO}, "/tmp/fifo is not a USB device node"},
      {"/dev/sda", {.type = S_IFBLK, .major = 8}, "/dev/sda is not a USB device node"},
      {"/dev/bus/usb", {.type = S_IFDIR}, "open /dev/bus/usb: is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    kernel.addNode(c.path, c.node);
    kernel.clearCalls();
    auto opened = tryOpen(false, 1s, c.path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().Message(), c.want);
    EXPECT_EQ(kernel.readWriteOpens(c.path), 0);
    EXPECT_EQ(kernel.calls(), (Calls{"open-path", "fstat", "close"}));
  }
}

// The node is reopened through its O_PATH descriptor, so a path swapped
// after the look still opens what was looked at.
TEST_F(DeviceTest, ANodeSwappedAfterTheLookIsNotOpenedInItsPlace) {
  kernel.replaceAfterLook(kNode, {.type = S_IFCHR, .major = 10, .minor = 130});
  auto opened = tryOpen();
  ASSERT_TRUE(opened) << opened.error().Message();
  device = std::move(*opened);
  EXPECT_EQ(kernel.calls(), kOpenCalls);
}

// The reattach finds the interface taken the moment it was released: by a
// kernel driver (nothing is lost, nothing to say) or by another program,
// which must not be answered with advice to replug.
TEST_F(DeviceTest, AReattachRefusedBecauseTheInterfaceIsTakenSaysByWhom) {
  struct Case {
    const char* holder;
    std::string wantWarning;
  };
  const Case cases[] = {
      {"xpad", ""},
      {"usbfs", "held by another program: xpad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    kernel.setDriver("xpad");
    open();
    kernel.bindAfterRelease(c.holder);
    Status st = device->Close();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), "reattach driver on interface 0: device or resource busy");
    EXPECT_EQ(kernel.calls(), (Calls{"RELEASE", "CONNECT", "GETDRIVER", "close", "close",
                                     "read signals", "close"}));
    EXPECT_EQ(describe(device->reattachFailure()), c.wantWarning);
    EXPECT_EQ(kernel.driver(), c.holder);
    kernel.bindAfterRelease("");
    device.reset();
  }
}

// With the driver's module removed while the interface is held, the kernel
// takes the reattach and binds nothing: the run says the controller was
// left without a driver, after asking which driver the interface has, in
// Close and in a failed Open's undo alike.
TEST_F(DeviceTest, AReattachThatBindsNoDriverIsAFailure) {
  open();
  kernel.removeDriverModule();
  Status st = device->Close();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(),
            "reattach driver on interface 0: no kernel driver took the controller's interface 0");
  EXPECT_EQ(kernel.calls(),
            (Calls{"RELEASE", "CONNECT", "GETDRIVER", "close", "close", "read signals", "close"}));
  ASSERT_TRUE(device->reattachFailure());
  EXPECT_TRUE(device->reattachFailure()->noDriverTook);
  EXPECT_EQ(describe(device->reattachFailure()),
            "left without xpad: no kernel driver took the controller's interface 0");
  EXPECT_EQ(kernel.driver(), "");
  device.reset();

  kernel.setDriver("xpad");
  kernel.fail(Op::ClaimAfterDetach, EIO);
  auto opened = tryOpen();
  ASSERT_FALSE(opened);
  EXPECT_EQ(describe(openReattach),
            "left without xpad: no kernel driver took the controller's interface 0");
}

TEST_F(DeviceTest, OpenFailuresNameTheirCauseAndReleaseEverything) {
  struct Case {
    const char* name;
    std::function<void(FakeKernel&)> arrange;
    std::string path;
    std::string want;
    int wantErrno;
    Calls wantCalls;
  };
  const std::string other = "/dev/bus/usb/002/007";
  const Case cases[] = {
      {"permission denied",
       [&](FakeKernel& k) { k.addNode(other, {.openErr = EACCES}); },
       other,
       "permission denied opening /dev/bus/usb/002/007: run with sudo or install a udev rule "
       "granting uaccess to 1532:0a2e (permission denied)",
       EACCES,
       {"open-path", "fstat", "open", "close"}},
      {"not permitted",
       [&](FakeKernel& k) { k.addNode(other, {.openErr = EPERM}); },
       other,
       "permission denied opening /dev/bus/usb/002/007: run with sudo or install a udev rule "
       "granting uaccess to 1532:0a2e (operation not permitted)",
       EPERM,
       {"open-path", "fstat", "open", "close"}},
      {"missing",
       [](FakeKernel&) {},
       "/dev/bus/usb/009/009",
       "open /dev/bus/usb/009/009: no such file or directory",
       ENOENT,
       {"open-path"}},
      {"directory",
       [](FakeKernel& k) { k.addNode("/dev/bus/usb", {.type = S_IFDIR}); },
       "/dev/bus/usb",
       "open /dev/bus/usb: is a directory",
       EISDIR,
       {"open-path", "fstat", "close"}},
      // Outside text is carried as it is; the report escapes it when printing.
      {"path with a newline",
       [](FakeKernel&) {},
       "/dev/x\nerror: forged",
       "open /dev/x\nerror: forged: no such file or directory",
       ENOENT,
       {"open-path"}},
      {"path with a newline, refused",
       [](FakeKernel& k) { k.addNode("/dev/x\nerror: forged", {.openErr = EACCES}); },
       "/dev/x\nerror: forged",
       "permission denied opening /dev/x\nerror: forged: run with sudo or install a udev rule "
       "granting uaccess to 1532:0a2e (permission denied)",
       EACCES,
       {"open-path", "fstat", "open", "close"}},
      {"regular file",
       [](FakeKernel& k) { k.addNode("/tmp/notes", {.type = S_IFREG}); },
       "/tmp/notes",
       "/tmp/notes is not a USB device node",
       0,
       {"open-path", "fstat", "close"}},
      {"path with a newline, not a node",
       [](FakeKernel& k) { k.addNode("/tmp/a\nerror: forged", {.type = S_IFREG}); },
       "/tmp/a\nerror: forged",
       "/tmp/a\nerror: forged is not a USB device node",
       0,
       {"open-path", "fstat", "close"}},
      {"terminal",
       [](FakeKernel& k) { k.addNode("/dev/tty1", {.major = 4}); },
       "/dev/tty1",
       "/dev/tty1 is not a USB device node",
       0,
       {"open-path", "fstat", "close"}},
      {"keyboard", [&](FakeKernel& k) { k.addNode(other, {.vendor = 0x046d, .product = 0xc52b}); },
       other, "/dev/bus/usb/002/007 is 046d:c52b, not a Razer Wolverine V2 Chroma (1532:0a2e)", 0,
       withNode({"close"})},
      {"short descriptor", [&](FakeKernel& k) { k.addNode(other, {.descriptorLength = 10}); },
       other, "short device descriptor from /dev/bus/usb/002/007: 10 of 18 bytes", 0,
       withNode({"read", "close"})},
      {"fstat refused",
       [](FakeKernel& k) { k.fail(Op::Fstat, EIO); },
       kNode,
       "fstat /dev/bus/usb/001/005: input/output error",
       EIO,
       {"open-path", "fstat", "close"}},
      {"read refused", [](FakeKernel& k) { k.fail(Op::Read, EIO); }, kNode,
       "read device descriptor of /dev/bus/usb/001/005: input/output error", EIO,
       withNode({"close"})},
      {"epoll_create1", [](FakeKernel& k) { k.fail(Op::EpollCreate, EMFILE); }, kNode,
       "epoll_create1: too many open files", EMFILE, withNode({"epoll_create1", "close"})},
      {"epoll_ctl", [](FakeKernel& k) { k.fail(Op::EpollCtl, ENOMEM); }, kNode,
       "epoll_ctl add: cannot allocate memory", ENOMEM,
       withNode({"epoll_create1", "epoll_ctl", "close", "close"})},
      {"GETDRIVER", [](FakeKernel& k) { k.fail(Op::GetDriver, EIO); }, kNode,
       "USBDEVFS_GETDRIVER interface 0: input/output error", EIO,
       withNode({"epoll_create1", "epoll_ctl", "signalfd", "epoll_ctl", "GETDRIVER", "close",
                 "close", "read signals", "close"})},
      {"detach", [](FakeKernel& k) { k.fail(Op::DisconnectClaim, EPERM); }, kNode,
       "detach driver \"xpad\" on interface 0: operation not permitted", EPERM,
       withNode({"epoll_create1", "epoll_ctl", "signalfd", "epoll_ctl", "GETDRIVER",
                 "DISCONNECT_CLAIM", "GETDRIVER", "close", "close", "read signals", "close"})},
      {"detach, older kernel",
       [](FakeKernel& k) {
         k.fail(Op::DisconnectClaim, ENOTTY);
         k.fail(Op::Disconnect, EPERM);
       },
       kNode, "detach driver \"xpad\" on interface 0: operation not permitted", EPERM,
       withNode({"epoll_create1", "epoll_ctl", "signalfd", "epoll_ctl", "GETDRIVER",
                 "DISCONNECT_CLAIM", "DISCONNECT", "close", "close", "read signals", "close"})},
      {"swapped for another node without /proc",
       [](FakeKernel& k) {
         k.unmountProc();
         k.replaceAfterLook(kNode, {.minor = 9});
       },
       kNode,
       "/dev/bus/usb/001/005 changed while it was being opened",
       0,
       {"open-path", "fstat", "open", "open", "close", "fstat", "close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeKernel k;
    k.addNode(kNode);
    c.arrange(k);
    auto opened = Device::Open(k, c.path, 1s, false, &log).device;
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().Message(), c.want);
    if (c.wantErrno != 0) {
      EXPECT_TRUE(opened.error().Is(c.wantErrno));
    }
    EXPECT_EQ(k.calls(), c.wantCalls);
    EXPECT_EQ(k.openDescriptors(), 0u);
    EXPECT_EQ(k.driver(), "xpad");
    EXPECT_TRUE(k.signalStateRestored());
    EXPECT_EQ(k.violations(), Calls{});
  }
}

TEST_F(DeviceTest, EmptyPathOpensTheFirstDiscoveredController) {
  namespace fs = std::filesystem;
  std::string root = (fs::temp_directory_path() / "padlume-open-XXXXXX").string();
  ASSERT_NE(::mkdtemp(root.data()), nullptr);
  auto open = [&] { return Device::Open(kernel, "", 1s, false, &log, root).device; };

  auto missing = open();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "read " + root + "/bus/usb/devices: no such file or directory");

  fs::create_directories(root + "/bus/usb/devices");
  auto none = open();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(),
            "USB device 1532:0a2e not found in " + root + "/bus/usb/devices");
  // Discovery reads sysfs through the device's own kernel seam.
  EXPECT_EQ(kernel.calls().front(), "openat " + root + "/bus/usb/devices");

  for (const auto& [entry, dev] : {std::pair{"1-10", "9"}, std::pair{"1-2", "5"}}) {
    fs::path dir = fs::path(root) / "bus/usb/devices" / entry;
    fs::create_directories(dir);
    std::ofstream(dir / "idVendor") << "1532\n";
    std::ofstream(dir / "idProduct") << "0a2e\n";
    std::ofstream(dir / "busnum") << "1\n";
    std::ofstream(dir / "devnum") << dev << "\n";
  }
  kernel.clearCalls();
  auto opened = open();
  ASSERT_TRUE(opened) << opened.error().Message();
  // Discovery's calls, then the opening's: kNode is 001/005, the one at 1-2.
  const Calls& calls = kernel.calls();
  ASSERT_GT(calls.size(), kOpenCalls.size());
  EXPECT_EQ(calls.front(), "openat " + root + "/bus/usb/devices");
  EXPECT_EQ(Calls(calls.end() - static_cast<std::ptrdiff_t>(kOpenCalls.size()), calls.end()),
            kOpenCalls);
  EXPECT_TRUE((*opened)->Close());

  std::error_code ec;
  fs::remove_all(root, ec);
}

TEST_F(DeviceTest, CloseFailuresKeepGoingAndTheFirstWins) {
  struct Case {
    const char* name;
    std::vector<std::pair<Op, int>> failures;
    std::string want;
    std::string wantWarning;
  };
  const Case cases[] = {
      // Our claim stands, so the kernel refuses the reattach.
      {"release",
       {{Op::Release, EIO}},
       "release interface 0: input/output error",
       "left without xpad: device or resource busy"},
      {"everything",
       {{Op::Release, EIO}, {Op::Connect, EIO}, {Op::Close, EIO}, {Op::Close, EBADF}},
       "release interface 0: input/output error",
       kWarning},
      {"reattach",
       {{Op::Connect, EIO}},
       "reattach driver on interface 0: input/output error",
       kWarning},
      {"unplugged", {{Op::Connect, ENODEV}}, "reattach driver on interface 0: no such device", ""},
      {"node close", {{Op::Close, 0}, {Op::Close, EIO}}, "input/output error", ""},
      {"epoll close", {{Op::Close, EIO}, {Op::Close, EBADF}}, "input/output error", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kernel.setDriver("xpad");
    open();
    for (auto [op, err] : c.failures) kernel.fail(op, err);
    Status st = device->Close();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.want);
    EXPECT_EQ(kernel.calls(),
              (Calls{"RELEASE", "CONNECT", "close", "close", "read signals", "close"}));
    EXPECT_EQ(describe(device->reattachFailure()), c.wantWarning);
    EXPECT_EQ(kernel.openDescriptors(), 0u);
    EXPECT_TRUE(kernel.signalStateRestored());
    kernel.clearCalls();
    EXPECT_TRUE(device->Close());
    EXPECT_EQ(kernel.calls(), Calls{});
    device.reset();
  }
}

TEST_F(DeviceTest, DestructorClosesAnOpenDevice) {
  open();
  device.reset();
  EXPECT_EQ(kernel.calls(),
            (Calls{"RELEASE", "CONNECT", "close", "close", "read signals", "close"}));
  EXPECT_EQ(kernel.driver(), "xpad");
}

TEST_F(DeviceTest, DriverIoctlRefusesValuesBeyond31Bits) {
  auto st = DeviceTestPeer::driverIoctl(kernel, -1, 0x80000000u, USBDEVFS_CONNECT);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "interface 2147483648 exceeds int32");
  st = DeviceTestPeer::driverIoctl(kernel, -1, 0, 0x80000000u);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "ioctl code 0x80000000 exceeds int32");
  EXPECT_EQ(kernel.calls(), Calls{});
}

// Every signal that would end the process by default: a user's Ctrl-\, a
// service manager's stop or its watchdog's SIGABRT, a timer, a resource
// limit, SIGSYS or SIGTRAP sent by another process.
TEST_F(DeviceTest, InterruptingSignalsAreHeldWhileOpen) {
  for (int signum : {SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM,
                     SIGPROF, SIGIO, SIGPWR, SIGABRT, SIGSYS, SIGTRAP, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(signum);
    clearInterruptedSignal();
    kernel.setDriver("xpad");
    open();
    EXPECT_TRUE(kernel.signalsBlocked());
    // Arrives outside the wait: held, and recorded when Close unblocks it.
    kernel.raise(signum);
    EXPECT_EQ(interruptedSignal(), 0);
    ASSERT_TRUE(device->Close());
    EXPECT_EQ(interruptedSignal(), signum);
    EXPECT_EQ(kernel.driver(), "xpad");
    EXPECT_TRUE(kernel.signalStateRestored());
    device.reset();
  }

  // Nothing more is started once a signal is recorded.
  kernel.clearCalls();
  auto again = tryOpen();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "interrupted system call");
  EXPECT_EQ(kernel.calls(), Calls{});
}

// A stop (Ctrl-Z, a background run reading or writing the terminal) neither
// stops the process while the driver is detached nor ends the run: it takes
// effect once the controller is closed.
TEST_F(DeviceTest, AStopTakesEffectAfterTheClose) {
  for (int signum : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(signum);
    const int stopsBefore = kernel.stops();
    open();
    kernel.raise(signum);
    kernel.queueIn(arrives(replyFrame(1, 0x0F, 0x02)));
    auto response = device->Exchange(protocol::Request{0x0F, 0x02, {}});
    ASSERT_TRUE(response) << response.error().Message();
    EXPECT_EQ(kernel.stops(), stopsBefore);
    ASSERT_TRUE(device->Close());
    EXPECT_EQ(kernel.stops(), stopsBefore + 1);
    EXPECT_EQ(interruptedSignal(), 0);
    EXPECT_EQ(kernel.driver(), "xpad");
    device.reset();
  }
}

// A stop that comes during a blocking reap, where the interrupting signals
// are let through, is held all the same.
TEST_F(DeviceTest, AStopStaysHeldDuringABlockingReap) {
  open();
  kernel.raise(SIGTSTP);
  std::array<uint8_t, 64> buffer{};
  TransferResult in = peer(device).transfers().transferInterrupt(0x81, buffer, 0ns);
  EXPECT_EQ(in.err->Message(), "connection timed out");
  EXPECT_EQ(kernel.stops(), 0);
  ASSERT_TRUE(device->Close());
  EXPECT_EQ(kernel.stops(), 1);
}

TEST_F(DeviceTest, AnIgnoredSignalStaysIgnored) {
  kernel.setInitialAction(SIGHUP, SIG_IGN);
  open();
  kernel.raise(SIGHUP);
  ASSERT_TRUE(device->Close());
  EXPECT_EQ(interruptedSignal(), 0);
}

// Holding the signals costs the same few calls however many signals there
// are: no handler is set for any of them on the way of a run.
TEST_F(DeviceTest, HoldingTheSignalsCostsAFewCallsEachWay) {
  open();
  EXPECT_EQ(kernel.signalCalls(), 1);  // the mask; the descriptor is among calls()
  ASSERT_TRUE(device->Close());
  EXPECT_EQ(kernel.signalCalls(), 2);
  EXPECT_EQ(interruptedSignal(), 0);
}

// A signal the caller had blocked is the caller's: it neither ends a wait
// nor is it taken, and it is still pending and blocked afterwards.
TEST_F(DeviceTest, ASignalBlockedBeforehandIsLeftToTheCaller) {
  kernel.blockInitially(SIGTERM);
  open();
  kernel.raise(SIGTERM);
  ASSERT_TRUE(device->Close());
  EXPECT_EQ(interruptedSignal(), 0);
  EXPECT_EQ(kernel.driver(), "xpad");
}

// The mechanism on the real kernel: a signal raised while held makes the
// signal descriptor ready in an epoll set, and taking it records it.
TEST(SignalGuardTest, LiveWaitIsEndedByAHeldSignal) {
  clearInterruptedSignal();
  sigset_t before;
  ASSERT_EQ(::sigprocmask(SIG_SETMASK, nullptr, &before), 0);
  {
    SignalGuard guard(liveSys());
    ASSERT_TRUE(guard.install());
    sigset_t now;
    ASSERT_EQ(::sigprocmask(SIG_SETMASK, nullptr, &now), 0);
    EXPECT_TRUE(sigismember(&now, SIGINT));
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_EQ(interruptedSignal(), 0);

    int epfd = ::epoll_create1(EPOLL_CLOEXEC);
    ASSERT_GE(epfd, 0);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = guard.descriptor();
    ASSERT_EQ(::epoll_ctl(epfd, EPOLL_CTL_ADD, guard.descriptor(), &event), 0);
    int count = 0;
    EXPECT_EQ(liveSys().epollWait(epfd, &event, 1, 60000, count), 0);
    ::close(epfd);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(event.data.fd, guard.descriptor());
    EXPECT_TRUE(guard.takeSignals());
    EXPECT_EQ(interruptedSignal(), SIGINT);
    guard.restore();
  }
  sigset_t after;
  ASSERT_EQ(::sigprocmask(SIG_SETMASK, nullptr, &after), 0);
  EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&before, SIGINT));
  struct sigaction action {};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &action), 0);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
  clearInterruptedSignal();
}

// In a child process on the real kernel: a pipe that nobody reads, full, so
// that the next write blocks while the signals are held; a timer's SIGALRM
// must end it (or, arriving before the write, keep it from starting). A
// SIGKILL timer ends the child should the write never give way.
void writeIntoAFullPipeUntilASignal() {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) ::_exit(2);
  (void)::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  std::array<char, 4096> chunk{};
  while (::write(fds[1], chunk.data(), chunk.size()) > 0) {
  }
  (void)::fcntl(fds[1], F_SETFL, 0);
  sigevent kill{};
  kill.sigev_notify = SIGEV_SIGNAL;
  kill.sigev_signo = SIGKILL;
  timer_t safety{};
  itimerspec inFiveSeconds{};
  inFiveSeconds.it_value.tv_sec = 5;
  if (::timer_create(CLOCK_MONOTONIC, &kill, &safety) != 0 ||
      ::timer_settime(safety, 0, &inFiveSeconds, nullptr) != 0) {
    ::_exit(3);
  }
  SignalGuard guard(liveSys());
  if (!guard.install()) ::_exit(4);
  itimerval soon{};
  soon.it_value.tv_usec = 20000;
  (void)::setitimer(ITIMER_REAL, &soon, nullptr);
  FdWriter writer(fds[1]);
  WriteResult result = writer.Write("one line more\n");
  guard.restore();
  const bool ended = result.err && result.err->Is(EINTR) && result.count == 0;
  ::_exit(ended && interruptedSignal() == SIGALRM ? 0 : 5);
}

TEST(SignalGuardDeathTest, AWriteThatBlocksGivesWayToAHeldSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(writeIntoAFullPipeUntilASignal(), ::testing::ExitedWithCode(0), "");
}

// On the real kernel, in a child process each: SIGABRT sent by a process
// is held, while a real fault still ends the process though its signal is
// blocked.
TEST(SignalGuardDeathTest, HeldFaultSignalsStillLetRealFaultsThrough) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto guarded = [](auto&& body) {
    SignalGuard guard(liveSys());
    if (!guard.install()) ::_exit(2);
    body();
    ::_exit(0);
  };
  EXPECT_EXIT(guarded([] { ::kill(::getpid(), SIGABRT); }), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(guarded([] { std::abort(); }), ::testing::KilledBySignal(SIGABRT), "");
#if defined(__x86_64__)
  EXPECT_EXIT(guarded([] { asm volatile("int3"); }), ::testing::KilledBySignal(SIGTRAP), "");
#endif
}

}  // namespace
}  // namespace padlume::usb::fake
