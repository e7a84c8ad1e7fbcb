// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/word_reader.h"

#include "cli/command_table.h"

namespace padlume {

std::optional<Word> WordReader::next() {
  if (!optionsEnded_ && !rest_.empty() && rest_.front() == "--") {
    // Words after "--" never become the command word; without one they
    // would silently run an inspection.
    optionsEnded_ = true;
    rest_ = rest_.subspan(1);
  }
  if (rest_.empty()) return std::nullopt;
  Word word;
  word.text = rest_.front();
  rest_ = rest_.subspan(1);
  if (optionsEnded_) return word;
  // "-" names standard input where a command reads a file; anywhere else
  // it is an unknown option like any other word that begins with "-".
  const bool standardInput = word.text == "-" && command_ != nullptr && command_->readsFile;
  if (word.text.starts_with('-') && !standardInput) {
    word.kind = WordKind::Option;
    const size_t equals = word.text.find('=');
    word.name = word.text.substr(0, equals);
    word.option = findOption(word.name);
    if (equals != std::string_view::npos) {
      word.value = word.text.substr(equals + 1);
      word.inlineValue = true;
    } else if (word.option != nullptr && word.option->takesValue() && !rest_.empty()) {
      // The next word is this option's value, whatever it looks like.
      word.value = rest_.front();
      rest_ = rest_.subspan(1);
    }
    return word;
  }
  if (commandWord_.empty() && !standardInput) {
    word.kind = WordKind::CommandWord;
    commandWord_ = word.text;
    command_ = findCommand(commandWord_);
  }
  return word;
}

}  // namespace padlume
