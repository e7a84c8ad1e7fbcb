// SPDX-License-Identifier: GPL-3.0-or-later
#include "usb/signals.h"

#include <csignal>

namespace padlume::usb {

namespace {

// The handler can reach nothing but globals.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
volatile sig_atomic_t recordedSignal = 0;
volatile sig_atomic_t deliveries = 0;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// Only async-signal-safe work here: the number is looked at after the wait.
void recordSignal(int signum) {
  if (recordedSignal == 0) recordedSignal = signum;
  deliveries = deliveries + 1;
}

// The real-time signals are numbered at run time (the C library keeps the
// lowest for itself).
std::vector<int> interruptingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
                              SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  for (int signum = SIGRTMIN; signum <= SIGRTMAX; ++signum) signals.push_back(signum);
  return signals;
}

}  // namespace

int interruptedSignal() { return recordedSignal; }

int signalDeliveries() { return deliveries; }

void clearInterruptedSignal() { recordedSignal = 0; }

Status SignalGuard::install() {
  if (installed_) return {};
  const std::vector<int> signals = interruptingSignals();
  sigset_t block;
  sigemptyset(&block);
  for (int signum : signals) sigaddset(&block, signum);
  // Blocked first, so a signal arriving during the set-up waits for our handler.
  if (int err = sys_.signalMask(SIG_BLOCK, &block, &oldMask_); err != 0) {
    return Fail(Wrap(Error::Errno(err), "sigprocmask"));
  }
  installed_ = true;

  struct sigaction ours {};
  ours.sa_handler = recordSignal;
  sigfillset(&ours.sa_mask);
  saved_.assign(signals.size(), Saved{});
  for (size_t i = 0; i < signals.size(); ++i) {
    Saved& saved = saved_[i];
    saved.signum = signals[i];
    int err = sys_.signalAction(saved.signum, &ours, &saved.old);
    if (err != 0) {
      restore();
      return Fail(Wrap(Error::Errno(err), "sigaction"));
    }
    saved.replaced = true;
    // A signal ignored before (nohup) stays ignored. It is blocked, so it
    // cannot have reached our handler in between.
    if (saved.old.sa_handler == SIG_IGN) {
      (void)sys_.signalAction(saved.signum, &saved.old, nullptr);
      saved.replaced = false;
    }
  }
  return {};
}

void SignalGuard::restore() {
  if (!installed_) return;
  installed_ = false;
  // Unblocking first delivers a pending signal to our handler, which records
  // it, rather than to the previous action.
  (void)sys_.signalMask(SIG_SETMASK, &oldMask_, nullptr);
  for (Saved& saved : saved_) {
    if (saved.replaced) (void)sys_.signalAction(saved.signum, &saved.old, nullptr);
    saved.replaced = false;
  }
}

}  // namespace padlume::usb
