// SPDX-License-Identifier: GPL-3.0-or-later
#include "padlume/command.h"

#include <array>

#include "base/text.h"
#include "padlume/values.h"

namespace padlume {

namespace {

// Several spellings may share one kind and then act alike: -h and --help both map to Help.
enum class OptionKind { Help, Version, DryRun, KeepDetached, Verbose, Device, Timeout, Led, Varstore };

// takesValue decides the path in parseOption: false sets a flag on the command at once, true first
// fetches a value and then goes through applyValueOption.
struct OptionSpec {
  std::string_view name;
  OptionKind kind;
  bool takesValue;
};

// Names are compared whole and with their dashes, so there are no abbreviations and no bundled
// short options. A new entry also needs its case in parseOption or applyValueOption, depending on
// takesValue.
constexpr std::array kOptions = {
    OptionSpec{"-h", OptionKind::Help, false},
    OptionSpec{"--help", OptionKind::Help, false},
    OptionSpec{"--version", OptionKind::Version, false},
    OptionSpec{"--dry-run", OptionKind::DryRun, false},
    OptionSpec{"--keep-detached", OptionKind::KeepDetached, false},
    OptionSpec{"--verbose", OptionKind::Verbose, false},
    OptionSpec{"--device", OptionKind::Device, true},
    OptionSpec{"--timeout", OptionKind::Timeout, true},
    OptionSpec{"--led", OptionKind::Led, true},
    OptionSpec{"--varstore", OptionKind::Varstore, true},
};

// The result points into kOptions, which lives as long as the program, so callers may keep it. An
// unknown name gives nullptr.
const OptionSpec* findOption(std::string_view name) {
  for (const OptionSpec& entry : kOptions) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Serves only the hint in finalize for a mode typed without rgb; parseRGB tests the modes itself.
// The size is spelled out, so it must change along with the list: a count too large would add
// empty words that match an empty name.
constexpr std::array<std::string_view, 6> kModeWords = {"off", "static", "breathe",
                                                         "breathing", "segments", "spectrum"};

bool isModeWord(std::string_view word) {
  for (std::string_view mode : kModeWords) {
    if (mode == word) return true;
  }
  return false;
}

// The value is a copy, while rest still views the caller's words and is valid only as long as they
// are.
struct ConsumedValue {
  std::string value;
  std::span<const std::string> rest;
};

// Takes the value from "--led=5" and leaves rest as it is, or from "--led 5" and drops one word
// from rest. The separate form takes the next word whatever it looks like, so "--device --verbose"
// makes "--verbose" the value. An empty inline value is refused here; an empty separate word is
// left for the option's own parser to judge.
Result<ConsumedValue> consumeValue(std::string_view option, std::string_view inlineValue,
                                   bool hasInline, std::span<const std::string> rest) {
  if (hasInline) {
    if (inlineValue.empty()) return Fail(Error::Format("{} requires a value", option));
    return ConsumedValue{std::string(inlineValue), rest};
  }
  if (rest.empty()) return Fail(Error::Format("{} requires a value", option));
  return ConsumedValue{rest.front(), rest.subspan(1)};
}

}  // namespace

// Handles one option word and returns the words still to be read, which is how a separate value
// gets skipped by the loop in parseArgs.
Result<std::span<const std::string>> command::parseOption(std::string_view word,
                                                           std::span<const std::string> rest) {
  // Splits at the first '=' only, so the value may hold more of them: "--device=/a=b" gives
  // "--device" and "/a=b". Without '=' the position is npos and substr keeps the whole word as the
  // option.
  size_t equals = word.find('=');
  bool hasInline = equals != std::string_view::npos;
  std::string_view option = word.substr(0, equals);
  std::string_view inlineValue = hasInline ? word.substr(equals + 1) : std::string_view();
  const OptionSpec* entry = findOption(option);
  if (entry == nullptr) return Fail(Error::Format("unknown option {}", quote(word)));
  if (!entry->takesValue) {
    if (hasInline) return Fail(Error::Format("{} accepts no value", option));
    // Setting a flag twice changes nothing, so these options may be repeated, unlike those with a
    // value. Kinds that take a value were kept out by the test above.
    switch (entry->kind) {
      case OptionKind::Help: help = true; break;
      case OptionKind::Version: version = true; break;
      case OptionKind::DryRun: dryRun = true; break;
      case OptionKind::KeepDetached: keepDetached = true; break;
      case OptionKind::Verbose: verbose = true; break;
      default: break;
    }
    return rest;
  }
  ConsumedValue consumed = TRY(consumeValue(option, inlineValue, hasInline, rest));
  TRY(applyValueOption(option, consumed.value));
  return consumed.rest;
}

// Each option sets its own "set" flag only after its value has parsed. The flag rejects a second
// use and later tells a given value from a default, even when both are equal.
Status command::applyValueOption(std::string_view option, const std::string& value) {
  const OptionSpec* entry = findOption(option);
  if (entry == nullptr) return Fail(Error::Format("unknown option {}", quote(option)));
  switch (entry->kind) {
    case OptionKind::Device: {
      if (deviceSet) return Fail(Error::New("--device is accepted once"));
      // A leading slash alone tells a path from a number: "/dev/bus/usb/001/004" is kept as typed,
      // while "2" must parse as a positive integer.
      if (value.starts_with('/')) {
        devicePath = value;
      } else {
        auto index = parsePositiveInt(value);
        if (!index) {
          return Fail(Error::New("--device needs a positive device number or a /dev/bus/usb path"));
        }
        deviceIndex = *index;
      }
      deviceSet = true;
      return {};
    }
    case OptionKind::Timeout: {
      if (timeoutSet) return Fail(Error::New("--timeout is accepted once"));
      auto duration = parseDuration(value);
      // Zero parses as a duration but is refused too, since the timeout must be positive.
      if (!duration || duration->count() <= 0) {
        return Fail(Error::Format(
            "invalid --timeout {}; use a positive duration such as 1s or 500ms", quote(value)));
      }
      timeout = *duration;
      timeoutSet = true;
      return {};
    }
    case OptionKind::Led:
    case OptionKind::Varstore: {
      // Both options follow the same rules, so one branch serves them and isLed picks the field
      // and its flag.
      bool isLed = entry->kind == OptionKind::Led;
      if (isLed ? ledSet : varstoreSet) return Fail(Error::Format("{} is accepted once", option));
      auto byte = parseUint8(value);
      if (!byte) {
        return Fail(Error::Format("invalid {} {}; expected 0..255 or 0x00..0xff", option, quote(value)));
      }
      (isLed ? led : varstore) = *byte;
      (isLed ? ledSet : varstoreSet) = true;
      return {};
    }
    default:
      return Fail(Error::Format("{} accepts no value", option));
  }
}

// Runs once every word has been read, so options placed after the operands count as well. With
// help set, the operand checks are skipped and "rgb --help" works without a mode.
Status command::finalize(std::span<const std::string> operands) {
  if (name == "rgb") return help ? Status() : parseRGB(operands);
  if (name == "brightness") return help ? Status() : parseBrightness(operands);
  if (name == "raw") {
    if (help) return {};
    if (ledSet || varstoreSet) {
      return Fail(Error::New("--led and --varstore are supported on rgb and brightness only"));
    }
    return parseRaw(operands);
  }
  if (name == "info") {
    if (!help) {
      if (ledSet || varstoreSet) return Fail(Error::New("--led and --varstore require rgb or brightness"));
      if (!operands.empty()) return Fail(Error::New("info accepts no positional arguments"));
    }
    // An empty name stands for inspection, so "info" ends up the same as no command at all.
    name.clear();
    return {};
  }
  // Someone who typed "static FF00FF" is shown the rgb form of it instead of the general list of
  // commands.
  if (isModeWord(name)) {
    return Fail(Error::Format("unknown command {}; use \"padlume rgb {} ...\"", quote(name), name));
  }
  return Fail(Error::Format("unknown command {}; use rgb, brightness or raw", quote(name)));
}

// The first word that is not an option becomes the command and later ones its operands; options
// may stand anywhere before "--". Meaning is checked only after the loop, because it depends on
// the full set of words.
Result<command> parseArgs(std::span<const std::string> words) {
  command cmd;
  std::vector<std::string> operands;
  std::span<const std::string> rest = words;
  while (!rest.empty()) {
    const std::string& word = rest.front();
    rest = rest.subspan(1);
    // Everything after "--" is an operand, even words that begin with a dash.
    if (word == "--") {
      operands.insert(operands.end(), rest.begin(), rest.end());
      break;
    }
    // A lone "-" also comes here and is reported as an unknown option.
    if (word.starts_with('-')) {
      rest = TRY(cmd.parseOption(word, rest));
    } else if (cmd.name.empty() && operands.empty()) {
      cmd.name = word;
    } else {
      operands.push_back(word);
    }
  }
  if (cmd.version) {
    // Every other option has to be listed here to be refused next to --version. A repeated
    // --version still counts as alone.
    bool alone = cmd.name.empty() && operands.empty() && !cmd.help && !cmd.deviceSet &&
                 !cmd.timeoutSet && !cmd.dryRun && !cmd.keepDetached && !cmd.verbose &&
                 !cmd.ledSet && !cmd.varstoreSet;
    if (!alone) return Fail(Error::New("--version accepts no other arguments"));
    return cmd;
  }
  if (!cmd.name.empty()) {
    TRY(cmd.finalize(operands));
    return cmd;
  }
  // Comes before the checks below so that help is given even when other arguments would be wrong
  // for an inspection.
  if (cmd.help) return cmd;
  if (cmd.ledSet || cmd.varstoreSet) return Fail(Error::New("--led and --varstore require rgb or brightness"));
  // Words after "--" never become the command word; without one they would
  // silently run an inspection.
  if (!operands.empty()) return Fail(Error::New("inspection accepts no positional arguments"));
  return cmd;
}

}  // namespace padlume
