// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/bus_service.h"

#include <cerrno>
#include <csignal>
#include <utility>

#include <systemd/sd-daemon.h>

#include "core/bus_names.h"
#include "flows/give_back_drivers.h"
#include "service/bus_reply.h"
#include "service/guarded.h"
#include "service/service_log.h"
#include "service/service_objects.h"

namespace padlume::service {

namespace {

// Claims every byte as written and keeps none, so that the code that logs needs no test for a
// missing log.
class NullWriter final : public Writer {
 public:
  WriteResult Write(std::string_view bytes) override { return {bytes.size(), std::nullopt}; }
};

Writer& nullWriter() {
  // Static, because log_ keeps using the writer for as long as the service lives.
  static NullWriter writer;
  return writer;
}

BusError stopping() { return {bus::kErrorFailed, "the service is stopping"}; }

}  // namespace

// Takes its own references to the loop and the bus, which the destructor drops. log_ is built from
// setup_.log before the body below points that field at log_ itself, so the order of the members
// matters.
BusService::BusService(sd_event* event, sd_bus* bus, Authorizer& authorizer, ServiceSetup setup)
    : event_(sd_event_ref(event)),
      bus_(sd_bus_ref(bus)),
      authorizer_(authorizer),
      setup_(std::move(setup)),
      log_(setup_.log != nullptr ? *setup_.log : nullWriter()),
      limits_(setup_.limits),
      workers_(event, [this](const std::string& usbPath, WorkResult result) {
        workDone(usbPath, std::move(result));
      }) {
  // Whoever is handed the setup's log from here on writes through log_, the same wrapper the loop
  // uses, and never finds it null.
  setup_.log = &log_;
}

BusService::~BusService() {
  // Whoever still waits gets an answer rather than silence, where the bus is
  // still open; the work in hand ends first, and is answered.
  cancelWaiting([](const Waiting&) { return true; }, stopping());
  // The queue is emptied before the workers are waited for, so that dispatch() does not start
  // these jobs when a worker becomes free.
  answerQueued(stopping());
  workers_.finishAll();
  for (auto& [sender, track] : senders_) sd_bus_track_unref(track);
  // These unref functions accept null and return null, so a service whose start() failed halfway,
  // or never ran, is taken down the same way.
  for (sd_bus_slot*& slot : slots_) slot = sd_bus_slot_unref(slot);
  filter_ = sd_bus_slot_unref(filter_);
  monitor_ = sd_device_monitor_unref(monitor_);
  retry_ = sd_event_source_unref(retry_);
  recheck_ = sd_event_source_unref(recheck_);
  idle_ = sd_event_source_unref(idle_);
  sd_bus_unref(bus_);
  sd_event_unref(event_);
}

// A step that fails returns at once and leaves what is already set up to the destructor. The
// controllers are read last, once the hot-plug monitor runs, so that one plugged in during the
// reading still brings an event.
Status BusService::start() {
  int r = Handlers::registerObjects(*this);
  if (r < 0) return Fail(Wrap(Error::Errno(-r), "register the bus objects"));
  // Every call counts as use, the standard interfaces' included.
  r = sd_bus_add_filter(bus_, &filter_, onMessage, this);
  if (r < 0) return Fail(Wrap(Error::Errno(-r), "add the bus filter"));
  TRY(workers_.start());
  // Within a millisecond: sd-event's default slack of 250 ms would more than
  // triple the pause.
  constexpr uint64_t kRetryAccuracyUsec = 1000;
  r = sd_event_add_time_relative(event_, &retry_, CLOCK_MONOTONIC,
                                 static_cast<uint64_t>(setup_.busyPause.count()),
                                 kRetryAccuracyUsec, onRetry, this);
  if (r < 0) return Fail(Wrap(Error::Errno(-r), "add the retry timer"));
  (void)sd_event_source_set_enabled(retry_, SD_EVENT_OFF);
  // The accuracy of 0 asks for sd-event's default slack, which does no harm to a repeated reading.
  // Like the retry timer, this one is created only to be armed later, by recheckWhileHeld().
  r = sd_event_add_time_relative(event_, &recheck_, CLOCK_MONOTONIC,
                                 static_cast<uint64_t>(setup_.usbfsRecheck.count()), 0, onRecheck,
                                 this);
  if (r < 0) return Fail(Wrap(Error::Errno(-r), "add the timer that reads held controllers again"));
  (void)sd_event_source_set_enabled(recheck_, SD_EVENT_OFF);
  if (setup_.stopOnSignals) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      // Without a place to store the source, sd-event keeps it for as long as the loop lives, so
      // there is nothing for the destructor to release.
      r = sd_event_add_signal(event_, nullptr, signal, onStopSignal, this);
      if (r < 0) return Fail(Wrap(Error::Errno(-r), "add the stop signals"));
    }
  }
  // With an idle time of zero idle_ stays null, and touch() then does nothing.
  if (setup_.idleExit.count() > 0) {
    r = sd_event_add_time_relative(event_, &idle_, CLOCK_MONOTONIC,
                                   static_cast<uint64_t>(setup_.idleExit.count()), 0, onIdle, this);
    if (r < 0) return Fail(Wrap(Error::Errno(-r), "add the idle timer"));
  }
  if (setup_.watchHotplug) {
    r = sd_device_monitor_new(&monitor_);
    // No device type is given, so events of single USB interfaces count as well as those of whole
    // devices.
    if (r >= 0) r = sd_device_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", nullptr);
    if (r >= 0) r = sd_device_monitor_attach_event(monitor_, event_);
    if (r >= 0) r = sd_device_monitor_start(monitor_, onDeviceEvent, this);
    if (r < 0) return Fail(Wrap(Error::Errno(-r), "watch udev's events"));
  }
  // What a killed run of the service or of padlume left without its
  // driver gets it back before anyone is shown the controllers.
  giveBackDrivers(setup_.access, log_);
  (void)controllers_.read(setup_.access);
  // The first set is committed without signals: it is the starting point that refreshControllers()
  // compares with later.
  controllers_.commit();
  recheckWhileHeld();
  return {};
}

