// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/request_queue.h"

namespace padlume::service {
namespace {

class RequestQueueTest : public ::testing::Test {
 protected:
  Job job(std::string name) {
    Job made;
    made.run = [this, name](bool /*lastTry*/) {
      ran.push_back(name);
      return true;
    };
    return made;
  }
  void runAll() {
    while (Job next = queue.takeNext()) next.run(false);
  }

  RequestQueue queue;
  std::vector<std::string> ran;
};

// A controller's requests keep their order, and the controllers take turns in
// the order of their USB paths.
TEST_F(RequestQueueTest, EachControllerInOrderTheControllersInTurn) {
  queue.push("1-2", job("a1"));
  queue.push("1-2", job("a2"));
  queue.push("1-2", job("a3"));
  queue.push("1-1", job("b1"));
  queue.push("1-1", job("b2"));
  EXPECT_EQ(queue.waiting(), 5u);
  runAll();
  EXPECT_EQ(ran, (std::vector<std::string>{"b1", "a1", "b2", "a2", "a3"}));
  EXPECT_TRUE(queue.empty());
}

// A request whose controller was held is set aside first in its queue: the
// other controllers go on, its own later requests wait behind it.
TEST_F(RequestQueueTest, ARequestSetAsideKeepsItsPlaceAndHoldsOnlyItsController) {
  queue.push("1-1", job("b1"));
  queue.push("1-1", job("b2"));
  queue.push("1-2", job("a1"));
  Job held = queue.takeNext();
  ASSERT_TRUE(held);
  EXPECT_EQ(held.usbPath, "1-1");
  queue.setAside(std::move(held));
  EXPECT_TRUE(queue.runnable());
  runAll();
  EXPECT_EQ(ran, (std::vector<std::string>{"a1"}));
  EXPECT_FALSE(queue.runnable());
  EXPECT_EQ(queue.waiting(), 2u);
  queue.release();
  runAll();
  EXPECT_EQ(ran, (std::vector<std::string>{"a1", "b1", "b2"}));
}

}  // namespace
}  // namespace padlume::service
