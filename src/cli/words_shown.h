// SPDX-License-Identifier: GPL-3.0-or-later
// What a command line's words show it asks for, read without the grammar:
// for a line that does not parse, whose report must still say what was
// asked. A word counts only where the grammar would take it as an option:
// not after "--" and not as the value of an option such as --device.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "cli/command.h"

namespace padlume {

struct WordsShown {
  bool json = false;
  bool dryRun = false;
  // --help, -h or the help word; --version.
  bool help = false;
  bool version = false;
  // The command the command word names; none without a word or for an
  // unknown one.
  std::optional<CommandKind> command;
};

WordsShown wordsShown(std::span<const std::string> words);

}  // namespace padlume
