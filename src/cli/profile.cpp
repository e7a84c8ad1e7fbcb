// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/profile.h"

#include <array>

#include "base/text.h"
#include "cli/command.h"

namespace padlume {

namespace {

// Options that choose the controllers or the presentation belong to the
// apply command line: one run, one choice, for every line.
constexpr std::array<std::string_view, 10> kApplyLineOptions = {
    "--device",  "--usb-path", "--all",           "--dry-run", "--json",
    "--timeout", "--verbose",  "--keep-detached", "--help",    "--version"};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The option a word names ("--device=3" names --device), or "".
std::string_view optionName(std::string_view word) {
  if (!word.starts_with('-')) return {};
  return word.substr(0, word.find('='));
}

Status checkLineOptions(std::span<const std::string> words) {
  for (const std::string& word : words) {
    if (word == "--") break;  // operands follow
    std::string_view option = optionName(word);
    if (option == "-h") option = "--help";
    for (std::string_view apply : kApplyLineOptions) {
      if (option == apply) {
        return Fail(
            Error::Format("{} belongs on the apply command line, not in a profile", option));
      }
    }
  }
  return {};
}

// The command word, found as the grammar finds it: the first word that is
// neither an option nor the value of one (the only value options a line may
// hold are --led and --varstore).
std::string_view commandWordOf(std::span<const std::string> words) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") return {};
    if (word == "--led" || word == "--varstore") {
      ++i;
    } else if (!word.starts_with('-')) {
      return word;
    }
  }
  return {};
}

Result<Command> parseLine(std::span<const std::string> words) {
  TRY(checkLineOptions(words));
  // A line never names another profile (apply is not read again from inside
  // one), and it sends: a help or a listing is no line of a profile.
  const std::string_view word = commandWordOf(words);
  if (word == "apply" || word == "help" || word == "list") {
    return Fail(Error::New("a profile line is an rgb, brightness or raw command"));
  }
  Command cmd = TRY(parseArgs(words));
  if ((cmd.name != CommandKind::RGB && cmd.name != CommandKind::Brightness &&
       cmd.name != CommandKind::Raw) ||
      cmd.help || cmd.version) {
    return Fail(Error::New("a profile line is an rgb, brightness or raw command"));
  }
  return cmd;
}

}  // namespace

std::string profileTitle(std::string_view path) {
  return path == "-" ? std::string("standard input") : std::string(path);
}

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
    auto lineError = [&](const Error& err) { return Fail(Wrap(err, "{}:{}", name, number)); };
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
    lines.push_back(ProfileLine{static_cast<int>(number), std::move(shown), std::move(*cmd)});
  }
  if (lines.empty()) return Fail(Error::Format("{}: the profile holds no command", name));
  return lines;
}

}  // namespace padlume
