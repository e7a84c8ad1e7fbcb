// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command.h"

#include <gtest/gtest.h>

namespace padlume {
namespace {

using Args = std::vector<std::string>;

// Feeds argument lists to parseArgs and compares either the exact text of the error or the fields
// of the resulting Command. The ParseArgsTest cases cover command words, options, their order and
// help; the OperandsTest cases cover what follows the command: modes, colours, levels and raw
// bytes. Most tests are tables run through one loop, so a new rule usually means a new row.
// Because messages are compared whole, a change of wording in the parser has to be repeated in
// these rows.
Result<Command> parse(const Args& args) { return parseArgs(args); }

// Many rows hold two mistakes, or a mistake next to a valid request, to fix which one is reported.
// With "--device 1 --device x" the repetition is reported and not the bad "x", and "static --help"
// is still an unknown command. An option that takes a value also consumes the next word even when
// it looks like an option, so "--device --dry-run" fails on the device value.
TEST(ParseArgsTest, RejectsWithTheFirstFailureInWordOrder) {
  struct Case {
    Args args;
    std::string want;
  } cases[] = {
      {{"--version", "--verbose"}, "--version accepts no other arguments"},
      {{"--version", "--", "x"}, "--version accepts no other arguments"},
      {{"--version", "info"}, "--version accepts no other arguments"},
      {{"static", "--help"}, "unknown command \"static\"; use \"padlume rgb static ...\""},
      {{"breathing"}, "unknown command \"breathing\"; use \"padlume rgb breathing ...\""},
      {{"Breathing"},
       "unknown command \"Breathing\"; use rgb, brightness, raw, apply, list or help"},
      {{"RGB"}, "unknown command \"RGB\"; use rgb, brightness, raw, apply, list or help"},
      {{"--help", "--bogus"}, "unknown option \"--bogus\""},
      {{"--Help"}, "unknown option \"--Help\""},
      {{"-"}, "unknown option \"-\""},
      {{"brightness", "-5"}, "unknown option \"-5\""},
      {{"--colour=red"}, "unknown option \"--colour=red\""},
      {{"info", "1"}, "info accepts no positional arguments"},
      {{"info", "--led", "5"}, "--led and --varstore require rgb or brightness"},
      {{"--led", "5"}, "--led and --varstore require rgb or brightness"},
      {{"--varstore", "1"}, "--led and --varstore require rgb or brightness"},
      {{"raw", "00", "87", "--varstore", "1"},
       "--led and --varstore are supported on rgb and brightness only"},
      {{"--device", "0"}, "--device needs a positive device number or a /dev/bus/usb path"},
      {{"--device", "03"}, "--device needs a positive device number or a /dev/bus/usb path"},
      {{"--device", "+3"}, "--device needs a positive device number or a /dev/bus/usb path"},
      {{"--device", ""}, "--device needs a positive device number or a /dev/bus/usb path"},
      {{"--device", "--dry-run"}, "--device needs a positive device number or a /dev/bus/usb path"},
      {{"--device="}, "--device requires a value"},
      {{"--device"}, "--device requires a value"},
      {{"--timeout"}, "--timeout requires a value"},
      {{"--device", "1", "--device", "2"}, "--device is accepted once"},
      {{"--device", "1", "--device", "x"}, "--device is accepted once"},
      {{"--timeout", "1s", "--timeout=2s"}, "--timeout is accepted once"},
      {{"rgb", "static", "FF00FF", "--led", "1", "--led", "2"}, "--led is accepted once"},
      {{"rgb", "off", "--varstore", "1", "--varstore", "1"}, "--varstore is accepted once"},
      {{"--verbose="}, "--verbose accepts no value"},
      {{"--help=yes"}, "--help accepts no value"},
      {{"-h=1"}, "-h accepts no value"},
      {{"--version=1"}, "--version accepts no value"},
      {{"--dry-run="}, "--dry-run accepts no value"},
      {{"--keep-detached=no"}, "--keep-detached accepts no value"},
      {{"rgb", "off", "--led", "256"}, "invalid --led \"256\"; expected 0..255 or 0x00..0xff"},
      {{"rgb", "off", "--led", "-1"}, "invalid --led \"-1\"; expected 0..255 or 0x00..0xff"},
      {{"rgb", "off", "--led", "0x100"}, "invalid --led \"0x100\"; expected 0..255 or 0x00..0xff"},
      {{"rgb", "off", "--led", "09"}, "invalid --led \"09\"; expected 0..255 or 0x00..0xff"},
      {{"rgb", "off", "--varstore=x"}, "invalid --varstore \"x\"; expected 0..255 or 0x00..0xff"},
      {{"--timeout", "0"}, "invalid --timeout \"0\"; use a positive duration such as 1s or 500ms"},
      {{"--timeout", "10"},
       "invalid --timeout \"10\"; use a positive duration such as 1s or 500ms"},
      {{"--timeout", "1 s"},
       "invalid --timeout \"1 s\"; use a positive duration such as 1s or 500ms"},
      {{"--timeout", "1S"},
       "invalid --timeout \"1S\"; use a positive duration such as 1s or 500ms"},
      {{"--timeout", "-1s"},
       "invalid --timeout \"-1s\"; use a positive duration such as 1s or 500ms"},
      {{"--timeout", "0.1ns"},
       "invalid --timeout \"0.1ns\"; use a positive duration such as 1s or 500ms"},
      {{"--", "rgb", "static", "FF00FF"}, "inspection accepts no positional arguments"},
      {{"--", "x", "--help"}, "inspection accepts no positional arguments"},
  };
  for (const auto& c : cases) {
    // All rows share the same assertion lines, so the trace is what tells which argument list
    // failed.
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto got = parse(c.args);
    // Stops the test on an unexpected success, since the next line reads the error, which a
    // successful result does not have.
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

TEST(ParseArgsTest, AcceptsOptionsAnywhereAndFillsTheRecord) {
  // Options stand before, between and after the command's own words, in both the "--name=value"
  // and "--name value" forms. The two byte values also use different bases: 0x05 gives 5 and 0b1
  // gives 1.
  auto cmd = parse({"--timeout=250ms", "rgb", "--dry-run", "static", "--device", "3", "ff00ff",
                    "--verbose", "--keep-detached", "--led", "0x05", "--varstore", "0b1"});
  ASSERT_TRUE(cmd) << cmd.error().Message();
  EXPECT_EQ(cmd->name, CommandKind::RGB);
  EXPECT_EQ(cmd->operation.kind, OperationKind::Lighting);
  EXPECT_EQ(cmd->operation.mode, LightingMode::Static);
  ASSERT_EQ(cmd->operation.colours.size(), 1u);
  EXPECT_EQ(cmd->operation.colours[0], (protocol::RGB{0xFF, 0x00, 0xFF}));
  EXPECT_EQ(cmd->run.timeout, std::chrono::milliseconds(250));
  EXPECT_TRUE(cmd->timeoutSet && cmd->run.dryRun && cmd->run.verbose && cmd->run.keepDetached);
  // A number fills the index and leaves the path empty; the path form, tested further down, does
  // the reverse.
  EXPECT_EQ(cmd->deviceIndex, 3);
  EXPECT_TRUE(cmd->devicePath.empty());
  EXPECT_TRUE(cmd->deviceSet);
  EXPECT_EQ(cmd->operation.led, 5);
  EXPECT_EQ(cmd->operation.varstore, 1);
}

TEST(ParseArgsTest, DefaultsAndSpecialWords) {
  auto bare = parse({});
  ASSERT_TRUE(bare);
  // With no command word at all the parser falls back to Inspect, the same kind that the word
  // "info" gives.
  EXPECT_EQ(bare->name, CommandKind::Inspect);
  EXPECT_EQ(bare->run.timeout, std::chrono::seconds(1));
  EXPECT_FALSE(bare->help || bare->version || bare->deviceSet || bare->run.dryRun);

  auto info = parse({"info"});
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name, CommandKind::Inspect);

  // An empty first word does not take the place of the command: "rgb" after it is still
  // recognised.
  auto emptyFirst = parse({"", "rgb", "off"});
  ASSERT_TRUE(emptyFirst);
  EXPECT_EQ(emptyFirst->name, CommandKind::RGB);

  auto path = parse({"--device=/dev/bus/usb/001/004"});
  ASSERT_TRUE(path);
  EXPECT_EQ(path->devicePath, "/dev/bus/usb/001/004");
  // Index 0 can stand for "no number given" because "--device 0" is refused as a value.
  EXPECT_EQ(path->deviceIndex, 0);

  // After "--" the words are still operands of a command named before it. When "--" comes first,
  // as in the rejection table, "rgb" is no longer a command word and inspection refuses it as a
  // positional argument.
  auto dashes = parse({"rgb", "--", "static", "FF00FF"});
  ASSERT_TRUE(dashes);
  EXPECT_EQ(dashes->operation.mode, LightingMode::Static);

  // Repeating --version or ending with a bare "--" adds no other argument, whereas "--version --
  // x" is refused because of the "x".
  auto version = parse({"--version", "--version", "--"});
  ASSERT_TRUE(version);
  EXPECT_TRUE(version->version);

  // Switches may be repeated, unlike options that carry a value, which are accepted once.
  EXPECT_TRUE(parse({"--dry-run", "--dry-run"}));
  // This is the largest whole number of hours that fits in a signed 64-bit count of nanoseconds,
  // whose limit is about 2562047.8 hours.
  EXPECT_TRUE(parse({"--timeout", "2562047h"}));
}

// Once help is asked for, bad operands and misplaced --led options no longer matter: "brightness
// 999 --help" succeeds although 999 is out of range. The command is still worked out, whether it
// stands before or after the help option.
TEST(ParseArgsTest, HelpSkipsOperandsButNotCommandWordsAndTheHelpWordAsksForIt) {
  struct Case {
    Args args;
    CommandKind name;
  } cases[] = {
      {{"--help"}, CommandKind::Inspect},
      {{"-h"}, CommandKind::Inspect},
      {{"info", "--help"}, CommandKind::Inspect},
      {{"info", "x", "--led", "5", "--help"}, CommandKind::Inspect},
      {{"--led", "5", "--help"}, CommandKind::Inspect},
      {{"rgb", "--help"}, CommandKind::RGB},
      {{"--help", "rgb"}, CommandKind::RGB},
      {{"rgb", "bogus", "--help"}, CommandKind::RGB},
      {{"raw", "zz", "--led", "1", "--help"}, CommandKind::Raw},
      {{"brightness", "999", "--help"}, CommandKind::Brightness},
      // "help X ..." is "X ... --help"; "help" alone is "--help".
      {{"help"}, CommandKind::Inspect},
      {{"help", "--help"}, CommandKind::Inspect},
      {{"help", "info"}, CommandKind::Inspect},
      {{"help", "rgb"}, CommandKind::RGB},
      {{"help", "rgb", "zz"}, CommandKind::RGB},
      {{"help", "raw", "--led", "1"}, CommandKind::Raw},
      {{"help", "list"}, CommandKind::List},
      {{"help", "help"}, CommandKind::Inspect},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto got = parse(c.args);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_TRUE(got->help);
    // The name must survive the skipped checks, as it is what tells help for one command from
    // general help; without a command word it is Inspect.
    EXPECT_EQ(got->name, c.name);
  }
}

// The words that came later: --json, --usb-path, --all, list and help.
TEST(ParseArgsTest, LaterWordsAndTheirUsageErrors) {
  // This word is too long and also lacks the "-" of a USB path. The expected message speaks of the
  // length alone, so the length is checked before the form, and the 300 characters are not echoed
  // back.
  std::string tooLong(300, '1');
  // Well formed but one character over the limit of 32.
  std::string deepPath = "10-1";
  // The four characters of "10-1" plus fourteen times two make 32, exactly the limit; the digit
  // appended after the loop makes 33 and turns the last port into 11, so the form stays valid.
  for (int tier = 0; tier < 14; ++tier) deepPath += ".1";
  deepPath += "1";
  // The rows cover three kinds of refusal: malformed values, options that contradict each other,
  // such as --all with --device, and options that a command does not support. The row with an
  // escape byte expects it back as the visible text \x1b, so a refused word cannot send control
  // sequences to the terminal.
  struct Case {
    Args args;
    std::string want;
  } cases[] = {
      {{"--usb-path", ""},
       "invalid --usb-path \"\"; expected the bus number, \"-\" and the port "
       "numbers joined by \".\", such as 1-2 or 3-1.4"},
      {{"--usb-path="}, "--usb-path requires a value"},
      {{"--usb-path"}, "--usb-path requires a value"},
      {{"--usb-path", "1-"},
       "invalid --usb-path \"1-\"; expected the bus number, \"-\" and the "
       "port numbers joined by \".\", such as 1-2 or 3-1.4"},
      {{"--usb-path", "../1-2"},
       "invalid --usb-path \"../1-2\"; expected the bus number, \"-\" "
       "and the port numbers joined by \".\", such as 1-2 or 3-1.4"},
      {{"--usb-path", "1-2\x1b[2J"},
       "invalid --usb-path \"1-2\\x1b[2J\"; expected the bus number, \"-\" and the port numbers "
       "joined by \".\", such as 1-2 or 3-1.4"},
      {{"--usb-path", tooLong},
       "--usb-path of 300 characters is too long; a USB path such as 1-2 or 3-1.4 has at most 32"},
      {{"--usb-path", deepPath},
       "--usb-path of 33 characters is too long; a USB path such as 1-2 or 3-1.4 has at most 32"},
      {{"--usb-path", "1-2", "--usb-path", "1-3"}, "--usb-path is accepted once"},
      {{"--usb-path", "1-2", "--device", "1"},
       "--device and --usb-path both choose the controller; give one of them"},
      {{"rgb", "off", "--all", "--device", "2"},
       "--all chooses every controller; give no --device or --usb-path"},
      {{"--all", "--usb-path", "1-2", "raw", "00", "87"},
       "--all chooses every controller; give no --device or --usb-path"},
      {{"--all"}, "--all is supported on rgb, brightness, raw and apply only"},
      {{"list", "--all"}, "--all is supported on rgb, brightness, raw and apply only"},
      {{"list", "--device", "1"}, "--device is not supported on list"},
      {{"list", "--usb-path", "1-2"}, "--usb-path is not supported on list"},
      {{"list", "--dry-run"}, "--dry-run is not supported on list"},
      {{"list", "--led", "1"}, "--led and --varstore require rgb or brightness"},
      {{"list", "x"}, "list accepts no positional arguments"},
      {{"--json=1"}, "--json accepts no value"},
      {{"--all=yes", "rgb", "off"}, "--all accepts no value"},
      {{"--version", "--all"}, "--version accepts no other arguments"},
      {{"--version", "--usb-path", "1-2"}, "--version accepts no other arguments"},
      {{"help", "static"}, "unknown command \"static\"; use \"padlume rgb static ...\""},
      {{"help", "bogus"},
       "unknown command \"bogus\"; use rgb, brightness, raw, apply, list or help"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto got = parse(c.args);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.want);
  }

  auto path = parse({"rgb", "off", "--usb-path=3-1.4", "--json"});
  ASSERT_TRUE(path) << path.error().Message();
  EXPECT_EQ(path->usbPath, "3-1.4");
  // selectsOne holds through the USB path alone, while deviceSet follows --device only; code that
  // asks whether one controller was chosen has to use selectsOne.
  EXPECT_TRUE(path->json && path->selectsOne() && !path->deviceSet);
  // Dropping the extra digit brings the path back to 32 characters, which shows that the limit
  // itself is still accepted.
  deepPath.pop_back();
  auto deepest = parse({"rgb", "off", "--usb-path", deepPath});
  ASSERT_TRUE(deepest) << deepest.error().Message();
  EXPECT_EQ(deepest->usbPath.size(), 32U);
  // Here --all comes before the command that permits it, so whether it is supported can only be
  // decided once the command is known.
  auto all = parse({"--all", "brightness", "9"});
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->all && !all->selectsOne());
  auto list = parse({"list", "--json"});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->name, CommandKind::List);
  // --json may accompany --version, although --all and --usb-path in the table above count as
  // other arguments and are refused.
  auto version = parse({"--version", "--json"});
  ASSERT_TRUE(version);
  EXPECT_TRUE(version->version && version->json);
}

// The order of the checks shows in rows with more than one mistake. "rgb segments --led 1" has no
// colours either, but is refused for --led. With 102 digits followed by "zz" the bad argument is
// reported, and only when each argument is valid does the total length count: 102 digits are 51
// bytes, one over the maximum.
TEST(OperandsTest, RejectsBadOperandsWithTheirMessages) {
  struct Case {
    Args args;
    std::string want;
  } cases[] = {
      {{"rgb"},
       "rgb requires a lighting mode, for example \"padlume rgb static FF00FF\" or \"padlume rgb "
       "segments FF0000 0000FF\"; run \"padlume rgb --help\" for modes"},
      {{"rgb", "OFF", "FF0000"}, "rgb off accepts no colours"},
      {{"rgb", "spectrum", "FF0000"}, "rgb spectrum accepts no colours"},
      {{"rgb", "Rainbow"},
       "unknown RGB mode \"Rainbow\"; use static, segments, breathe, spectrum or off"},
      {{"rgb", "static"},
       "rgb static requires one colour (RRGGBB), for example \"padlume rgb static FF00FF\""},
      {{"rgb", "static", "FF0000", "00FF00"},
       "rgb static requires one colour (RRGGBB), for example \"padlume rgb static FF00FF\""},
      {{"rgb", "breathe"},
       "rgb breathe requires one or two colours (RRGGBB [RRGGBB2]), for example \"padlume rgb "
       "breathe 00FF00 FF00FF\""},
      {{"rgb", "breathe", "FF0000", "00FF00", "0000FF"},
       "rgb breathe requires one or two colours (RRGGBB [RRGGBB2]), for example \"padlume rgb "
       "breathe 00FF00 FF00FF\""},
      {{"rgb", "static", "ff00f"},
       "colour \"ff00f\" is invalid; expected six hexadecimal digits (RRGGBB)"},
      {{"rgb", "breathe", "00FF00", "zz"},
       "colour \"zz\" is invalid; expected six hexadecimal digits (RRGGBB)"},
      {{"rgb", "segments", "xx", "0000FF"},
       "left colour \"xx\" is invalid; expected six hexadecimal digits (RRGGBB)"},
      {{"rgb", "segments", "FF0000", "ff00f"},
       "right colour \"ff00f\" is invalid; expected six hexadecimal digits (RRGGBB)"},
      {{"rgb", "segments", "--led", "1"}, "rgb segments does not accept --led or --varstore"},
      {{"rgb", "segments", "FF0000"},
       "rgb segments requires two colours (<LEFT> <RIGHT>), for example \"padlume rgb segments "
       "FF0000 0000FF\""},
      {{"brightness"},
       "brightness requires a level from 0 to 255, for example \"padlume brightness 128\""},
      {{"brightness", "1", "2"},
       "brightness requires a level from 0 to 255, for example \"padlume brightness 128\""},
      {{"brightness", "256"}, "invalid brightness \"256\"; expected an integer from 0 to 255"},
      {{"brightness", "abc"}, "invalid brightness \"abc\"; expected an integer from 0 to 255"},
      {{"raw", "00"},
       "raw requires <class-hex> <cmd-hex> [arg-hex...], for example \"padlume raw 00 87 "
       "00000000\""},
      {{"raw", "100", "00"}, "invalid class \"100\"; expected one hex byte"},
      {{"raw", "00", "0XFF"}, "invalid command \"0XFF\"; expected one hex byte"},
      {{"raw", "00", "87", "0"}, "invalid hex argument \"0\""},
      {{"raw", "00", "87", "0X01"}, "invalid hex argument \"0X01\""},
      {{"raw", "00", "87", " 0xzz "}, "invalid hex argument \" 0xzz \""},
      {{"raw", "00", "87", std::string(102, 'a'), "zz"}, "invalid hex argument \"zz\""},
      {{"raw", "00", "87", std::string(102, 'a')},
       "raw payload length 51 exceeds maximum 50 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto got = parse(c.args);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

// Whether `message` is the text of one of the causes of err, at any depth.
bool hasCause(const Error& err, const std::string& message) {
  // The walk begins below err, so the error's own message does not count as a cause. It follows
  // single causes and does not look into the members of a joined error.
  for (const Error* cause = err.Cause(); cause != nullptr; cause = cause->Cause()) {
    if (cause->Message() == message) return true;
  }
  return false;
}

// The message shown to the user replaces the parser's wording, and the parser's error has to stay
// reachable below it. In the segments row the cause is the colour message without "right", so the
// side is added by an outer layer and the plain colour error sits underneath.
TEST(OperandsTest, ValueErrorsKeepTheParsersErrorAsTheirCause) {
  struct Case {
    Args args;
    std::string cause;
  } cases[] = {
      {{"rgb", "static", "ff00fg"},
       "invalid RGB colour \"ff00fg\": invalid hexadecimal digit \"g\""},
      {{"rgb", "segments", "FF0000", "12"},
       "colour \"12\" is invalid; expected six hexadecimal digits (RRGGBB)"},
      {{"brightness", "256"}, "value out of range in \"256\""},
      {{"raw", "100", "00"}, "value out of range in \"100\""},
      {{"raw", "00", "0XFF"}, "invalid syntax in \"0XFF\""},
      {{"raw", "00", "87", "0"}, "odd number of hexadecimal digits"},
      {{"rgb", "off", "--led", "0x100"}, "value out of range in \"0x100\""},
      {{"--device", "03"}, "not a positive integer"},
      {{"--timeout", "1S"}, "unknown unit \"S\" in duration \"1S\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto got = parse(c.args);
    ASSERT_FALSE(got);
    // On failure this prints just the outermost message, so a missing cause shows up as a
    // correct-looking text with nothing matching below it.
    EXPECT_TRUE(hasCause(got.error(), c.cause)) << got.error().Message();
  }
}

// A colour name in any operand of any mode that takes colours, in any
// letter case, is its six digits; a word one edit away from names is
// refused as any other word, and a second line of its own names them.
TEST(OperandsTest, TakesColourNamesAndSuggestsTheNearOnes) {
  const protocol::RGB red{0xFF, 0, 0};
  const protocol::RGB blue{0, 0, 0xFF};
  const protocol::RGB purple{0x66, 0x33, 0x99};
  // Beyond letter case, the rows show that spaces around a name are ignored, that names and digits
  // can be mixed in one command, and that one-colour and two-colour modes both take names.
  struct Case {
    Args args;
    std::vector<protocol::RGB> want;
  } accepted[] = {
      {{"rgb", "static", "red"}, {red}},
      {{"rgb", "static", "RED"}, {red}},
      {{"rgb", "static", " RebeccaPurple "}, {purple}},
      {{"rgb", "segments", "red", "blue"}, {red, blue}},
      {{"rgb", "breathe", "Red"}, {red}},
      {{"rgb", "breathing", "rebeccapurple", "0000ff"}, {purple, blue}},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto got = parse(c.args);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->operation.colours, c.want);
  }

  // The first line is the ordinary refusal and the second, if there is one, holds the suggestions.
  // Swapping two neighbouring letters counts as one edit, so "rde" suggests "red". "gren" is one
  // edit from two names: adding an "e" gives "green" and replacing the "n" gives "grey". Removing
  // the space from "dark red" or the "#" from "#red" is also a single edit.
  struct Refusal {
    Args args;
    std::vector<std::string> lines;
  } refused[] = {
      {{"rgb", "static", "rde"},
       {"colour \"rde\" is invalid; expected six hexadecimal digits (RRGGBB)",
        "did you mean \"red\"?"}},
      {{"rgb", "static", "Bleu"},
       {"colour \"Bleu\" is invalid; expected six hexadecimal digits (RRGGBB)",
        "did you mean \"blue\"?"}},
      {{"rgb", "breathe", "00FF00", "gren"},
       {"colour \"gren\" is invalid; expected six hexadecimal digits (RRGGBB)",
        "did you mean \"green\" or \"grey\"?"}},
      {{"rgb", "segments", "red", "bleu"},
       {"right colour \"bleu\" is invalid; expected six hexadecimal digits (RRGGBB)",
        "did you mean \"blue\"?"}},
      {{"rgb", "segments", "redd", "blue"},
       {"left colour \"redd\" is invalid; expected six hexadecimal digits (RRGGBB)",
        "did you mean \"red\"?"}},
      {{"rgb", "static", "dark red"},
       {"colour \"dark red\" is invalid; expected six hexadecimal digits (RRGGBB)",
        "did you mean \"darkred\"?"}},
      // Two edits away or more: no suggestion.
      {{"rgb", "static", "rdee"},
       {"colour \"rdee\" is invalid; expected six hexadecimal digits (RRGGBB)"}},
      {{"rgb", "static", "reddish"},
       {"colour \"reddish\" is invalid; expected six hexadecimal digits (RRGGBB)"}},
      {{"rgb", "static", "#red"},
       {"colour \"#red\" is invalid; expected six hexadecimal digits (RRGGBB)",
        "did you mean \"red\"?"}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto got = parse(c.args);
    ASSERT_FALSE(got);
    std::vector<std::string> lines;
    // A refusal without suggestions may be a plain error with no members, so its message is taken
    // as the single line; otherwise each member supplies one. Both shapes can then be compared
    // with the same list.
    if (got.error().Members().empty()) lines.push_back(got.error().Message());
    for (const Error& member : got.error().Members()) lines.push_back(member.Message());
    EXPECT_EQ(lines, c.lines);
  }
}

// The level's own words follow the quoted operand; the values are the
// core's (tests/core/values_test.cpp).
TEST(OperandsTest, TakesWholePercentagesAsLevels) {
  // 50% of 255 is 127.5 and the expected level is 128, so the half is rounded up. The other rows
  // separate three refusals: a whole number outside 0 to 100, a percentage that is not a whole
  // number, and a word like "%50" that does not end in the sign and is judged as a plain level.
  struct Case {
    std::string level;
    int want;  // -1: refused with `error`
    std::string error;
  } cases[] = {
      {"50%", 128, ""},
      {"100%", 255, ""},
      {"101%", -1, "invalid brightness \"101%\"; a percentage goes from 0% to 100%"},
      {"-1%", -1, "invalid brightness \"-1%\"; a percentage goes from 0% to 100%"},
      {"50.5%", -1, "invalid brightness \"50.5%\"; a percentage is a whole number, such as 50%"},
      {"%", -1, "invalid brightness \"%\"; a percentage is a whole number, such as 50%"},
      {"%50", -1, "invalid brightness \"%50\"; expected an integer from 0 to 255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    // After "--", so that "-1%" is an operand and not an option.
    auto got = parse({"brightness", "--", c.level});
    // The sign of want picks the branch, which works because a valid level is never negative.
    if (c.want < 0) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), c.error);
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->operation.level, c.want);
    }
  }
  // Before "--", a word that begins with "-" is an option, as "-1" is.
  auto option = parse({"brightness", "-1%"});
  ASSERT_FALSE(option);
  EXPECT_EQ(option.error().Message(), "unknown option \"-1%\"");
}

// These are the accepted counterparts of the rejection tables, checking the stored values and not
// just that parsing succeeds.
TEST(OperandsTest, StoresModesColoursLevelsAndRawBytes) {
  auto upper = parse({"rgb", "STATIC", "FF00FF"});
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->operation.mode, LightingMode::Static);
  // "Breathing" is accepted as another word for the Breathe mode, and a colour in digits may begin
  // with "#".
  auto breathing = parse({"rgb", "Breathing", "00FF00", "#ff00ff"});
  ASSERT_TRUE(breathing);
  EXPECT_EQ(breathing->operation.mode, LightingMode::Breathe);
  ASSERT_EQ(breathing->operation.colours.size(), 2u);
  EXPECT_EQ(breathing->operation.colours[1], (protocol::RGB{0xFF, 0x00, 0xFF}));
  auto segments = parse({"rgb", "segments", "FF0000", "0000FF"});
  ASSERT_TRUE(segments);
  EXPECT_EQ(segments->operation.colours, (std::vector<protocol::RGB>{{0xFF, 0, 0}, {0, 0, 0xFF}}));
  // static takes --led, whereas segments refuses it.
  EXPECT_TRUE(parse({"rgb", "static", "FF00FF", "--led", "1"}));

  auto level = parse({"brightness", "0x80"});
  ASSERT_TRUE(level);
  EXPECT_EQ(level->operation.kind, OperationKind::Brightness);
  EXPECT_EQ(level->operation.level, 128);
  // An LED or storage number that was not given stays empty and is not stored as 0, which is
  // itself a valid value for both options.
  EXPECT_FALSE(level->operation.led || level->operation.varstore);

  // One argument may hold several bytes: 0x0105ff becomes 01, 05 and ff in the order written. The
  // empty last argument adds no byte and is not an error.
  auto raw = parse({"raw", "0x0f", "0x04", "0x0105ff", ""});
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->operation.kind, OperationKind::Raw);
  EXPECT_EQ(raw->operation.raw,
            (protocol::Request{0x0F, 0x04, std::vector<uint8_t>{0x01, 0x05, 0xFF}}));
  // The same three bytes given as separate words, one with spaces around it and one in capitals,
  // must produce an identical request.
  auto split = parse({"raw", "0f", "04", "01", " 05 ", "FF"});
  ASSERT_TRUE(split);
  EXPECT_EQ(split->operation.raw, raw->operation.raw);
  // 100 digits make 50 bytes, the longest payload accepted; the rejection table has the case one
  // byte longer.
  auto fifty = parse({"raw", "00", "87", std::string(100, '0')});
  ASSERT_TRUE(fifty);
  EXPECT_EQ(fifty->operation.raw.Args.size(), 50u);
}

}  // namespace
}  // namespace padlume
