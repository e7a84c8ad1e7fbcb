// SPDX-License-Identifier: GPL-3.0-or-later
#include "usb/device.h"

#include "usb/device_implementation.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>

#include "base/text.h"

namespace padlume::usb {

namespace {

// The layouts the kernel reads on x86-64; elsewhere the headers decide.
#if defined(__x86_64__)
static_assert(sizeof(usbdevfs_urb) == 56);
static_assert(offsetof(usbdevfs_urb, type) == 0);
static_assert(offsetof(usbdevfs_urb, endpoint) == 1);
static_assert(offsetof(usbdevfs_urb, status) == 4);
static_assert(offsetof(usbdevfs_urb, flags) == 8);
static_assert(offsetof(usbdevfs_urb, buffer) == 16);
static_assert(offsetof(usbdevfs_urb, buffer_length) == 24);
static_assert(offsetof(usbdevfs_urb, actual_length) == 28);
static_assert(offsetof(usbdevfs_urb, start_frame) == 32);
static_assert(offsetof(usbdevfs_urb, number_of_packets) == 36);
static_assert(offsetof(usbdevfs_urb, error_count) == 40);
static_assert(offsetof(usbdevfs_urb, signr) == 44);
static_assert(offsetof(usbdevfs_urb, usercontext) == 48);
static_assert(sizeof(epoll_event) == 12);
static_assert(offsetof(epoll_event, data) == 4);
static_assert(sizeof(usbdevfs_getdriver) == 260);
static_assert(offsetof(usbdevfs_getdriver, driver) == 4);
static_assert(sizeof(usbdevfs_getdriver::driver) == 256);
static_assert(sizeof(usbdevfs_ioctl) == 16);
static_assert(offsetof(usbdevfs_ioctl, ioctl_code) == 4);
static_assert(offsetof(usbdevfs_ioctl, data) == 8);
#endif

constexpr uint32_t kEpollEvents = EPOLLOUT | EPOLLERR | EPOLLHUP;
static_assert(kEpollEvents == 0x1C);

constexpr size_t kDeviceDescriptorSize = 18;
constexpr int kNodeFlags = O_RDWR | O_CLOEXEC | O_NOCTTY;

bool isUsbfsNode(const struct stat& st) {
  return S_ISCHR(st.st_mode) && major(st.st_rdev) == kUsbfsMajor;
}

Error openError(const std::string& path, int err) {
  Error cause = Error::Errno(err);
  if (err == EACCES || err == EPERM) {
    return Error::WithCause(
        fmt::format("permission denied opening {}: run with sudo or install a udev rule "
                    "granting uaccess to {:04x}:{:04x} ({})",
                    path, kVendorID, kProductID, cause.Message()),
        cause);
  }
  return Wrap(cause, "open {}", path);
}

}  // namespace

Result<int> Device::Implementation::driverIoctl(Sys& sys, int fd, uint32_t iface, uint64_t code) {
  if (iface > INT32_MAX) return Fail(Error::Format("interface {} exceeds int32", iface));
  if (code > INT32_MAX) return Fail(Error::Format("ioctl code 0x{:x} exceeds int32", code));
  usbdevfs_ioctl command{};
  command.ifno = static_cast<int>(iface);
  command.ioctl_code = static_cast<int>(code);
  command.data = nullptr;
  int value = 0;
  if (int err = sys.ioctlValue(fd, USBDEVFS_IOCTL, &command, value); err != 0) {
    return Fail(Error::Errno(err));
  }
  return value;
}

Device::Implementation::Implementation(Sys& sys, std::chrono::nanoseconds timeout,
                                       bool keepDetached, Writer* debug, DriverRecords* records)
    : sys_(sys),
      keepDetached_(keepDetached),
      timeout_(timeout),
      log_(debug),
      signals_(sys),
      transfers_(sys, signals_),
      exchange_(transfers_, log_),
      records_(records) {}

Device::Device(std::unique_ptr<Implementation> implementation)
    : implementation_(std::move(implementation)) {}

Device::~Device() = default;

Status Device::Close() { return implementation_->Close(); }

Result<protocol::Response> Device::Exchange(const protocol::Request& request) {
  return implementation_->Exchange(request);
}

const std::string& Device::DetachedDriver() const { return implementation_->detachedDriver(); }

const std::optional<ReattachFailure>& Device::reattachFailure() const {
  return implementation_->reattachFailure();
}

Opening Device::Open(Sys& sys, const std::string& path, std::chrono::nanoseconds timeout,
                     bool keepDetached, Writer* debug, const std::string& sysfsRoot,
                     DriverRecords* records) {
  // A signal taken while an earlier controller was open ends the run:
  // nothing more is opened.
  if (interruptedSignal() != 0) return {Fail(Error::Errno(EINTR)), std::nullopt};
  std::string nodePath = path;
  if (nodePath.empty()) {
    auto found = FindDevice(sys, sysfsRoot, kVendorID, kProductID);
    if (!found) return {Fail(std::move(found).error()), std::nullopt};
    nodePath = found->DevicePath;
  }
  if (timeout <= std::chrono::nanoseconds::zero()) timeout = protocol::kDefaultTimeout;

  auto implementation =
      std::make_unique<Implementation>(sys, timeout, keepDetached, debug, records);
  if (Status st = implementation->setUp(nodePath); !st) {
    implementation->abandon();
    return {Fail(std::move(st).error()), implementation->reattachFailure()};
  }
  return {std::unique_ptr<Device>(new Device(std::move(implementation))), std::nullopt};
}

Status Device::Implementation::setUp(const std::string& path) {
  TRY(openNode(path));
  TRY(lockNode());
  TRY(checkDescriptor(path));

  int epollFd = -1;
  if (int err = sys_.epollCreate1(EPOLL_CLOEXEC, epollFd); err != 0) {
    return Fail(Wrap(Error::Errno(err), "epoll_create1"));
  }
  epollFd_ = epollFd;
  epoll_event event{};
  event.events = kEpollEvents;
  event.data.fd = fd_;
  if (int err = sys_.epollCtl(epollFd_, EPOLL_CTL_ADD, fd_, &event); err != 0) {
    return Fail(Wrap(Error::Errno(err), "epoll_ctl add"));
  }
  transfers_.attach(fd_, epollFd_);

  // From here on the driver may be taken off: no signal may end the process
  // before it is given back.
  TRY(signals_.install());
  epoll_event signalEvent{};
  signalEvent.events = EPOLLIN;
  signalEvent.data.fd = signals_.descriptor();
  if (int err = sys_.epollCtl(epollFd_, EPOLL_CTL_ADD, signals_.descriptor(), &signalEvent);
      err != 0) {
    return Fail(Wrap(Error::Errno(err), "epoll_ctl add"));
  }

  BoundDriver driver = TRY(boundDriver());
  return claim(driver);
}

// Opening is itself an action for some devices (a watchdog starts, a serial
// port resets its board), so the node is looked at through an O_PATH
// descriptor first and opened for reading and writing only when it is a
// usbfs node. Reopening through /proc opens that same inode, whatever has
// happened to the path meanwhile.
Status Device::Implementation::openNode(const std::string& path) {
  int pathFd = -1;
  if (int err = sys_.open(path, O_PATH | O_CLOEXEC, pathFd); err != 0) {
    return Fail(openError(path, err));
  }
  struct stat before {};
  int err = sys_.fstat(pathFd, before);
  if (err != 0 || !isUsbfsNode(before)) {
    (void)sys_.close(pathFd);
    if (err != 0) return Fail(Wrap(Error::Errno(err), "fstat {}", path));
    // What opening it for writing would have answered.
    if (S_ISDIR(before.st_mode)) return Fail(openError(path, EISDIR));
    return Fail(Error::Format("{} is not a USB device node", path));
  }
  int fd = -1;
  err = sys_.open(fmt::format("/proc/self/fd/{}", pathFd), kNodeFlags, fd);
  if (err == ENOENT) err = sys_.open(path, kNodeFlags, fd);  // no /proc mounted
  (void)sys_.close(pathFd);
  if (err != 0) return Fail(openError(path, err));
  fd_ = fd;
  struct stat after {};
  if (int statErr = sys_.fstat(fd_, after); statErr != 0) {
    return Fail(Wrap(Error::Errno(statErr), "fstat {}", path));
  }
  if (!isUsbfsNode(after) || after.st_rdev != before.st_rdev) {
    return Fail(Error::Format("{} changed while it was being opened", path));
  }
  node_ = after.st_rdev;
  path_ = path;
  return {};
}

// One padlume run at a time per controller: a second run must never see the
// driver state that a first one has left half-way, so it fails as busy
// before it does anything.
Status Device::Implementation::lockNode() {
  // A file system without locks leaves only the kernel's own checks.
  if (sys_.flock(fd_, LOCK_EX | LOCK_NB) == EWOULDBLOCK) {
    return Fail(Wrap(Error::Errno(EBUSY), "claim interface {}", iface_));
  }
  return {};
}

Status Device::Implementation::checkDescriptor(const std::string& path) {
  // Reading a usbfs node yields its descriptors, the device descriptor first.
  std::array<uint8_t, kDeviceDescriptorSize> descriptor{};
  size_t have = 0;
  while (have < descriptor.size()) {
    size_t n = 0;
    int err = sys_.read(fd_, std::span(descriptor).subspan(have), n);
    if (err == EINTR) continue;
    if (err != 0) {
      return Fail(Wrap(Error::Errno(err), "read device descriptor of {}", path));
    }
    if (n == 0) break;
    have += n;
  }
  if (have < descriptor.size()) {
    return Fail(Error::Format("short device descriptor from {}: {} of {} bytes", path, have,
                              descriptor.size()));
  }
  auto vendor = static_cast<uint16_t>(descriptor[8] | descriptor[9] << 8);
  auto product = static_cast<uint16_t>(descriptor[10] | descriptor[11] << 8);
  if (vendor != kVendorID || product != kProductID) {
    return Fail(Error::Format("{} is {:04x}:{:04x}, not a {} ({:04x}:{:04x})", path, vendor,
                              product, protocol::kProductTitle, kVendorID, kProductID));
  }
  return {};
}

// A kernel driver is taken off and the interface claimed in one call, which
// the kernel refuses while another program holds the interface: there is no
// moment at which the interface has no driver and no claim. With no driver
// bound, a plain claim never takes one away.
Status Device::Implementation::claim(const BoundDriver& driver) {
  if (!driver.bound) takeOverLeftDetached();
  if (!driver.bound || driver.name == kUsbfsDriver) return claimInterface();
  logf("detaching kernel driver {} from interface {}", quote(driver.name), iface_);
  if (records_ != nullptr) {
    records_->detaching(node_, path_, driver.name);
    recorded_ = true;
  }
  return disconnectAndClaim(driver);
}

// The node is locked: a record of it is one that a program which has ended
// left behind, its driver still off.
void Device::Implementation::takeOverLeftDetached() {
  if (records_ == nullptr) return;
  std::optional<std::string> left = records_->leftDetached(node_, path_);
  if (!left) return;
  logf(
      "kernel driver {} was left detached from interface {} by a run that ended early; it is "
      "given back at the close",
      quote(*left), iface_);
  detached_ = true;
  detachedDriver_ = *left;
  recorded_ = true;
}

void Device::Implementation::settleRecords() {
  if (!recorded_) return;
  recorded_ = false;
  if (detached_ && !keepDetached_ && reattachFailure_) return;
  records_->settled(node_, path_);
}

Status Device::Implementation::disconnectAndClaim(const BoundDriver& driver) {
  usbdevfs_disconnect_claim request{};
  request.interface = iface_;
  request.flags = USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER;
  std::memcpy(request.driver, kUsbfsDriver.data(), kUsbfsDriver.size());
  int err = sys_.ioctl(fd_, USBDEVFS_DISCONNECT_CLAIM, &request);
  if (err == 0) {
    detached_ = true;
    detachedDriver_ = driver.name;
    return {};
  }
  if (err == ENOTTY) {
    // Kernels before 3.8: detach and claim apart. Other padlume runs are
    // kept out by the lock all the same.
    if (auto st = driverIoctl(USBDEVFS_DISCONNECT); !st) {
      return Fail(Wrap(st.error(), "detach driver {} on interface {}", quote(driver.name), iface_));
    }
    detached_ = true;
    detachedDriver_ = driver.name;
    return claimInterface();
  }
  // The kernel refuses at once while another program holds the interface;
  // any other failure may come after the driver was already taken off.
  if (err != EBUSY) {
    auto now = boundDriver();
    if (now && !now->bound) {
      detached_ = true;
      detachedDriver_ = driver.name;
      if (!keepDetached_) (void)reattach(true);
    } else {
      return Fail(
          Wrap(Error::Errno(err), "detach driver {} on interface {}", quote(driver.name), iface_));
    }
  }
  return Fail(Wrap(Error::Errno(err), "claim interface {}", iface_));
}

Status Device::Implementation::claimInterface() {
  unsigned int iface = iface_;
  if (int err = sys_.ioctl(fd_, USBDEVFS_CLAIMINTERFACE, &iface); err != 0) {
    if (detached_ && !keepDetached_) (void)reattach(true);
    return Fail(Wrap(Error::Errno(err), "claim interface {}", iface_));
  }
  return {};
}

void Device::Implementation::abandon() {
  settleRecords();
  (void)closeFDs();
  signals_.restore();
}

Result<BoundDriver> Device::Implementation::boundDriver() {
  usbdevfs_getdriver query{};
  query.interface = iface_;
  int err = sys_.ioctl(fd_, USBDEVFS_GETDRIVER, &query);
  if (err == ENODATA) return BoundDriver{};
  if (err != 0) {
    return Fail(Wrap(Error::Errno(err), "USBDEVFS_GETDRIVER interface {}", iface_));
  }
  std::string_view name(query.driver, sizeof query.driver);
  while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
  return BoundDriver{std::string(name), true};
}

Result<int> Device::Implementation::driverIoctl(uint64_t code) {
  return driverIoctl(sys_, fd_, iface_, code);
}

// The kernel picks and binds the driver itself, and answers 1 when one
// bound, 0 when none took the interface (its module removed or
// blacklisted); the bound driver is then asked for, since one may have come
// meanwhile. A controller that was unplugged (ENODEV) gets its driver back
// when it is plugged in again. The kernel refuses (EBUSY) while the
// interface has a driver: a kernel driver, and nothing is lost, or another
// program's claim, which that program gives back, not a replug.
Status Device::Implementation::reattach(bool released) {
  auto connected = driverIoctl(USBDEVFS_CONNECT);
  if (connected && *connected > 0) return {};
  if (connected) return noDriverTook(released);
  Status st = Fail(connected.error());
  if (st.error().Is(ENODEV)) return st;
  bool heldElsewhere = false;
  if (released && st.error().Is(EBUSY)) {
    auto holder = boundDriver();
    if (holder && holder->bound && holder->name != kUsbfsDriver) return st;
    heldElsewhere = holder && holder->bound;
  }
  reattachFailure_ = ReattachFailure{detachedDriver_, st.error(), heldElsewhere};
  return st;
}

Status Device::Implementation::noDriverTook(bool released) {
  auto now = boundDriver();
  if (now && now->bound && now->name != kUsbfsDriver) return {};
  Error cause = Error::Format("no kernel driver took the controller's interface {}", iface_);
  if (released && now && now->bound) {
    reattachFailure_ = ReattachFailure{detachedDriver_, cause, true, false};
  } else {
    reattachFailure_ = ReattachFailure{detachedDriver_, cause, false, true};
  }
  return Fail(std::move(cause));
}

Status Device::Implementation::Close() {
  if (fd_ < 0) return {};
  std::optional<Error> first;
  unsigned int iface = iface_;
  const int releaseErr = sys_.ioctl(fd_, USBDEVFS_RELEASEINTERFACE, &iface);
  if (releaseErr != 0) first = Wrap(Error::Errno(releaseErr), "release interface {}", iface_);
  if (detached_ && !keepDetached_) {
    logf("reattaching kernel driver on interface {}", iface_);
    if (Status st = reattach(releaseErr == 0); !st && !first) {
      first = Wrap(st.error(), "reattach driver on interface {}", iface_);
    }
  }
  // While the node is still locked.
  settleRecords();
  if (Status st = closeFDs(); !st && !first) first = st.error();
  signals_.restore();
  if (first) return Fail(std::move(*first));
  return {};
}

Status Device::Implementation::closeFDs() {
  std::optional<Error> first;
  if (epollFd_ >= 0) {
    int err = sys_.close(epollFd_);
    epollFd_ = -1;
    if (err != 0) first = Error::Errno(err);
  }
  if (fd_ >= 0) {
    int err = sys_.close(fd_);
    if (err != 0 && !first) first = Error::Errno(err);
    fd_ = -1;
    transfers_.attach(-1, -1);
  }
  if (first) return Fail(std::move(*first));
  return {};
}

}  // namespace padlume::usb
