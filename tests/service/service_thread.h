// SPDX-License-Identifier: GPL-3.0-or-later
// The whole service on a bus of the test's own, on a thread with its own
// event loop, for the tests of the service and of its clients: started on
// a bus address, asked from the test's thread to read the controllers
// again, to do what a stop signal or the idle timer does, to run anything
// else on the loop's thread, and to end.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <systemd/sd-event.h>

#include "service/authorizer.h"
#include "service/bus_service.h"

namespace padlume::testing_support {

using service::Authorizer;
using service::BusService;
using service::ServiceSetup;

class ServiceThread {
 public:
  ServiceThread() = default;
  ~ServiceThread() { end(); }
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

  // Connects to the bus at `address`, takes the service's name and runs
  // the loop; false when any step failed. The setup's hot-plug watch and
  // stop signals should be off.
  bool start(const std::string& address, Authorizer& authorizer, ServiceSetup setup);
  // Reads the controllers again, as a udev event makes it.
  void poke() {
    onLoop([](BusService& s) { s.refreshControllers(); });
  }
  // What SIGTERM does.
  void askToStop() {
    onLoop([](BusService& s) { s.stop(); });
  }
  // What the idle timer does.
  void askIfIdle() {
    onLoop([](BusService& s) { s.leaveIfIdle(); });
  }
  // Runs `action` on the loop's thread; false when the loop did not take
  // it within a minute (it is blocked, or has ended).
  bool onLoop(std::function<void(BusService&)> action);
  // Whether the loop has ended by itself (the service left or stopped).
  bool ended() const;
  // Ends the loop and the service.
  void end();

 private:
  static void signal(int fd);
  void runActions();

  sd_event* event_ = nullptr;
  std::unique_ptr<BusService> service_;
  std::thread loop_;
  std::vector<sd_event_source*> sources_;
  int end_ = -1;
  int actions_ = -1;
  std::function<void()> endAction_;
  std::function<void()> runAction_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> pending_;  // under mutex_
  bool ended_ = false;                         // under mutex_
};

}  // namespace padlume::testing_support
