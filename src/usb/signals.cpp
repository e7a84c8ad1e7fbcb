// SPDX-License-Identifier: GPL-3.0-or-later
#include "usb/signals.h"

#include <array>
#include <csignal>
#include <cstring>

#include <sys/signalfd.h>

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
// lowest for itself). SIGABRT, SIGSYS and SIGTRAP are here for when another
// process sends them (a service manager's watchdog sends SIGABRT): a real
// fault is still delivered, since the kernel unblocks a signal it forces on
// a faulting thread, and abort() unblocks SIGABRT itself.
std::vector<int> interruptingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT, SIGUSR1,   SIGUSR2, SIGALRM,
                              SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,
                              SIGPWR,  SIGABRT, SIGSYS,  SIGTRAP};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  for (int signum = SIGRTMIN; signum <= SIGRTMAX; ++signum) signals.push_back(signum);
  return signals;
}

// Held too, but neither read nor recorded: a stop (Ctrl-Z, a background run
// at the terminal) stays pending and takes effect once the mask is restored,
// after the close.
constexpr std::array<int, 3> kStopSignals = {SIGTSTP, SIGTTIN, SIGTTOU};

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
  for (int signum : kStopSignals) sigaddset(&block, signum);
  if (int err = sys_.signalMask(SIG_BLOCK, &block, &oldMask_); err != 0) {
    return Fail(Wrap(Error::Errno(err), "sigprocmask"));
  }
  installed_ = true;
  throughMask_ = oldMask_;
  for (int signum : kStopSignals) sigaddset(&throughMask_, signum);
  // A signal the caller had blocked is the caller's to take.
  sigset_t watched;
  sigemptyset(&watched);
  for (int signum : signals) {
    if (sigismember(&oldMask_, signum) == 0) sigaddset(&watched, signum);
  }
  int fd = -1;
  if (int err = sys_.signalFd(watched, SFD_NONBLOCK | SFD_CLOEXEC, fd); err != 0) {
    restore();
    return Fail(Wrap(Error::Errno(err), "signalfd"));
  }
  fd_ = fd;
  setBlockingCallGate(this);
  return {};
}

long SignalGuard::run(const std::function<long()>& call, bool& stop) {
  const int before = signalDeliveries();
  long result = -1;
  int err = EINTR;
  (void)letThroughDuring([&] {
    // A signal that was waiting reached the handler as the mask was lifted:
    // the call is not made, since it could block with nothing left to end it.
    if (signalDeliveries() == before) {
      result = call();
      err = result < 0 ? errno : 0;
    }
    return 0;
  });
  stop = signalDeliveries() != before;
  if (result < 0) errno = err;
  return result;
}

// A blocked signal is queued even when its action is to ignore it, so the
// action is asked when one arrives.
bool SignalGuard::ignored(int signum) {
  struct sigaction action {};
  return sys_.signalAction(signum, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

bool SignalGuard::takeSignals() {
  constexpr size_t kInfoSize = sizeof(signalfd_siginfo);
  bool taken = false;
  for (;;) {
    std::array<uint8_t, 4 * kInfoSize> buffer{};
    size_t count = 0;
    int err = sys_.read(fd_, buffer, count);
    if (err == EINTR) continue;
    if (err != 0) return taken;
    for (size_t at = 0; at + kInfoSize <= count; at += kInfoSize) {
      signalfd_siginfo info{};
      std::memcpy(&info, buffer.data() + at, kInfoSize);
      const auto signum = static_cast<int>(info.ssi_signo);
      if (ignored(signum)) continue;
      recordSignal(signum);
      taken = true;
    }
    // A read that did not fill the buffer took every signal waiting.
    if (count < buffer.size()) return taken;
  }
}

bool SignalGuard::lendHandlers() {
  if (!saved_.empty()) return true;
  const std::vector<int> signals = interruptingSignals();
  struct sigaction ours {};
  ours.sa_handler = recordSignal;
  sigfillset(&ours.sa_mask);
  saved_.assign(signals.size(), Saved{});
  for (size_t i = 0; i < signals.size(); ++i) {
    Saved& saved = saved_[i];
    saved.signum = signals[i];
    if (sys_.signalAction(saved.signum, &ours, &saved.old) != 0) {
      takeBackHandlers();
      return false;
    }
    saved.replaced = true;
    // A signal ignored before (nohup) stays ignored. It is blocked, so it
    // cannot have reached our handler in between.
    if (saved.old.sa_handler == SIG_IGN) {
      (void)sys_.signalAction(saved.signum, &saved.old, nullptr);
      saved.replaced = false;
    }
  }
  return true;
}

void SignalGuard::takeBackHandlers() {
  for (Saved& saved : saved_) {
    if (saved.replaced) (void)sys_.signalAction(saved.signum, &saved.old, nullptr);
  }
  saved_.clear();
}

void SignalGuard::restore() {
  if (!installed_) return;
  installed_ = false;
  setBlockingCallGate(nullptr);
  // A signal that came after the last wait is recorded here rather than
  // acted on when it is unblocked.
  if (fd_ >= 0) {
    (void)takeSignals();
    (void)sys_.close(fd_);
    fd_ = -1;
  }
  // Unblocking delivers a signal that came after that read to the lent
  // handler, if there is one, rather than to the previous action.
  (void)sys_.signalMask(SIG_SETMASK, &oldMask_, nullptr);
  takeBackHandlers();
}

}  // namespace padlume::usb
