// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command.h"

#include <optional>

#include "base/text.h"
#include "cli/command_table.h"
#include "cli/word_reader.h"
#include "core/lighting_mode.h"
#include "core/values.h"

namespace padlume {

// Flags are set here and may be repeated; options with a value go on to applyValueOption, which
// accepts each of them once. Whether an option suits the command is not asked yet, because the
// command word may still follow.
Status Command::takeOption(const Word& word) {
  if (word.option == nullptr) return Fail(Error::Format("unknown option {}", quote(word.text)));
  if (!word.option->takesValue()) {
    if (word.inlineValue) return Fail(Error::Format("{} accepts no value", word.name));
    switch (word.option->kind) {
      case OptionKind::Help: help = true; break;
      case OptionKind::Version: version = true; break;
      case OptionKind::DryRun: run.dryRun = true; break;
      case OptionKind::KeepDetached: run.keepDetached = true; break;
      case OptionKind::Verbose: run.verbose = true; break;
      case OptionKind::Json: json = true; break;
      case OptionKind::All: all = true; break;
      // A new flag needs its own case above; this branch would accept it and set nothing.
      default: break;
    }
    return {};
  }
  // An empty inline value counts as missing. An empty value given as a word of its own passes here
  // and is left to the option's own parser.
  if (!word.value || (word.inlineValue && word.value->empty())) {
    return Fail(Error::Format("{} requires a value", word.name));
  }
  return applyValueOption(*word.option, word.name, std::string(*word.value));
}

// Each case tests for a repeat, then parses, and stores only when both succeed, so a failed option
// leaves its fields untouched. A repeat fails even with the same value.
Status Command::applyValueOption(const OptionEntry& entry, std::string_view option,
                                 const std::string& value) {
  switch (entry.kind) {
    case OptionKind::Device: {
      if (deviceSet) return Fail(Error::New("--device is accepted once"));
      // The leading slash alone decides: "/dev/bus/usb/001/004" is stored as a path without
      // further checks here, while "2" has to parse as a positive number.
      if (value.starts_with('/')) {
        devicePath = value;
      } else {
        auto index = parsePositiveInt(value);
        if (!index) {
          return Fail(Error::WithCause(
              "--device needs a positive device number or a /dev/bus/usb path", index.error()));
        }
        deviceIndex = *index;
      }
      deviceSet = true;
      return {};
    }
    case OptionKind::Timeout: {
      if (timeoutSet) return Fail(Error::New("--timeout is accepted once"));
      auto duration = parseDuration(value);
      // Two failures share one message: text that does not parse, and a duration of zero or less.
      // Only the first has an error to attach as the cause, hence the second test of `duration`
      // below.
      if (!duration || duration->count() <= 0) {
        std::string message = fmt::format(
            "invalid --timeout {}; use a positive duration such as 1s or 500ms", quote(value));
        if (!duration) return Fail(Error::WithCause(std::move(message), duration.error()));
        return Fail(Error::New(std::move(message)));
      }
      run.timeout = *duration;
      timeoutSet = true;
      return {};
    }
    case OptionKind::Led:
    case OptionKind::Varstore: {
      // Both options parse alike and differ only in the field they fill. The optional itself
      // records that the option was given, so a value of 0 counts: "--led 0 --led 5" fails.
      std::optional<uint8_t>& slot =
          entry.kind == OptionKind::Led ? operation.led : operation.varstore;
      if (slot) return Fail(Error::Format("{} is accepted once", option));
      auto byte = parseUint8(value);
      if (!byte) {
        return Fail(Error::WithCause(
            fmt::format("invalid {} {}; expected 0..255 or 0x00..0xff", option, quote(value)),
            byte.error()));
      }
      slot = *byte;
      return {};
    }
    case OptionKind::USBPath: {
      // No separate flag marks this option as given; selectsOne() and checkSelection() also go by
      // whether the path is empty.
      if (!usbPath.empty()) return Fail(Error::New("--usb-path is accepted once"));
      // Tested before the form, so that an overlong value is reported by its length and not quoted
      // back in full.
      if (value.size() > kMaxUSBPathLength) {
        return Fail(Error::Format(
            "--usb-path of {} characters is too long; a USB path such as 1-2 or 3-1.4 has at "
            "most {}",
            value.size(), kMaxUSBPathLength));
      }
      if (auto valid = checkUSBPath(value); !valid) {
        return Fail(Error::WithCause(
            fmt::format("invalid --usb-path {}; expected the bus number, \"-\" and the port "
                        "numbers joined by \".\", such as 1-2 or 3-1.4",
                        quote(value)),
            valid.error()));
      }
      usbPath = value;
      return {};
    }
    default: return Fail(Error::Format("{} accepts no value", option));
  }
}

namespace {

// Words as a message lists them: "rgb, brightness and raw".
std::string listWords(std::span<const std::string_view> words, std::string_view last) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    // The last word gets `last` in front of it and the others a comma: three words give "a, b and
    // c", two give "a and b", and one stands alone.
    if (i > 0) text += i + 1 == words.size() ? fmt::format(" {} ", last) : ", ";
    text += words[i];
  }
  return text;
}

