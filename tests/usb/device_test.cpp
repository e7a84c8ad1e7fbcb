// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include "usb/usb_fixture.h"

namespace padlume::usb::fake {
namespace {

using Calls = std::vector<std::string>;

const Calls kOpenCalls = {"open",     "fstat",     "read",      "epoll_create1",
                          "epoll_ctl", "GETDRIVER", "DISCONNECT", "CLAIM"};
const std::string kDetachLine = "[usb] detaching kernel driver \"xpad\" from interface 0\n";
const std::string kReattachLine = "[usb] reattaching kernel driver on interface 0\n";
const std::string kWarning =
    "padlume: warning: the controller was left without its kernel driver (reattach failed: "
    "input/output error); unplug and replug it to restore it\n";

using DeviceTest = UsbTest;

TEST_F(DeviceTest, OpenDetachesAndClaimsAndCloseUndoesIt) {
  auto opened = tryOpen();
  ASSERT_TRUE(opened) << opened.error().Message();
  device = std::move(*opened);
  EXPECT_EQ(kernel.calls(), kOpenCalls);
  EXPECT_EQ(log.str(), kDetachLine);
  EXPECT_EQ(device->DetachedDriver(), "xpad");
  EXPECT_TRUE(device->detached());
  EXPECT_EQ(device->iface(), 0u);
  EXPECT_EQ(device->seq(), 0);
  EXPECT_EQ(device->timeout(), 1s);
  EXPECT_TRUE(kernel.claimed());
  EXPECT_EQ(kernel.driver(), "");
  EXPECT_TRUE(kernel.signalsBlocked());

  kernel.clearCalls();
  ASSERT_TRUE(device->Close());
  EXPECT_EQ(kernel.calls(), (Calls{"RELEASE", "CONNECT", "close", "close"}));
  EXPECT_EQ(log.str(), kDetachLine + kReattachLine);
  EXPECT_EQ(kernel.driver(), "xpad");
  EXPECT_FALSE(kernel.claimed());
  EXPECT_EQ(device->fd(), -1);
  EXPECT_EQ(device->epollFd(), -1);
  EXPECT_TRUE(kernel.signalStateRestored());
  EXPECT_EQ(errOut.str(), "");

  kernel.clearCalls();
  EXPECT_TRUE(device->Close());
  EXPECT_EQ(kernel.calls(), Calls{});
  EXPECT_TRUE(device->detached());
}

TEST_F(DeviceTest, WithoutABoundDriverNothingIsDetachedOrReattached) {
  kernel.setDriver("");
  open();
  EXPECT_FALSE(device->detached());
  EXPECT_EQ(device->DetachedDriver(), "");
  ASSERT_TRUE(device->Close());
  EXPECT_EQ(kernel.calls(), (Calls{"RELEASE", "close", "close"}));
  EXPECT_EQ(log.str(), "");
}

TEST_F(DeviceTest, KeepDetachedLeavesTheInterfaceWithoutADriver) {
  auto opened = tryOpen(/*keepDetached=*/true);
  ASSERT_TRUE(opened);
  device = std::move(*opened);
  kernel.clearCalls();
  ASSERT_TRUE(device->Close());
  EXPECT_EQ(kernel.calls(), (Calls{"RELEASE", "close", "close"}));
  EXPECT_EQ(log.str(), kDetachLine);
  EXPECT_EQ(kernel.driver(), "");
  EXPECT_TRUE(device->detached());
  EXPECT_TRUE(device->keepDetached());
  EXPECT_EQ(device->DetachedDriver(), "xpad");
}

TEST_F(DeviceTest, AnotherProgramsClaimIsNeitherDetachedNorReattached) {
  kernel.setDriver("usbfs");
  auto opened = tryOpen();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().Message(), "claim interface 0: device or resource busy");
  EXPECT_EQ(kernel.calls(), (Calls{"open", "fstat", "read", "epoll_create1", "epoll_ctl",
                                   "GETDRIVER", "CLAIM", "close", "close"}));
  EXPECT_EQ(kernel.driver(), "usbfs");
  EXPECT_EQ(log.str(), "");
}

TEST_F(DeviceTest, NonPositiveTimeoutBecomesOneSecond) {
  for (auto timeout : {0ns, std::chrono::nanoseconds(-5s)}) {
    auto opened = tryOpen(false, timeout);
    ASSERT_TRUE(opened);
    EXPECT_EQ((*opened)->timeout(), 1s);
    EXPECT_TRUE((*opened)->Close());
  }
  auto opened = tryOpen(false, 2h);
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)->timeout(), 2h);
}

