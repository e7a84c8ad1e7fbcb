// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/profile.h"

#include <gtest/gtest.h>

#include "cli/command.h"
#include "cli/command_table.h"
#include "cli/words_shown.h"

namespace padlume {
namespace {

TEST(ProfileTest, ReadsCommandLinesAndSkipsCommentsAndBlankLines) {
  auto lines = parseProfile("p",
                            "# evening colours\n"
                            "\n"
                            "rgb static \"#FF00FF\"   # quoted: # starts a comment\n"
                            "  brightness 0x80 --led 5\t\n"
                            "rgb breathe '00FF00' FF\\00FF\n"
                            "raw 0f 04 0105ff");
  ASSERT_TRUE(lines) << lines.error().Message();
  ASSERT_EQ(lines->size(), 4u);
  EXPECT_EQ((*lines)[0].number, 3);
  EXPECT_EQ((*lines)[0].text, "rgb static #FF00FF");
  EXPECT_EQ((*lines)[0].operation.mode, LightingMode::Static);
  EXPECT_EQ((*lines)[1].number, 4);
  EXPECT_EQ((*lines)[1].operation.level, 128);
  EXPECT_EQ((*lines)[1].operation.led, 5);
  EXPECT_EQ((*lines)[2].operation.colours.size(), 2u);
  EXPECT_EQ((*lines)[3].operation.kind, OperationKind::Raw);
  EXPECT_EQ((*lines)[3].operation.raw.Args, (std::vector<uint8_t>{0x01, 0x05, 0xff}));
}

// Every refusal names the profile and the line, with the message the
// command line would give.
TEST(ProfileTest, RefusesBadLinesWithTheirLineNumbers) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"rgb static FF00FF\nrgb static FF00F\n",
       "p:2: colour \"FF00F\" is invalid; expected six hexadecimal digits (RRGGBB)"},
      {"\n\nbrightness 256", "p:3: invalid brightness \"256\"; expected an integer from 0 to 255"},
      {"rgb off --device 2", "p:1: --device belongs on the apply command line, not in a profile"},
      {"rgb off --device=2", "p:1: --device belongs on the apply command line, not in a profile"},
      {"rgb off --usb-path 1-2",
       "p:1: --usb-path belongs on the apply command line, not in a profile"},
      {"rgb off --all", "p:1: --all belongs on the apply command line, not in a profile"},
      {"rgb off --dry-run", "p:1: --dry-run belongs on the apply command line, not in a profile"},
      {"rgb off --json", "p:1: --json belongs on the apply command line, not in a profile"},
      {"rgb off --timeout 2s",
       "p:1: --timeout belongs on the apply command line, not in a profile"},
      {"rgb off --verbose", "p:1: --verbose belongs on the apply command line, not in a profile"},
      {"rgb off --keep-detached",
       "p:1: --keep-detached belongs on the apply command line, not in a profile"},
      {"rgb off -h", "p:1: --help belongs on the apply command line, not in a profile"},
      {"--version", "p:1: --version belongs on the apply command line, not in a profile"},
      {"info", "p:1: a profile line is an rgb, brightness or raw command"},
      {"apply other", "p:1: a profile line is an rgb, brightness or raw command"},
      // The help word asks for raw's help text, the fuzz target's finding; a
      // listing sends nothing either.
      {"help raw 0f 4D 0FFFF0", "p:1: a profile line is an rgb, brightness or raw command"},
      {"help", "p:1: a profile line is an rgb, brightness or raw command"},
      {"list", "p:1: a profile line is an rgb, brightness or raw command"},
      {"rgb static \"FF00FF", "p:1: unterminated quote"},
      {"rgb off --bogus", "p:1: unknown option \"--bogus\""},
      {std::string("rgb off\nbrightness 1\0 2\n", 23), "p:2: a profile holds text, not NUL bytes"},
      {"rgb off\nrgb static \xff\xfe\n", "p:2: a profile is UTF-8 text"},
      {"# nothing\n\n", "p: the profile holds no command"},
      // U+FEFF would stick to the first word: "unknown command".
      {"\xEF\xBB\xBFrgb off\n",
       "p:1: the profile starts with a UTF-8 byte-order mark; save it without one"},
      // A shell would join the lines; the backslash used to vanish.
      {"rgb static \\\nFF00FF\n",
       "p:1: the line ends in a backslash; a profile line does not continue on the next"},
      {"rgb off\r\nbrightness 10 \\\r\n",
       "p:2: the line ends in a backslash; a profile line does not continue on the next"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto lines = parseProfile("p", c.text);
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.error().Message(), c.want);
  }
}

