// SPDX-License-Identifier: GPL-3.0-or-later
// A dbus-daemon with a bus of the test's own, gone with the test, its
// clients, and a monitor of that bus that counts the answers each call
// got, the way dbus-daemon routed them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <systemd/sd-bus.h>

namespace padlume::testing_support {

class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when dbus-daemon could not be started.
  const std::string& address() const { return address_; }
  // A started client connection, or null.
  sd_bus* connect() const;

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// Runs the connection's side until `done` holds, waiting at most a minute
// in all; false when it did not come, which the caller reports as what it
// waited for.
bool processUntil(sd_bus* bus, const std::function<bool()>& done);

// A monitor of the bus: every method return and error, and who lost a
// name. Nothing is seen before start() has returned.
class AnswerMonitor {
 public:
  ~AnswerMonitor();
  bool start(const PrivateBus& bus);
  // Reads what the bus has sent until `done` holds (at most a minute).
  bool waitFor(const std::function<bool()>& done);
  // The answers (returns and errors) seen to the call with this serial
  // from this sender.
  int answers(const std::string& caller, uint64_t serial) const;
  // Whether the bus told that `name` lost its owner.
  bool lost(const std::string& name) const { return lost_.contains(name); }

 private:
  void take(sd_bus_message* m);

  sd_bus* bus_ = nullptr;
  std::map<std::pair<std::string, uint64_t>, int> answers_;
  std::set<std::string> lost_;
};

}  // namespace padlume::testing_support
