// SPDX-License-Identifier: GPL-3.0-or-later
// How the grammar reads a command line's words, said once for the parser,
// the checks of a profile line and what a wrong command line's words show:
// which word is an option and which its value, where "--" ends the options,
// which word is the command word and which are operands. What each option
// is, and whether it takes a value, the command table says.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace padlume {

struct CommandEntry;
struct OptionEntry;

enum class WordKind { Option, CommandWord, Operand };

struct Word {
  WordKind kind = WordKind::Operand;
  std::string_view text;  // as written
  // An option: its name as written up to any "=", and its entry (nullptr
  // for an unknown option).
  std::string_view name;
  const OptionEntry* option = nullptr;
  // The value after "=", or the next word for an option that takes a value;
  // none when the words end first.
  std::optional<std::string_view> value;
  bool inlineValue = false;
};

class WordReader {
 public:
  explicit WordReader(std::span<const std::string> words) : rest_(words) {}

  // The next word, or none after the last. A command word may come more
  // than once: an empty word leaves the command word still to come.
  std::optional<Word> next();

 private:
  std::span<const std::string> rest_;
  bool optionsEnded_ = false;
  std::string_view commandWord_;
  const CommandEntry* command_ = nullptr;
};

}  // namespace padlume