// Names and percentages read as on the command line, and the line keeps
// the words as written. A "#" that begins a word still begins a comment, so
// an unquoted "#red" leaves the line without its colour.
TEST(ProfileTest, ReadsColourNamesAndPercentagesAndCommentsAsBefore) {
  auto lines = parseProfile("p", "rgb segments Red blue # red left\nbrightness 50%  # half\n");
  ASSERT_TRUE(lines) << lines.error().Message();
  ASSERT_EQ(lines->size(), 2u);
  EXPECT_EQ((*lines)[0].text, "rgb segments Red blue");
  EXPECT_EQ((*lines)[0].operation.colours,
            (std::vector<protocol::RGB>{{0xFF, 0, 0}, {0, 0, 0xFF}}));
  EXPECT_EQ((*lines)[1].text, "brightness 50%");
  EXPECT_EQ((*lines)[1].operation.level, 128);

  auto comment = parseProfile("p", "rgb static #red\n");
  ASSERT_FALSE(comment);
  EXPECT_EQ(comment.error().Message(),
            "p:1: rgb static requires one colour (RRGGBB), for example \"padlume rgb static "
            "FF00FF\"");

  // The suggestion stays a line of its own after the line's number.
  auto near = parseProfile("p", "rgb off\nrgb static rde\n");
  ASSERT_FALSE(near);
  ASSERT_EQ(near.error().Members().size(), 2u);
  EXPECT_EQ(near.error().Members()[0].Message(),
            "p:2: colour \"rde\" is invalid; expected six hexadecimal digits (RRGGBB)");
  EXPECT_EQ(near.error().Members()[1].Message(), "did you mean \"red\"?");
}

