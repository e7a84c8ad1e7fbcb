// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/help.h"

#include <array>
#include <string>

#include <fmt/format.h>

#include "cli/command_table.h"
#include "core/lighting_mode.h"

namespace padlume {

namespace {

// Builds the general help and one text per command from the command table, so a table change shows
// up in the help without edits here. The small append helpers all write to the end of one string
// that generalHelp or commandHelp passes down. The first request lays out every text into a static
// vector that follows the table's order, and helpTextFor then finds a text by its entry's position
// in the table. The views it returns point into that vector and stay valid while the program runs.
constexpr std::string_view kTagline =
    "Inspect and control Chroma RGB lighting on the Razer Wolverine V2 Chroma.";
constexpr std::string_view kInspectHint =
    "Run \"padlume\" without arguments to inspect connected controllers.";
constexpr std::string_view kCommandHelpHint =
    "Run \"padlume <command> --help\" for values and options.";

// Where the descriptions of a text's rows start, counted from 1.
constexpr size_t kGeneralColumn = 33;
constexpr size_t kCommandColumn = 29;

void appendRow(std::string& text, size_t column, std::string_view term,
               std::string_view description) {
  // Two blanks plus a field of column - 3 put the description at column: for 33 the field is 30
  // wide, and 2 + 30 = 32 characters precede it. A term that fills the field or exceeds it is not
  // cut, and the description then follows without a blank, so terms must stay shorter. The column
  // must be at least 3, or the unsigned width wraps.
  fmt::format_to(std::back_inserter(text), "  {:<{}}{}\n", term, column - 3, description);
}

void appendJoined(std::string& text, std::string_view first, std::string_view second) {
  text += first;
  // The blank goes in only between two non-empty parts, so an option without a value gets no
  // trailing blank that would widen its term.
  if (!first.empty() && !second.empty()) text += ' ';
  text += second;
}

std::string optionTerm(const OptionEntry& option) {
  std::string term;
  if (!option.alias.empty()) {
    term += option.alias;
    term += ", ";
  }
  appendJoined(term, option.name, option.valueName);
  return term;
}

// The default byte an option shows in the help text of entry.
unsigned defaultByte(OptionKind kind, const CommandEntry& entry) {
  // Only the LED default depends on the command. The other kinds get the varstore byte too, which
  // fmt ignores when the description has no placeholder.
  return kind == OptionKind::Led ? entry.defaultLED() : kDefaultVarstore;
}

void appendOption(std::string& text, size_t column, const OptionEntry& option,
                  const CommandEntry& entry) {
  appendRow(text, column, optionTerm(option),
            fmt::format(option.description, defaultByte(option.kind, entry)));
}

void appendOptions(std::string& text, size_t column, const CommandEntry& entry) {
  text += "Options:\n";
  for (OptionKind kind : entry.options) appendOption(text, column, optionEntry(kind), entry);
}

// The first command that takes an option, whose default the general help
// shows; the inspection's for an option no command takes.
const CommandEntry& firstTaker(OptionKind kind) {
  for (const CommandEntry& entry : commandTable()) {
    if (entry.accepts(kind)) return entry;
  }
  return commandEntry(CommandKind::Inspect);
}

// Every option, in the order of the option table.
void appendEveryOption(std::string& text, size_t column) {
  text += "Options:\n";
  for (const OptionEntry& option : optionTable()) {
    // A general description is printed as it stands, not used as a format string, so a placeholder
    // in it would appear literally.
    if (option.generalDescription.empty()) {
      appendOption(text, column, option, firstTaker(option.kind));
    } else {
      appendRow(text, column, optionTerm(option), option.generalDescription);
    }
  }
}

void appendExamples(std::string& text, std::span<const std::string_view> examples) {
  for (std::string_view example : examples)
    fmt::format_to(std::back_inserter(text), "  {}\n", example);
}

std::string usageLine(const CommandEntry& entry) {
  std::string line = "Usage: padlume";
  line += ' ';
  appendJoined(line, entry.word, entry.operands);
  line += " [options]\n";
  return line;
}

std::string generalHelp() {
  const CommandEntry& inspection = commandEntry(CommandKind::Inspect);
  // usageLine already ends its line, so the line break after it here leaves a blank line before
  // the about text.
  std::string text = fmt::format("{}\n\n{}\n", kTagline, usageLine(inspection));
  for (std::string_view line : inspection.about)
    fmt::format_to(std::back_inserter(text), "{}\n", line);
  text += "\nCommands:\n";
  for (const CommandEntry& entry : commandTable()) {
    if (entry.word.empty() || entry.hidden) continue;
    std::string term;
    appendJoined(term, entry.word,
                 entry.listedOperands.empty() ? entry.operands : entry.listedOperands);
    appendRow(text, kGeneralColumn, term, entry.summary);
  }
  text += '\n';
  appendEveryOption(text, kGeneralColumn);
  text += "\nExamples:\n";
  for (const CommandEntry& entry : commandTable()) {
    // A generalExamples larger than the number of examples would be undefined behaviour in
    // first(); the default of 0 shows none.
    appendExamples(text, entry.examples.first(entry.generalExamples));
  }
  fmt::format_to(std::back_inserter(text), "\n{}\n", kCommandHelpHint);
  return text;
}

std::string commandHelp(const CommandEntry& entry) {
  std::string text = fmt::format("{}\n{}\n", usageLine(entry), kInspectHint);
  for (std::string_view line : entry.about) fmt::format_to(std::back_inserter(text), "{}\n", line);
  text += '\n';
  if (entry.listsModes) {
    text += "Modes:\n";
    for (const LightingModeEntry& mode : lightingModes()) {
      std::string term;
      appendJoined(term, mode.word, mode.operands);
      std::string description(mode.description);
      if (!mode.alias.empty()) description += fmt::format(" (alias: {})", mode.alias);
      appendRow(text, kCommandColumn, term, description);
    }
    text += '\n';
  }
  appendOptions(text, kCommandColumn, entry);
  text += "\nExamples:\n";
  appendExamples(text, entry.examples);
  return text;
}

// Every text laid out once, in the order of the table's entries.
const std::vector<std::string>& helpTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    for (const CommandEntry& entry : commandTable()) {
      // Each entry adds exactly one text, even where the general help repeats, because helpTextFor
      // relies on equal positions in the vector and the table.
      all.push_back(entry.showsGeneralHelp() ? generalHelp() : commandHelp(entry));
    }
    return all;
  }();
  return texts;
}

}  // namespace

std::string_view helpTextFor(CommandKind kind) {
  const CommandEntry& entry = commandEntry(kind);
  // The distance from the table's start is the index, so the third entry gives 2. This holds only
  // while commandEntry returns a reference into the table itself, not to a copy.
  return helpTexts()[static_cast<size_t>(&entry - commandTable().data())];
}

Status printHumanHelp(Writer& out, CommandKind kind) { return writeAll(out, helpTextFor(kind)); }

}  // namespace padlume
