// SPDX-License-Identifier: GPL-3.0-or-later
// The output context with colour on or off: escaping, wrapping, fields,
// swatches and change summaries on any text. Nothing a terminal would act on
// may come out but newlines and the program's own colour sequences.
#include <map>
#include <optional>

#include "base/escape.h"
#include "fuzz_input.h"
#include "output/human.h"

namespace padlume::fuzz {
namespace {

// Compares what Human prints with expectations built here from the same arguments. The entry point
// spends the first input bytes on the terminal flag, the environment and the width, then lets each
// following byte pick an operation until the input is used up. The checks that print share one
// sink and clear it first, then pass the output through withoutColour to catch stray control
// characters. Expected text comes from referenceEscape, which rests on the decoder in
// fuzz_input.cpp.
constexpr std::string_view kCodes[] = {"", "34", "36", "31", "32"};

// Escaping as the output rules describe it, on this file's own decoder.
std::string referenceEscape(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    size_t width = 1;
    std::optional<char32_t> rune;
    // The shortest valid prefix is exactly one code point. When no prefix is valid the width stays
    // 1, so each undecodable byte gets its own U+FFFD: a lone E2 82 becomes two.
    for (size_t w = 1; w <= 4 && w <= text.size(); ++w) {
      if (validUTF8(text.substr(0, w))) {
        rune = codePoints(text.substr(0, w))[0];
        width = w;
        break;
      }
    }
    if (!rune) {
      out += "\xEF\xBF\xBD";
    } else if (!mustEscape(*rune)) {
      out += text.substr(0, width);
    } else {
      switch (*rune) {
        case 0x07: out += "\\a"; break;
        case 0x08: out += "\\b"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0D: out += "\\r"; break;
        case 0x09: out += "\\t"; break;
        case 0x0B: out += "\\v"; break;
        default:
          if (*rune < 0x20 || *rune == 0x7F) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(*rune));
          } else if (*rune <= 0xFFFF) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(*rune));
          } else {
            out += fmt::format("\\U{:08x}", static_cast<unsigned>(*rune));
          }
      }
    }
    text.remove_prefix(width);
  }
  return out;
}

// Removes the colour sequences the program may write and fails on any other
// escape character.
std::string withoutColour(std::string_view out, bool colour) {
  std::string plain;
  for (size_t i = 0; i < out.size();) {
    if (out[i] != '\x1b') {
      plain += out[i++];
      continue;
    }
    check(colour, "escape character written with colour off: {}", show(out));
    std::string_view rest = out.substr(i);
    size_t length = 0;
    for (std::string_view code : {"34", "36", "31", "32", "0"}) {
      std::string seq = "\x1b[" + std::string(code) + "m";
      if (rest.starts_with(seq)) length = seq.size();
    }
    // A swatch is the one sequence with variable content, so it is parsed instead of matched
    // whole. The prefix is 7 bytes long, which is where the channels begin.
    if (length == 0 && rest.starts_with("\x1b[48;2;")) {
      size_t end = rest.find('m');
      check(end != std::string_view::npos, "unterminated swatch sequence");
      std::string_view channels = rest.substr(7, end - 7);
      int count = 0;
      // Using <= lets a trailing semicolon produce one more, empty channel, so "1;2;" fails on the
      // empty piece.
      for (size_t start = 0; start <= channels.size(); ++count) {
        size_t semi = std::min(channels.find(';', start), channels.size());
        std::string_view c = channels.substr(start, semi - start);
        // "0" passes, while "00" and "07" fail for the leading zero. The digit and length tests
        // come before std::stoi, which would throw on text without a number.
        check(!c.empty() && c.size() <= 3 && (c.size() == 1 || c[0] != '0') &&
                  c.find_first_not_of("0123456789") == std::string_view::npos &&
                  std::stoi(std::string(c)) <= 255,
              "malformed swatch channel in {}", show(rest.substr(0, end + 1)));
        start = semi + 1;
      }
      check(count == 3, "swatch without three channels");
      length = end + 1;
    }
    check(length != 0, "foreign escape sequence {}", show(rest.substr(0, 12)));
    i += length;
  }
  check(firstRawControl(plain) < 0, "raw control or format character in {}", show(plain));
  return plain;
}

