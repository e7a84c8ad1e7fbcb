// SPDX-License-Identifier: GPL-3.0-or-later
// The service on the bus: the manager object with the system's profiles,
// one object per connected controller, announced as controllers come and
// go, and the device work served one request at a time.
//
// Everything runs on one event loop. A request's device work runs from it
// to the end, so a client that disconnects, or a stop that arrives, does
// not cut an exchange short: the stop is taken once the controller is
// closed and its driver given back. Requests queued behind it are answered
// with an error instead of being dropped.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include <systemd/sd-bus.h>
#include <systemd/sd-device.h>
#include <systemd/sd-event.h>

#include "base/error.h"
#include "base/writer.h"
#include "flows/device_access.h"
#include "service/authorizer.h"
#include "service/controller_set.h"
#include "service/device_jobs.h"
#include "service/message_ref.h"
#include "service/request_queue.h"
#include "service/system_profiles.h"

namespace padlume::service {

struct ServiceSetup {
  DeviceAccess access;
  SystemProfiles profiles;
  // A controller that another program holds (the command line, the
  // system's apply) is tried again after this pause, this many times in all,
  // while the other calls are served; then the call fails busy.
  std::chrono::microseconds busyPause{std::chrono::milliseconds(100)};
  int busyTries = 100;
  // The verbose log and the warnings of failed reattaches.
  Writer* log = nullptr;
  // With no request and no work in flight for this long, the service gives
  // up its name and ends its loop; zero: never.
  std::chrono::microseconds idleExit{std::chrono::seconds(30)};
  // udev's events tell of controllers plugged and unplugged.
  bool watchHotplug = true;
  // SIGTERM, SIGINT and SIGHUP stop the service (they must be blocked).
  bool stopOnSignals = true;
};

class BusService {
 public:
  // The authorizer must outlive the service.
  BusService(sd_event* event, sd_bus* bus, Authorizer& authorizer, ServiceSetup setup);
  ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  // Registers the objects, reads the controllers, watches for hot-plug and
  // arms the idle timer; the caller then requests the bus name.
  Status start();
  // Reads the controllers again and announces what changed.
  void refreshControllers();
  // What a stop signal does: the work in hand has been finished, the calls
  // waiting are answered that the service stops, the name is given up and
  // the loop ends; calls that still arrive are answered the same way.
  void stop();

  // For the objects' handlers.
  struct Handlers;

 private:
  void touch();
  bool busy() const;
  // Gives up the bus name and ends the loop once the bus has taken it.
  void leave();
  // Answers the calls waiting for their turn or for polkit that the service
  // stops.
  void answerTheWaiting();
  // Answers the waiting and ends the loop, which closes the bus.
  void finish();
  void enqueue(const std::string& usbPath, Job job);
  // Runs one waiting job; the loop calls it while jobs wait.
  void runOne();
  // Runs `allowed` once polkit allows the caller; answers the call with
  // the refusal otherwise. `usbPath` goes to polkit as a detail, for rules.
  void authorizeThen(sd_bus_message* call, const char* action, const std::string& usbPath,
                     std::function<void()> allowed);
  static std::string objectPath(const std::string& usbPath);
  // The controller's USB path from an object path below the prefix; empty
  // when it names none that is connected.
  std::string usbPathOf(const char* path) const;

  static int onMessage(sd_bus_message* message, void* userdata, sd_bus_error* error);
  static int onIdle(sd_event_source* source, uint64_t usec, void* userdata);
  static int onRetry(sd_event_source* source, uint64_t usec, void* userdata);
  static int onStopSignal(sd_event_source* source, const struct signalfd_siginfo* info,
                          void* userdata);
  static int onJobsWaiting(sd_event_source* source, void* userdata);
  static int onDeviceEvent(sd_device_monitor* monitor, sd_device* device, void* userdata);

  sd_event* event_;
  sd_bus* bus_;
  Authorizer& authorizer_;
  ServiceSetup setup_;
  ControllerSet controllers_;
  RequestQueue queue_;
  bool running_ = false;   // a job is running
  bool leaving_ = false;   // the name is being given up
  bool stopping_ = false;  // a stop was asked for
  // Calls waiting for polkit's answer, to be answered at a stop.
  std::map<uint64_t, MessageRef> awaiting_;
  uint64_t nextAwaiting_ = 0;
  sd_event_source* idle_ = nullptr;
  sd_event_source* retry_ = nullptr;
  sd_event_source* jobs_ = nullptr;
  sd_device_monitor* monitor_ = nullptr;
  sd_bus_slot* slots_[4] = {};
  sd_bus_slot* filter_ = nullptr;
};

}  // namespace padlume::service
