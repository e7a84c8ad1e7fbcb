// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/words_shown.h"

#include "cli/command_table.h"
#include "cli/word_reader.h"

namespace padlume {

// Walks the words with WordReader, noting known options as they come, and resolves the command
// word only afterwards. Unknown options and commands are skipped, so it yields a result for every
// line.
WordsShown wordsShown(std::span<const std::string> words) {
  WordsShown shown;
  std::optional<std::string_view> commandWord;
  WordReader reader(words);
  while (std::optional<Word> word = reader.next()) {
    if (word->kind == WordKind::CommandWord) commandWord = word->text;
    if (word->kind != WordKind::Option || word->option == nullptr) continue;
    switch (word->option->kind) {
      case OptionKind::Json: shown.json = true; break;
      case OptionKind::DryRun: shown.dryRun = true; break;
      case OptionKind::Help: shown.help = true; break;
      case OptionKind::Version: shown.version = true; break;
      default: break;
    }
  }
  // An empty command word is not the same as none: findCommand takes it for the inspection.
  if (!commandWord) return shown;
  const CommandEntry* entry = findCommand(*commandWord);
  if (entry == nullptr) return shown;
  if (entry->asksForHelp) {
    shown.help = true;
  } else {
    shown.command = entry->kind;
  }
  return shown;
}

}  // namespace padlume