void BusService::refreshControllers() {
  ControllerChanges changes = controllers_.read(setup_.access);
  if (changes.empty()) {
    controllers_.commit();
    recheckWhileHeld();
    return;
  }
  // A removal is announced while the object still shows what it was.
  for (const std::string& usbPath : changes.removed) {
    (void)sd_bus_emit_object_removed(bus_, objectPath(usbPath).c_str());
  }
  // Additions and changes are announced after the commit, because sd-bus reads the properties
  // while it builds these signals and has to find the new values.
  controllers_.commit();
  for (const std::string& usbPath : changes.added) {
    (void)sd_bus_emit_object_added(bus_, objectPath(usbPath).c_str());
  }
  for (const std::string& usbPath : changes.changed) {
    (void)sd_bus_emit_properties_changed(bus_, objectPath(usbPath).c_str(),
                                         bus::kControllerInterface, "Driver", "Access", nullptr);
  }
  recheckWhileHeld();
}

void BusService::recheckWhileHeld() {
  if (recheck_ == nullptr || !controllers_.anyHeldThroughUsbfs()) return;
  // A timer already running keeps its time; otherwise a steady run of device events could push the
  // next reading back again and again. It fires once per arming, and refreshControllers() arms it
  // anew, so the readings end by themselves when no controller is held any more.
  if (sd_event_source_get_enabled(recheck_, nullptr) != 0) return;
  (void)sd_event_source_set_time_relative(recheck_,
                                          static_cast<uint64_t>(setup_.usbfsRecheck.count()));
  (void)sd_event_source_set_enabled(recheck_, SD_EVENT_ONESHOT);
}

void BusService::touch() {
  // The time is counted from now, and the source is switched on again as well, since a one-shot
  // timer that has fired is off.
  if (idle_ != nullptr) {
    (void)sd_event_source_set_time_relative(idle_, static_cast<uint64_t>(setup_.idleExit.count()));
    (void)sd_event_source_set_enabled(idle_, SD_EVENT_ONESHOT);
  }
}

bool BusService::busy() const {
  // Each kind of unfinished call counts: queued, at a worker, or waiting for polkit. Both the idle
  // timer and the end of the loop depend on this, so a new place where calls can wait has to be
  // added here.
  return !queue_.empty() || !working_.empty() || !waiting_.empty() || authorizer_.pending() > 0;
}

