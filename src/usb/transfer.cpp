// SPDX-License-Identifier: GPL-3.0-or-later
#include "usb/transfer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include <linux/usb/ch9.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>

#include "protocol/frame.h"

namespace padlume::usb {

namespace {

using std::chrono::nanoseconds;

// The wait takes an int of milliseconds: truncated, at least 1 so a
// sub-millisecond remainder still sleeps, and capped so that very long time
// limits wait in several rounds rather than overflow.
int waitMilliseconds(nanoseconds left) {
  int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::clamp<int64_t>(ms, 1, INT32_MAX));
}

}  // namespace

nanoseconds deadlineAfter(nanoseconds from, nanoseconds timeout) {
  if (timeout > nanoseconds::zero() && from > nanoseconds::max() - timeout) {
    return nanoseconds::max();
  }
  return from + timeout;
}

InterruptTransfers::InterruptTransfers(Sys& sys, SignalGuard& signals)
    : sys_(sys), signals_(signals), clock_(sys), urb_(std::make_unique<usbdevfs_urb>()) {
  transfer_.reserve(protocol::kFrameSize);
}

void InterruptTransfers::attach(int fd, int epollFd) {
  fd_ = fd;
  epollFd_ = epollFd;
  // Closing the node frees its URBs without writing to our memory.
  if (fd < 0) inFlight_ = false;
}

TransferResult InterruptTransfers::transferInterrupt(uint8_t endpoint, std::span<uint8_t> buffer,
                                                     nanoseconds timeout) {
  return transferUntil(endpoint, buffer, deadlineAfter(clock_.read(), timeout));
}

// The node's epoll instance is ready while a completed URB waits to be
// reaped, so a URB that completed before the wait ends it at once: the wait
// comes first and the non-blocking reap after it, and there is no reap that
// could only answer EAGAIN. The one exception is a deadline already passed
// at submission, where no wait is made but a completion already there still
// counts.
TransferResult InterruptTransfers::transferUntil(uint8_t endpoint, std::span<uint8_t> buffer,
                                                 nanoseconds deadline) {
  if (buffer.empty()) return {0, Error::New("empty USB transfer buffer")};
  if (buffer.size() > INT32_MAX) {
    return {0, Error::Format("USB transfer buffer length {} exceeds int32", buffer.size())};
  }
  if (failed_ || inFlight_) {
    return {0, Error::New("USB device unusable: an earlier URB could not be reclaimed")};
  }
  if (fd_ < 0) return {0, Error::Errno(EBADF)};
  // A signal that came since the last wait (during the detach, a log line,
  // the previous reap) is seen only here: once it is held, nothing more is
  // submitted, so an interrupted run has sent nothing it does not report.
  if (signalArrived()) return {0, Error::Errno(EINTR)};

  const bool in = (endpoint & USB_DIR_IN) != 0;
  if (in) {
    transfer_.assign(buffer.size(), 0);
  } else {
    transfer_.assign(buffer.begin(), buffer.end());
  }
  *urb_ = usbdevfs_urb{};
  urb_->type = USBDEVFS_URB_TYPE_INTERRUPT;
  urb_->endpoint = endpoint;
  urb_->buffer = transfer_.data();
  urb_->buffer_length = static_cast<int>(transfer_.size());

  if (int err = sys_.ioctl(fd_, USBDEVFS_SUBMITURB, urb_.get()); err != 0) {
    return {0, Wrap(Error::Errno(err), "USBDEVFS_SUBMITURB")};
  }
  inFlight_ = true;

  for (bool waited = false;; waited = true) {
    if (waited) {
      // Read before the reap, so that whoever goes on after a completion
      // counts from after the wait.
      (void)clock_.read();
      if (auto done = collect(in, buffer)) return std::move(*done);
    }
    const nanoseconds left = clock_.left(deadline);
    if (left <= nanoseconds::zero()) {
      if (!waited) {
        if (auto done = collect(in, buffer)) return std::move(*done);
      }
      return giveUp(in, buffer, Error::Errno(ETIMEDOUT));
    }
    std::array<epoll_event, 2> events{};
    int ready = 0;
    int err = sys_.epollWait(epollFd_, events.data(), static_cast<int>(events.size()),
                             waitMilliseconds(left), ready);
    if (err == EINTR) continue;  // stopped and continued: nothing of ours
    if (err != 0) return giveUp(in, buffer, Wrap(Error::Errno(err), "epoll_wait"));
    if (interrupted(std::span(events).first(static_cast<size_t>(ready)))) {
      return giveUp(in, buffer, Error::Errno(EINTR));
    }
  }
}

