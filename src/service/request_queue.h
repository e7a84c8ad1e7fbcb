// SPDX-License-Identifier: GPL-3.0-or-later
// The device work waiting to run, one queue per controller: a controller's
// requests run one after another in the order they came, and the
// controllers take turns, so that a second client waits for the first
// instead of failing busy.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>

namespace padlume::service {

// A request's device work and its answer; cancel answers it when the
// service stops before its turn.
struct Job {
  std::function<void()> run;
  std::function<void()> cancel;

  explicit operator bool() const { return static_cast<bool>(run); }
};

class RequestQueue {
 public:
  void push(const std::string& usbPath, Job job);
  // Takes the next job in turn; empty when none waits.
  Job takeNext();
  bool empty() const { return waiting_ == 0; }
  size_t waiting() const { return waiting_; }

 private:
  std::map<std::string, std::deque<Job>> queues_;
  std::string last_;  // the controller whose job ran last
  size_t waiting_ = 0;
};

}  // namespace padlume::service
