// SPDX-License-Identifier: GPL-3.0-or-later
// Interrupt transfers on one open usbfs node: one URB at a time, submitted,
// waited for on the node's epoll instance and reaped, and never left in
// flight when a call returns.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <linux/usbdevice_fs.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>

#include "base/error.h"
#include "usb/signals.h"
#include "usb/sys.h"

namespace padlume::usb {

inline constexpr uint8_t kEndpointOut = 0x01;
inline constexpr uint8_t kEndpointIn = 0x81;

// Bytes moved by one transfer, and its failure. A URB that completed with an
// error status still reports the bytes it moved.
struct TransferResult {
  size_t count = 0;
  std::optional<Error> err;
};

// `from` plus `timeout`, saturating instead of wrapping.
std::chrono::nanoseconds deadlineAfter(std::chrono::nanoseconds from,
                                       std::chrono::nanoseconds timeout);

// The seam's monotonic clock: read after every wait, where a caller knows it
// may have blocked (a log line), and before every submission, which is the
// check that decides whether a frame goes out. Checks in between use the
// latest reading, which is older than the truth by the few non-blocking
// calls made since.
class DeadlineClock {
 public:
  explicit DeadlineClock(Sys& sys) : sys_(sys) {}

  std::chrono::nanoseconds read() { return latest_ = sys_.now(); }
  std::chrono::nanoseconds latest() const { return latest_; }
  // Time left before `deadline` at the latest reading.
  std::chrono::nanoseconds left(std::chrono::nanoseconds deadline) const {
    return deadline - latest_;
  }
  // Time left before `deadline`, read now.
  std::chrono::nanoseconds leftNow(std::chrono::nanoseconds deadline) { return deadline - read(); }

 private:
  Sys& sys_;
  std::chrono::nanoseconds latest_{0};
};

class InterruptTransfers {
 public:
  // The waits end when `signals` has a signal to take.
  InterruptTransfers(Sys& sys, SignalGuard& signals);

  // The node and its epoll instance; attach(-1, -1) once they are closed,
  // which frees any URB without writing to our memory.
  void attach(int fd, int epollFd);

  // Within `timeout` from a fresh clock reading.
  TransferResult transferInterrupt(uint8_t endpoint, std::span<uint8_t> buffer,
                                   std::chrono::nanoseconds timeout);
  // Until `deadline`, counted from the clock's latest reading.
  TransferResult transferUntil(uint8_t endpoint, std::span<uint8_t> buffer,
                               std::chrono::nanoseconds deadline);

  DeadlineClock& clock() { return clock_; }

  // A URB could not be confirmed reaped: no further transfer is attempted,
  // since the kernel might still write into its record.
  bool failed() const { return failed_; }
  bool urbInFlight() const { return inFlight_; }

 private:
  Result<void*> reapNonBlocking();
  // The outcome once our URB has been reaped (or the reap failed), nothing
  // while it is still in flight.
  std::optional<TransferResult> collect(bool in, std::span<uint8_t> buffer);
  void cancelAndReap();
  // Discards the URB and fails with `why`, unless the URB turns out to have
  // completed before the discard.
  TransferResult giveUp(bool in, std::span<uint8_t> buffer, Error why);
  // What our reaped URB did.
  TransferResult outcome(bool in, std::span<uint8_t> buffer);
  int reapBlocking(void** slot);
  // Whether an interrupting signal was recorded or waits on the descriptor.
  bool signalArrived();
  // After a wait: whether an interrupting signal was among what it reported.
  bool interrupted(std::span<const epoll_event> events);
  bool isOurs(const void* urb) const { return urb == urb_.get(); }

  Sys& sys_;
  SignalGuard& signals_;
  DeadlineClock clock_;
  int fd_ = -1;
  int epollFd_ = -1;
  // usbfs writes status, length and IN data into the record and buffer when
  // the URB is reaped, not when it completes, so both stay here, at fixed
  // addresses, until that URB is reaped or the node is closed. Only one URB
  // is ever in flight and the record is not touched again until the kernel
  // hands its address back, so the address alone tells our URB from another.
  std::unique_ptr<usbdevfs_urb> urb_;
  std::vector<uint8_t> transfer_;
  bool inFlight_ = false;
  bool failed_ = false;
};

}  // namespace padlume::usb
