// SPDX-License-Identifier: GPL-3.0-or-later
// The command table: one entry per command word, and one for the inspection
// that runs without a word. An entry holds what parsing and the help texts
// need to know about its command; what it runs is said beside the flows
// (flows/command_runs.h), which read the parsed command.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "base/error.h"
#include "cli/command.h"
#include "core/operation.h"

namespace padlume {

enum class OptionKind {
  Help,
  Version,
  DryRun,
  KeepDetached,
  Verbose,
  Device,
  Timeout,
  Led,
  Varstore,
  Json,
  USBPath,
  All
};

struct OptionEntry {
  OptionKind kind;
  std::string_view name;
  std::string_view alias;      // a second spelling, such as -h
  std::string_view valueName;  // empty for an option that takes no value
  // Formatted with the option's default for the command whose help shows it.
  fmt::format_string<unsigned> description;
  // The general help's description, for an option whose default depends on
  // the command; empty: the description, formatted with the default of the
  // commands that take the option.
  std::string_view generalDescription{};
  // Whether it may stand in a line of a profile; the others choose the
  // controllers, the presentation or the waiting, which the apply command
  // line says once for every line.
  bool inProfileLine = false;

  bool takesValue() const { return !valueName.empty(); }
};

// Reads a command's operands into the record; the command table's entry
// decides beforehand whether its options fit.
using OperandParser = Status (Command::*)(std::span<const std::string> operands);

struct CommandEntry {
  CommandKind kind{};
  std::string_view word{};  // empty for the inspection
  bool hidden = false;      // accepted, but named in no help text and no completion
  std::string_view operands{};
  std::string_view listedOperands{};  // the shorter form of the general help; empty: the same
  std::string_view summary{};
  OperandParser parse = nullptr;  // nullptr: the command takes no operands
  // The options it accepts, in the order its help lists them.
  std::span<const OptionKind> options{};
  std::string_view rejectedTargetOption{};  // the error for --led or --varstore where not accepted
  // What it asks the controller, for a command that sends an operation:
  // such a command may also be a line of a profile.
  std::optional<OperationKind> operation{};
  std::span<const std::string_view> about{};  // the lines that open its help text
  bool listsModes = false;                    // its help lists the lighting modes
  std::span<const std::string_view> examples{};
  size_t generalExamples = 0;  // how many of its examples the general help shows
  // "help X ..." asks for the help text of X, as "X ... --help" does.
  bool asksForHelp = false;
  // Its operand names a file, which "-" names standard input.
  bool readsFile = false;

  bool accepts(OptionKind option) const;
  // The inspection, info and help show the general help text, which lists
  // every command and every option: a command word may still follow.
  bool showsGeneralHelp() const { return kind == CommandKind::Inspect; }
  // What messages call it: its word, or "inspection".
  std::string_view title() const;
  // The LED zone its requests go to unless --led says otherwise.
  uint8_t defaultLED() const { return operation ? operationKind(*operation).defaultLED : 0x00; }
};

std::span<const CommandEntry> commandTable();
// Every option, in the order the general help lists them.
std::span<const OptionEntry> optionTable();

// The entry of a command word ("" is the inspection), or nullptr.
const CommandEntry* findCommand(std::string_view word);
// The first entry of a kind: the inspection's own, not info's.
const CommandEntry& commandEntry(CommandKind kind);
// The option spelled name or alias, or nullptr.
const OptionEntry* findOption(std::string_view name);
// The entry of an option kind.
const OptionEntry& optionEntry(OptionKind kind);

}  // namespace padlume
