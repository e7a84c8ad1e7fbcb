// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/request_queue.h"

#include <utility>

namespace padlume::service {

void RequestQueue::push(const std::string& usbPath, Job job) {
  job.usbPath = usbPath;
  queues_[usbPath].push_back(std::move(job));
  ++waiting_;
}

Job RequestQueue::takeNext() {
  if (!runnable()) return {};
  // The first controller after the one served last, wrapping around, that
  // is not set aside.
  auto turn = queues_.upper_bound(last_);
  for (size_t looked = 0; looked < queues_.size(); ++looked, ++turn) {
    if (turn == queues_.end()) turn = queues_.begin();
    if (!asideControllers_.contains(turn->first)) break;
  }
  Job job = std::move(turn->second.front());
  turn->second.pop_front();
  last_ = turn->first;
  if (turn->second.empty()) queues_.erase(turn);
  --waiting_;
  return job;
}

void RequestQueue::setAside(Job job) {
  asideControllers_.insert(job.usbPath);
  auto& queue = queues_[job.usbPath];
  queue.push_front(std::move(job));
  ++waiting_;
}

void RequestQueue::release() { asideControllers_.clear(); }

}  // namespace padlume::service
