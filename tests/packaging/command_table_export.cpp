// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the command table as the packaging tests read it: the command
// words that help texts and completions name, the lighting modes, the
// colour names the completions offer where rgb takes a colour, for each
// command ("general" is the inspection's) the options its help text lists
// and its completion offers, and the options it accepts when it runs.
#include <cstdio>
#include <string>

#include "cli/command_table.h"
#include "core/colour_names.h"
#include "core/lighting_mode.h"

namespace {

std::string optionWords(const padlume::OptionEntry& option) {
  std::string words;
  if (!option.alias.empty()) words += " " + std::string(option.alias);
  return words + " " + std::string(option.name);
}

std::string optionWords(std::span<const padlume::OptionKind> kinds) {
  std::string words;
  for (padlume::OptionKind kind : kinds) words += optionWords(padlume::optionEntry(kind));
  return words;
}

// The general text lists every option: a command word may still follow.
std::string offeredWords(const padlume::CommandEntry& entry) {
  if (!entry.showsGeneralHelp()) return optionWords(entry.options);
  std::string words;
  for (const padlume::OptionEntry& option : padlume::optionTable()) words += optionWords(option);
  return words;
}

}  // namespace

int main() {
  std::string commands;
  std::string modes;
  std::string options;
  std::string accepts;
  for (const padlume::CommandEntry& entry : padlume::commandTable()) {
    if (entry.hidden) continue;
    std::string name = entry.word.empty() ? "general" : std::string(entry.word);
    if (!entry.word.empty()) commands += " " + name;
    if (entry.listsModes) {
      for (const padlume::LightingModeEntry& mode : padlume::lightingModes())
        modes += " " + std::string(mode.word);
    }
    options += "options " + name + offeredWords(entry) + "\n";
    accepts += "accepts " + name + optionWords(entry.options) + "\n";
  }
  std::string colours;
  for (const padlume::ColourName& colour : padlume::colourNames())
    colours += " " + std::string(colour.name);
  std::printf("commands%s\nmodes%s\ncolours%s\n%s%s", commands.c_str(), modes.c_str(),
              colours.c_str(), options.c_str(), accepts.c_str());
  return 0;
}
