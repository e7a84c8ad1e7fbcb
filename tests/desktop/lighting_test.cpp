// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/model/lighting.h"

#include <gtest/gtest.h>

#include "cli/command.h"
#include "cli/profile.h"

namespace padlume::desktop {
namespace {

TEST(LightingTest, ReadsColoursWithAndWithoutHash) {
  struct Case {
    std::string text;
    std::optional<Rgb> want;
    std::string problem;
  } cases[] = {
      {"FF00FF", Rgb{0xff, 0x00, 0xff}, ""},
      {"#ff00fF", Rgb{0xff, 0x00, 0xff}, ""},
      {"#012345", Rgb{0x01, 0x23, 0x45}, ""},
      {"", {}, "\"\" is not a colour: write six hexadecimal digits, such as FF00FF or #FF00FF"},
      {"#", {}, "\"#\" is not a colour: write six hexadecimal digits, such as FF00FF or #FF00FF"},
      {"FF00F",
       {},
       "\"FF00F\" is not a colour: write six hexadecimal digits, such as FF00FF or "
       "#FF00FF"},
      {"##FF00FF",
       {},
       "\"##FF00FF\" is not a colour: write six hexadecimal digits, such as "
       "FF00FF or #FF00FF"},
      {" FF00FF",
       {},
       "\" FF00FF\" is not a colour: write six hexadecimal digits, such as FF00FF "
       "or #FF00FF"},
      {"FF00FG", {}, "\"FF00FG\" is not a colour: \"G\" is not a hexadecimal digit"},
      {"#x00000", {}, "\"#x00000\" is not a colour: \"x\" is not a hexadecimal digit"},
      {"0x00FF", {}, "\"0x00FF\" is not a colour: \"x\" is not a hexadecimal digit"},
      {"FF\n0FF", {}, "\"FF\\n0FF\" is not a colour: \"\\n\" is not a hexadecimal digit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto colour = parseColour(c.text);
    if (c.want) {
      ASSERT_TRUE(colour) << colour.error().Message();
      EXPECT_EQ(*colour, *c.want);
    } else {
      ASSERT_FALSE(colour);
      EXPECT_EQ(colour.error().Message(), c.problem);
    }
  }
  EXPECT_EQ(colourHex(Rgb{0x0a, 0xb0, 0xff}), "0AB0FF");
}

// Each mode with the colours it takes, as the profile line Apply sends;
// every text is one the command line's profile grammar reads back to the
// same mode and colours.
TEST(LightingTest, WritesTheProfileOfEachMode) {
  struct Case {
    Mode mode;
    int colours;
    int brightness;
    std::string want;
  } cases[] = {
      {Mode::Static, 1, 128, "rgb static FF00FF\nbrightness 128\n"},
      {Mode::Segments, 2, 255, "rgb segments FF00FF 0000FF\nbrightness 255\n"},
      {Mode::Breathe, 1, 0, "rgb breathe FF00FF\nbrightness 0\n"},
      {Mode::Breathe, 2, 7, "rgb breathe FF00FF 0000FF\nbrightness 7\n"},
      {Mode::Spectrum, 0, 64, "rgb spectrum\nbrightness 64\n"},
      {Mode::Off, 0, 255, "rgb off\nbrightness 255\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Lighting lighting;
    lighting.setMode(c.mode);
    ASSERT_TRUE(lighting.setColourCount(c.colours));
    ASSERT_TRUE(lighting.setBrightness(c.brightness));
    auto text = lighting.profileText();
    ASSERT_TRUE(text) << text.error().Message();
    EXPECT_EQ(*text, c.want);

    auto lines = parseProfile("profile", *text);
    ASSERT_TRUE(lines) << lines.error().Message();
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ(lightingMode((*lines)[0].operation.mode).word, modeInfo(c.mode).word);
    EXPECT_EQ((*lines)[0].operation.colours.size(), static_cast<size_t>(c.colours));
    EXPECT_EQ((*lines)[1].operation.level, c.brightness);
  }
}

TEST(LightingTest, ModesKeepTheirColourCounts) {
  Lighting lighting;
  EXPECT_EQ(lighting.colourCount(), 1);
  // From each mode to each other: the count the new mode takes, breathe
  // keeping one or two.
  struct Case {
    Mode from;
    int fromCount;
    Mode to;
    int want;
  } cases[] = {
      {Mode::Static, 1, Mode::Segments, 2},  {Mode::Segments, 2, Mode::Static, 1},
      {Mode::Segments, 2, Mode::Breathe, 2}, {Mode::Static, 1, Mode::Breathe, 1},
      {Mode::Spectrum, 0, Mode::Breathe, 1}, {Mode::Breathe, 2, Mode::Off, 0},
      {Mode::Off, 0, Mode::Static, 1},       {Mode::Off, 0, Mode::Segments, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} -> {}", modeInfo(c.from).word, modeInfo(c.to).word));
    Lighting from;
    from.setMode(c.from);
    ASSERT_TRUE(from.setColourCount(c.fromCount));
    from.setMode(c.to);
    EXPECT_EQ(from.colourCount(), c.want);
  }
}

TEST(LightingTest, RefusesCountsAndLevelsOutOfRange) {
  Lighting lighting;
  auto count = lighting.setColourCount(2);
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().Message(), "static takes 1 colours, not 2");
  lighting.setMode(Mode::Breathe);
  count = lighting.setColourCount(0);
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().Message(), "breathe takes 1 to 2 colours, not 0");
  EXPECT_EQ(lighting.colourCount(), 1);

  for (int level : {-1, 256}) {
    auto set = lighting.setBrightness(level);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().Message(),
              fmt::format("brightness {} is out of range: use 0 to 255", level));
  }
  EXPECT_EQ(lighting.brightness(), 255);
  EXPECT_FALSE(lighting.setColourText(2, "FF0000"));
}

// Only a colour the mode uses can stop the profile; its refusal is the
// text's own.
TEST(LightingTest, AColourNotInUseIsNoProblem) {
  Lighting lighting;
  ASSERT_TRUE(lighting.setColourText(1, "nope"));
  EXPECT_EQ(lighting.colourProblem(1), "");
  EXPECT_TRUE(lighting.profileText());

  lighting.setMode(Mode::Segments);
  EXPECT_EQ(lighting.colourProblem(0), "");
  EXPECT_EQ(lighting.colourProblem(1),
            "\"nope\" is not a colour: write six hexadecimal digits, such as FF00FF or #FF00FF");
  auto text = lighting.profileText();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().Message(), lighting.colourProblem(1));

  lighting.setMode(Mode::Spectrum);
  EXPECT_EQ(lighting.colourProblem(1), "");
  EXPECT_TRUE(lighting.profileText());
  // The text typed stays for when a mode takes it again.
  EXPECT_EQ(lighting.colourText(1), "nope");
}

}  // namespace
}  // namespace padlume::desktop
