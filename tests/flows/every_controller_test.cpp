// SPDX-License-Identifier: GPL-3.0-or-later
// The loop over every controller: which failures come back, and when it stops.
#include "flows/every_controller.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "output/human_presentation.h"

namespace padlume {
namespace {

// Takes `accepted` writes, then fails every later one as a closed pipe does.
class PipeClosedAfter final : public Writer {
 public:
  explicit PipeClosedAfter(int accepted) : accepted_(accepted) {}
  WriteResult Write(std::string_view bytes) override {
    if (accepted_-- <= 0) return {0, Error::Errno(EPIPE)};
    return {bytes.size(), std::nullopt};
  }

 private:
  int accepted_;
};

std::vector<SelectedDevice> threeControllers() {
  std::vector<SelectedDevice> targets(3);
  for (size_t i = 0; i < targets.size(); ++i) targets[i].number = static_cast<int64_t>(i + 1);
  return targets;
}

// The second controller's report breaks the output; what it returns then
// decides what comes back, and the third controller is never touched.
TEST(EveryControllerTest, TheOutputsFailureComesBackOnceAndAControllersOwnIsKept) {
  struct Case {
    const char* name;
    bool secondReturnsOutputFailure;  // else its own failure, of the same text
    std::vector<bool> outputFlags;    // of the failures that come back, in order
  } cases[] = {
      {"the flow hands back the output's failure", true, {true}},
      {"the controller stalled (EPIPE) as the output broke", false, {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipeClosedAfter out(2);  // the separator and the second report break it
    HumanPresentation p(newHuman(out));
    std::vector<int64_t> touched;
    Status result = forEachController(p, threeControllers(), [&](const SelectedDevice& device) {
      touched.push_back(device.number);
      p.written("Done.");
      if (device.number == 1) return Status();
      if (c.secondReturnsOutputFailure) return Status(Fail(*p.failure()));
      return Status(Fail(Error::Errno(EPIPE)));
    });
    EXPECT_EQ(touched, (std::vector<int64_t>{1, 2}));
    ASSERT_FALSE(result);
    std::vector<Error> failures = result.error().Members();
    if (failures.empty()) failures = {result.error()};
    std::vector<bool> flags;
    for (const Error& failure : failures) {
      EXPECT_EQ(failure.Message(), "broken pipe");
      flags.push_back(failure.IsOutput());
    }
    EXPECT_EQ(flags, c.outputFlags);
  }
}

}  // namespace
}  // namespace padlume
