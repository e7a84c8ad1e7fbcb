// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/human.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include <gtest/gtest.h>

namespace padlume {
namespace {

// Keeps every write apart so tests can see how many writes an operation made;
// from write number `failAt` (1-based) on it fails with the next of
// `failures` after `failCount` bytes, and with `shortBy` it reports that many
// bytes fewer than it was given.
class RecordingWriter final : public Writer {
 public:
  // Counts a call before deciding its outcome, so `calls` includes failed writes while `writes`
  // holds just the successful ones. The default `failAt` of 0 turns failures off.
  WriteResult Write(std::string_view bytes) override {
    ++calls;
    if (failAt > 0 && calls >= failAt) {
      // The index is clamped so that the last entry repeats. With `failAt` 2 and two failures,
      // call 2 returns entry 0, and call 3 and every later one return entry 1. The bytes of a
      // failing call are not recorded, even when `failCount` reports some as written.
      return {failCount, failures.at(std::min(calls - failAt, failures.size() - 1))};
    }
    writes.emplace_back(bytes);
    // `shortBy` changes only the reported count; the full bytes are already recorded above. The
    // `min` keeps the unsigned subtraction from wrapping when a write is smaller than `shortBy`.
    return {bytes.size() - std::min(shortBy, bytes.size()), std::nullopt};
  }
  std::string all() const {
    std::string joined;
    for (const auto& w : writes) joined += w;
    return joined;
  }

