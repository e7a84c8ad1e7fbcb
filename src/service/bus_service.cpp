// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/bus_service.h"

#include <cerrno>
#include <csignal>
#include <utility>

#include "core/bus_names.h"
#include "service/service_log.h"
#include "service/service_objects.h"

namespace padlume::service {

namespace {

class NullWriter final : public Writer {
 public:
  WriteResult Write(std::string_view bytes) override { return {bytes.size(), std::nullopt}; }
};

Writer& nullWriter() {
  static NullWriter writer;
  return writer;
}

}  // namespace

BusService::BusService(sd_event* event, sd_bus* bus, Authorizer& authorizer, ServiceSetup setup)
    : event_(sd_event_ref(event)),
      bus_(sd_bus_ref(bus)),
      authorizer_(authorizer),
      setup_(std::move(setup)) {
  if (setup_.log == nullptr) setup_.log = &nullWriter();
}

BusService::~BusService() {
  // Whoever still waits gets an answer rather than silence, where the bus is
  // still open.
  answerTheWaiting();
  for (sd_bus_slot*& slot : slots_) slot = sd_bus_slot_unref(slot);
  filter_ = sd_bus_slot_unref(filter_);
  monitor_ = sd_device_monitor_unref(monitor_);
  jobs_ = sd_event_source_unref(jobs_);
  retry_ = sd_event_source_unref(retry_);
  idle_ = sd_event_source_unref(idle_);
  sd_bus_unref(bus_);
  sd_event_unref(event_);
}

Status BusService::start() {
  int r = Handlers::registerObjects(*this);
  if (r < 0) return Fail(Wrap(Error::Errno(-r), "register the bus objects"));
  // Every call counts as use, the standard interfaces' included.
  r = sd_bus_add_filter(bus_, &filter_, onMessage, this);
  if (r < 0) return Fail(Wrap(Error::Errno(-r), "add the bus filter"));
  r = sd_event_add_defer(event_, &jobs_, onJobsWaiting, this);
  if (r < 0) return Fail(Wrap(Error::Errno(-r), "add the job source"));
  // Bus traffic comes first, so that calls are queued and polkit's answers
  // read between two jobs.
  (void)sd_event_source_set_priority(jobs_, SD_EVENT_PRIORITY_IDLE);
  (void)sd_event_source_set_enabled(jobs_, SD_EVENT_OFF);
  // Within a millisecond: sd-event's default slack of 250 ms would more than
  // triple the pause.
  constexpr uint64_t kRetryAccuracyUsec = 1000;
  r = sd_event_add_time_relative(event_, &retry_, CLOCK_MONOTONIC,
                                 static_cast<uint64_t>(setup_.busyPause.count()),
                                 kRetryAccuracyUsec, onRetry, this);
  if (r < 0) return Fail(Wrap(Error::Errno(-r), "add the retry timer"));
  (void)sd_event_source_set_enabled(retry_, SD_EVENT_OFF);
  if (setup_.stopOnSignals) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      r = sd_event_add_signal(event_, nullptr, signal, onStopSignal, this);
      if (r < 0) return Fail(Wrap(Error::Errno(-r), "add the stop signals"));
    }
  }
  if (setup_.idleExit.count() > 0) {
    r = sd_event_add_time_relative(event_, &idle_, CLOCK_MONOTONIC,
                                   static_cast<uint64_t>(setup_.idleExit.count()), 0, onIdle, this);
    if (r < 0) return Fail(Wrap(Error::Errno(-r), "add the idle timer"));
  }
  if (setup_.watchHotplug) {
    r = sd_device_monitor_new(&monitor_);
    if (r >= 0) r = sd_device_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", nullptr);
    if (r >= 0) r = sd_device_monitor_attach_event(monitor_, event_);
    if (r >= 0) r = sd_device_monitor_start(monitor_, onDeviceEvent, this);
    if (r < 0) return Fail(Wrap(Error::Errno(-r), "watch udev's events"));
  }
  (void)controllers_.read(setup_.access);
  controllers_.commit();
  return {};
}

void BusService::refreshControllers() {
  ControllerChanges changes = controllers_.read(setup_.access);
  if (changes.empty()) {
    controllers_.commit();
    return;
  }
  // A removal is announced while the object still shows what it was.
  for (const std::string& usbPath : changes.removed) {
    (void)sd_bus_emit_object_removed(bus_, objectPath(usbPath).c_str());
  }
  controllers_.commit();
  for (const std::string& usbPath : changes.added) {
    (void)sd_bus_emit_object_added(bus_, objectPath(usbPath).c_str());
  }
  for (const std::string& usbPath : changes.changed) {
    (void)sd_bus_emit_properties_changed(bus_, objectPath(usbPath).c_str(),
                                         bus::kControllerInterface, "Driver", "Access", nullptr);
  }
}

void BusService::touch() {
  if (idle_ != nullptr) {
    (void)sd_event_source_set_time_relative(idle_, static_cast<uint64_t>(setup_.idleExit.count()));
    (void)sd_event_source_set_enabled(idle_, SD_EVENT_ONESHOT);
  }
}

bool BusService::busy() const {
  return running_ || !queue_.empty() || authorizer_.pending() > 0 || !awaiting_.empty();
}

void BusService::enqueue(const std::string& usbPath, Job job) {
  if (stopping_) {
    if (job.cancel) job.cancel();
    return;
  }
  queue_.push(usbPath, std::move(job));
  (void)sd_event_source_set_enabled(jobs_, SD_EVENT_ON);
}