BusService::Caller BusService::callerOf(sd_bus_message* call) {
  Caller caller;
  const char* sender = sd_bus_message_get_sender(call);
  caller.sender = sender != nullptr ? sender : "";
  caller.description = sender != nullptr ? sender : "an unknown caller";
  sd_bus_creds* creds = nullptr;
  uid_t uid = 0;
  // The limits are counted by user where the bus can name one, so that opening more connections
  // gains a user nothing. A caller :1.42 of user 1000 gets the key "uid 1000" and the description
  // ":1.42 (uid 1000)".
  if (sd_bus_query_sender_creds(call, SD_BUS_CREDS_EUID, &creds) >= 0 &&
      sd_bus_creds_get_euid(creds, &uid) >= 0) {
    caller.uid = uid;
    caller.key = fmt::format("uid {}", uid);
    caller.description += fmt::format(" (uid {})", uid);
  } else {
    // Without a user, the connection is the caller.
    caller.key = caller.description;
  }
  sd_bus_creds_unref(creds);
  return caller;
}

void BusService::notify(const char* state) const {
  if (setup_.notify) {
    setup_.notify(state);
  } else {
    (void)sd_notify(0, state);
  }
}

// -- polkit ---------------------------------------------------------------

void BusService::authorizeThen(sd_bus_message* call, const Caller& caller,
                               std::vector<Question> questions, std::function<void()> allowed) {
  // With nothing to ask, `allowed` runs before this returns, and no check is counted against the
  // caller.
  if (questions.empty()) {
    allowed();
    return;
  }
  // What is taken here is given back when the call leaves waiting_, in onVerdict() or in
  // cancelWaiting(); a call with several questions takes it once.
  if (auto full = limits_.take(CallerLimits::Kind::Check, caller.key)) {
    (void)replyError(call, *full);
    return;
  }
  const uint64_t id = nextWaiting_++;
  waiting_.emplace(
      id, Waiting{MessageRef(call), caller, std::move(questions), 0, 0, 0, std::move(allowed)});
  askNext(id);
}

void BusService::askNext(uint64_t id) {
  auto it = waiting_.find(id);
  if (it == waiting_.end()) return;
  Waiting& waiting = it->second;
  // Counted up before check(), which may run the handler before it returns; the handler then
  // already finds its own number in the entry.
  const uint64_t asking = ++waiting.asking;
  // A copy, because an answer that comes at once can erase the entry, and its questions with it,
  // while check() is still running.
  const Question question = waiting.questions[waiting.next];
  const uint64_t ticket =
      authorizer_.check(waiting.call.get(), waiting.caller.uid, question,
                        [this, id, asking](Verdict verdict, const std::string& why) {
                          onVerdict(id, asking, verdict, why);
                        });
  // The answer may have come already, and moved the call on.
  it = waiting_.find(id);
  // With two questions both allowed at once, the first answer leads through onVerdict() to
  // question 2 inside the check() above, and the second answer removes the entry. Back here
  // nothing is found, and the old ticket must not be stored. Had question 2 stayed open, `asking`
  // would be 2 against 1 here, and its own ticket is kept.
  if (it == waiting_.end() || it->second.asking != asking) return;
  it->second.ticket = ticket;
  // Only a question that polkit is still deciding needs its caller watched
  // (an answer at once, root's, costs no round trip to the bus).
  const Waiting* waitingNow = &it->second;
  if (!watchSender(waitingNow->caller.sender)) {
    // The entry is picked by its address, which is stable because a map does not move its
    // elements.
    cancelWaiting([waitingNow](const Waiting& w) { return &w == waitingNow; },
                  {bus::kErrorFailed, "the caller has left"});
  }
}

void BusService::onVerdict(uint64_t id, uint64_t asking, Verdict verdict, const std::string& why) {
  auto it = waiting_.find(id);
  // An answer to an earlier question, or to a call already answered, is dropped.
  if (it == waiting_.end() || it->second.asking != asking) return;
  it->second.ticket = 0;
  // With two questions, `next` 0 gives 1 < 2 and the second is asked; `next` 1 gives 2 < 2, and
  // the call is settled below. A verdict other than Allowed settles it at any question.
  if (verdict == Verdict::Allowed && it->second.next + 1 < it->second.questions.size()) {
    ++it->second.next;
    askNext(id);
    return;
  }
  // The call leaves waiting_ before anything is run or answered: `allowed` may itself change the
  // service's state, and unwatchSender() looks for other calls of this sender, so this one must no
  // longer be there. `done` keeps the message alive until the end.
  Waiting done = std::move(it->second);
  waiting_.erase(it);
  limits_.give(CallerLimits::Kind::Check, done.caller.key);
  unwatchSender(done.caller.sender);
  sd_bus_message* call = done.call.get();
  switch (verdict) {
    case Verdict::Allowed:
      // An exception must not travel on into the C code of the event loop that may have called us;
      // it becomes the caller's answer instead.
      if (auto thrown = exceptionOf([&] { done.allowed(); })) {
        (void)replyError(call, {bus::kErrorFailed, "internal error: " + *thrown});
      }
      break;
    case Verdict::NeedsInteraction:
      (void)replyError(
          call, {bus::kErrorInteractiveAuthorizationRequired,
                 "authentication is required; call again allowing interactive authorization"});
      break;
    case Verdict::Refused:
      (void)replyError(
          call, {bus::kErrorNotAuthorized,
                 why.empty() ? "not authorised by polkit" : "not authorised by polkit: " + why});
      break;
    case Verdict::Failed:
      // A check that could not be made is logged too, unlike a refusal, which is an ordinary
      // answer.
      logLine(&log_, why);
      (void)replyError(call, {bus::kErrorNotAuthorized, "not authorised: " + why});
      break;
  }
  touch();
  finishIfDone();
}

