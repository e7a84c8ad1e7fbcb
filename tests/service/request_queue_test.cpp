// SPDX-License-Identifier: GPL-3.0-or-later
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "service/request_queue.h"

namespace padlume::service {
namespace {

// A controller's requests keep their order, and the controllers take turns in
// the order of their USB paths.
TEST(RequestQueueTest, EachControllerInOrderTheControllersInTurn) {
  RequestQueue queue;
  std::vector<std::string> ran;
  auto job = [&](std::string name) { return Job{[&ran, name] { ran.push_back(name); }, {}}; };
  queue.push("1-2", job("a1"));
  queue.push("1-2", job("a2"));
  queue.push("1-2", job("a3"));
  queue.push("1-1", job("b1"));
  queue.push("1-1", job("b2"));
  EXPECT_EQ(queue.waiting(), 5u);
  while (Job next = queue.takeNext()) next.run();
  EXPECT_EQ(ran, (std::vector<std::string>{"b1", "a1", "b2", "a2", "a3"}));
  EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace padlume::service
