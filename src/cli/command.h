// SPDX-License-Identifier: GPL-3.0-or-later
// The parsed command line and the grammar that builds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/lighting_mode.h"
#include "protocol/chroma.h"
#include "protocol/controller.h"

namespace padlume {

struct CommandEntry;
struct OptionEntry;
struct Word;

// What a command line asks for; the command table has one entry per kind
// (and per word: "info" and "help" are further words of the inspection).
enum class CommandKind { Inspect, RGB, Brightness, Raw, List, Apply };

struct ProfileLine;

struct Command {
  CommandKind name = CommandKind::Inspect;
  bool help = false;
  bool version = false;
  int64_t deviceIndex = 0;
  std::string devicePath;
  bool deviceSet = false;
  std::chrono::nanoseconds timeout = protocol::kDefaultTimeout;
  bool timeoutSet = false;
  bool dryRun = false;
  bool keepDetached = false;
  bool verbose = false;
  uint8_t led = 0;
  bool ledSet = false;
  uint8_t varstore = 0;
  bool varstoreSet = false;
  LightingMode mode = LightingMode::Off;
  std::vector<protocol::RGB> colours;
  uint8_t level = 0;
  uint8_t rawClass = 0;
  uint8_t rawCommand = 0;
  std::vector<uint8_t> rawArgs;
  // apply: the profile's name as given ("-" for standard input) and its lines.
  std::string profileName;
  std::vector<ProfileLine> profile;
  // One JSON document on standard output instead of the human text.
  bool json = false;
  // The controller at this physical port ("1-2", "3-1.4"); empty when not given.
  std::string usbPath;
  // Every connected controller, one after another.
  bool all = false;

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

// One command line of a profile.
struct ProfileLine {
  int number = 0;    // from 1, counting every line of the file
  std::string text;  // as written
  Command command;
};

Result<Command> parseArgs(std::span<const std::string> words);

}  // namespace padlume
