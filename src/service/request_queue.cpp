// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/request_queue.h"

#include <utility>

namespace padlume::service {

// Files waiting jobs by controller and caller and hands them out in turn. A job taken by takeNext
// marks its controller working until finished or setAside is called for it, and controllers in
// working_ or aside_ are passed over. waiting_ counts the jobs held in queues_, not those taken.
// Nothing here locks.
void RequestQueue::push(Job job) {
  ControllerQueue& queue = queues_[job.usbPath];
  std::string caller = job.caller;
  queue.byCaller[caller].push_back(std::move(job));
  ++waiting_;
}

bool RequestQueue::free(const std::string& usbPath) const {
  return !working_.contains(usbPath) && !aside_.contains(usbPath);
}

Job RequestQueue::takeFrom(ControllerQueue& queue) {
  if (queue.first) {
    Job job = std::move(*queue.first);
    queue.first.reset();
    return job;
  }
  // The first caller after the one served last, wrapping around.
  auto turn = queue.byCaller.upper_bound(queue.lastCaller);
  // With callers a and b and b served last, upper_bound finds nothing, so a is next.
  if (turn == queue.byCaller.end()) turn = queue.byCaller.begin();
  Job job = std::move(turn->second.front());
  turn->second.pop_front();
  // Copied before the erase below, which invalidates turn.
  queue.lastCaller = turn->first;
  if (turn->second.empty()) queue.byCaller.erase(turn);
  return job;
}

std::optional<Job> RequestQueue::takeNext() {
  // The first free controller after the one served last, wrapping around.
  auto turn = queues_.upper_bound(last_);
  for (size_t looked = 0; looked < queues_.size(); ++looked, ++turn) {
    if (turn == queues_.end()) turn = queues_.begin();
    if (!free(turn->first)) continue;
    Job job = takeFrom(turn->second);
    last_ = turn->first;
    working_.insert(turn->first);
    // Dropping the emptied queue also destroys its key, so last_ and working_ take their copies
    // first.
    if (!turn->second.first && turn->second.byCaller.empty()) queues_.erase(turn);
    --waiting_;
    return job;
  }
  return std::nullopt;
}

void RequestQueue::finished(const std::string& usbPath) { working_.erase(usbPath); }

void RequestQueue::setAside(Job job) {
  working_.erase(job.usbPath);
  aside_.insert(job.usbPath);
  ControllerQueue& queue = queues_[job.usbPath];
  queue.first = std::move(job);
  ++waiting_;
}

void RequestQueue::release() { aside_.clear(); }

std::vector<Job> RequestQueue::takeWaiting() {
  std::vector<Job> jobs;
  for (auto& [usbPath, queue] : queues_) {
    if (queue.first) jobs.push_back(std::move(*queue.first));
    for (auto& [caller, callerJobs] : queue.byCaller) {
      for (Job& job : callerJobs) jobs.push_back(std::move(job));
    }
  }
  // working_ is left alone, since jobs already taken still end through finished.
  queues_.clear();
  aside_.clear();
  waiting_ = 0;
  return jobs;
}

}  // namespace padlume::service