TEST_F(DeviceTest, ClaimFailureReattachesUnlessKeptDetached) {
  struct Case {
    bool keepDetached;
    int connectErr;
    Calls wantTail;
    std::string wantDriver;
    std::string wantWarning;
  };
  const Case cases[] = {
      {false, 0, {"CLAIM", "CONNECT", "close", "close"}, "xpad", ""},
      {false, EIO, {"CLAIM", "CONNECT", "close", "close"}, "", kWarning},
      // Unplugged: there is no controller left to be without its driver.
      {false, ENODEV, {"CLAIM", "CONNECT", "close", "close"}, "", ""},
      {true, 0, {"CLAIM", "close", "close"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "keepDetached=" << c.keepDetached
                                    << " connectErr=" << c.connectErr);
    kernel.setDriver("xpad");
    kernel.clearCalls();
    errOut.clear();
    kernel.fail(Op::Claim, EBUSY);
    if (c.connectErr != 0) kernel.fail(Op::Connect, c.connectErr);
    auto opened = tryOpen(c.keepDetached);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().Message(), "claim interface 0: device or resource busy");
    EXPECT_TRUE(opened.error().Is(EBUSY));
    Calls tail(kernel.calls().end() - static_cast<long>(c.wantTail.size()), kernel.calls().end());
    EXPECT_EQ(tail, c.wantTail);
    EXPECT_EQ(kernel.driver(), c.wantDriver);
    EXPECT_EQ(errOut.str(), c.wantWarning);
    EXPECT_EQ(kernel.openDescriptors(), 0u);
    EXPECT_TRUE(kernel.signalStateRestored());
  }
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
      {"permission denied", [&](FakeKernel& k) { k.addNode(other, {.openErr = EACCES}); }, other,
       "permission denied opening /dev/bus/usb/002/007: run with sudo or install a udev rule "
       "granting uaccess to 1532:0a2e (permission denied)",
       EACCES, {"open"}},
      {"not permitted", [&](FakeKernel& k) { k.addNode(other, {.openErr = EPERM}); }, other,
       "permission denied opening /dev/bus/usb/002/007: run with sudo or install a udev rule "
       "granting uaccess to 1532:0a2e (operation not permitted)",
       EPERM, {"open"}},
      {"missing", [](FakeKernel&) {}, "/dev/bus/usb/009/009",
       "open /dev/bus/usb/009/009: no such file or directory", ENOENT, {"open"}},
      {"directory", [](FakeKernel& k) { k.addNode("/dev/bus/usb", {.openErr = EISDIR}); },
       "/dev/bus/usb", "open /dev/bus/usb: is a directory", EISDIR, {"open"}},
      {"forged line", [](FakeKernel&) {}, "/dev/x\nerror: forged",
       "open /dev/x\\nerror: forged: no such file or directory", ENOENT, {"open"}},
      {"forged line, refused",
       [](FakeKernel& k) { k.addNode("/dev/x\nerror: forged", {.openErr = EACCES}); },
       "/dev/x\nerror: forged",
       "permission denied opening /dev/x\\nerror: forged: run with sudo or install a udev rule "
       "granting uaccess to 1532:0a2e (permission denied)",
       EACCES, {"open"}},
      {"regular file", [](FakeKernel& k) { k.addNode("/tmp/notes", {.type = S_IFREG}); },
       "/tmp/notes", "/tmp/notes is not a USB device node", 0, {"open", "fstat", "close"}},
      {"forged line, not a node",
       [](FakeKernel& k) { k.addNode("/tmp/a\nerror: forged", {.type = S_IFREG}); },
       "/tmp/a\nerror: forged", "/tmp/a\\nerror: forged is not a USB device node", 0,
       {"open", "fstat", "close"}},
      {"terminal", [](FakeKernel& k) { k.addNode("/dev/tty1", {.major = 4}); }, "/dev/tty1",
       "/dev/tty1 is not a USB device node", 0, {"open", "fstat", "close"}},
      {"keyboard",
       [&](FakeKernel& k) { k.addNode(other, {.vendor = 0x046d, .product = 0xc52b}); }, other,
       "/dev/bus/usb/002/007 is 046d:c52b, not a Razer Wolverine V2 Chroma (1532:0a2e)", 0,
       {"open", "fstat", "read", "close"}},
      {"short descriptor", [&](FakeKernel& k) { k.addNode(other, {.descriptorLength = 10}); },
       other, "short device descriptor from /dev/bus/usb/002/007: 10 of 18 bytes", 0,
       {"open", "fstat", "read", "read", "close"}},
      {"fstat refused", [](FakeKernel& k) { k.fail(Op::Fstat, EIO); }, kNode,
       "fstat /dev/bus/usb/001/005: input/output error", EIO, {"open", "fstat", "close"}},
      {"read refused", [](FakeKernel& k) { k.fail(Op::Read, EIO); }, kNode,
       "read device descriptor of /dev/bus/usb/001/005: input/output error", EIO,
       {"open", "fstat", "read", "close"}},
      {"epoll_create1", [](FakeKernel& k) { k.fail(Op::EpollCreate, EMFILE); }, kNode,
       "epoll_create1: too many open files", EMFILE,
       {"open", "fstat", "read", "epoll_create1", "close"}},
      {"epoll_ctl", [](FakeKernel& k) { k.fail(Op::EpollCtl, ENOMEM); }, kNode,
       "epoll_ctl add: cannot allocate memory", ENOMEM,
       {"open", "fstat", "read", "epoll_create1", "epoll_ctl", "close", "close"}},
      {"GETDRIVER", [](FakeKernel& k) { k.fail(Op::GetDriver, EIO); }, kNode,
       "USBDEVFS_GETDRIVER interface 0: input/output error", EIO,
       {"open", "fstat", "read", "epoll_create1", "epoll_ctl", "GETDRIVER", "close", "close"}},
      {"detach", [](FakeKernel& k) { k.fail(Op::Disconnect, EPERM); }, kNode,
       "detach driver \"xpad\" on interface 0: operation not permitted", EPERM,
       {"open", "fstat", "read", "epoll_create1", "epoll_ctl", "GETDRIVER", "DISCONNECT", "close",
        "close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeKernel k;
    k.addNode(kNode);
    c.arrange(k);
    auto opened = Device::Open(k, c.path, 1s, false, &log, &errOut);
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
  auto open = [&] { return Device::Open(kernel, "", 1s, false, &log, &errOut, root); };

  auto missing = open();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "read " + root + "/bus/usb/devices: no such file or directory");

  fs::create_directories(root + "/bus/usb/devices");
  auto none = open();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(),
            "USB device 1532:0a2e not found in " + root + "/bus/usb/devices");
  EXPECT_EQ(kernel.calls(), Calls{});

  for (const auto& [entry, dev] : {std::pair{"1-10", "9"}, std::pair{"1-2", "5"}}) {
    fs::path dir = fs::path(root) / "bus/usb/devices" / entry;
    fs::create_directories(dir);
    std::ofstream(dir / "idVendor") << "1532\n";
    std::ofstream(dir / "idProduct") << "0a2e\n";
    std::ofstream(dir / "busnum") << "1\n";
    std::ofstream(dir / "devnum") << dev << "\n";
  }
  auto opened = open();
  ASSERT_TRUE(opened) << opened.error().Message();
  EXPECT_EQ(kernel.calls(), kOpenCalls);  // kNode is 001/005, the one at 1-2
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
      {"release", {{Op::Release, EIO}}, "release interface 0: input/output error", ""},
      {"everything",
       {{Op::Release, EIO}, {Op::Connect, EIO}, {Op::Close, EIO}, {Op::Close, EBADF}},
       "release interface 0: input/output error", kWarning},
      {"reattach", {{Op::Connect, EIO}}, "reattach driver on interface 0: input/output error",
       kWarning},
      {"unplugged", {{Op::Connect, ENODEV}}, "reattach driver on interface 0: no such device", ""},
      {"node close", {{Op::Close, 0}, {Op::Close, EIO}}, "input/output error", ""},
      {"epoll close", {{Op::Close, EIO}, {Op::Close, EBADF}}, "input/output error", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kernel.setDriver("xpad");
    open();
    errOut.clear();
    for (auto [op, err] : c.failures) kernel.fail(op, err);
    Status st = device->Close();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.want);
    EXPECT_EQ(kernel.calls(), (Calls{"RELEASE", "CONNECT", "close", "close"}));
    EXPECT_EQ(errOut.str(), c.wantWarning);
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
  EXPECT_EQ(kernel.calls(), (Calls{"RELEASE", "CONNECT", "close", "close"}));
  EXPECT_EQ(kernel.driver(), "xpad");
}

