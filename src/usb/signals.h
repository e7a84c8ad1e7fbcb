// SPDX-License-Identifier: GPL-3.0-or-later
// Interruption while a controller is open.
//
// No signal that a user, a shell or a service manager can send may end the
// process while a controller's kernel driver is detached: SIGINT, SIGTERM,
// SIGHUP and SIGQUIT, and every other signal whose default action ends the
// process (SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
// SIGIO, SIGPWR, SIGSTKFLT and the real-time signals). Faults such as SIGSEGV
// cannot be held, and SIGKILL cannot be caught. So while a Device is open
// those signals are blocked and their handler only records the signal number. The one place
// they can arrive is the transfer's epoll_pwait, which waits with the mask
// that was in force before the Device opened: a recorded signal ends that
// wait, the URB is discarded and reaped, the transfer fails with EINTR, and
// later Open and Exchange calls fail at once, so nothing more is sent. The
// flow then closes the Device as on any failure; Close restores the previous
// mask and handlers after release and reattach (a signal still pending is
// recorded at that moment). Once everything is closed, the front end re-raises
// interruptedSignal() with the default action, so the shell sees the usual
// status. A signal that was ignored when the Device opened (nohup) stays
// ignored. Other EINTRs are retried as usual.
#pragma once

#include <vector>

#include <signal.h>

#include "base/error.h"
#include "usb/sys.h"

namespace padlume::usb {

// The first signal recorded while a Device was open, 0 if none.
int interruptedSignal();
// How many interrupting signals have arrived so far.
int signalDeliveries();
// Forgets the recorded signal; for tests.
void clearInterruptedSignal();

// Blocks the interrupting signals and records them, until restore().
class SignalGuard {
 public:
  explicit SignalGuard(Sys& sys) : sys_(sys) {}
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
  ~SignalGuard() { restore(); }

  Status install();
  // Idempotent.
  void restore();
  bool installed() const { return installed_; }
  // The mask to wait with: the one from before install(); nullptr if not installed.
  const sigset_t* waitMask() const { return installed_ ? &oldMask_ : nullptr; }

 private:
  struct Saved {
    int signum = 0;
    bool replaced = false;
    struct sigaction old {};
  };

  Sys& sys_;
  bool installed_ = false;
  sigset_t oldMask_{};
  std::vector<Saved> saved_;
};

}  // namespace padlume::usb
