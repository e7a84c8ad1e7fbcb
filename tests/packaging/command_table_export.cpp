// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the command table as the packaging tests read it: the command
// words that help texts and completions name, the options each accepts
// ("general" is the inspection's), those its help text lists, and the
// lighting modes.
#include <cstdio>
#include <string>

#include "cli/command_table.h"

namespace {

std::string optionWords(std::span<const padlume::OptionKind> kinds) {
  std::string words;
  for (padlume::OptionKind kind : kinds) {
    for (const padlume::OptionEntry& option : padlume::optionTable()) {
      if (option.kind != kind) continue;
      if (!option.alias.empty()) words += " " + std::string(option.alias);
      words += " " + std::string(option.name);
    }
  }
  return words;
}

}  // namespace

int main() {
  std::string commands;
  std::string modes;
  std::string options;
  std::string listed;
  for (const padlume::CommandEntry& entry : padlume::commandTable()) {
    if (entry.hidden) continue;
    std::string name = entry.word.empty() ? "general" : std::string(entry.word);
    if (!entry.word.empty()) commands += " " + name;
    for (const padlume::ModeEntry& mode : entry.modes) modes += " " + std::string(mode.word);
    std::string listedWords = optionWords(entry.options);
    options += "options " + name + listedWords + optionWords(entry.unlistedOptions) + "\n";
    listed += "listed " + name + listedWords + "\n";
  }
  std::printf("commands%s\nmodes%s\n%s%s", commands.c_str(), modes.c_str(), options.c_str(),
              listed.c_str());
  return 0;
}
