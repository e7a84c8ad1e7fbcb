// SPDX-License-Identifier: GPL-3.0-or-later
#include "usb/device.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/sysmacros.h>

#include "base/escape.h"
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
// The name usbfs reports when some program, maybe another padlume, has
// claimed the interface: detaching would kill that program's transfers.
constexpr std::string_view kUsbfsDriver = "usbfs";

}  // namespace

Status driverIoctl(Sys& sys, int fd, uint32_t iface, uint64_t code) {
  if (iface > INT32_MAX) return Fail(Error::Format("interface {} exceeds int32", iface));
  if (code > INT32_MAX) return Fail(Error::Format("ioctl code 0x{:x} exceeds int32", code));
  usbdevfs_ioctl command{};
  command.ifno = static_cast<int>(iface);
  command.ioctl_code = static_cast<int>(code);
  command.data = nullptr;
  if (int err = sys.ioctl(fd, USBDEVFS_IOCTL, &command); err != 0) return Fail(Error::Errno(err));
  return {};
}

Device::Device(Sys& sys, std::chrono::nanoseconds timeout, bool keepDetached, Writer* debug,
               Writer* errOut)
    : sys_(sys),
      keepDetached_(keepDetached),
      timeout_(timeout),
      debug_(debug),
      errOut_(errOut),
      signals_(sys),
      urb_(std::make_unique<usbdevfs_urb>()) {
  transfer_.reserve(protocol::kFrameSize);
}

Device::~Device() { (void)Close(); }

Result<std::unique_ptr<Device>> Device::Open(const std::string& path,
                                             std::chrono::nanoseconds timeout, bool keepDetached,
                                             Writer* debug, Writer* errOut) {
  return Open(liveSys(), path, timeout, keepDetached, debug, errOut, kSysfsRoot);
}

Result<std::unique_ptr<Device>> Device::Open(Sys& sys, const std::string& path,
                                             std::chrono::nanoseconds timeout, bool keepDetached,
                                             Writer* debug, Writer* errOut,
                                             const std::string& sysfsRoot) {
  if (interruptedSignal() != 0) return Fail(Error::Errno(EINTR));
  std::string nodePath = path;
  if (nodePath.empty()) nodePath = TRY(FindDevice(sysfsRoot, kVendorID, kProductID)).DevicePath;
  if (timeout <= std::chrono::nanoseconds::zero()) timeout = std::chrono::seconds(1);

  std::unique_ptr<Device> device(new Device(sys, timeout, keepDetached, debug, errOut));
  TRY(device->signals_.install());
  if (Status st = device->setUp(nodePath); !st) {
    device->abandon();
    return Fail(std::move(st).error());
  }
  return device;
}

Status Device::setUp(const std::string& path) {
  int fd = -1;
  if (int err = sys_.open(path, O_RDWR | O_CLOEXEC | O_NOCTTY, fd); err != 0) {
    Error cause = Error::Errno(err);
    if (err == EACCES || err == EPERM) {
      return Fail(Error::WithCause(
          fmt::format("permission denied opening {}: run with sudo or install a udev rule "
                      "granting uaccess to {:04x}:{:04x} ({})",
                      escapeHuman(path), kVendorID, kProductID, cause.Message()),
          cause));
    }
    return Fail(Wrap(cause, "open {}", escapeHuman(path)));
  }
  fd_ = fd;
  // Before anything touches the descriptor: a mistyped path must not cost
  // some other device its driver.
  TRY(checkNode(path));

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

  if (interruptedSignal() != 0) return Fail(Error::Errno(EINTR));
  BoundDriver driver = TRY(boundDriver());
  if (driver.bound && driver.name != kUsbfsDriver) {
    logf("detaching kernel driver {} from interface {}", quote(driver.name), iface_);
    if (Status st = driverIoctl(USBDEVFS_DISCONNECT); !st) {
      return Fail(Wrap(st.error(), "detach driver {} on interface {}", quote(driver.name), iface_));
    }
    detached_ = true;
    detachedDriver_ = driver.name;
  }

  unsigned int iface = iface_;
  if (int err = sys_.ioctl(fd_, USBDEVFS_CLAIMINTERFACE, &iface); err != 0) {
    if (detached_ && !keepDetached_) (void)reattach();
    return Fail(Wrap(Error::Errno(err), "claim interface {}", iface_));
  }
  return {};
}

