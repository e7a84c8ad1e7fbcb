// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/device_workers.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <system_error>
#include <utility>

#include "core/bus_names.h"
#include "service/bus_reply.h"

namespace padlume::service {

namespace {

// The work's exception, answered to its call; the service goes on.
WorkResult internalError(std::string what) {
  return WorkResult{false, [what = std::move(what)](sd_bus_message* call) {
                      (void)replyError(call, {bus::kErrorFailed, "internal error: " + what});
                    }};
}

// An exception that left a thread's function would end the whole process, so each one is turned
// into a result here.
WorkResult runGuarded(const Work& work, bool lastTry) {
  try {
    return work(lastTry);
  } catch (const std::exception& e) {
    return internalError(e.what());
  } catch (...) {
    return internalError("an unknown exception");
  }
}

}  // namespace

DeviceWorkers::DeviceWorkers(sd_event* event, Finished finished)
    : event_(sd_event_ref(event)), finished_(std::move(finished)) {}

// The threads are joined before the eventfd is closed, because each still writes to it as its last
// step. Destroying a thread that was not joined would also end the process.
DeviceWorkers::~DeviceWorkers() {
  // Work still running finishes; its result has no loop left to go to.
  for (auto& [key, thread] : threads_) thread.join();
  source_ = sd_event_source_unref(source_);
  if (wake_ >= 0) ::close(wake_);
  sd_event_unref(event_);
}

Status DeviceWorkers::start() {
  // Nonblocking, because finishAll() calls collect() even when no wake is pending, and the read
  // there must return at once.
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) return Fail(Wrap(Error::Errno(errno), "eventfd"));
  int r = sd_event_add_io(event_, &source_, wake_, EPOLLIN, onDone, this);
  if (r < 0) return Fail(Wrap(Error::Errno(-r), "add the workers' source"));
  return {};
}

Status DeviceWorkers::run(const std::string& key, Work work, bool lastTry) {
  try {
    std::thread thread([this, key, work = std::move(work), lastTry] {
      WorkResult result = runGuarded(work, lastTry);
      {
        std::lock_guard lock(mutex_);
        // The result is stored before the eventfd is written, so the loop finds it when it wakes.
        done_.push_back(Done{key, std::move(result)});
      }
      uint64_t one = 1;
      (void)!::write(wake_, &one, sizeof one);
    });
    // The key must be free: the map would not take a second thread, and destroying one that is
    // still joinable ends the process.
    threads_.emplace(key, std::move(thread));
  } catch (const std::system_error& e) {
    return Fail(Error::Format("start a worker thread: {}", errnoText(e.code().value())));
  }
  return {};
}

void DeviceWorkers::collect() {
  uint64_t count = 0;
  (void)!::read(wake_, &count, sizeof count);
  // The counter is reset before the results are taken. A result stored after the swap then brings
  // a new wake; in the other order its wake could be swallowed. Two workers that end together may
  // be collected in one pass.
  std::vector<Done> done;
  {
    std::lock_guard lock(mutex_);
    // Swapped out so that the callbacks below run without the mutex and do not hold up workers
    // that are finishing.
    done.swap(done_);
  }
  for (Done& d : done) {
    auto thread = threads_.find(d.key);
    if (thread != threads_.end()) {
      // The join is short, as the thread has already stored its result. The entry goes before the
      // callback, which may thus start new work under the same key.
      thread->second.join();
      threads_.erase(thread);
    }
    finished_(d.key, std::move(d.result));
  }
}

void DeviceWorkers::finishAll() {
  for (auto& [key, thread] : threads_) thread.join();
  // With the map empty, collect() finds no thread to join and only hands the results over.
  threads_.clear();
  collect();
}

int DeviceWorkers::onDone(sd_event_source* /*source*/, int /*fd*/, uint32_t /*revents*/,
                          void* userdata) {
  static_cast<DeviceWorkers*>(userdata)->collect();
  return 0;
}

}  // namespace padlume::service