TEST_F(DeviceTest, DriverIoctlRefusesValuesBeyond31Bits) {
  auto st = driverIoctl(kernel, -1, 0x80000000u, USBDEVFS_CONNECT);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "interface 2147483648 exceeds int32");
  st = driverIoctl(kernel, -1, 0, 0x80000000u);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "ioctl code 0x80000000 exceeds int32");
  EXPECT_EQ(kernel.calls(), Calls{});
}

TEST_F(DeviceTest, InterruptingSignalsAreHeldWhileOpen) {
  open();
  EXPECT_TRUE(kernel.signalsBlocked());
  // Arrives outside the wait: held, and recorded when Close unblocks it.
  kernel.raise(SIGTERM);
  EXPECT_EQ(interruptedSignal(), 0);
  ASSERT_TRUE(device->Close());
  EXPECT_EQ(interruptedSignal(), SIGTERM);
  EXPECT_EQ(kernel.driver(), "xpad");

  // Nothing more is started once a signal is recorded.
  kernel.clearCalls();
  auto again = tryOpen();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "interrupted system call");
  EXPECT_EQ(kernel.calls(), Calls{});
}

TEST_F(DeviceTest, AnIgnoredSignalStaysIgnored) {
  kernel.setInitialAction(SIGHUP, SIG_IGN);
  open();
  kernel.raise(SIGHUP);
  ASSERT_TRUE(device->Close());
  EXPECT_EQ(interruptedSignal(), 0);
}

// The mechanism on the real kernel: a signal raised while held is delivered
// by the wait that uses the saved mask, and only recorded.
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
    int count = 0;
    EXPECT_EQ(liveSys().epollPwait(epfd, &event, 1, 60000, guard.waitMask(), count), EINTR);
    ::close(epfd);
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

}  // namespace
}  // namespace padlume::usb::fake