// Only a backslash that would escape the line's end is refused: one that
// is escaped, quoted or inside a comment is text.
TEST(ProfileTest, ABackslashAtTheEndIsTextWhereItEscapesNothing) {
  struct Case {
    std::string_view line;
    std::vector<std::string> words;
  } cases[] = {
      {"rgb a\\\\", {"rgb", "a\\"}},
      {"rgb 'a\\'", {"rgb", "a\\"}},
      {"rgb off # C:\\", {"rgb", "off"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto words = splitProfileLine(c.line);
    ASSERT_TRUE(words) << words.error().Message();
    EXPECT_EQ(*words, c.words);
  }
}

// The command table says which options a line may hold; every other option
// is refused by name, with or without its value, wherever it stands.
TEST(ProfileTest, TheCommandTableSaysWhichOptionsALineMayHold) {
  for (const OptionEntry& option : optionTable()) {
    const std::string name(option.name);
    const std::string value = option.takesValue() ? " 1" : "";
    for (const std::string& line : {"brightness 1 " + name + value, name + value + " rgb off"}) {
      SCOPED_TRACE(line);
      auto lines = parseProfile("p", line);
      if (option.inProfileLine) {
        EXPECT_TRUE(lines) << lines.error().Message();
      } else {
        ASSERT_FALSE(lines);
        EXPECT_EQ(lines.error().Message(),
                  "p:1: " + name + " belongs on the apply command line, not in a profile");
      }
    }
  }
}

// The grammar, the checks of a profile line and what a wrong command line's
// words show read the words alike: the value of an option is no option even
// where it looks like one, "--" ends the options, "-" is apply's standard
// input, and the command word is the one the grammar takes.
TEST(ProfileTest, TheGrammarTheProfileAndTheWordsShownReadWordsAlike) {
  struct Case {
    std::vector<std::string> words;
    std::string error;  // the grammar's and, after "p:1: ", the profile line's
    bool json;
    std::optional<CommandKind> command;
  } cases[] = {
      {{"rgb", "static", "FF0000", "--led", "--json"},
       "invalid --led \"--json\"; expected 0..255 or 0x00..0xff",
       false,
       CommandKind::RGB},
      {{"brightness", "--varstore=--device", "1"},
       "invalid --varstore \"--device\"; expected 0..255 or 0x00..0xff",
       false,
       CommandKind::Brightness},
      {{"raw", "--", "--json", "00"},
       "invalid class \"--json\"; expected one hex byte",
       false,
       CommandKind::Raw},
      // An empty word leaves the command word still to come.
      {{"", "rgb", "bogus"},
       "unknown RGB mode \"bogus\"; use static, segments, breathe, spectrum or off",
       false,
       CommandKind::RGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.words));
    auto cmd = parseArgs(c.words);
    ASSERT_FALSE(cmd);
    EXPECT_EQ(cmd.error().Message(), c.error);
    std::string line;
    for (const std::string& word : c.words) line += (line.empty() ? "" : " ") + ("'" + word + "'");
    auto lines = parseProfile("p", line);
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.error().Message(), "p:1: " + c.error);
    const WordsShown shown = wordsShown(c.words);
    EXPECT_EQ(shown.json, c.json);
    EXPECT_EQ(shown.command, c.command);
  }
  const std::vector<std::string> standardInput = {"apply", "-", "--json", "--bogus"};
  EXPECT_EQ(parseArgs(standardInput).error().Message(), "unknown option \"--bogus\"");
  EXPECT_TRUE(wordsShown(standardInput).json);
  EXPECT_EQ(wordsShown(standardInput).command, CommandKind::Apply);
  // A line that would name another profile is refused before it is parsed.
  EXPECT_EQ(parseProfile("p", "'' apply a b").error().Message(),
            "p:1: a profile line is an rgb, brightness or raw command");
}

TEST(ProfileTest, HoldsAtMost256CommandLines) {
  std::string text;
  for (int i = 0; i < 256; ++i) text += "# a comment does not count\nbrightness 1\n";
  EXPECT_TRUE(parseProfile("p", text));
  text += "brightness 2\n";
  auto lines = parseProfile("p", text);
  ASSERT_FALSE(lines);
  EXPECT_EQ(lines.error().Message(), "p: more than 256 command lines");
}

TEST(ProfileTest, ApplyNamesOneProfileWhichTheGrammarDoesNotRead) {
  std::vector<std::string> args = {"apply", "/nonexistent/profile"};
  auto cmd = parseArgs(args);
  ASSERT_TRUE(cmd) << cmd.error().Message();
  EXPECT_TRUE(cmd->namesProfile());
  ASSERT_TRUE(cmd->parseProfileText("rgb off\n"));
  ASSERT_EQ(cmd->profile.lines.size(), 1u);
  EXPECT_EQ(cmd->profile.lines[0].operation.mode, LightingMode::Off);
  EXPECT_EQ(cmd->parseProfileText("rgb bogus").error().Message(),
            "/nonexistent/profile:1: unknown RGB mode \"bogus\"; use static, segments, breathe, "
            "spectrum or off");
  args = {"apply", "/nonexistent/profile", "--help"};
  EXPECT_FALSE(parseArgs(args)->namesProfile());
  args = {"apply", "a", "b"};
  EXPECT_EQ(parseArgs(args).error().Message(),
            "apply requires one profile file, for example \"padlume apply /etc/padlume/profile\"");
  args = {"apply", "p", "--led", "1"};
  EXPECT_EQ(parseArgs(args).error().Message(),
            "--led and --varstore belong on the lines of a profile");
  // "-" is standard input for apply only.
  args = {"rgb", "-"};
  EXPECT_EQ(parseArgs(args).error().Message(), "unknown option \"-\"");
}

}  // namespace
}  // namespace padlume