void BusService::runOne() {
  Job job = queue_.takeNext();
  if (job) {
    running_ = true;
    const bool done = job.run(job.tries + 1 >= setup_.busyTries);
    running_ = false;
    if (!done) {
      // Held by another program: the other controllers go on meanwhile.
      ++job.tries;
      queue_.setAside(std::move(job));
      if (sd_event_source_get_enabled(retry_, nullptr) == 0) {
        (void)sd_event_source_set_time_relative(retry_,
                                                static_cast<uint64_t>(setup_.busyPause.count()));
        (void)sd_event_source_set_enabled(retry_, SD_EVENT_ONESHOT);
      }
    }
    // The idle time counts from the end of the work.
    touch();
  }
  if (!queue_.runnable()) (void)sd_event_source_set_enabled(jobs_, SD_EVENT_OFF);
}

void BusService::stop() {
  if (stopping_) {
    finish();
    return;
  }
  stopping_ = true;
  answerTheWaiting();
  (void)sd_event_source_set_enabled(jobs_, SD_EVENT_OFF);
  leave();
}

void BusService::leave() {
  if (leaving_) return;
  leaving_ = true;
  // Calls already on their way to this connection are still answered; the
  // loop ends once the bus has taken the name back, and the next call
  // starts the service again.
  int r = sd_bus_release_name_async(
      bus_, nullptr, bus::kBusName,
      [](sd_bus_message* /*reply*/, void* data, sd_bus_error* /*error*/) {
        static_cast<BusService*>(data)->finish();
        return 0;
      },
      this);
  if (r < 0) finish();
}

void BusService::answerTheWaiting() {
  queue_.release();
  while (Job job = queue_.takeNext()) {
    if (job.cancel) job.cancel();
  }
  for (auto& [id, call] : awaiting_) {
    (void)sd_bus_reply_method_errorf(call.get(), bus::kErrorFailed, "the service is stopping");
  }
  awaiting_.clear();
}

void BusService::finish() {
  // Answered while the bus is still open: the loop's end closes it.
  answerTheWaiting();
  (void)sd_bus_flush(bus_);
  (void)sd_event_exit(event_, 0);
}

void BusService::authorizeThen(sd_bus_message* call, const char* action, const std::string& usbPath,
                               std::function<void()> allowed) {
  MessageRef ref(call);
  const uint64_t id = nextAwaiting_++;
  awaiting_.emplace(id, ref);
  authorizer_.check(
      call, action, usbPath,
      [this, id, ref, allowed = std::move(allowed)](Verdict verdict, const std::string& why) {
        awaiting_.erase(id);
        if (stopping_) {
          (void)sd_bus_reply_method_errorf(ref.get(), bus::kErrorFailed, "the service is stopping");
          return;
        }
        switch (verdict) {
          case Verdict::Allowed: allowed(); return;
          case Verdict::NeedsInteraction:
            (void)sd_bus_reply_method_errorf(
                ref.get(), bus::kErrorInteractiveAuthorizationRequired,
                "authentication is required; call again allowing interactive authorization");
            return;
          case Verdict::Refused:
            if (why.empty()) {
              (void)sd_bus_reply_method_errorf(ref.get(), bus::kErrorNotAuthorized,
                                               "not authorised by polkit");
            } else {
              (void)sd_bus_reply_method_errorf(ref.get(), bus::kErrorNotAuthorized,
                                               "not authorised by polkit: %s", why.c_str());
            }
            return;
          case Verdict::Failed:
            logLine(setup_.log, why);
            (void)sd_bus_reply_method_errorf(ref.get(), bus::kErrorNotAuthorized,
                                             "not authorised: %s", why.c_str());
            return;
        }
      });
}

std::string BusService::objectPath(const std::string& usbPath) {
  char* path = nullptr;
  if (sd_bus_path_encode(bus::kControllerPrefix, usbPath.c_str(), &path) < 0) return {};
  std::string result(path);
  free(path);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory): sd-bus's
  return result;
}

std::string BusService::usbPathOf(const char* path) const {
  char* label = nullptr;
  if (sd_bus_path_decode(path, bus::kControllerPrefix, &label) <= 0) return {};
  std::string usbPath(label);
  free(label);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory): sd-bus's
  if (controllers_.find(usbPath) == nullptr) return {};
  return usbPath;
}

int BusService::onMessage(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
  if (sd_bus_message_is_method_call(message, nullptr, nullptr) > 0) {
    static_cast<BusService*>(userdata)->touch();
  }
  return 0;
}

int BusService::onIdle(sd_event_source* /*source*/, uint64_t /*usec*/, void* userdata) {
  auto* self = static_cast<BusService*>(userdata);
  if (self->busy()) {
    self->touch();
    return 0;
  }
  self->leave();
  return 0;
}

int BusService::onRetry(sd_event_source* /*source*/, uint64_t /*usec*/, void* userdata) {
  auto* self = static_cast<BusService*>(userdata);
  self->queue_.release();
  if (self->queue_.runnable()) (void)sd_event_source_set_enabled(self->jobs_, SD_EVENT_ON);
  return 0;
}

int BusService::onStopSignal(sd_event_source* /*source*/, const struct signalfd_siginfo* /*info*/,
                             void* userdata) {
  static_cast<BusService*>(userdata)->stop();
  return 0;
}

int BusService::onJobsWaiting(sd_event_source* /*source*/, void* userdata) {
  static_cast<BusService*>(userdata)->runOne();
  return 0;
}

int BusService::onDeviceEvent(sd_device_monitor* /*monitor*/, sd_device* /*device*/,
                              void* userdata) {
  static_cast<BusService*>(userdata)->refreshControllers();
  return 0;
}

}  // namespace padlume::service
