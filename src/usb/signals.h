// SPDX-License-Identifier: GPL-3.0-or-later
// Interruption while a controller is open.
//
// No signal that a user, a shell or a service manager can send may end the
// process while a controller's kernel driver is detached: SIGINT, SIGTERM,
// SIGHUP and SIGQUIT, and every other signal whose default action ends the
// process (SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
// SIGIO, SIGPWR, SIGSTKFLT and the real-time signals), and SIGABRT, SIGSYS
// and SIGTRAP when another process sends them. Faults cannot be held (the
// kernel unblocks the signal of a real fault, and abort() unblocks SIGABRT),
// and SIGKILL cannot be caught. The stops SIGTSTP, SIGTTIN and SIGTTOU are
// held as well, without being read: the process stops after the close.
//
// So while a Device is open those signals are blocked, and a signal
// descriptor in the transfer's epoll set turns one that arrives into
// readiness: the wait ends, the signal is read and recorded, the URB is
// discarded and reaped, the transfer fails with EINTR, and later Open and
// Exchange calls fail at once, so nothing more is sent. The descriptor is
// also read before every submission, for a signal that came while nothing
// waited. The flow then closes the Device as on any failure; Close reads a
// signal still waiting, then closes the descriptor and restores the previous
// mask. Once everything is closed, the front end re-raises
// interruptedSignal() with the default action, so the shell sees the usual
// status. A signal that was ignored when the Device opened (nohup) stays
// ignored, and one the caller had blocked stays blocked. Other EINTRs are
// retried as usual.
//
// Blocking and one descriptor cost three system calls each way, where
// handlers for every one of these signals would cost one per signal. Only a
// blocking call that nothing but a signal can end (the reap of a discarded
// URB that the kernel never gives back, a write to a paused terminal or a
// full pipe) lends the signals a recording handler for its duration.
#pragma once

#include <vector>

#include <signal.h>

#include "base/error.h"
#include "base/writer.h"
#include "usb/sys.h"

namespace padlume::usb {

// The first signal recorded while a Device was open, 0 if none.
int interruptedSignal();
// How many interrupting signals have arrived so far.
int signalDeliveries();
// Forgets the recorded signal; for tests.
void clearInterruptedSignal();

// Blocks the interrupting signals and records them, until restore(). While
// installed it is the writers' gate: each write that may block lets the
// signals through.
class SignalGuard final : public BlockingCallGate {
 public:
  explicit SignalGuard(Sys& sys) : sys_(sys) {}
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
  ~SignalGuard() override { restore(); }

  Status install();
  // Idempotent.
  void restore();
  // Readable while an interrupting signal waits to be taken; -1 if not
  // installed.
  int descriptor() const { return fd_; }
  // Reads the signals waiting on the descriptor and records the first that
  // is not ignored. True when one was taken.
  bool takeSignals();
  // Runs a blocking call with the interrupting signals let through to a
  // handler that records them, so that one ends the call with EINTR. Stops
  // stay held.
  template <typename Call>
  auto letThroughDuring(Call&& call) {
    if (!installed_ || !lendHandlers()) return call();
    sigset_t held;
    (void)sys_.signalMask(SIG_SETMASK, &throughMask_, &held);
    auto result = call();
    (void)sys_.signalMask(SIG_SETMASK, &held, nullptr);
    return result;
  }
  long run(const std::function<long()>& call, bool& stop) override;

 private:
  struct Saved {
    int signum = 0;
    bool replaced = false;
    struct sigaction old {};
  };

  bool ignored(int signum);
  bool lendHandlers();
  void takeBackHandlers();

  Sys& sys_;
  bool installed_ = false;
  int fd_ = -1;
  sigset_t oldMask_{};
  sigset_t throughMask_{};  // the caller's mask with the stops added
  std::vector<Saved> saved_;
};

}  // namespace padlume::usb
