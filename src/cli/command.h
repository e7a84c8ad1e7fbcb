// SPDX-License-Identifier: GPL-3.0-or-later
// The parsed command line and the grammar that builds it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/operation.h"
#include "core/profile_line.h"
#include "core/run_options.h"

namespace padlume {

struct CommandEntry;
struct OptionEntry;
struct Word;

// What a command line asks for; the command table has one entry per kind
// (and per word: "info" and "help" are further words of the inspection).
enum class CommandKind { Inspect, RGB, Brightness, Raw, List, Apply };

struct Command {
  CommandKind name = CommandKind::Inspect;
  bool help = false;
  bool version = false;
  // One JSON document on standard output instead of the human text.
  bool json = false;
  // The controllers: --device N or PATH, --usb-path ("1-2", "3-1.4"), --all.
  int64_t deviceIndex = 0;
  std::string devicePath;
  bool deviceSet = false;
  std::string usbPath;
  bool all = false;
  bool timeoutSet = false;
  // What the line asks of the flows, in the core's terms: how the run goes,
  // and for rgb, brightness and raw the operation, for apply the profile.
  RunOptions run;
  Operation operation;
  // apply: the file as given ("-" for standard input), and once it is read
  // the profile with its lines.
  std::string profilePath;
  Profile profile;

  // --device or --usb-path names one controller.
  bool selectsOne() const { return deviceSet || !usbPath.empty(); }

  // Reads one option with its value, as the word reader found them.
  Status takeOption(const Word& word);
  // `option` is the option's name as written.
  Status applyValueOption(const OptionEntry& entry, std::string_view option,
                          const std::string& value);
  // Whether the options that choose controllers, and the others, fit the command.
  Status checkSelection(const CommandEntry& entry) const;
  // Resolves the command word through the command table and reads its operands.
  Status finalize(std::string_view word, std::span<const std::string> operands);

  // Operand parsers of the three write commands.
  Status parseRGB(std::span<const std::string> operands);
  Status parseBrightness(std::span<const std::string> operands);
  Status parseRaw(std::span<const std::string> operands);
  // Takes the name of the profile; its text is read outside the grammar,
  // which reads nothing but its words.
  Status parseApply(std::span<const std::string> operands);
  // apply, but not its help: the profile named is still to be read, and
  // its text parsed into the lines.
  bool namesProfile() const { return name == CommandKind::Apply && !help; }
  Status parseProfileText(std::string_view text);
};

Result<Command> parseArgs(std::span<const std::string> words);

}  // namespace padlume
