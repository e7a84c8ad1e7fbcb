// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/words_shown.h"

#include "cli/command_table.h"

namespace padlume {

WordsShown wordsShown(std::span<const std::string> words) {
  WordsShown shown;
  bool commandWordSeen = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") break;  // operands follow
    if (word.starts_with('-')) {
      const size_t equals = word.find('=');
      const OptionEntry* option = findOption(std::string_view(word).substr(0, equals));
      if (option == nullptr) continue;
      switch (option->kind) {
        case OptionKind::Json: shown.json = true; break;
        case OptionKind::DryRun: shown.dryRun = true; break;
        case OptionKind::Help: shown.help = true; break;
        case OptionKind::Version: shown.version = true; break;
        default: break;
      }
      // The next word is this option's value, whatever it looks like.
      if (option->takesValue() && equals == std::string::npos) ++i;
      continue;
    }
    if (commandWordSeen) continue;
    commandWordSeen = true;
    const CommandEntry* entry = findCommand(word);
    if (entry == nullptr) continue;
    if (entry->asksForHelp) {
      shown.help = true;
    } else {
      shown.command = entry->kind;
    }
  }
  return shown;
}

}  // namespace padlume
