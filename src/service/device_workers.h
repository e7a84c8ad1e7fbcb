// SPDX-License-Identifier: GPL-3.0-or-later
// The threads that do the service's device work, so that the event loop
// goes on serving while a controller works: each piece of work on a thread
// of its own, its result handed back to the loop through an eventfd. The
// work touches only its own values; everything of the bus stays on the
// loop's thread.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <systemd/sd-event.h>

#include "base/error.h"
#include "service/request_queue.h"

namespace padlume::service {

class DeviceWorkers {
 public:
  // `finished` runs on the loop for each piece of work that ended, with
  // the key it was started under.
  using Finished = std::function<void(const std::string& key, WorkResult result)>;

  DeviceWorkers(sd_event* event, Finished finished);
  ~DeviceWorkers();
  DeviceWorkers(const DeviceWorkers&) = delete;
  DeviceWorkers& operator=(const DeviceWorkers&) = delete;

  Status start();
  // Runs `work` on a new thread under `key` (one piece of work per key at
  // a time). An exception in the work becomes its answer: a failure with
  // its words. A thread that cannot be started is an error.
  Status run(const std::string& key, Work work, bool lastTry);
  size_t running() const { return threads_.size(); }
  // Waits for the work still running and hands each result over, as the
  // loop would.
  void finishAll();

 private:
  struct Done {
    std::string key;
    WorkResult result;
  };
  static int onDone(sd_event_source* source, int fd, uint32_t revents, void* userdata);
  void collect();

  sd_event* event_;
  Finished finished_;
  int wake_ = -1;
  sd_event_source* source_ = nullptr;
  std::map<std::string, std::thread> threads_;  // loop thread only
  std::mutex mutex_;
  std::vector<Done> done_;  // under mutex_
};

}  // namespace padlume::service