  std::vector<std::string> writes;
  size_t calls = 0;
  size_t failAt = 0;
  size_t failCount = 0;
  // Must hold at least one entry whenever `failAt` is set, because a failing call looks its error
  // up with `at()`, which throws on an empty vector.
  std::vector<Error> failures;
  size_t shortBy = 0;
};

// A lookup over a fixed map, so the tests do not depend on the process environment. An unset
// variable and one set to the empty string both come back as an empty string. The transparent
// `std::less<>` lets `find` take the `string_view` without building a `std::string`.
EnvLookup envOf(std::map<std::string, std::string, std::less<>> vars) {
  return [vars = std::move(vars)](std::string_view name) {
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

// The width is set after `humanFor`, which leaves it at 80 here, so each test can choose its own,
// including zero and negative values.
Human plain(Writer& out, int width) {
  Human h = humanFor(out, false, envOf({}));
  h.width = width;
  return h;
}

// Sets the flags by hand instead of going through environment variables, so the formatting tests
// hold whatever the rules for TERM, NO_COLOR and COLORTERM are.
Human coloured(Writer& out, int width, bool trueColour = false) {
  Human h = plain(out, width);
  h.terminal = true;
  h.colour = true;
  h.trueColour = trueColour;
  return h;
}

// Colour needs a terminal, a TERM that is neither empty nor exactly "dumb", and an empty or unset
// NO_COLOR. True colour needs all of that and a COLORTERM of "truecolor" or "24bit". COLORTERM is
// matched without regard to case but TERM is not, and surrounding spaces are not trimmed.
TEST(HumanForTest, EnvironmentDecidesColourAndTrueColour) {
  struct Case {
    const char* name;
    bool terminal;
    std::map<std::string, std::string, std::less<>> env;
    bool colour, trueColour;
  } cases[] = {
      {"not a terminal", false, {{"TERM", "xterm"}, {"COLORTERM", "truecolor"}}, false, false},
      {"plain terminal", true, {{"TERM", "xterm"}}, true, false},
      {"NO_COLOR empty", true, {{"TERM", "xterm"}, {"NO_COLOR", ""}}, true, false},
      {"NO_COLOR=1", true, {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, false, false},
      {"NO_COLOR=1 beats COLORTERM",
       true,
       {{"TERM", "xterm"}, {"NO_COLOR", "1"}, {"COLORTERM", "truecolor"}},
       false,
       false},
      {"TERM unset", true, {{"COLORTERM", "truecolor"}}, false, false},
      {"TERM empty", true, {{"TERM", ""}}, false, false},
      {"TERM dumb", true, {{"TERM", "dumb"}, {"COLORTERM", "truecolor"}}, false, false},
      {"TERM Dumb", true, {{"TERM", "Dumb"}}, true, false},
      {"truecolor", true, {{"TERM", "xterm"}, {"COLORTERM", "truecolor"}}, true, true},
      {"TrueColor", true, {{"TERM", "xterm"}, {"COLORTERM", "TrueColor"}}, true, true},
      {"24BIT", true, {{"TERM", "xterm"}, {"COLORTERM", "24BIT"}}, true, true},
      {"24bit", true, {{"TERM", "xterm"}, {"COLORTERM", "24bit"}}, true, true},
      {"truecolour", true, {{"TERM", "xterm"}, {"COLORTERM", "truecolour"}}, true, false},
      {"256", true, {{"TERM", "xterm"}, {"COLORTERM", "256"}}, true, false},
      {"leading space", true, {{"TERM", "xterm"}, {"COLORTERM", " truecolor"}}, true, false},
      {"trailing space", true, {{"TERM", "xterm"}, {"COLORTERM", "24bit "}}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringWriter out;
    Human h = humanFor(out, c.terminal, envOf(c.env));
    EXPECT_EQ(h.terminal, c.terminal);
    EXPECT_EQ(h.colour, c.colour);
    EXPECT_EQ(h.trueColour, c.trueColour);
    // Rows that claim a terminal expect 80 as well: the flag is passed in, and a StringWriter has
    // no descriptor whose size could be asked for.
    EXPECT_EQ(h.width, 80);
    ASSERT_NE(h.writer, nullptr);
    EXPECT_FALSE(h.err());
  }
}

// Separate writers matter because a writer remembers its first failure; a shared one would carry
// the failure of one context into the other.
TEST(HumanForTest, EachContextGetsItsOwnWriter) {
  StringWriter out;
  Human a = humanFor(out, false, envOf({}));
  Human b = humanFor(out, false, envOf({}));
  EXPECT_NE(a.writer, b.writer);
}

TEST(NewHumanTest, InMemoryWriterIsNeverATerminal) {
  // Whatever the process environment holds, a writer without a descriptor
  // gets no colour and the default width.
  StringWriter out;
  Human h = newHuman(out);
  EXPECT_FALSE(h.terminal);
  EXPECT_FALSE(h.colour);
  EXPECT_FALSE(h.trueColour);
  EXPECT_EQ(h.width, 80);
}

// Both conditions are needed: without colour the code is ignored, and with an empty code no escape
// sequence is added, not even the reset.
TEST(HumanTest, StyleWrapsOnlyWithColourAndACode) {
  StringWriter out;
  EXPECT_EQ(plain(out, 80).style("36", "x"), "x");
  EXPECT_EQ(coloured(out, 80).style("", "x"), "x");
  EXPECT_EQ(coloured(out, 80).style("36", "x"), "\033[36mx\033[0m");
}

// Text is escaped first and then broken at the last space whose index is at most the width, and
// that space is dropped. At width 5, "abcde f" breaks at index 5, and "ab  cdefg" breaks at index
// 3, which leaves one space on the first line. An escaped tab counts as two characters, so "a\tb
// c" is six long and breaks at index 4. A space at index 0 is not used, and once no usable space
// is in reach the whole rest stays on one line.
TEST(HumanTest, LineWrapsAtSpacesByCodePoints) {
  struct Case {
    const char* name;
    int width;
    std::string text, want;
  } cases[] = {
      {"two words fit in 10", 10, "abcd efgh ijkl", "abcd efgh\nijkl\n"},
      {"two words fit in 9", 9, "abcd efgh ijkl", "abcd efgh\nijkl\n"},
      {"one word per line in 8", 8, "abcd efgh ijkl", "abcd\nefgh\nijkl\n"},
      {"long first word stays whole", 5, "abcdefgh ij", "abcdefgh ij\n"},
      {"long later word stops wrapping", 5, "ab abcdefghi ab", "ab\nabcdefghi ab\n"},
      {"space just past the width", 5, "abcde f", "abcde\nf\n"},
      {"only space at position 0", 3, " abcdef", " abcdef\n"},
      {"neighbouring spaces stay", 5, "ab  cdefg", "ab \ncdefg\n"},
      {"exactly the width", 5, "ab cd", "ab cd\n"},
      {"width 0 never wraps", 0, "abcd efgh ijkl", "abcd efgh ijkl\n"},
      {"negative width never wraps", -3, "abcd efgh", "abcd efgh\n"},
      {"empty text", 5, "", "\n"},
      {"code points, not bytes", 4, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 ab",
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\nab\n"},
      {"tab is not a break", 3, "ab\tcd", "ab\\tcd\n"},
      {"escapes count as characters", 5, "a\tb c", "a\\tb\nc\n"},
      {"escaped text at exact width", 6, "a\tb c", "a\\tb c\n"},
      {"newline cannot break the line", 80, "a\nb", "a\\nb\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingWriter out;
    plain(out, c.width).line("", c.text);
    EXPECT_EQ(out.all(), c.want);
    // One write per printed line, each ending in its one newline.
    EXPECT_EQ(out.writes.size(),
              static_cast<size_t>(std::count(c.want.begin(), c.want.end(), '\n')));
    for (const std::string& w : out.writes) EXPECT_EQ(w.find('\n'), w.size() - 1) << w;
  }
}

TEST(HumanTest, LineStylesEveryWrappedLine) {
  RecordingWriter out;
  // Nine characters do not fit in eight columns, so the text breaks. Each piece gets its own start
  // and reset sequence, which keeps colour from running across a newline.
  coloured(out, 8).line("36", "abcd efgh");
  EXPECT_EQ(out.all(), "\033[36mabcd\033[0m\n\033[36mefgh\033[0m\n");

  // Colour sequences take no columns.
  RecordingWriter wide;
  coloured(wide, 9).line("36", "abcd efgh");
  EXPECT_EQ(wide.all(), "\033[36mabcd efgh\033[0m\n");

  RecordingWriter uncoded;
  coloured(uncoded, 8).line("", "abcd efgh");
  EXPECT_EQ(uncoded.all(), "abcd\nefgh\n");
}

TEST(HumanTest, HeaderIsTitleAndBlankLineInOneWrite) {
  RecordingWriter out;
  // The title has nine code points and a space at index 1, so wrapping at width 3 would split it.
  // Its arrival in one piece shows that the header ignores the width.
  plain(out, 3).header();
  ASSERT_EQ(out.writes.size(), 1u);
  EXPECT_EQ(out.writes[0], "\xf0\x9f\x8e\xae padlume\n\n");

  RecordingWriter colour;
  coloured(colour, 80).header();
  EXPECT_EQ(colour.all(), "\033[34m\xf0\x9f\x8e\xae padlume\033[0m\n\n");
}

// The ESC byte in the text comes out as the four visible characters `\x1b`, so the only sequences
// that reach the terminal are those of the styling itself.
TEST(HumanTest, HeadingIsCyanAndEscaped) {
  RecordingWriter out;
  coloured(out, 80).heading("pad \x1b[2J");
  EXPECT_EQ(out.all(), "\033[36mpad \\x1b[2J\033[0m\n");
}

// Widths 1 to 59 stack the value under its label; 60 and more, and zero or less, use columns. In
// columns the escaped label is padded to ten code points and followed by one space, so "Firmware"
// gets three spaces and the four characters of an escaped "a\tb" get seven. A longer label is not
// cut and keeps its one space.
TEST(HumanTest, FieldLayoutFollowsWidth) {
  struct Case {
    const char* name;
    int width;
    // The non-ASCII label is written as two adjacent literals because a hex escape takes every hex
    // digit that follows it, and the "e" would otherwise become part of `\x9f`.
    std::string label, value, want;
  } cases[] = {
      {"59 is stacked", 59, "Firmware", "v1.2", "  Firmware\n    v1.2\n"},
      {"1 is stacked", 1, "Firmware", "v1.2 long value", "  Firmware\n    v1.2 long value\n"},
      {"60 is columns", 60, "Firmware", "v1.2", "  Firmware   v1.2\n"},
      {"0 is columns", 0, "Serial", "X", "  Serial     X\n"},
      {"negative is columns", -1, "Serial", "X", "  Serial     X\n"},
      {"label of exactly 10", 80, "0123456789", "X", "  0123456789 X\n"},
      {"label of 12 keeps one space", 80, "Manufacturer", "X", "  Manufacturer X\n"},
      {"padding counts code points", 80,
       "Gr\xc3\xb6\xc3\x9f"
       "e",
       "X",
       "  Gr\xc3\xb6\xc3\x9f"
       "e      X\n"},
      {"padding counts escapes", 80, "a\tb", "X", "  a\\tb       X\n"},
      {"both escaped", 80, "a\x1b", "b\nc", "  a\\x1b      b\\nc\n"},
      {"value is never wrapped", 60, "Name",
       "a very long value that runs well past sixty columns without any wrapping at all",
       "  Name       a very long value that runs well past sixty columns without any "
       "wrapping at all\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingWriter out;
    Human h = coloured(out, c.width);  // fields are never coloured
    h.field(c.label, c.value);
    EXPECT_EQ(out.all(), c.want);
    // A field is one write even when stacked over two lines, unlike `line`, which makes one write
    // per printed line.
    EXPECT_EQ(out.writes.size(), 1u);
  }
}

// The swatch is two spaces on a background given by the channels in decimal, so A0 B1 C2 becomes
// 160;177;194. Three different values would expose swapped channels. Without true colour just the
// hex text remains.
TEST(HumanTest, RgbSwatchOnlyOnTrueColour) {
  struct Case {
    const char* name;
    bool colour, trueColour;
    protocol::RGB value;
    std::string want;
  } cases[] = {
      {"swatch", true, true, {0xFF, 0x00, 0xFF}, "\033[48;2;255;0;255m  \033[0m #FF00FF"},
      {"every channel", true, true, {0xA0, 0xB1, 0xC2}, "\033[48;2;160;177;194m  \033[0m #A0B1C2"},
      {"colour without true colour", true, false, {0xFF, 0x00, 0xFF}, "#FF00FF"},
      {"no colour", false, false, {0xFF, 0x00, 0xFF}, "#FF00FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StringWriter out;
    Human h = plain(out, 80);
    h.colour = c.colour;
    h.trueColour = c.trueColour;
    EXPECT_EQ(h.rgb(c.value), c.want);
    // `rgb` returns its text for the caller to place and writes nothing itself.
    EXPECT_EQ(out.str(), "");
  }
}

// A swatch comes from the entry's optional colour and not from its text, so "#00FF00" without one
// stays plain even on true colour. Names and values are both escaped. The heading and the four
// entries make five writes.
TEST(HumanTest, ChangesPrintsHeadingAndEntries) {
  RecordingWriter out;
  coloured(out, 80, true)
      .changes({
          {"mode", "static", std::nullopt},
          {"colour", "#FF00FF", protocol::RGB{0xFF, 0x00, 0xFF}},
          {"plain colour", "#00FF00", std::nullopt},
          {"name\x1b", "a\tb", std::nullopt},
      });
  EXPECT_EQ(out.all(),
            "\033[36mChanges:\033[0m\n"
            "  mode: static\n"
            "  colour: \033[48;2;255;0;255m  \033[0m #FF00FF\n"
            "  plain colour: #00FF00\n"
            "  name\\x1b: a\\tb\n");
  EXPECT_EQ(out.writes.size(), 5u);
}

TEST(HumanTest, ChangesOfEmptyListWritesNothing) {
  RecordingWriter out;
  coloured(out, 80, true).changes({});
  // Checks `calls`, so even an attempted write would show; the heading is left out along with the
  // entries.
  EXPECT_EQ(out.calls, 0u);
}

TEST(HumanWriterTest, FirstFailureIsLatched) {
  RecordingWriter out;
  out.failAt = 2;
  out.failures = {Error::Errno(ENOSPC), Error::Errno(EIO)};
  Human h = plain(out, 80);
  // Copying a Human copies its pointer to the writer, so both copies share one failure state.
  Human copy = h;

  h.line("", "first");
  EXPECT_FALSE(h.err());
  copy.line("", "second");  // fails through the shared writer
  ASSERT_TRUE(h.err());
  EXPECT_EQ(h.err()->Message(), "no space left on device");

  h.header();
  h.heading("x");
  h.field("a", "b");
  h.changes({{"mode", "off", std::nullopt}});
  // Call 1 wrote "first" and call 2 failed. Had a later operation reached the stream, it would
  // have drawn EIO, the second failure in the list.
  EXPECT_EQ(out.calls, 2u);  // nothing after the failure reached the stream
  EXPECT_EQ(out.writes, std::vector<std::string>{"first\n"});

  // Writing directly to the latched writer reports zero bytes and repeats the stored error, so a
  // caller that checks results still learns of the failure.
  WriteResult later = h.writer->Write("more");
  EXPECT_EQ(later.count, 0u);
  ASSERT_TRUE(later.err);
  EXPECT_EQ(later.err->Message(), "no space left on device");
  EXPECT_EQ(h.err()->Message(), "no space left on device");
}

// The stream takes "abcd", reports 3 bytes and gives no error. The writer passes the 3 on, adds an
// error of its own and latches it, so "ef" never reaches the stream and `calls` stays at 1.
TEST(HumanWriterTest, ShortWriteWithoutErrorIsAFailure) {
  RecordingWriter out;
  out.shortBy = 1;
  HumanWriter writer(out);
  WriteResult result = writer.Write("abcd");
  EXPECT_EQ(result.count, 3u);
  ASSERT_TRUE(result.err);
  EXPECT_EQ(result.err->Message(), "short write");

  WriteResult again = writer.Write("ef");
  EXPECT_EQ(again.count, 0u);
  ASSERT_TRUE(again.err);
  EXPECT_EQ(again.err->Message(), "short write");
  EXPECT_EQ(out.calls, 1u);
}

TEST(HumanWriterTest, PassesCountAndErrorThrough) {
  StringWriter sink;
  HumanWriter ok(sink);
  WriteResult result = ok.Write("abc");
  EXPECT_EQ(result.count, 3u);
  EXPECT_FALSE(result.err);
  EXPECT_FALSE(ok.err());
  EXPECT_EQ(sink.str(), "abc");

  RecordingWriter failing;
  failing.failAt = 1;
  // A partial write that also fails keeps its own count: 2 of the 3 bytes are reported along with
  // the error, not zero.
  failing.failCount = 2;
  failing.failures = {Error::Errno(EPIPE)};
  HumanWriter broken(failing);
  result = broken.Write("abc");
  EXPECT_EQ(result.count, 2u);
  ASSERT_TRUE(result.err);
  EXPECT_TRUE(result.err->Is(EPIPE));
  EXPECT_TRUE(broken.err()->Is(EPIPE));
  // Marked as the output's own failure, with its text and errno as they were.
  EXPECT_TRUE(result.err->IsOutput());
  EXPECT_TRUE(broken.err()->IsOutput());
  EXPECT_EQ(broken.err()->Message(), "broken pipe");
  EXPECT_EQ(broken.Write("d").err->Errnum(), EPIPE);
}

}  // namespace
}  // namespace padlume
