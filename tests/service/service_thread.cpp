// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/service_thread.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>

#include <systemd/sd-bus.h>

#include "core/bus_names.h"

namespace padlume::testing_support {

namespace {

// Runs `action` on the loop's thread each time `fd` is written.
int whenWritten(sd_event* event, int fd, std::function<void()>* action,
                std::vector<sd_event_source*>& sources) {
  sd_event_source* source = nullptr;
  // The source keeps only the pointer, so the function behind `action` must outlive it.
  int r = sd_event_add_io(
      event, &source, fd, EPOLLIN,
      [](sd_event_source* /*s*/, int readable, uint32_t /*events*/, void* data) {
        // Reading resets the eventfd to zero; otherwise it would stay readable and the handler
        // would run without end. Several writes may be folded into one wake-up.
        uint64_t count = 0;
        (void)!::read(readable, &count, sizeof count);
        (*static_cast<std::function<void()>*>(data))();
        return 0;
      },
      action);
  if (r < 0) return r;
  sources.push_back(source);
  return 0;
}

}  // namespace

void ServiceThread::signal(int fd) {
  uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

// Empties the whole queue, since one wake-up can stand for several queued actions.
void ServiceThread::runActions() {
  for (;;) {
    std::function<void()> action;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) return;
      action = std::move(pending_.front());
      pending_.pop_front();
    }
    // Runs with the mutex released, so other threads can queue more or ask ended() meanwhile.
    action();
  }
}

bool ServiceThread::start(const std::string& address, Authorizer& authorizer, ServiceSetup setup) {
  if (sd_event_new(&event_) < 0) return false;
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return false;
  bool ok = sd_bus_set_address(bus, address.c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 &&
            sd_bus_start(bus) >= 0 && sd_bus_attach_event(bus, event_, 0) >= 0;
  if (ok) {
    service_ = std::make_unique<BusService>(event_, bus, authorizer, std::move(setup));
    ok = service_->start() && sd_bus_request_name(bus, bus::kBusName, 0) >= 0;
  }
  sd_bus_unref(bus);
  end_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  actions_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  endAction_ = [this] { (void)sd_event_exit(event_, 0); };
  runAction_ = [this] { runActions(); };
  // Both sources are added before the thread exists, so from then on the loop has the event to
  // itself until end() joins it.
  ok = ok && end_ >= 0 && actions_ >= 0 && whenWritten(event_, end_, &endAction_, sources_) >= 0 &&
       whenWritten(event_, actions_, &runAction_, sources_) >= 0;
  if (!ok) return false;
  loop_ = std::thread([this] {
    (void)sd_event_loop(event_);
    // From here onLoop() refuses at once. An action queued earlier but not run leaves its caller
    // waiting out the minute.
    std::lock_guard lock(mutex_);
    ended_ = true;
  });
  return true;
}

// Must not be called on the loop's own thread, which would wait for itself. The promise is shared
// because a queued action can outlast a wait that timed out, and because std::function needs a
// copyable lambda.
bool ServiceThread::onLoop(std::function<void(BusService&)> action) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> ran = done->get_future();
  {
    std::lock_guard lock(mutex_);
    if (ended_ || !service_) return false;
    pending_.emplace_back([this, action = std::move(action), done] {
      action(*service_);
      done->set_value();
    });
  }
  signal(actions_);
  // A bound for a loop that never takes it, not a deadline for one that does.
  return ran.wait_for(std::chrono::minutes(1)) == std::future_status::ready;
}

bool ServiceThread::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

// Joins first, so that nothing below is freed under a running loop; then sources, service and
// event go before the descriptors are closed. A second call, as from the destructor, finds
// everything cleared and does nothing.
void ServiceThread::end() {
  if (loop_.joinable()) {
    signal(end_);
    loop_.join();
  }
  for (sd_event_source* source : sources_) sd_event_source_unref(source);
  sources_.clear();
  service_.reset();
  event_ = sd_event_unref(event_);
  for (int* fd : {&end_, &actions_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace padlume::testing_support
