// SPDX-License-Identifier: GPL-3.0-or-later
#include "padlume/help.h"

namespace padlume {

namespace {

// Shown when no command has a text of its own. --led and --varstore are left out because parseArgs
// refuses them without a command. The adjacent literals join into one string, so each line needs
// its own "\n". Descriptions start after 32 characters here and after 28 in the other texts; a new
// line should keep to that column.
constexpr std::string_view kGeneralHelp =
    "Inspect and control Chroma RGB lighting on the Razer Wolverine V2 Chroma.\n"
    "\n"
    "Usage: padlume [command] [options]\n"
    "\n"
    "Without a command, inspect all connected supported controllers.\n"
    "\n"
    "Commands:\n"
    "  rgb <MODE> [RGB...]           Change the Chroma RGB lighting.\n"
    "  brightness <0-255>            Change the Chroma brightness level.\n"
    "  raw <CLASS> <CMD> [HEX...]    Send a raw 0x0f vendor command.\n"
    "\n"
    "Options:\n"
    "  --device N|PATH               Select device N or a /dev/bus/usb path.\n"
    "  --timeout DURATION            USB transfer timeout (default: 1s).\n"
    "  --dry-run                     Print encoded 64-byte frames without USB access.\n"
    "  --keep-detached               Leave xpad detached on exit.\n"
    "  --verbose                     Log raw USB TX/RX frames to stderr.\n"
    "  --version                     Show version without device access.\n"
    "  -h, --help                    Show help without device access.\n"
    "\n"
    "Examples:\n"
    "  padlume\n"
    "  padlume rgb segments FF0000 0000FF\n"
    "  padlume rgb static FF00FF\n"
    "  padlume rgb breathe 00FF00 FF00FF\n"
    "  padlume rgb spectrum\n"
    "  padlume rgb off\n"
    "  padlume brightness 128\n"
    "\n"
    "Run \"padlume <command> --help\" for values and options.\n";

// The mode list has to be kept in step by hand with parseRGB, which decides what is accepted;
// "breathing" is listed as an alias because parseRGB turns it into "breathe". The defaults are
// plain text too: changing one in the code does not change it here. The LED default shown is 0x00,
// unlike the 0x05 of the brightness text.
constexpr std::string_view kRGBHelp =
    "Usage: padlume rgb <MODE> [RGB...] [options]\n"
    "\n"
    "Run \"padlume\" without arguments to inspect connected controllers.\n"
    "RGB is six hexadecimal digits (optional leading #), for example FF0000 for red.\n"
    "\n"
    "Modes:\n"
    "  static <RGB>              Set both light strips to one solid colour\n"
    "  segments <LEFT> <RIGHT>   Set left (col 0) and right (col 1) strips independently\n"
    "  breathe <RGB> [RGB2]      Set 1-colour or 2-colour breathing (alias: breathing)\n"
    "  spectrum                  Enable full-spectrum colour cycling\n"
    "  off                       Turn Chroma lighting off\n"
    "\n"
    "Options:\n"
    "  --led BYTE                LED zone ID byte (default: 0x00, decimal or 0x hex).\n"
    "  --varstore BYTE           Storage or profile byte (default: 0x01).\n"
    "  --device N|PATH           Select device N or a /dev/bus/usb path.\n"
    "  --timeout DURATION        USB transfer timeout (default: 1s).\n"
    "  --dry-run                 Print encoded 64-byte frames without USB access.\n"
    "  --keep-detached           Leave xpad detached on exit.\n"
    "  --verbose                 Log raw USB TX/RX frames to stderr.\n"
    "  -h, --help                Show help without device access.\n"
    "\n"
    "Examples:\n"
    "  padlume rgb segments FF0000 0000FF\n"
    "  padlume rgb static FF00FF\n"
    "  padlume rgb breathe 00FF00 FF00FF\n"
    "  padlume rgb spectrum\n"
    "  padlume rgb off\n";

// The range matches parseBrightness, which takes exactly one operand, so the usage line shows it
// as required and not repeatable. --led and --varstore are listed here and in the rgb text because
// finalize accepts them for these two commands only.
constexpr std::string_view kBrightnessHelp =
    "Usage: padlume brightness <0-255> [options]\n"
    "\n"
    "Run \"padlume\" without arguments to inspect connected controllers.\n"
    "Set Chroma brightness from 0 (dark) to 255 (full) on led_id 0x05.\n"
    "\n"
    "Options:\n"
    "  --led BYTE                LED zone ID byte (default: 0x05, decimal or 0x hex).\n"
    "  --varstore BYTE           Storage or profile byte (default: 0x01).\n"
    "  --device N|PATH           Select device N or a /dev/bus/usb path.\n"
    "  --timeout DURATION        USB transfer timeout (default: 1s).\n"
    "  --dry-run                 Print encoded 64-byte frames without USB access.\n"
    "  --keep-detached           Leave xpad detached on exit.\n"
    "  --verbose                 Log raw USB TX/RX frames to stderr.\n"
    "  -h, --help                Show help without device access.\n"
    "\n"
    "Examples:\n"
    "  padlume brightness 128\n"
    "  padlume brightness 255\n";

// --led and --varstore are missing on purpose: finalize refuses them for raw. In the examples the
// first two operands are the class and the command, one hex byte each. What follows is payload,
// where one operand may carry several bytes: "0105ff" stands for 01 05 ff, and "00000000" for four
// zero bytes.
constexpr std::string_view kRawHelp =
    "Usage: padlume raw <CLASS-HEX> <CMD-HEX> [ARG-HEX...] [options]\n"
    "\n"
    "Run \"padlume\" without arguments to inspect connected controllers.\n"
    "Send an arbitrary 64-byte GIP 0x0f Razer vendor command over interface 0.\n"
    "Do not send class 0x00 cmd 0x04 with payload 0x01 (controller reset/shutdown).\n"
    "\n"
    "Options:\n"
    "  --device N|PATH           Select device N or a /dev/bus/usb path.\n"
    "  --timeout DURATION        USB transfer timeout (default: 1s).\n"
    "  --dry-run                 Print encoded 64-byte frames without USB access.\n"
    "  --keep-detached           Leave xpad detached on exit.\n"
    "  --verbose                 Log raw USB TX/RX frames to stderr.\n"
    "  -h, --help                Show help without device access.\n"
    "\n"
    "Examples:\n"
    "  padlume raw 00 87 00000000 --dry-run\n"
    "  padlume raw 0f 04 0105ff --verbose\n";

}  // namespace

// The comparison is exact and case-sensitive, so "RGB" gets the general text. So does the empty
// word, which is the name finalize leaves for "info". The returned view refers to constant text
// and stays valid for the whole run. A command that gains its own text needs a line here, or its
// help silently remains the general one.
std::string_view helpTextFor(std::string_view commandWord) {
  if (commandWord == "raw") return kRawHelp;
  if (commandWord == "rgb") return kRGBHelp;
  if (commandWord == "brightness") return kBrightnessHelp;
  return kGeneralHelp;
}

// The texts already end in a newline, so nothing is added. A failed write reaches the caller
// through the returned status.
Status printHumanHelp(Writer& out, std::string_view commandWord) {
  return writeAll(out, helpTextFor(commandWord));
}

}  // namespace padlume
