// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/profile.h"

#include "base/text.h"
#include "cli/command.h"
#include "cli/command_table.h"
#include "cli/word_reader.h"

namespace padlume {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

constexpr std::string_view kNotALine = "a profile line is an rgb, brightness or raw command";

// Before the line is parsed: an option that the command table keeps off
// profile lines, and a command word that names a command no line may be.
// The hidden "info" is left to the check after parsing, as the inspection
// without a word is.
Status checkLineWords(std::span<const std::string> words) {
  WordReader reader(words);
  std::string_view commandWord;
  while (std::optional<Word> word = reader.next()) {
    if (word->kind == WordKind::CommandWord) commandWord = word->text;
    if (word->kind == WordKind::Option && word->option != nullptr && !word->option->inProfileLine) {
      return Fail(Error::Format("{} belongs on the apply command line, not in a profile",
                                word->option->name));
    }
  }
  const CommandEntry* entry = findCommand(commandWord);
  if (entry != nullptr && !entry->hidden && !entry->word.empty() && !entry->operation) {
    return Fail(Error::New(std::string(kNotALine)));
  }
  return {};
}

// A line never names another profile, and it sends: a help or a listing
// is no line of a profile.
Result<Command> parseLine(std::span<const std::string> words) {
  TRY(checkLineWords(words));
  Command cmd = TRY(parseArgs(words));
  if (!commandEntry(cmd.name).operation || cmd.help || cmd.version) {
    return Fail(Error::New(std::string(kNotALine)));
  }
  return cmd;
}

}  // namespace

Result<std::vector<std::string>> splitProfileLine(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (true) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size() || line[i] == '#') return words;
    std::string word;
    while (i < line.size() && !isBlank(line[i])) {
      const char c = line[i++];
      if (c == '\\') {
        // A shell would join the next line; here each line stands alone.
        if (line.substr(i).find_first_not_of('\r') == std::string_view::npos) {
          return Fail(
              Error::New("the line ends in a backslash; a profile line does not continue on the "
                         "next"));
        }
        word += line[i++];
      } else if (c == '\'') {
        size_t end = line.find('\'', i);
        if (end == std::string_view::npos) return Fail(Error::New("unterminated quote"));
        word.append(line.substr(i, end - i));
        i = end + 1;
      } else if (c == '"') {
        while (i < line.size() && line[i] != '"') {
          if (line[i] == '\\' && i + 1 < line.size() &&
              (line[i + 1] == '"' || line[i + 1] == '\\')) {
            ++i;
          }
          word += line[i++];
        }
        if (i == line.size()) return Fail(Error::New("unterminated quote"));
        ++i;
      } else {
        word += c;
      }
    }
    words.push_back(std::move(word));
  }
}

Result<std::vector<ProfileLine>> parseProfile(std::string_view name, std::string_view text) {
  // Some editors begin a UTF-8 file with U+FEFF, which would stick to the
  // first word.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return Fail(Wrap(Error::New("the profile starts with a UTF-8 byte-order mark; save it "
                                "without one"),
                     "{}:1", name));
  }
  std::vector<ProfileLine> lines;
  size_t number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    auto lineError = [&](const Error& err) {
      return Fail(PrefixFirstLine(fmt::format("{}:{}: ", name, number), err));
    };
    if (line.find('\0') != std::string_view::npos) {
      return lineError(Error::New("a profile holds text, not NUL bytes"));
    }
    if (!isValidUTF8(line)) return lineError(Error::New("a profile is UTF-8 text"));
    auto words = splitProfileLine(line);
    if (!words) return lineError(words.error());
    if (words->empty()) continue;
    if (lines.size() == kMaxProfileCommands) {
      return Fail(Error::Format("{}: more than {} command lines", name, kMaxProfileCommands));
    }
    auto cmd = parseLine(*words);
    if (!cmd) return lineError(cmd.error());
    std::string shown;
    for (const std::string& word : *words) {
      if (!shown.empty()) shown += ' ';
      shown += word;
    }
    lines.push_back(
        ProfileLine{static_cast<int>(number), std::move(shown), std::move(cmd->operation)});
  }
  if (lines.empty()) return Fail(Error::Format("{}: the profile holds no command", name));
  return lines;
}

}  // namespace padlume
