// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/private_bus.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace padlume::testing_support {

namespace {

using Clock = std::chrono::steady_clock;
// The limit of each wait below, taken on the steady clock so that a change of the wall clock
// neither shortens nor stretches it.
constexpr auto kBound = std::chrono::minutes(1);

// The connection returned belongs to the caller. Address, client role and monitor mode are set
// before sd_bus_start because sd-bus refuses them on a started bus.
sd_bus* startClient(const std::string& address, bool monitor) {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
      (monitor && sd_bus_set_monitor(bus, 1) < 0) || sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

}  // namespace

PrivateBus::PrivateBus() {
  int address[2];
  // Without a pipe no child is forked: pid_ stays -1 and the address stays empty.
  if (::pipe(address) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(address[1], 3);
    // Its complaints (no fd limit to raise as an ordinary user) are not the test's.
    int quiet = ::open("/dev/null", O_WRONLY);
    if (quiet >= 0) ::dup2(quiet, 2);
    ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile",
             "--print-address=3", nullptr);
    ::_exit(127);
  }
  ::close(address[1]);
  char buffer[512] = {};
  // Blocks until the daemon prints its address. The parent's write end is already closed, so when
  // exec fails and the child exits with 127, this reads end of file (0) instead of hanging.
  ssize_t n = ::read(address[0], buffer, sizeof buffer - 1);
  ::close(address[0]);
  if (n > 0) address_.assign(buffer, static_cast<size_t>(n));
  while (!address_.empty() && address_.back() == '\n') address_.pop_back();
}

PrivateBus::~PrivateBus() {
  // The check matters: kill with -1 would signal every process this user may signal. waitpid then
  // reaps the child, also one whose exec failed.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

sd_bus* PrivateBus::connect() const { return startClient(address_, false); }

bool processUntil(sd_bus* bus, const std::function<bool()>& done) {
  const auto until = Clock::now() + kBound;
  while (!done()) {
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    // Tested again after draining, so that a condition just met neither waits nor counts as late.
    if (done()) break;
    if (Clock::now() >= until) return false;
    // Sleeps at most 100,000 µs (0.1 s), so the time limit is looked at even on a silent bus.
    if (sd_bus_wait(bus, 100'000) < 0) return false;
  }
  return true;
}

AnswerMonitor::~AnswerMonitor() { sd_bus_flush_close_unref(bus_); }

bool AnswerMonitor::start(const PrivateBus& bus) {
  bus_ = startClient(bus.address(), true);
  if (bus_ == nullptr) return false;
  sd_bus_message* m = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &m, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus.Monitoring", "BecomeMonitor");
  if (r >= 0) {
    // The 3 is the length of the "as" array, the three match rules follow, and 0u is the flags
    // argument.
    r = sd_bus_message_append(m, "asu", 3, "type='method_return'", "type='error'",
                              "type='signal',member='NameOwnerChanged'", 0u);
  }
  // Waits for the daemon's reply, so the monitor is in force once this succeeds.
  if (r >= 0) r = sd_bus_call(bus_, m, 0, nullptr, nullptr);
  sd_bus_message_unref(m);
  return r >= 0;
}

void AnswerMonitor::take(sd_bus_message* m) {
  uint8_t type = 0;
  uint64_t serial = 0;
  if (sd_bus_message_get_type(m, &type) >= 0 &&
      (type == SD_BUS_MESSAGE_METHOD_RETURN || type == SD_BUS_MESSAGE_METHOD_ERROR) &&
      sd_bus_message_get_reply_cookie(m, &serial) >= 0) {
    const char* destination = sd_bus_message_get_destination(m);
    // An answer is addressed to its caller and carries the call's serial as reply cookie, so this
    // pair names the call. A second answer to serial 7 of ":1.5" makes the count 2.
    if (destination != nullptr) ++answers_[{destination, serial}];
    return;
  }
  if (sd_bus_message_is_signal(m, "org.freedesktop.DBus", "NameOwnerChanged") > 0) {
    const char* name = nullptr;
    const char* from = nullptr;
    const char* to = nullptr;
    // The third string is the new owner. Empty means the name was given up; a handover to another
    // owner is not recorded.
    if (sd_bus_message_read(m, "sss", &name, &from, &to) >= 0 && to != nullptr && *to == '\0') {
      lost_.insert(name);
    }
  }
}

bool AnswerMonitor::waitFor(const std::function<bool()>& done) {
  const auto until = Clock::now() + kBound;
  while (!done()) {
    for (;;) {
      sd_bus_message* m = nullptr;
      int r = sd_bus_process(bus_, &m);
      if (m != nullptr) {
        take(m);
        // sd_bus_process hands over a reference with the message, which is dropped here once
        // take() has copied what it needs.
        sd_bus_message_unref(m);
      }
      if (r <= 0) break;
    }
    if (done()) break;
    if (Clock::now() >= until) return false;
    if (sd_bus_wait(bus_, 100'000) < 0) return false;
  }
  return true;
}

int AnswerMonitor::answers(const std::string& caller, uint64_t serial) const {
  auto found = answers_.find({caller, serial});
  return found == answers_.end() ? 0 : found->second;
}

}  // namespace padlume::testing_support
