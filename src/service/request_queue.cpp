// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/request_queue.h"

#include <utility>

namespace padlume::service {

void RequestQueue::push(const std::string& usbPath, Job job) {
  queues_[usbPath].push_back(std::move(job));
  ++waiting_;
}

Job RequestQueue::takeNext() {
  if (queues_.empty()) return {};
  // The first controller after the one served last, wrapping around.
  auto turn = queues_.upper_bound(last_);
  if (turn == queues_.end()) turn = queues_.begin();
  Job job = std::move(turn->second.front());
  turn->second.pop_front();
  last_ = turn->first;
  if (turn->second.empty()) queues_.erase(turn);
  --waiting_;
  return job;
}

}  // namespace padlume::service
