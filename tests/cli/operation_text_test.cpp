// SPDX-License-Identifier: GPL-3.0-or-later
// The core's text form of an operation is the inverse of the grammar: what
// the grammar reads, written out, reads back to the same operation, on a
// command line and as a line of a profile.
#include "core/operation_text.h"

#include <gtest/gtest.h>

#include "cli/command.h"
#include "cli/profile.h"

namespace padlume {
namespace {

using Args = std::vector<std::string>;

// Reads `op` back from its words and from its line of a profile.
void expectReadsBack(const Operation& op) {
  const std::vector<std::string> words = operationWords(op);
  SCOPED_TRACE(operationText(op));
  auto again = parseArgs(words);
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_EQ(again->operation, op);
  auto lines = parseProfile("p", operationText(op) + "\n");
  ASSERT_TRUE(lines) << lines.error().Message();
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0].operation, op);
}

TEST(OperationTextTest, TheGrammarsCasesReadBackToTheSameOperation) {
  const Args cases[] = {
      {"rgb", "static", "FF00FF"},
      {"rgb", "STATIC", "ff00ff", "--led", "1"},
      {"rgb", "Breathing", "00FF00", "#ff00ff"},
      {"rgb", "breathe", " 00ff00 "},
      {"rgb", "segments", "FF0000", "0000FF"},
      {"rgb", "segments", "Red", "BLUE"},
      {"rgb", "breathe", "rebeccapurple", "#00ff00"},
      {"rgb", "spectrum", "--varstore", "0"},
      {"rgb", "--", "off"},
      {"", "rgb", "off", "--led", "0x05", "--varstore", "0b1"},
      {"--timeout=250ms", "rgb", "--dry-run", "static", "--device", "3", "ff00ff", "--verbose",
       "--keep-detached", "--led", "0x05", "--varstore", "0b1"},
      {"brightness", "0x80"},
      {"brightness", "0"},
      {"brightness", "50%"},
      {"brightness", "100%", "--led", "1"},
      {"brightness", "2_55", "--led", "16", "--varstore", "0o7"},
      {"raw", "0x0f", "0x04", "0x0105ff", ""},
      {"raw", "0f", "04", "01", " 05 ", "FF"},
      {"raw", "00", "87"},
      {"raw", "00", "87", std::string(100, '0')},
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    auto parsed = parseArgs(args);
    ASSERT_TRUE(parsed) << parsed.error().Message();
    expectReadsBack(parsed->operation);
  }
}

// Every mode of the table with each number of colours it takes, with and
// without a target where it takes one: a new mode is covered by its row.
TEST(OperationTextTest, EveryModeReadsBackWithEachNumberOfColours) {
  const std::vector<protocol::RGB> colours = {{0xFF, 0x00, 0x0A}, {0x00, 0x12, 0xFE}};
  for (const LightingModeEntry& entry : lightingModes()) {
    for (size_t count = entry.minColours; count <= entry.maxColours; ++count) {
      Operation op;
      op.kind = OperationKind::Lighting;
      op.mode = entry.mode;
      op.colours.assign(colours.begin(), colours.begin() + static_cast<std::ptrdiff_t>(count));
      expectReadsBack(op);
      if (!entry.takesTarget) continue;
      op.led = 0xFF;
      op.varstore = 0x00;
      expectReadsBack(op);
    }
  }
}

TEST(OperationTextTest, WritesTheShortestCanonicalForm) {
  struct Case {
    Args args;
    std::string want;
  } cases[] = {
      {{"rgb", "static", "#ff00ff"}, "rgb static FF00FF"},
      {{"rgb", "breathing", "00ff00", "0000ff"}, "rgb breathe 00FF00 0000FF"},
      {{"brightness", "0x80"}, "brightness 128"},
      {{"brightness", "50%"}, "brightness 128"},
      {{"rgb", "static", "RebeccaPurple"}, "rgb static 663399"},
      {{"rgb", "segments", "red", "blue"}, "rgb segments FF0000 0000FF"},
      {{"brightness", "5", "--varstore", "2", "--led", "0b11"},
       "brightness 5 --led 0x03 --varstore 0x02"},
      {{"raw", "0F", "4", "01", "05FF"}, "raw 0f 04 0105ff"},
      {{"raw", "0", "87", ""}, "raw 00 87"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    auto parsed = parseArgs(c.args);
    ASSERT_TRUE(parsed) << parsed.error().Message();
    EXPECT_EQ(operationText(parsed->operation), c.want);
  }
}

}  // namespace
}  // namespace padlume