void BusService::cancelWaiting(const std::function<bool(const Waiting&)>& which,
                               const BusError& answer) {
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (!which(it->second)) {
      ++it;
      continue;
    }
    Waiting done = std::move(it->second);
    // Erased first, so that unwatchSender() below sees only the sender's remaining calls; erase()
    // also gives the next position, as the old one is no longer valid.
    it = waiting_.erase(it);
    // Ticket 0 means that the authorizer has no question open for this call.
    if (done.ticket != 0) authorizer_.cancel(done.ticket);
    limits_.give(CallerLimits::Kind::Check, done.caller.key);
    unwatchSender(done.caller.sender);
    (void)replyError(done.call.get(), answer);
  }
}

// A caller that leaves while polkit decides has its checks cancelled, so
// that no dialog waits for a user nobody will answer for.
bool BusService::watchSender(const std::string& sender) {
  // One watch serves all waiting calls of a sender. Without a sender name there is nothing to
  // watch, and the call goes on.
  if (sender.empty() || senders_.contains(sender)) return true;
  sd_bus_track* track = nullptr;
  // Without a watch the call is still answered; only a departure goes
  // unnoticed until polkit answers.
  if (sd_bus_track_new(bus_, &track, onSenderLeft, this) < 0) return true;
  int r = sd_bus_track_add_name(track, sender.c_str());
  if (r < 0) {
    sd_bus_track_unref(track);
    // Only these two errors are taken to mean that the sender is gone; after another one the call
    // goes on unwatched.
    return r != -ENXIO && r != -ESRCH;
  }
  senders_.emplace(sender, track);
  return true;
}

void BusService::unwatchSender(const std::string& sender) {
  auto found = senders_.find(sender);
  if (found == senders_.end()) return;
  // The watch stays while another call of the same sender still waits.
  for (const auto& [id, waiting] : waiting_) {
    if (waiting.caller.sender == sender) return;
  }
  sd_bus_track_unref(found->second);
  senders_.erase(found);
}

void BusService::senderLeft(sd_bus_track* track) {
  for (auto& [sender, watched] : senders_) {
    if (watched != track) continue;
    // A copy, because cancelWaiting() drops the watch through unwatchSender() and so erases the
    // entry that `sender` refers to. For the same reason the loop is left right after, not
    // continued.
    const std::string gone = sender;
    logLine(&log_, fmt::format("{} left while polkit decided; its checks are cancelled", gone));
    cancelWaiting([&](const Waiting& waiting) { return waiting.caller.sender == gone; },
                  {bus::kErrorFailed, "the caller has left"});
    finishIfDone();
    return;
  }
}

// -- device work ----------------------------------------------------------

void BusService::enqueue(Job job) {
  // Only Stopping turns work away; a service that is Leaving still takes it.
  if (state_ == State::Stopping) {
    (void)replyError(job.call.get(), stopping());
    return;
  }
  // Given back when the job is answered. A job set aside for another try keeps its place in the
  // caller's limit.
  if (auto full = limits_.take(CallerLimits::Kind::DeviceCall, job.caller)) {
    (void)replyError(job.call.get(), *full);
    return;
  }
  queue_.push(std::move(job));
  dispatch();
}

