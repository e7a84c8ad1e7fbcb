// SPDX-License-Identifier: GPL-3.0-or-later
// The service on the bus: the manager object with the system's profiles,
// one object per connected controller, announced as controllers come and
// go, and the device work served one request at a time per controller.
//
// The bus, polkit's checks, hot-plug and the timers run on one event loop;
// each controller's device work runs on a worker thread of its own and
// hands its answer back to the loop, so that listing, properties, signals
// and the other controllers' calls are served while a controller works. A
// request's device work runs to its end, so a client that disconnects, or
// a stop that arrives, does not cut an exchange short: the stop is taken
// once the controller is closed and its driver given back. Every call is
// answered exactly once: requests still waiting for their turn or for
// polkit at a stop are answered that the service stops, and their polkit
// checks cancelled.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <systemd/sd-bus.h>
#include <systemd/sd-device.h>
#include <systemd/sd-event.h>

#include "base/error.h"
#include "base/writer.h"
#include "flows/device_access.h"
#include "service/authorizer.h"
#include "service/caller_limits.h"
#include "service/controller_set.h"
#include "service/device_workers.h"
#include "service/locked_writer.h"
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
  // The verbose log and the warnings of failed reattaches; written from the
  // loop and from the workers, one line at a time.
  Writer* log = nullptr;
  // With no request and no work in flight for this long, the service gives
  // up its name, serves what was already sent to it and ends its loop;
  // zero: never.
  std::chrono::microseconds idleExit{std::chrono::seconds(30)};
  // udev's events tell of controllers plugged and unplugged.
  bool watchHotplug = true;
  // A controller that a program holds through usbfs is read again this
  // often until it is let go: the kernel announces no event when a usbfs
  // claim ends, a killed program's included.
  std::chrono::microseconds usbfsRecheck{std::chrono::seconds(1)};
  // SIGTERM, SIGINT and SIGHUP stop the service (they must be blocked).
  bool stopOnSignals = true;
  Limits limits{};
  // How many controllers may work at once; the others' requests wait.
  size_t workers = 8;
  // Tells the service manager the service's state ("STOPPING=1"); null:
  // sd_notify.
  std::function<void(const char* state)> notify{};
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
  // What a stop signal does: the service manager is told, the calls
  // waiting are answered that the service stops, the name is given up, and
  // the loop ends once the work in hand has been finished; calls that still
  // arrive are answered the same way.
  void stop();
  // What the idle timer does: with nothing in flight, leave(); with work
  // in flight, another idle time.
  void leaveIfIdle();
  // The service manager is told that the service stops, the name is given
  // up, and every call that reaches the service meanwhile (it may have been
  // on its way as the timer fired) is served as usual; the loop ends once
  // the name is gone and nothing is in flight.
  void leave();

  // For the objects' handlers.
  struct Handlers;

 private:
  enum class State { Serving, Leaving, Stopping };
  // Who called: the key of its limits and its turn, its bus name, and how
  // the journal names it.
  struct Caller {
    std::string key;
    std::string sender;
    std::string description;
    std::optional<uid_t> uid;
  };
  // A call waiting for polkit: its questions, asked one after another.
  struct Waiting {
    MessageRef call;
    Caller caller;
    std::vector<Question> questions;
    size_t next = 0;
    uint64_t asking = 0;  // counts the questions asked: an answer names its own
    uint64_t ticket = 0;  // the authorizer's ticket of the question out
    std::function<void()> allowed;
  };

  void touch();
  bool busy() const;
  static Caller callerOf(sd_bus_message* call);
  // Runs `allowed` once polkit allows the caller every question; answers
  // the call with the first refusal otherwise.
  void authorizeThen(sd_bus_message* call, const Caller& caller, std::vector<Question> questions,
                     std::function<void()> allowed);
  void askNext(uint64_t id);
  void onVerdict(uint64_t id, uint64_t asking, Verdict verdict, const std::string& why);
  // Answers and forgets the waiting calls `which` picks, their checks
  // cancelled.
  void cancelWaiting(const std::function<bool(const Waiting&)>& which, const BusError& answer);
  // False when the sender has left already.
  bool watchSender(const std::string& sender);
  void unwatchSender(const std::string& sender);
  void senderLeft(sd_bus_track* track);
  void enqueue(Job job);
  void dispatch();
  void workDone(const std::string& usbPath, WorkResult result);
  void answerQueued(const BusError& answer);
  void releaseName();
  void finishIfDone();
  void notify(const char* state) const;
  static std::string objectPath(const std::string& usbPath);
  // The controller's USB path from an object path below the prefix; empty
  // when it names none that is connected.
  std::string usbPathOf(const char* path) const;
  // Whether the path is one a controller's object would have.
  static bool isControllerPath(const char* path);

  static int onMessage(sd_bus_message* message, void* userdata, sd_bus_error* error);
  static int onIdle(sd_event_source* source, uint64_t usec, void* userdata);
  static int onRetry(sd_event_source* source, uint64_t usec, void* userdata);
  static int onRecheck(sd_event_source* source, uint64_t usec, void* userdata);
  // Reads the controllers again in a while if a program holds one.
  void recheckWhileHeld();
  static int onStopSignal(sd_event_source* source, const struct signalfd_siginfo* info,
                          void* userdata);
  static int onDeviceEvent(sd_device_monitor* monitor, sd_device* device, void* userdata);
  static int onSenderLeft(sd_bus_track* track, void* userdata);

  sd_event* event_;
  sd_bus* bus_;
  Authorizer& authorizer_;
  ServiceSetup setup_;
  LockedWriter log_;
  ControllerSet controllers_;
  RequestQueue queue_;
  CallerLimits limits_;
  DeviceWorkers workers_;
  std::map<std::string, Job> working_;  // by USB path
  std::map<uint64_t, Waiting> waiting_;
  uint64_t nextWaiting_ = 1;
  std::map<std::string, sd_bus_track*> senders_;  // of the waiting calls
  State state_ = State::Serving;
  bool releasing_ = false;
  bool released_ = false;
  bool finished_ = false;
  sd_event_source* idle_ = nullptr;
  sd_event_source* retry_ = nullptr;
  sd_event_source* recheck_ = nullptr;
  sd_device_monitor* monitor_ = nullptr;
  sd_bus_slot* slots_[4] = {};
  sd_bus_slot* filter_ = nullptr;
};

}  // namespace padlume::service