Status Device::checkNode(const std::string& path) {
  struct stat st {};
  if (int err = sys_.fstat(fd_, st); err != 0) {
    return Fail(Wrap(Error::Errno(err), "fstat {}", escapeHuman(path)));
  }
  if (!S_ISCHR(st.st_mode) || major(st.st_rdev) != kUsbfsMajor) {
    return Fail(Error::Format("{} is not a USB device node", escapeHuman(path)));
  }
  // Reading a usbfs node yields its descriptors, the device descriptor first.
  std::array<uint8_t, kDeviceDescriptorSize> descriptor{};
  size_t have = 0;
  while (have < descriptor.size()) {
    size_t n = 0;
    int err = sys_.read(fd_, std::span(descriptor).subspan(have), n);
    if (err == EINTR) continue;
    if (err != 0) {
      return Fail(Wrap(Error::Errno(err), "read device descriptor of {}", escapeHuman(path)));
    }
    if (n == 0) break;
    have += n;
  }
  if (have < descriptor.size()) {
    return Fail(Error::Format("short device descriptor from {}: {} of {} bytes",
                              escapeHuman(path), have, descriptor.size()));
  }
  auto vendor = static_cast<uint16_t>(descriptor[8] | descriptor[9] << 8);
  auto product = static_cast<uint16_t>(descriptor[10] | descriptor[11] << 8);
  if (vendor != kVendorID || product != kProductID) {
    return Fail(Error::Format("{} is {:04x}:{:04x}, not a Razer Wolverine V2 Chroma (1532:0a2e)",
                              escapeHuman(path), vendor, product));
  }
  return {};
}

void Device::abandon() {
  (void)closeFDs();
  signals_.restore();
}

Result<BoundDriver> Device::boundDriver() {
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

Status Device::driverIoctl(uint64_t code) { return usb::driverIoctl(sys_, fd_, iface_, code); }

// The kernel picks and binds the driver itself; a failure leaves the
// controller without one until it is replugged, which the user must hear of
// even though the caller ignores the outcome of closing. A controller that
// was unplugged (ENODEV) gets its driver back when it is plugged in again.
Status Device::reattach() {
  Status st = driverIoctl(USBDEVFS_CONNECT);
  if (!st && !st.error().Is(ENODEV) && errOut_ != nullptr) {
    (void)errOut_->Write(fmt::format(
        "padlume: warning: the controller was left without its kernel driver (reattach failed: "
        "{}); unplug and replug it to restore it\n",
        st.error().Message()));
  }
  return st;
}

Status Device::Close() {
  if (fd_ < 0) return {};
  std::optional<Error> first;
  unsigned int iface = iface_;
  if (int err = sys_.ioctl(fd_, USBDEVFS_RELEASEINTERFACE, &iface); err != 0) {
    first = Wrap(Error::Errno(err), "release interface {}", iface_);
  }
  if (detached_ && !keepDetached_) {
    logf("reattaching kernel driver on interface {}", iface_);
    if (Status st = reattach(); !st && !first) {
      first = Wrap(st.error(), "reattach driver on interface {}", iface_);
    }
  }
  if (Status st = closeFDs(); !st && !first) first = st.error();
  signals_.restore();
  if (first) return Fail(std::move(*first));
  return {};
}

Status Device::closeFDs() {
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
    // Closing the node frees its URBs without writing to our memory.
    inFlight_ = false;
  }
  if (first) return Fail(std::move(*first));
  return {};
}

}  // namespace padlume::usb
