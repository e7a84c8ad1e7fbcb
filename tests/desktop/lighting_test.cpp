// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/model/lighting.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "cli/profile.h"

namespace padlume::desktop {
namespace {

// The core's colour grammar, which the command line and the service read
// too; the refusal is the app's own words.
TEST(LightingTest, ReadsColoursByTheCoresGrammar) {
  constexpr const char* kRefusal =
      " is not a colour: enter a colour name or six hexadecimal digits, such as #FF00FF";
  struct Case {
    std::string text;
    std::optional<protocol::RGB> want;
  } cases[] = {
      {"FF00FF", protocol::RGB{0xff, 0x00, 0xff}},
      {"#ff00fF", protocol::RGB{0xff, 0x00, 0xff}},
      {"#012345", protocol::RGB{0x01, 0x23, 0x45}},
      {" FF00FF\t", protocol::RGB{0xff, 0x00, 0xff}},
      {"red", protocol::RGB{0xff, 0x00, 0x00}},
      {"RebeccaPurple", protocol::RGB{0x66, 0x33, 0x99}},
      {"rde", {}},
      {"", {}},
      {"#", {}},
      {"FF00F", {}},
      {"##FF00FF", {}},
      {"FF00FG", {}},
      {"0x00FF", {}},
      {"FF\n0FF", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto colour = parseColour(c.text);
    if (c.want) {
      ASSERT_TRUE(colour) << colour.error().Message();
      EXPECT_EQ(*colour, *c.want);
    } else {
      ASSERT_FALSE(colour);
      EXPECT_EQ(colour.error().Message(), quote(c.text) + kRefusal);
    }
  }
}

// Each mode with the colours it takes, as the profile Apply sends: the
// core's text of the model's operations, which the profile grammar reads
// back to the same operations.
TEST(LightingTest, SendsTheTextOfItsOperations) {
  struct Case {
    LightingMode mode;
    int colours;
    int brightness;
    std::string want;
  } cases[] = {
      {LightingMode::Static, 1, 128, "rgb static FF00FF\nbrightness 128\n"},
      {LightingMode::Segments, 2, 255, "rgb segments FF00FF 0000FF\nbrightness 255\n"},
      {LightingMode::Breathe, 1, 0, "rgb breathe FF00FF\nbrightness 0\n"},
      {LightingMode::Breathe, 2, 7, "rgb breathe FF00FF 0000FF\nbrightness 7\n"},
      {LightingMode::Spectrum, 0, 64, "rgb spectrum\nbrightness 64\n"},
      {LightingMode::Off, 0, 255, "rgb off\nbrightness 255\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Lighting lighting;
    lighting.setMode(c.mode);
    ASSERT_TRUE(lighting.setColourCount(c.colours));
    ASSERT_TRUE(lighting.setBrightness(c.brightness));
    ASSERT_TRUE(lighting.setColourText(0, "#ff00ff"));
    auto text = lighting.profileText();
    ASSERT_TRUE(text) << text.error().Message();
    EXPECT_EQ(*text, c.want);

    auto operations = lighting.operations();
    ASSERT_TRUE(operations);
    auto lines = parseProfile("profile", *text);
    ASSERT_TRUE(lines) << lines.error().Message();
    std::vector<Operation> readBack;
    for (const ProfileLine& line : *lines) readBack.push_back(line.operation);
    EXPECT_EQ(readBack, *operations);
    ASSERT_EQ(operations->size(), 2u);
    EXPECT_EQ((*operations)[0].mode, c.mode);
    EXPECT_EQ((*operations)[0].colours.size(), static_cast<size_t>(c.colours));
    EXPECT_EQ((*operations)[1].level, c.brightness);
  }
}

TEST(LightingTest, ModesKeepTheirColourCounts) {
  Lighting lighting;
  EXPECT_EQ(lighting.colourCount(), 1);
  // From each mode to each other: the count the new mode takes, breathe
  // keeping one or two.
  struct Case {
    LightingMode from;
    int fromCount;
    LightingMode to;
    int want;
  } cases[] = {
      {LightingMode::Static, 1, LightingMode::Segments, 2},
      {LightingMode::Segments, 2, LightingMode::Static, 1},
      {LightingMode::Segments, 2, LightingMode::Breathe, 2},
      {LightingMode::Static, 1, LightingMode::Breathe, 1},
      {LightingMode::Spectrum, 0, LightingMode::Breathe, 1},
      {LightingMode::Breathe, 2, LightingMode::Off, 0},
      {LightingMode::Off, 0, LightingMode::Static, 1},
      {LightingMode::Off, 0, LightingMode::Segments, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} -> {}", lightingMode(c.from).word, lightingMode(c.to).word));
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
  lighting.setMode(LightingMode::Breathe);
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

  lighting.setMode(LightingMode::Segments);
  EXPECT_EQ(lighting.colourProblem(0), "");
  EXPECT_EQ(
      lighting.colourProblem(1),
      "\"nope\" is not a colour: enter a colour name or six hexadecimal digits, such as #FF00FF");
  auto text = lighting.profileText();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().Message(), lighting.colourProblem(1));

  lighting.setMode(LightingMode::Spectrum);
  EXPECT_EQ(lighting.colourProblem(1), "");
  EXPECT_TRUE(lighting.profileText());
  // The text typed stays for when a mode takes it again.
  EXPECT_EQ(lighting.colourText(1), "nope");
}

// The app shows every colour in one form, #RRGGBB: its own, a picked one
// and a typed one once it is a colour; what is not one stays as typed.
TEST(LightingTest, ShowsColoursInOneForm) {
  Lighting lighting;
  EXPECT_EQ(lighting.colourText(0), "#FF00FF");
  EXPECT_EQ(lighting.colourText(1), "#0000FF");
  EXPECT_EQ(colourText(protocol::RGB{0xaa, 0x55, 0x00}), "#AA5500");
  struct Case {
    std::string typed;
    std::string shown;
  } cases[] = {
      {"aa5500", "#AA5500"},
      {"#aa5500", "#AA5500"},
      {" AA5500 ", "#AA5500"},
      {"AA55", "AA55"},
      {"", ""},
      {"#GG0000", "#GG0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(normalColourText(c.typed), c.shown);
  }
}

}  // namespace
}  // namespace padlume::desktop