void BusService::dispatch() {
  while (workers_.running() < setup_.workers) {
    std::optional<Job> next = queue_.takeNext();
    if (!next) return;
    const std::string usbPath = next->usbPath;
    // `tries` counts the attempts already made: with busyTries at 100, the job that has failed 99
    // times gives 100 >= 100 and is told that this is its last.
    const bool lastTry = next->tries + 1 >= setup_.busyTries;
    // Copied, not moved, since the job may be set aside and need its work again.
    Work work = next->work;
    // Entered before the worker starts, because workDone() looks the job up here by its USB path.
    working_.emplace(usbPath, std::move(*next));
    if (Status started = workers_.run(usbPath, std::move(work), lastTry); !started) {
      // No worker will report this job, so what workDone() would do is done here: the path is
      // freed for its next request, the limit given back and the caller answered. The loop then
      // goes on with other jobs.
      Job failed = std::move(working_.extract(usbPath).mapped());
      queue_.finished(usbPath);
      limits_.give(CallerLimits::Kind::DeviceCall, failed.caller);
      (void)replyError(failed.call.get(), {bus::kErrorFailed, started.error().Message()});
    }
  }
}

void BusService::workDone(const std::string& usbPath, WorkResult result) {
  auto node = working_.extract(usbPath);
  if (node.empty()) return;
  Job job = std::move(node.mapped());
  if (result.heldElsewhere && state_ != State::Stopping) {
    // Held by another program: the other controllers go on meanwhile.
    ++job.tries;
    queue_.setAside(std::move(job));
    // A timer already running is left alone, so that a second controller found busy does not
    // lengthen the first one's pause.
    if (sd_event_source_get_enabled(retry_, nullptr) == 0) {
      (void)sd_event_source_set_time_relative(retry_,
                                              static_cast<uint64_t>(setup_.busyPause.count()));
      (void)sd_event_source_set_enabled(retry_, SD_EVENT_ONESHOT);
    }
  } else {
    // The controller's turn and the caller's limit are given back before the answer is built, so
    // they are returned even if building it throws.
    queue_.finished(usbPath);
    limits_.give(CallerLimits::Kind::DeviceCall, job.caller);
    // Reached only while stopping: there is no further try, so the caller hears of the stop.
    if (result.heldElsewhere) {
      (void)replyError(job.call.get(), stopping());
    } else if (auto thrown = exceptionOf([&] { result.answer(job.call.get()); })) {
      (void)replyError(job.call.get(), {bus::kErrorFailed, "internal error: " + *thrown});
    }
  }
  // The idle time counts from the end of the work.
  touch();
  // A worker has become free, and perhaps this controller's next request with it.
  dispatch();
  finishIfDone();
}

void BusService::answerQueued(const BusError& answer) {
  // Jobs at a worker are in working_ and are not touched; workDone() answers those.
  for (Job& job : queue_.takeWaiting()) {
    limits_.give(CallerLimits::Kind::DeviceCall, job.caller);
    (void)replyError(job.call.get(), answer);
  }
}

// -- the end --------------------------------------------------------------

void BusService::stop() {
  // A second signal changes nothing, while a stop during Leaving still goes through and turns
  // further work away.
  if (state_ == State::Stopping) return;
  state_ = State::Stopping;
  notify("STOPPING=1");
  answerQueued(stopping());
  cancelWaiting([](const Waiting&) { return true; }, stopping());
  releaseName();
  finishIfDone();
}

void BusService::leaveIfIdle() {
  // The timer can fire during one long piece of work or an open password prompt. It has then
  // switched itself off, so touch() has to arm it again.
  if (busy()) {
    touch();
    return;
  }
  leave();
}

void BusService::leave() {
  // The timer may fire again while the service is leaving; the announcement and the release are
  // made only the first time.
  if (state_ == State::Serving) {
    state_ = State::Leaving;
    // systemd then queues the next activation until this process has
    // exited, instead of taking the service for running.
    notify("STOPPING=1");
    releaseName();
  }
  // Leaving already, the calls that came since are answered.
  finishIfDone();
}

// Calls already on their way to this connection are still answered; the
// loop ends once the bus has taken the name back and nothing is in
// flight, and the next call starts the service again.
void BusService::releaseName() {
  // Both leave() and a later stop() come here, but the name is given back once.
  if (releasing_) return;
  releasing_ = true;
  // Asynchronous, so that the loop goes on serving calls until the bus answers. No slot is kept:
  // the pending callback belongs to the bus connection.
  int r = sd_bus_release_name_async(
      bus_, nullptr, bus::kBusName,
      [](sd_bus_message* /*reply*/, void* data, sd_bus_error* /*error*/) {
        auto* self = static_cast<BusService*>(data);
        // Set whatever the bus replied, an error included; otherwise the loop would never end.
        self->released_ = true;
        self->finishIfDone();
        return 0;
      },
      this);
  // The request did not go out, so no callback will come, and the name counts as released now.
  if (r < 0) {
    released_ = true;
    finishIfDone();
  }
}

