// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/operands.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "cli/command.h"
#include "cli/command_table.h"
#include "cli/profile.h"
#include "core/colour_names.h"
#include "core/lighting_mode.h"
#include "core/values.h"
#include "protocol/frame.h"

namespace padlume {

namespace {

// "did you mean "red"?", or with more names "did you mean "a", "b" or "c"?".
std::string suggestion(std::span<const std::string_view> names) {
  std::string text = "did you mean ";
  for (size_t i = 0; i < names.size(); ++i) {
    // With three names, the second follows a comma and the third " or "; with two, the second is
    // already the last and gets " or ". An empty list would leave a question without names, so the
    // caller checks for that first.
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += quote(names[i]);
  }
  return text + "?";
}

}  // namespace

Result<protocol::RGB> parseColourArg(const std::string& operand) {
  auto colour = parseColour(operand);
  if (!colour) {
    Error invalid = Error::WithCause(
        fmt::format("colour {} is invalid; expected six hexadecimal digits (RRGGBB)",
                    quote(operand)),
        colour.error());
    // Near names are looked up only once parsing has failed. Without any, the error goes out
    // alone; otherwise the suggestion joins it as a second error.
    const std::vector<std::string_view> near = colourNamesNear(operand);
    if (near.empty()) return Fail(std::move(invalid));
    return Fail(Error::Join({std::move(invalid), Error::New(suggestion(near))}));
  }
  return *colour;
}

namespace {

// The class or command byte of raw.
Result<uint8_t> parseByteOperand(std::string_view what, const std::string& operand) {
  auto byte = parseHexByte(operand);
  if (!byte) {
    return Fail(Error::WithCause(
        fmt::format("invalid {} {}; expected one hex byte", what, quote(operand)), byte.error()));
  }
  return *byte;
}

// The bytes of one hex argument operand: digit pairs after an optional 0x.
Result<std::vector<uint8_t>> parseHexArgument(std::string_view operand) {
  std::string_view digits = trimSpace(operand);
  // One lower-case prefix is dropped, so "0x0A0B" becomes the two bytes 0A and 0B. The error
  // message still quotes the operand as it was typed.
  if (digits.starts_with("0x")) digits.remove_prefix(2);
  auto bytes = decodeHex(digits);
  if (!bytes) {
    return Fail(
        Error::WithCause(fmt::format("invalid hex argument {}", quote(operand)), bytes.error()));
  }
  return bytes;
}

}  // namespace

// Checks run from the mode word to the colours, each relying on the entry found first. The --led
// and --varstore values must already be in operation when this runs, or a mode without a target
// could not refuse them.
Status Command::parseRGB(std::span<const std::string> operands) {
  if (operands.empty()) {
    return Fail(Error::New(
        "rgb requires a lighting mode, for example \"padlume rgb static FF00FF\" or \"padlume rgb "
        "segments FF0000 0000FF\"; run \"padlume rgb --help\" for modes"));
  }
  const LightingModeEntry* entry = findLightingMode(operands[0]);
  if (entry == nullptr) {
    return Fail(Error::Format("unknown RGB mode {}; use {}", quote(operands[0]),
                              lightingModeWords(" or ")));
  }
  auto colourOperands = operands.subspan(1);
  if (!entry->takesTarget && (operation.led || operation.varstore)) {
    return Fail(Error::Format("rgb {} does not accept --led or --varstore", entry->word));
  }
  // This comes before the count check so that a mode without colours gets its own message rather
  // than the entry's countError.
  if (!entry->takesColours() && !colourOperands.empty()) {
    return Fail(Error::Format("rgb {} accepts no colours", entry->word));
  }
  // Both bounds are inclusive. From here on the number of colours fits the mode, so the loop need
  // not check it.
  if (colourOperands.size() < entry->minColours || colourOperands.size() > entry->maxColours) {
    return Fail(Error::New(std::string(entry->countError)));
  }
  std::vector<protocol::RGB> parsed;
  for (size_t i = 0; i < colourOperands.size(); ++i) {
    auto colour = parseColourArg(colourOperands[i]);
    // The name of a colour may depend on its position and on how many were given, hence both
    // arguments. For modes that do not name their colours, the TRY below returns the plain error.
    if (!colour && entry->namesColourErrors) {
      const std::string_view which = entry->colourName(i, colourOperands.size());
      return Fail(PrefixFirstLine(fmt::format("{} ", which), colour.error()));
    }
    parsed.push_back(TRY(std::move(colour)));
  }
  // Mode and colours are stored together, after every colour has parsed, so a failure leaves both
  // as they were.
  operation.mode = entry->mode;
  operation.colours = std::move(parsed);
  return {};
}

Status Command::parseBrightness(std::span<const std::string> operands) {
  if (operands.size() != 1) {
    return Fail(Error::New(
        "brightness requires a level from 0 to 255, for example \"padlume brightness 128\""));
  }
  auto value = parseLevel(operands[0]);
  if (!value) {
    // The parser's message is shown in the text itself and its error is also kept as the cause.
    return Fail(Error::WithCause(
        fmt::format("invalid brightness {}; {}", quote(operands[0]), value.error().Message()),
        value.error()));
  }
  operation.level = *value;
  return {};
}

Status Command::parseRaw(std::span<const std::string> operands) {
  if (operands.size() < 2) {
    return Fail(Error::New(
        "raw requires <class-hex> <cmd-hex> [arg-hex...], for example \"padlume raw 00 87 "
        "00000000\""));
  }
  uint8_t commandClass = TRY(parseByteOperand("class", operands[0]));
  uint8_t commandID = TRY(parseByteOperand("command", operands[1]));
  std::vector<uint8_t> args;
  // Digits may be split over operands freely, since the bytes are joined in order: "raw 00 87 0000
  // 0000" gives the same four argument bytes as "raw 00 87 00000000".
  for (const std::string& operand : operands.subspan(2)) {
    std::vector<uint8_t> bytes = TRY(parseHexArgument(operand));
    args.insert(args.end(), bytes.begin(), bytes.end());
  }
  // The limit counts decoded bytes over all argument operands together, not digits and not each
  // operand. Class and command are not part of it.
  if (args.size() > protocol::kMaxArgs) {
    return Fail(Error::Format("raw payload length {} exceeds maximum {} bytes", args.size(),
                              protocol::kMaxArgs));
  }
  operation.raw = protocol::Request{commandClass, commandID, std::move(args)};
  return {};
}

Status Command::parseApply(std::span<const std::string> operands) {
  if (operands.size() != 1) {
    return Fail(Error::New(
        "apply requires one profile file, for example \"padlume apply /etc/padlume/profile\""));
  }
  // Only the path is kept here; nothing is opened. parseProfileText later takes the text and
  // builds its title from this path, so it must run after this.
  profilePath = operands[0];
  return {};
}

Status Command::parseProfileText(std::string_view text) {
  const std::string title = profileTitle(profilePath);
  // TRY leaves the statement early: inside the braces it would leave the
  // title's copy made and never destroyed.
  auto lines = TRY(parseProfile(title, text));
  // The profile is replaced only when every line has parsed; an error returns above and leaves the
  // old value in place.
  profile = Profile{title, std::move(lines)};
  return {};
}

}  // namespace padlume
