// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/request_queue.h"

namespace padlume::service {
namespace {

class RequestQueueTest : public ::testing::Test {
 protected:
  // A job told apart by its number, which the queue never looks at.
  void push(const std::string& usbPath, const std::string& caller, int number) {
    Job job;
    job.usbPath = usbPath;
    job.caller = caller;
    job.tries = number;
    queue.push(std::move(job));
  }
  // Takes every job that may run now, one per free controller, as the
  // service's dispatch does; their names in the order taken.
  std::vector<std::string> takeRunnable() {
    std::vector<std::string> taken;
    while (auto job = queue.takeNext()) {
      taken.push_back(nameOf(*job));
      working.push_back(std::move(*job));
    }
    return taken;
  }
  // Finishes every working job and takes the next round.
  std::vector<std::string> finishAndTake() {
    for (const Job& job : working) queue.finished(job.usbPath);
    working.clear();
    return takeRunnable();
  }
  static std::string nameOf(const Job& job) {
    return job.caller + "@" + job.usbPath + "#" + std::to_string(job.tries);
  }

  RequestQueue queue;
  std::vector<Job> working;
};

// Each controller works on one job at a time, and the controllers work at
// once; a controller's callers take turns, each caller's jobs in order.
TEST_F(RequestQueueTest, ControllersWorkAtOnceTheirCallersInTurn) {
  push("1-1", "uid 1000", 1);
  push("1-1", "uid 1000", 2);
  push("1-1", "uid 1000", 3);
  push("1-1", "uid 1001", 4);
  push("1-2", "uid 1000", 5);
  EXPECT_EQ(queue.waiting(), 5u);
  EXPECT_EQ(takeRunnable(), (std::vector<std::string>{"uid 1000@1-1#1", "uid 1000@1-2#5"}));
  EXPECT_EQ(finishAndTake(), (std::vector<std::string>{"uid 1001@1-1#4"}));
  EXPECT_EQ(finishAndTake(), (std::vector<std::string>{"uid 1000@1-1#2"}));
  EXPECT_EQ(finishAndTake(), (std::vector<std::string>{"uid 1000@1-1#3"}));
  EXPECT_EQ(finishAndTake(), (std::vector<std::string>{}));
  EXPECT_TRUE(queue.empty());
}

// A job whose controller was held is set aside and tried first again once
// released: the other controllers go on, its own controller waits.
TEST_F(RequestQueueTest, AJobSetAsideIsFirstAgainAndHoldsOnlyItsController) {
  push("1-1", "uid 1000", 1);
  push("1-1", "uid 1001", 2);
  push("1-2", "uid 1000", 3);
  ASSERT_EQ(takeRunnable(), (std::vector<std::string>{"uid 1000@1-1#1", "uid 1000@1-2#3"}));
  Job held = std::move(working.front());
  working.erase(working.begin());
  queue.setAside(std::move(held));
  EXPECT_EQ(finishAndTake(), (std::vector<std::string>{}));
  EXPECT_EQ(queue.waiting(), 2u);
  queue.release();
  EXPECT_EQ(takeRunnable(), (std::vector<std::string>{"uid 1000@1-1#1"}));
  EXPECT_EQ(finishAndTake(), (std::vector<std::string>{"uid 1001@1-1#2"}));
}

TEST_F(RequestQueueTest, TakingTheWaitingEmptiesTheQueueButNotTheWork) {
  push("1-1", "uid 1000", 1);
  push("1-1", "uid 1000", 2);
  push("1-2", "uid 1001", 3);
  ASSERT_EQ(takeRunnable().size(), 2u);
  EXPECT_EQ(queue.takeWaiting().size(), 1u);
  EXPECT_TRUE(queue.empty());
  EXPECT_FALSE(queue.takeNext());
}

}  // namespace
}  // namespace padlume::service