void BusService::finishIfDone() {
  // Called wherever something in flight may have ended, in whichever order the last call and the
  // name's release come; the one that completes the conditions ends the loop, and finished_ keeps
  // that to a single time.
  if (!released_ || busy() || finished_) return;
  finished_ = true;
  // Answered while the bus is still open: the loop's end closes it.
  (void)sd_bus_flush(bus_);
  (void)sd_event_exit(event_, 0);
}

// -- paths ----------------------------------------------------------------

std::string BusService::objectPath(const std::string& usbPath) {
  // Characters that an object path cannot hold, and a leading digit, are escaped: "1-2" becomes
  // "_31_2d2" below the prefix. The string is allocated by sd-bus and freed here; a failure gives
  // an empty path.
  char* path = nullptr;
  if (sd_bus_path_encode(bus::kControllerPrefix, usbPath.c_str(), &path) < 0) return {};
  std::string result(path);
  free(path);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory): sd-bus's
  return result;
}

std::string BusService::usbPathOf(const char* path) const {
  char* label = nullptr;
  // Zero means that the path is not below the prefix, negative that decoding failed; in both cases
  // there is no label to free.
  if (sd_bus_path_decode(path, bus::kControllerPrefix, &label) <= 0) return {};
  std::string usbPath(label);
  free(label);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory): sd-bus's
  if (controllers_.find(usbPath) == nullptr) return {};
  return usbPath;
}

bool BusService::isControllerPath(const char* path) {
  char* label = nullptr;
  // Judged by the path's form alone, so the answer is the same for a controller that has been
  // unplugged, where usbPathOf() gives an empty string.
  if (sd_bus_path_decode(path, bus::kControllerPrefix, &label) <= 0) return false;
  // The prefix itself decodes to an empty label, and is no controller's.
  const bool named = label[0] != '\0';
  free(label);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory): sd-bus's
  return named;
}

// -- the loop's callbacks -------------------------------------------------

int BusService::onMessage(sd_bus_message* message, void* userdata, sd_bus_error* /*error*/) {
  if (sd_bus_message_is_method_call(message, nullptr, nullptr) > 0) {
    static_cast<BusService*>(userdata)->touch();
  }
  // Zero lets the message go on to the objects; a positive value would end its handling here.
  return 0;
}

int BusService::onIdle(sd_event_source* /*source*/, uint64_t /*usec*/, void* userdata) {
  static_cast<BusService*>(userdata)->leaveIfIdle();
  return 0;
}

int BusService::onRetry(sd_event_source* /*source*/, uint64_t /*usec*/, void* userdata) {
  auto* self = static_cast<BusService*>(userdata);
  // Released first, so that the dispatch() that follows can hand the set-aside jobs out again.
  self->queue_.release();
  self->dispatch();
  return 0;
}

int BusService::onRecheck(sd_event_source* /*source*/, uint64_t /*usec*/, void* userdata) {
  auto* self = static_cast<BusService*>(userdata);
  if (auto thrown = exceptionOf([&] { self->refreshControllers(); })) {
    logLine(&self->log_, "reading the held controllers again: internal error: " + *thrown);
  }
  return 0;
}

int BusService::onStopSignal(sd_event_source* /*source*/, const struct signalfd_siginfo* /*info*/,
                             void* userdata) {
  static_cast<BusService*>(userdata)->stop();
  return 0;
}

int BusService::onDeviceEvent(sd_device_monitor* /*monitor*/, sd_device* /*device*/,
                              void* userdata) {
  auto* self = static_cast<BusService*>(userdata);
  // The event's own device is not looked at: the whole set is read and compared, so one reading
  // can cover several events.
  if (auto thrown = exceptionOf([&] { self->refreshControllers(); })) {
    logLine(&self->log_, "reading the controllers again: internal error: " + *thrown);
  }
  // Zero even after an exception, as sd-event switches off a source whose handler returns an
  // error.
  return 0;
}

int BusService::onSenderLeft(sd_bus_track* track, void* userdata) {
  static_cast<BusService*>(userdata)->senderLeft(track);
  return 0;
}

}  // namespace padlume::service
