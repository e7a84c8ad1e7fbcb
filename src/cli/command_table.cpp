// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/command_table.h"

#include <array>

namespace padlume {

namespace {

// The fields are the kind, the name, a short alias, the label of the value and the help text. The
// label is empty for just those kinds that takeOption() sets as flags; each of the others has a
// case in applyValueOption(). The texts of --led and --varstore hold a {:02x} placeholder for the
// default byte, so they have to be formatted before they are shown.
constexpr std::array kOptions = {
    OptionEntry{OptionKind::Device, "--device", "", "N|PATH",
                "Select device N or a /dev/bus/usb path."},
    OptionEntry{OptionKind::USBPath, "--usb-path", "", "PATH",
                "Select the controller at USB port PATH, e.g. 1-2."},
    OptionEntry{OptionKind::All, "--all", "", "",
                "Apply rgb, brightness or raw to every controller."},
    OptionEntry{OptionKind::Timeout, "--timeout", "", "DURATION",
                "USB transfer timeout (default: 1s)."},
    OptionEntry{OptionKind::DryRun, "--dry-run", "", "",
                "Print encoded 64-byte frames without USB access."},
    OptionEntry{OptionKind::KeepDetached, "--keep-detached", "", "",
                "Leave xpad detached on exit."},
    OptionEntry{OptionKind::Verbose, "--verbose", "", "", "Log raw USB TX/RX frames to stderr."},
    OptionEntry{OptionKind::Json, "--json", "", "", "Print one JSON document instead of text."},
    OptionEntry{OptionKind::Led, "--led", "", "BYTE",
                "LED zone ID byte (default: 0x{:02x}, decimal or 0x hex).",
                "LED zone ID byte (decimal or 0x hex).", true},
    OptionEntry{OptionKind::Varstore,
                "--varstore",
                "",
                "BYTE",
                "Storage or profile byte (default: 0x{:02x}).",
                {},
                true},
    OptionEntry{OptionKind::Version, "--version", "", "", "Show version without device access."},
    OptionEntry{OptionKind::Help, "--help", "-h", "", "Show help without device access."},
};

using enum OptionKind;

// These lists are what CommandEntry::accepts() searches, and their order has no effect on it.
// --all is absent because the inspection covers all controllers unless one is selected. --version
// appears here only, but parseArgs() deals with it before a list is consulted.
constexpr std::array kInspectOptions = {Device,  USBPath, Timeout, DryRun, KeepDetached,
                                        Verbose, Json,    Version, Help};
// The only list with Led and Varstore, which is how finalize() confines these two to rgb and
// brightness.
constexpr std::array kLightingOptions = {Led,    Varstore,     Device,  USBPath, All, Timeout,
                                         DryRun, KeepDetached, Verbose, Json,    Help};
// For raw and apply: the lighting options without Led and Varstore. In a profile those two go on
// its lines.
constexpr std::array kWriteOptions = {Device,       USBPath, All,  Timeout, DryRun,
                                      KeepDetached, Verbose, Json, Help};
// Listing opens no controller, so options about selection, transfers or detaching are refused:
// "list --timeout 1s" ends in "--timeout is not supported on list".
constexpr std::array kListOptions = {Json, Help};

// Given by finalize() for --led or --varstore on the inspection, "info" and "list".
constexpr std::string_view kInspectTargetError = "--led and --varstore require rgb or brightness";

// Each string is one line of help. The array size has to follow the number of strings: too small
// does not compile, and too large adds empty lines at the end.
constexpr std::array<std::string_view, 1> kInspectAbout = {
    "Without a command, inspect all connected supported controllers."};
constexpr std::array<std::string_view, 1> kInspectExamples = {"padlume"};

constexpr std::array<std::string_view, 2> kRGBAbout = {
    "RGB is six hexadecimal digits (optional leading #), for example FF0000 for red.",
    "RGB may also be a CSS colour name in any letter case, such as red or navy."};
// The rgb entry takes its general example count from the size of this array, so an example added
// here counts there as well. Brightness, apply and list fix that count at 1.
constexpr std::array<std::string_view, 5> kRGBExamples = {
    "padlume rgb segments FF0000 0000FF", "padlume rgb static FF00FF",
    "padlume rgb breathe 00FF00 FF00FF", "padlume rgb spectrum", "padlume rgb off"};

// Half of 255 is 127.5, which is why 50% is given as 128, the level rounded up.
constexpr std::array<std::string_view, 2> kBrightnessAbout = {
    "Set Chroma brightness from 0 (dark) to 255 (full) on led_id 0x05.",
    "The level may also be a whole percentage from 0% to 100%, where 50% is 128."};
constexpr std::array<std::string_view, 2> kBrightnessExamples = {"padlume brightness 128",
                                                                 "padlume brightness 255"};

// The advice on quoting is needed because # also begins a comment in a profile.
constexpr std::array<std::string_view, 4> kApplyAbout = {
    "FILE holds one command per line as it would follow \"padlume\" (rgb, brightness or raw",
    "with their own options), with # comments and blank lines; \"-\" reads standard input.",
    "Every line is checked first; each controller is then opened once and given every line.",
    "Quote colours written with a leading #: rgb static \"#FF00FF\"."};
constexpr std::array<std::string_view, 3> kApplyExamples = {
    "padlume apply ~/.config/padlume/profile", "padlume apply /etc/padlume/profile --dry-run",
    "echo 'rgb static FF00FF' | padlume apply -"};

constexpr std::array<std::string_view, 2> kRawAbout = {
    "Send an arbitrary 64-byte GIP 0x0f Razer vendor command over interface 0.",
    "Do not send class 0x00 cmd 0x04 with payload 0x01 (controller reset/shutdown)."};
// The operands are class, command and argument bytes in hexadecimal: "0f 04 0105ff" is class 0x0f,
// command 0x04 and the arguments 01 05 ff. The first example adds --dry-run, so trying it sends
// nothing.
constexpr std::array<std::string_view, 2> kRawExamples = {"padlume raw 00 87 00000000 --dry-run",
                                                          "padlume raw 0f 04 0105ff --verbose"};

constexpr std::array<std::string_view, 2> kListAbout = {
    "List the connected controllers from sysfs without opening them: nothing is",
    "detached or sent, so it is safe while a game uses a controller."};
// The later examples lead on from the listing: a usb_path it prints can be given to --usb-path.
// They also show options placed before the command word.
constexpr std::array<std::string_view, 5> kListExamples = {
    "padlume list", "padlume list --json | jq -r '.controllers[].usb_path'",
    "padlume --usb-path 1-2 rgb static FF00FF", "padlume --all brightness 128 --json",
    "padlume help list"};

// The order matters. Three entries share CommandKind::Inspect, and the one with the empty word
// must stay first: commandEntry() returns the first match and also falls back on it. Messages list
// the commands in this order too. Words must be unique, or findCommand() never reaches the second.
// A field left out keeps its default; without `parse` a command refuses operands, and without
// `operation` finalize() leaves the kind of operation alone. Designated initialisers must keep the
// order in which CommandEntry declares its members.
const std::array kCommands = {
    CommandEntry{
        .kind = CommandKind::Inspect,
        .word = "",
        .operands = "[command]",
        .options = kInspectOptions,
        .rejectedTargetOption = kInspectTargetError,
        .about = kInspectAbout,
        .examples = kInspectExamples,
        .generalExamples = kInspectExamples.size(),
    },
    CommandEntry{
        .kind = CommandKind::Inspect,
        .word = "info",
        .hidden = true,
        .options = kInspectOptions,
        .rejectedTargetOption = kInspectTargetError,
    },
    CommandEntry{
        .kind = CommandKind::RGB,
        .word = operationKind(OperationKind::Lighting).word,
        .operands = "<MODE> [RGB...]",
        .summary = "Change the Chroma RGB lighting.",
        .parse = &Command::parseRGB,
        .options = kLightingOptions,
        .operation = OperationKind::Lighting,
        .about = kRGBAbout,
        .listsModes = true,
        .examples = kRGBExamples,
        .generalExamples = kRGBExamples.size(),
    },
    CommandEntry{
        .kind = CommandKind::Brightness,
        .word = operationKind(OperationKind::Brightness).word,
        .operands = "<0-255>",
        .summary = "Change the Chroma brightness level.",
        .parse = &Command::parseBrightness,
        .options = kLightingOptions,
        .operation = OperationKind::Brightness,
        .about = kBrightnessAbout,
        .examples = kBrightnessExamples,
        .generalExamples = 1,
    },
    CommandEntry{
        .kind = CommandKind::Raw,
        .word = operationKind(OperationKind::Raw).word,
        .operands = "<CLASS-HEX> <CMD-HEX> [ARG-HEX...]",
        .listedOperands = "<CLASS> <CMD> [HEX...]",
        .summary = "Send a raw 0x0f vendor command.",
        .parse = &Command::parseRaw,
        .options = kWriteOptions,
        .rejectedTargetOption = "--led and --varstore are supported on rgb and brightness only",
        .operation = OperationKind::Raw,
        .about = kRawAbout,
        .examples = kRawExamples,
    },
    CommandEntry{
        .kind = CommandKind::Apply,
        .word = "apply",
        .operands = "<FILE>",
        .summary = "Apply a profile of lighting commands.",
        .parse = &Command::parseApply,
        .options = kWriteOptions,
        .rejectedTargetOption = "--led and --varstore belong on the lines of a profile",
        .about = kApplyAbout,
        .examples = kApplyExamples,
        .generalExamples = 1,
        .readsFile = true,
    },
    CommandEntry{
        .kind = CommandKind::List,
        .word = "list",
        .summary = "List the controllers without opening them.",
        .options = kListOptions,
        .rejectedTargetOption = kInspectTargetError,
        .about = kListAbout,
        .examples = kListExamples,
        .generalExamples = 1,
    },
    // Its help text is the general one, which it shares with the inspection.
    CommandEntry{
        .kind = CommandKind::Inspect,
        .word = "help",
        .operands = "[command]",
        .summary = "Show the help of a command.",
        // The other options belong to the command it names.
        .options = kListOptions,
        .rejectedTargetOption = kInspectTargetError,
        .asksForHelp = true,
    },
};

}  // namespace

// Tells only whether the command knows the option. Conflicts between accepted options, such as
// --device with --usb-path, are left to Command::checkSelection().
bool CommandEntry::accepts(OptionKind option) const {
  for (OptionKind accepted : options) {
    if (accepted == option) return true;
  }
  return false;
}

// A name for messages only: "inspection" is no command word, and findCommand() does not find it.
std::string_view CommandEntry::title() const { return word.empty() ? "inspection" : word; }

// The tables have static storage, so this span, and the pointers and references the lookups below
// return, stay valid while the program runs.
std::span<const CommandEntry> commandTable() { return kCommands; }

std::span<const OptionEntry> optionTable() { return kOptions; }

// Matches the whole word and its case. The empty word finds the inspection, and hidden entries are
// found too, so "info" works although no message lists it. Null means an unknown command, and the
// caller words the error.
const CommandEntry* findCommand(std::string_view word) {
  for (const CommandEntry& entry : kCommands) {
    if (entry.word == word) return &entry;
  }
  return nullptr;
}

// The way back from a parsed kind to its entry. For Inspect this is the entry with the empty word,
// not "info" or "help". Each CommandKind has an entry, so the fallback matters only for a kind
// added without one.
const CommandEntry& commandEntry(CommandKind kind) {
  for (const CommandEntry& entry : kCommands) {
    if (entry.kind == kind) return entry;
  }
  return kCommands[0];
}

const OptionEntry* findOption(std::string_view name) {
  for (const OptionEntry& option : kOptions) {
    // Most options have an empty alias. Without the test for that, an empty name would match the
    // first of them, --device.
    if (option.name == name || (!option.alias.empty() && option.alias == name)) return &option;
  }
  return nullptr;
}

// Gives checkSelection() the option's name for its messages. A kind missing from the table would
// be reported as --device, the first entry, so a new kind needs its entry there.
const OptionEntry& optionEntry(OptionKind kind) {
  for (const OptionEntry& option : kOptions) {
    if (option.kind == kind) return option;
  }
  return kOptions[0];
}

}  // namespace padlume