size_t runes(std::string_view s) { return codePoints(s).size(); }

void checkLine(const Human& h, StringWriter& sink, std::string_view code, std::string_view text) {
  sink.clear();
  h.line(code, text);
  const std::string& out = sink.str();
  // Called only for its checks; the stripped text is not needed here.
  withoutColour(out, h.colour);
  const std::string escaped = referenceEscape(text);
  check(escapeHuman(text) == escaped, "escapeHuman({}) gave {}, want {}", show(text),
        show(escapeHuman(text)), show(escaped));
  const bool styled = h.colour && !code.empty();
  const std::string open = styled ? "\x1b[" + std::string(code) + "m" : "";
  const std::string close = styled ? "\x1b[0m" : "";
  // Every printed line carries its own styling.
  std::vector<std::u32string> lines;
  // The loop below relies on this final newline: find then succeeds for every line and end + 1
  // stays inside rest.
  check(!out.empty() && out.back() == '\n', "line output does not end in a newline");
  for (std::string_view rest = out; !rest.empty();) {
    size_t end = rest.find('\n');
    std::string_view l = rest.substr(0, end);
    // The size test stops the opening and closing sequences from overlapping, which would make the
    // length in the substr below wrap around.
    check(l.starts_with(open) && l.ends_with(close) && l.size() >= open.size() + close.size(),
          "wrapped line {} not styled on its own", show(l));
    lines.push_back(codePoints(l.substr(open.size(), l.size() - open.size() - close.size())));
    rest.remove_prefix(end + 1);
  }
  // A wrap replaces one space with a newline, so joining with single spaces must restore the
  // escaped text. Newlines in the text itself were escaped to \n, so they cannot be mistaken for
  // wraps.
  std::u32string joined;
  for (size_t i = 0; i < lines.size(); ++i) joined += (i > 0 ? U" " : U"") + lines[i];
  check(joined == codePoints(escaped), "wrapped lines of {} do not join to the escaped text",
        show(text));
  const auto width = static_cast<size_t>(std::max(h.width, 0));
  if (h.width <= 0) {
    check(lines.size() == 1, "width {} wrapped", h.width);
    return;
  }
  // Holds the text from the current line onward, so each break can be judged against what was
  // still to be printed.
  std::u32string rest = joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::u32string& l = lines[i];
    if (i + 1 == lines.size()) {
      // The last piece fits, or has no space after its first code point.
      bool breakable = false;
      // A space at index width still counts, because breaking there leaves a line of exactly width
      // code points. Index 0 does not, as it would leave an empty line.
      for (size_t k = 1; k <= width && k < l.size(); ++k) breakable = breakable || l[k] == U' ';
      check(l.size() <= width || !breakable, "line of {} code points left unwrapped at width {}",
            l.size(), width);
      break;
    }
    check(rest.size() > width, "a text of {} code points wrapped at width {}", rest.size(), width);
    check(!l.empty() && l.size() <= width, "wrapped line of {} code points at width {}", l.size(),
          width);
    // Each break must be the last one possible. At width 8, "ab cd efgh" has spaces at 2 and 5;
    // breaking at 2 fails because index 5 is also in reach.
    for (size_t k = l.size() + 1; k <= width && k < rest.size(); ++k) {
      check(rest[k] != U' ', "wrap broke before the last space within the width");
    }
    // Drops the line and the space that the wrap consumed.
    rest = rest.substr(l.size() + 1);
  }
}

// Pads to 10 code points, not bytes: "é" takes two bytes but gets 9 spaces. The label must be
// valid UTF-8, since runes ends the run otherwise, so callers pass it already escaped.
std::string paddedLabel(const std::string& label) {
  size_t n = runes(label);
  return label + std::string(n < 10 ? 10 - n : 0, ' ');
}

void checkField(const Human& h, StringWriter& sink, const std::string& label,
                const std::string& value) {
  sink.clear();
  h.field(label, value);
  const std::string l = referenceEscape(label);
  const std::string v = referenceEscape(value);
  // Widths 1 to 59 put the value on its own indented line. Zero, negative and wider settings use
  // the aligned single line.
  const std::string want = h.width >= 1 && h.width <= 59 ? "  " + l + "\n    " + v + "\n"
                                                         : "  " + paddedLabel(l) + " " + v + "\n";
  check(sink.str() == want, "field({}, {}) at width {} gave {}", show(label), show(value), h.width,
        show(sink.str()));
  withoutColour(sink.str(), h.colour);
}