// The words of the commands whose entries accept an option, or of every
// command the help texts name.
std::vector<std::string_view> commandWords(std::optional<OptionKind> option = std::nullopt) {
  std::vector<std::string_view> words;
  for (const CommandEntry& entry : commandTable()) {
    // Leaves out the plain inspection, which has no word, and "info", which is hidden. For
    // OptionKind::All the words left are those of rgb, brightness, raw and apply.
    if (!entry.word.empty() && !entry.hidden && (!option || entry.accepts(*option)))
      words.push_back(entry.word);
  }
  return words;
}

}  // namespace

// Runs after all words are read, so the order of the options does not matter. The conflicts around
// --all come first because their messages say more than the general one at the end.
Status Command::checkSelection(const CommandEntry& entry) const {
  if (all && !entry.accepts(OptionKind::All)) {
    return Fail(Error::Format("--all is supported on {} only",
                              listWords(commandWords(OptionKind::All), "and")));
  }
  if (all && selectsOne()) {
    return Fail(
        Error::New("--all chooses every controller; give no --device or "
                   "--usb-path"));
  }
  if (deviceSet && !usbPath.empty()) {
    return Fail(Error::New("--device and --usb-path both choose the controller; give one of them"));
  }
  // Only options that some command refuses and that have no test elsewhere belong here. --all is
  // handled above, --led and --varstore in finalize(), and --json is in every command's list.
  const std::pair<bool, OptionKind> given[] = {
      {deviceSet, OptionKind::Device},    {timeoutSet, OptionKind::Timeout},
      {run.dryRun, OptionKind::DryRun},   {run.keepDetached, OptionKind::KeepDetached},
      {run.verbose, OptionKind::Verbose}, {!usbPath.empty(), OptionKind::USBPath},
  };
  for (const auto& [set, option] : given) {
    if (set && !entry.accepts(option)) {
      return Fail(
          Error::Format("{} is not supported on {}", optionEntry(option).name, entry.title()));
    }
  }
  return {};
}

// The steps depend on their order: find the entry, resolve "help", record the kind, stop if help
// is wanted, then check the options and last the operands. An empty word finds the inspection
// entry.
Status Command::finalize(std::string_view word, std::span<const std::string> operands) {
  const CommandEntry* entry = findCommand(word);
  if (entry == nullptr) {
    // Catches a mode typed without its command: for "static" the message points to "padlume rgb
    // static ...".
    if (isLightingModeWord(word)) {
      return Fail(
          Error::Format("unknown command {}; use \"padlume rgb {} ...\"", quote(word), word));
    }
    return Fail(
        Error::Format("unknown command {}; use {}", quote(word), listWords(commandWords(), "or")));
  }
  if (entry->asksForHelp) {
    // "help X ..." is "X ... --help", and "help" alone is "--help".
    help = true;
    if (operands.empty()) return finalize("", operands);
    // Each round uses up one operand, so even "help help help" ends, at the latest with the empty
    // word. A word that names no command still fails as unknown.
    return finalize(operands.front(), operands.subspan(1));
  }
  // The kind is set before the return for help, so the caller knows whose help to show. Options
  // and operands that do not fit are not reported in that case.
  name = entry->kind;
  if (entry->operation) operation.kind = *entry->operation;
  if (help) return {};
  // Kept apart from checkSelection() because each command words this refusal itself. The rgb and
  // brightness entries accept both options and so need no such text.
  if ((operation.led && !entry->accepts(OptionKind::Led)) ||
      (operation.varstore && !entry->accepts(OptionKind::Varstore))) {
    return Fail(Error::New(std::string(entry->rejectedTargetOption)));
  }
  TRY(checkSelection(*entry));
  // A null parser means that the command takes no operands, as with "list".
  if (entry->parse == nullptr) {
    if (!operands.empty())
      return Fail(Error::Format("{} accepts no positional arguments", entry->title()));
    return {};
  }
  return (this->*entry->parse)(operands);
}

// Stops at the first option that fails. The command word and operands are only collected in the
// loop, since judging them needs the complete set of options.
Result<Command> parseArgs(std::span<const std::string> words) {
  Command cmd;
  std::string_view commandWord;
  std::vector<std::string> operands;
  WordReader reader(words);
  while (std::optional<Word> word = reader.next()) {
    switch (word->kind) {
      case WordKind::Option: TRY(cmd.takeOption(*word)); break;
      case WordKind::CommandWord: commandWord = word->text; break;
      case WordKind::Operand: operands.emplace_back(word->text); break;
    }
  }
  if (cmd.version) {
    // Tested before finalize(), so no command is looked up for --version. `json` is not among the
    // conditions: --version may be combined with --json.
    bool alone = commandWord.empty() && operands.empty() && !cmd.help && !cmd.deviceSet &&
                 !cmd.timeoutSet && !cmd.run.dryRun && !cmd.run.keepDetached && !cmd.run.verbose &&
                 !cmd.operation.led && !cmd.operation.varstore && cmd.usbPath.empty() && !cmd.all;
    if (!alone) return Fail(Error::New("--version accepts no other arguments"));
    return cmd;
  }
  TRY(cmd.finalize(commandWord, operands));
  return cmd;
}

}  // namespace padlume
