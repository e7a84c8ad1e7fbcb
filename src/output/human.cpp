// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/human.h"

#include <cstdlib>

#include <fmt/format.h>

#include "base/text.h"
#include "output/term_linux.h"

namespace padlume {

namespace {

// Formats text for people and prints it through one HumanWriter. newHuman asks the writer's
// descriptor whether it is a terminal and how wide, while humanFor derives the colour settings
// from the environment. Outside text is escaped before colour codes are added, so the escaping
// does not touch the codes. The printing methods drop each write's result because HumanWriter
// keeps the first failure for err().
constexpr std::string_view kTitle = "\U0001F3AE padlume";
constexpr size_t kLabelColumns = 10;
// Below this width the label and value no longer fit side by side.
constexpr int kColumnLayoutWidth = 60;

std::string processEnv(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not promise, hence the copy.
  const char* value = std::getenv(std::string(name).c_str());
  return value ? std::string(value) : std::string();
}

}  // namespace

WriteResult HumanWriter::Write(std::string_view bytes) {
  if (err_) return {0, err_};
  WriteResult result = writer_.Write(bytes);
  // A partial write without an error would pass for success, so it is made a failure here.
  if (!result.err && result.count < bytes.size()) result.err = Error::New("short write");
  if (result.err) result.err = Error::OfOutput(*result.err);
  err_ = result.err;
  return result;
}

Human humanFor(Writer& out, bool terminal, const EnvLookup& lookup) {
  Human h;
  h.writer = std::make_shared<HumanWriter>(out);
  h.terminal = terminal;
  // Any non-empty NO_COLOR turns colour off, even "0".
  if (terminal && lookup("NO_COLOR").empty()) {
    std::string term = lookup("TERM");
    h.colour = !term.empty() && term != "dumb";
  }
  if (h.colour) {
    std::string colourTerm = toLower(lookup("COLORTERM"));
    h.trueColour = colourTerm == "truecolor" || colourTerm == "24bit";
  }
  // Output that is not a terminal keeps this width, so piped text wraps too.
  h.width = kDefaultWidth;
  return h;
}

Human newHuman(Writer& out) {
  int fd = out.Fd();
  bool terminal = fd >= 0 && isTerminal(fd);
  Human h = humanFor(out, terminal, processEnv);
  if (terminal) h.width = terminalWidth(fd);
  return h;
}

std::string Human::style(std::string_view code, std::string_view text) const {
  if (!colour || code.empty()) return std::string(text);
  std::string styled;
  // The 7 is two bytes for the opening "\033[", one for 'm' and four for the reset.
  styled.reserve(text.size() + code.size() + 7);
  styled += "\033[";
  styled += code;
  styled += 'm';
  styled += text;
  styled += "\033[0m";
  return styled;
}

void Human::line(std::string_view code, std::string_view text) const {
  const std::string escaped = escapeHuman(text);
  std::string_view rest = escaped;
  // Each printed line is one write of its own.
  auto print = [&](std::string_view piece) {
    std::string out = style(code, piece);
    out += '\n';
    writer->Write(out);
  };
  while (width > 0) {
    // Walk the first width+1 code points, remembering the last space.
    const size_t limit = static_cast<size_t>(width) + 1;
    size_t seen = 0;
    size_t offset = 0;
    size_t spaceIndex = 0;
    std::optional<size_t> spaceOffset;
    // The extra code point lets a space just past a full line count: at width 5, "hello world"
    // breaks into "hello" and "world".
    while (seen < limit && offset < rest.size()) {
      if (rest[offset] == ' ') {
        spaceIndex = seen;
        spaceOffset = offset;
      }
      offset += decodeRune(rest.substr(offset)).width;
      ++seen;
    }
    if (seen < limit) break;                     // fits within the width
    // Breaking at a leading space would print an empty line.
    if (!spaceOffset || spaceIndex == 0) break;  // no place to break: print whole
    print(rest.substr(0, *spaceOffset));
    // The space at the break is dropped with the printed piece.
    rest.remove_prefix(*spaceOffset + 1);
  }
  print(rest);
}

void Human::header() const {
  std::string out = style(kColourHeader, kTitle);
  out += "\n\n";
  writer->Write(out);
}

void Human::heading(std::string_view text) const { line(kColourHeading, text); }

void Human::field(std::string_view label, std::string_view value) const {
  const std::string escapedLabel = escapeHuman(label);
  const std::string escapedValue = escapeHuman(value);
  std::string out;
  // A width of zero or less means no limit and takes the column layout.
  if (width >= 1 && width < kColumnLayoutWidth) {
    out = fmt::format("  {}\n    {}\n", escapedLabel, escapedValue);
  } else {
    // Padding is counted in code points, not bytes, so labels in any script line up.
    size_t labelColumns = runeCount(escapedLabel);
    // "Firmware" has 8 code points and gets 2 spaces; a label of 10 or more gets only the
    // separator.
    size_t padding = labelColumns < kLabelColumns ? kLabelColumns - labelColumns : 0;
    out = fmt::format("  {}{} {}\n", escapedLabel, std::string(padding, ' '), escapedValue);
  }
  writer->Write(out);
}

std::string Human::rgb(protocol::RGB value) const {
  if (!trueColour) return value.String();
  return fmt::format("\033[48;2;{};{};{}m  \033[0m {}", value.R, value.G, value.B, value.String());
}

void Human::changes(const std::vector<ChangeView>& entries) const {
  if (entries.empty()) return;
  heading("Changes:");
  for (const ChangeView& entry : entries) {
    // The swatch text is not escaped, since that would spoil its colour codes; Value is ignored
    // then.
    std::string value = entry.Swatch ? rgb(*entry.Swatch) : escapeHuman(entry.Value);
    writer->Write(fmt::format("  {}: {}\n", escapeHuman(entry.Setting), value));
  }
}

}  // namespace padlume