std::string expectedRGB(const Human& h, protocol::RGB c) {
  std::string text = fmt::format("#{:02X}{:02X}{:02X}", c.R, c.G, c.B);
  if (!h.trueColour) return text;
  return fmt::format("\x1b[48;2;{};{};{}m  \x1b[0m {}", c.R, c.G, c.B, text);
}

// A braced list is evaluated left to right, so the three bytes are consumed in a fixed order.
protocol::RGB colourFrom(Input& in) { return {in.byte(), in.byte(), in.byte()}; }

void checkChanges(const Human& h, StringWriter& sink, const std::vector<ChangeView>& entries) {
  sink.clear();
  h.changes(entries);
  std::string want;
  // An empty list must print nothing at all, not even the heading.
  if (!entries.empty()) {
    want = h.style("36", "Changes:") + "\n";
    for (const ChangeView& e : entries) {
      want += "  " + referenceEscape(e.Setting) + ": " +
              (e.Swatch ? expectedRGB(h, *e.Swatch) : referenceEscape(e.Value)) + "\n";
    }
  }
  check(sink.str() == want, "changes gave {}, want {}", show(sink.str()), show(want));
  withoutColour(sink.str(), h.colour);
}

std::string asciiLower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

}  // namespace
}  // namespace padlume::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace padlume;
  using namespace padlume::fuzz;
  Input in(data, size);
  const bool terminal = in.flag();
  std::map<std::string, std::string, std::less<>> env;
  for (const char* name : {"NO_COLOR", "TERM", "COLORTERM"}) {
    if (in.flag()) env[name] = in.text(12);
  }
  StringWriter sink;
  Human h = humanFor(sink, terminal, [&](std::string_view name) -> std::string {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  });
  // Indexing env adds an empty entry for an absent name. The lookup above also answers absent
  // names with an empty string, so unset and empty variables count the same.
  const bool colour =
      terminal && env["NO_COLOR"].empty() && !env["TERM"].empty() && env["TERM"] != "dumb";
  check(h.colour == colour && h.terminal == terminal && h.width == 80, "colour decision");
  const std::string& colourTerm = env["COLORTERM"];
  // asciiLower folds only A to Z, so the true-colour decision is compared only when COLORTERM is
  // pure ASCII.
  if (std::all_of(colourTerm.begin(), colourTerm.end(), [](char c) { return (c & 0x80) == 0; })) {
    const std::string lower = asciiLower(colourTerm);
    check(h.trueColour == (colour && (lower == "truecolor" || lower == "24bit")),
          "true-colour decision");
  }
  // Gives -10 to 120, covering the unwrapped widths at or below zero. The cast comes before the
  // subtraction because range returns an unsigned value.
  h.width = static_cast<int>(in.range(0, 130)) - 10;

  // Every pass reads at least the selector byte, so the loop ends.
  while (!in.empty()) {
    switch (in.byte() % 5) {
      case 0: {
        std::string_view code = kCodes[in.byte() % 5];
        checkLine(h, sink, code, in.text(400));
        break;
      }
      case 1: {
        // The label is read in its own statement because the order in which function arguments are
        // evaluated is unspecified, and both reads advance the same input.
        std::string label = in.text(30);
        checkField(h, sink, label, in.text(100));
        break;
      }
      case 2: {
        std::vector<ChangeView> entries(in.range(0, 3));
        for (ChangeView& e : entries) {
          e.Setting = in.text(20);
          if (in.flag()) e.Swatch = colourFrom(in);
          e.Value = in.text(20);
        }
        checkChanges(h, sink, entries);
        break;
      }
      case 3: {
        protocol::RGB value = colourFrom(in);
        check(h.rgb(value) == expectedRGB(h, value), "rgb({})", value.String());
        break;
      }
      default:
        sink.clear();
        h.header();
        check(sink.str() == h.style("34", "\xF0\x9F\x8E\xAE padlume") + "\n\n", "header");
        withoutColour(sink.str(), h.colour);
    }
  }
  return 0;
}