bool InterruptTransfers::signalArrived() {
  if (interruptedSignal() != 0) return true;
  return signals_.descriptor() >= 0 && signals_.takeSignals();
}

bool InterruptTransfers::interrupted(std::span<const epoll_event> events) {
  const int signalFd = signals_.descriptor();
  if (signalFd < 0) return false;
  bool signalled = false;
  for (const epoll_event& event : events) signalled = signalled || event.data.fd == signalFd;
  return signalled && signals_.takeSignals();
}

std::optional<TransferResult> InterruptTransfers::collect(bool in, std::span<uint8_t> buffer) {
  auto reaped = reapNonBlocking();
  if (!reaped) {
    if (reaped.error().Errnum() == EAGAIN) return std::nullopt;
    cancelAndReap();
    return TransferResult{0, Wrap(reaped.error(), "USBDEVFS_REAPURBNDELAY")};
  }
  if (!isOurs(*reaped)) {
    cancelAndReap();
    return TransferResult{0, Error::New("reaped unexpected URB pointer")};
  }
  inFlight_ = false;
  return outcome(in, buffer);
}

TransferResult InterruptTransfers::giveUp(bool in, std::span<uint8_t> buffer, Error why) {
  cancelAndReap();
  // A URB that completed before the discard reached it has done its work: a
  // frame went out or a report came in, and the caller is told so.
  if (!inFlight_ && !failed_ && urb_->status == 0) return outcome(in, buffer);
  return {0, std::move(why)};
}

TransferResult InterruptTransfers::outcome(bool in, std::span<uint8_t> buffer) {
  const int length = urb_->buffer_length;
  const auto count = static_cast<size_t>(std::clamp(urb_->actual_length, 0, length));
  if (in) std::memcpy(buffer.data(), transfer_.data(), count);
  if (urb_->status != 0) {
    const int64_t status = urb_->status;
    Error cause = Error::Errno(static_cast<int>(status < 0 ? -status : status));
    return TransferResult{count, Error::WithCause(fmt::format("URB completed with status {} ({})",
                                                              status, cause.Message()),
                                                  cause)};
  }
  return TransferResult{count, std::nullopt};
}

Result<void*> InterruptTransfers::reapNonBlocking() {
  void* urb = nullptr;
  if (int err = sys_.ioctl(fd_, USBDEVFS_REAPURBNDELAY, &urb); err != 0) {
    return Fail(Error::Errno(err));
  }
  return urb;
}

// The blocking reap lets the interrupting signals through, so that Ctrl-C
// can end a reap that never returns.
int InterruptTransfers::reapBlocking(void** slot) {
  return signals_.letThroughDuring([&] { return sys_.ioctl(fd_, USBDEVFS_REAPURB, slot); });
}

// Every way of giving up on a URB ends here, and the record must not be
// reused until the kernel has handed it back: other URBs reaped meanwhile
// are dropped. If ours cannot be confirmed back, the device is marked failed.
void InterruptTransfers::cancelAndReap() {
  if (!inFlight_) return;
  (void)sys_.ioctl(fd_, USBDEVFS_DISCARDURB, urb_.get());
  for (;;) {
    void* urb = nullptr;
    const int deliveries = signalDeliveries();
    int err = reapBlocking(&urb);
    if (err == EINTR) {
      // A signal during the reap itself: one that is not coming back must
      // not hold the process, so the URB is given up as unconfirmed.
      if (signalDeliveries() != deliveries) break;
      continue;
    }
    if (err != 0) break;
    if (isOurs(urb)) {
      inFlight_ = false;
      return;
    }
  }
  failed_ = true;
}

}  // namespace padlume::usb
