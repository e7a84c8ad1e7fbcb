// SPDX-License-Identifier: GPL-3.0-or-later
// The change summary derived from the facts of an operation.
#include "output/change_lines.h"

#include <set>

#include <gtest/gtest.h>

namespace padlume {
namespace {

TEST(ChangeLinesTest, EachKindSaysWhatChanges) {
  ChangeFacts breathe;
  breathe.mode = LightingMode::Breathe;
  breathe.colours = {{0xFF, 0x00, 0xFF}, {0x00, 0x11, 0x22}};
  ChangeFacts brightness;
  brightness.kind = OperationKind::Brightness;
  brightness.level = 128;
  ChangeFacts raw;
  raw.kind = OperationKind::Raw;
  raw.request = {0x0F, 0x04, {0x01, 0x05, 0xFF}};
  struct Case {
    ChangeFacts facts;
    std::vector<std::string> want;
  } cases[] = {
      {breathe, {"mode: breathe", "colour 1: #FF00FF (swatch)", "colour 2: #001122 (swatch)"}},
      {brightness, {"brightness: 128/255 (50%)"}},
      {raw, {"command: class=0x0f cmd=0x04 (3 arg bytes)"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const ChangeView& line : changeLines(c.facts)) {
      got.push_back(line.Setting + ": " + line.Value + (line.Swatch ? " (swatch)" : ""));
    }
    EXPECT_EQ(got, c.want);
  }
}

// A mode's row names each of its colours, whatever number it takes, so that
// no two lines of a summary read alike.
TEST(ChangeLinesTest, EveryModeNamesEachOfItsColours) {
  for (const LightingModeEntry& entry : lightingModes()) {
    for (size_t count = entry.minColours; count <= entry.maxColours; ++count) {
      SCOPED_TRACE(fmt::format("{} with {} colours", entry.word, count));
      ChangeFacts facts;
      facts.mode = entry.mode;
      facts.colours.assign(count, protocol::RGB{0x12, 0x34, 0x56});
      std::vector<ChangeView> lines = changeLines(facts);
      ASSERT_EQ(lines.size(), count + 1);
      EXPECT_EQ(lines[0].Value, entry.word);
      std::set<std::string> settings;
      for (const ChangeView& line : lines) {
        EXPECT_FALSE(line.Setting.empty());
        settings.insert(line.Setting);
      }
      EXPECT_EQ(settings.size(), lines.size());
    }
  }
}

}  // namespace
}  // namespace padlume
