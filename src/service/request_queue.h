// SPDX-License-Identifier: GPL-3.0-or-later
// The device work waiting to run, one queue per controller: a controller's
// requests run one after another in the order they came, and the
// controllers take turns in the order of their USB paths, so that a second
// client waits for the first instead of failing busy. A controller that
// another program holds is set aside for a moment, its first request kept
// first, while the other controllers' requests go on.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace padlume::service {

// A request's device work and its answer. run is told whether this is its
// last try; it answers the call and returns true, or returns false when the
// controller was held by another program and it is to be tried again.
// cancel answers the call when the service stops before its turn.
struct Job {
  std::function<bool(bool lastTry)> run;
  std::function<void()> cancel;
  std::string usbPath;  // set by the queue
  int tries = 0;        // the tries so far

  explicit operator bool() const { return static_cast<bool>(run); }
};

class RequestQueue {
 public:
  void push(const std::string& usbPath, Job job);
  // The next job in turn of a controller that is not set aside; empty when
  // none.
  Job takeNext();
  // A job tried while its controller was held: first again, its controller
  // set aside until release().
  void setAside(Job job);
  void release();
  bool empty() const { return waiting_ == 0; }
  // Whether takeNext() has a job to give.
  bool runnable() const { return queues_.size() > asideControllers_.size(); }
  size_t waiting() const { return waiting_; }

 private:
  std::map<std::string, std::deque<Job>> queues_;
  std::set<std::string> asideControllers_;
  std::string last_;  // the controller whose job ran last
  size_t waiting_ = 0;
};

}  // namespace padlume::service
