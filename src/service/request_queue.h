// SPDX-License-Identifier: GPL-3.0-or-later
// The device work waiting to run, one queue per controller: a controller
// works on one request at a time, its callers take turns (a caller's many
// requests do not hold another's), each caller's requests keep their order,
// and the controllers take turns in the order of their USB paths when not
// all can work at once. A controller that another program holds is set
// aside for a moment, the request tried first again, while the other
// controllers' requests go on.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <systemd/sd-bus.h>

#include "service/message_ref.h"

namespace padlume::service {

// What a request's device work came to, handed from its worker to the
// loop: whether another program held the controller (the request is then
// tried again), and what answers the call, run on the loop.
struct WorkResult {
  bool heldElsewhere = false;
  std::function<void(sd_bus_message* call)> answer;
};

// A request's device work, run on a worker thread: it touches nothing but
// the values it holds. It is told whether this is its last try.
using Work = std::function<WorkResult(bool lastTry)>;

struct Job {
  MessageRef call;
  std::string caller;  // whose turn it is among a controller's callers
  std::string usbPath;
  Work work;
  int tries = 0;  // the tries so far
};

class RequestQueue {
 public:
  void push(Job job);
  // The next job in turn of a controller that is neither working nor set
  // aside; the controller is then working until finished() or setAside().
  std::optional<Job> takeNext();
  void finished(const std::string& usbPath);
  // A job tried while its controller was held by another program: first
  // again, its controller set aside until release().
  void setAside(Job job);
  void release();
  // Every job still waiting, in no particular order; the queue is empty
  // of them after.
  std::vector<Job> takeWaiting();
  size_t waiting() const { return waiting_; }
  bool empty() const { return waiting_ == 0; }

 private:
  struct ControllerQueue {
    std::optional<Job> first;  // the job set aside, tried again first
    std::map<std::string, std::deque<Job>> byCaller;
    std::string lastCaller;  // the caller whose job was taken last
  };
  bool free(const std::string& usbPath) const;
  static Job takeFrom(ControllerQueue& queue);

  std::map<std::string, ControllerQueue> queues_;
  std::set<std::string> working_;
  std::set<std::string> aside_;
  std::string last_;  // the controller whose job was taken last
  size_t waiting_ = 0;
};

}  // namespace padlume::service
