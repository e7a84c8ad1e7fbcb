// SPDX-License-Identifier: GPL-3.0-or-later
#include "usb/signals.h"

#include <csignal>

namespace padlume::usb {

namespace {

// The handler can reach nothing but a global.
volatile sig_atomic_t recordedSignal = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

volatile sig_atomic_t deliveries = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Only async-signal-safe work here: the number is looked at after the wait.
void recordSignal(int signum) {
  if (recordedSignal == 0) recordedSignal = signum;
  deliveries = deliveries + 1;
}

constexpr std::array<int, 3> kInterruptingSignals = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

int interruptedSignal() { return recordedSignal; }

int signalDeliveries() { return deliveries; }

void clearInterruptedSignal() { recordedSignal = 0; }

Status SignalGuard::install() {
  if (installed_) return {};
  sigset_t block;
  sigemptyset(&block);
  for (int signum : kInterruptingSignals) sigaddset(&block, signum);
  // Blocked first, so a signal arriving during the set-up waits for our handler.
  if (int err = sys_.signalMask(SIG_BLOCK, &block, &oldMask_); err != 0) {
    return Fail(Wrap(Error::Errno(err), "sigprocmask"));
  }
  installed_ = true;

  struct sigaction ours {};
  ours.sa_handler = recordSignal;
  sigfillset(&ours.sa_mask);
  for (size_t i = 0; i < kInterruptingSignals.size(); ++i) {
    Saved& saved = saved_[i];
    saved = Saved{};
    saved.signum = kInterruptingSignals[i];
    int err = sys_.signalAction(saved.signum, nullptr, &saved.old);
    if (err == 0 && saved.old.sa_handler == SIG_IGN) continue;
    if (err == 0) err = sys_.signalAction(saved.signum, &ours, nullptr);
    if (err != 0) {
      restore();
      return Fail(Wrap(Error::Errno(err), "sigaction"));
    }
    saved.replaced = true;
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
