// SPDX-License-Identifier: GPL-3.0-or-later
// The operands of rgb, brightness and raw.
#include <string>

#include "base/text.h"
#include "padlume/command.h"
#include "padlume/values.h"
#include "protocol/frame.h"

namespace padlume {

namespace {

// Replaces the parser's own error with one that quotes the operand as typed; for segments parseRGB
// puts the side in front of it.
Result<protocol::RGB> parseColourArg(const std::string& operand) {
  auto colour = protocol::ParseRGB(operand);
  if (!colour) {
    return Fail(Error::Format("colour {} is invalid; expected six hexadecimal digits (RRGGBB)",
                              quote(operand)));
  }
  return *colour;
}

// Gives 0 to 15, or -1 for anything else: 'f' is 5 past 'a' and so 15.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the bytes of one hex argument operand; false when it is malformed.
bool appendHexArgument(std::string_view operand, std::vector<uint8_t>& out) {
  std::string_view digits = trimSpace(operand);
  // Only a lower-case "0x" is dropped; in "0X01" the X fails as a digit. An operand with no digits
  // left adds no bytes and still counts as well formed.
  if (digits.starts_with("0x")) digits.remove_prefix(2);
  // Digits are read in pairs, so an odd count such as "105" is refused instead of guessing where a
  // zero belongs.
  if (digits.size() % 2 != 0) return false;
  for (size_t i = 0; i < digits.size(); i += 2) {
    int high = hexDigit(digits[i]);
    int low = hexDigit(digits[i + 1]);
    // Bytes of earlier pairs stay in out on failure; parseRaw then discards the whole list.
    if (high < 0 || low < 0) return false;
    // For example "a5" gives 10 * 16 + 5 = 165.
    out.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

}  // namespace

// Checks the mode, then the number of colours, then each colour. The colours field is assigned
// only when all of them are valid, but mode is already set when a later check fails.
Status command::parseRGB(std::span<const std::string> operands) {
  if (operands.empty()) {
    return Fail(Error::New(
        "rgb requires a lighting mode, for example \"padlume rgb static FF00FF\" or \"padlume rgb "
        "segments FF0000 0000FF\"; run \"padlume rgb --help\" for modes"));
  }
  // Lower-casing makes "Static" work, and folding the alias means the tests below and later users
  // of mode see only "breathe".
  mode = toLower(operands[0]);
  if (mode == "breathing") mode = "breathe";
  auto colourOperands = operands.subspan(1);
  if (mode == "off" || mode == "spectrum") {
    if (!colourOperands.empty()) return Fail(Error::Format("rgb {} accepts no colours", mode));
    colours.clear();
    return {};
  }
  if (mode == "static") {
    if (colourOperands.size() != 1) {
      return Fail(Error::New(
          "rgb static requires one colour (RRGGBB), for example \"padlume rgb static FF00FF\""));
    }
    protocol::RGB colour = TRY(parseColourArg(colourOperands[0]));
    colours = {colour};
    return {};
  }
  if (mode == "breathe") {
    if (colourOperands.empty() || colourOperands.size() > 2) {
      return Fail(Error::New(
          "rgb breathe requires one or two colours (RRGGBB [RRGGBB2]), for example \"padlume rgb "
          "breathe 00FF00 FF00FF\""));
    }
    // Collected apart first, so a bad second colour does not leave the command with just the
    // first.
    std::vector<protocol::RGB> parsed;
    for (const std::string& operand : colourOperands) parsed.push_back(TRY(parseColourArg(operand)));
    colours = std::move(parsed);
    return {};
  }
  if (mode == "segments") {
    // Refused here and not in finalize, because rgb's other modes do accept both options.
    if (ledSet || varstoreSet) return Fail(Error::New("rgb segments does not accept --led or --varstore"));
    if (colourOperands.size() != 2) {
      return Fail(Error::New(
          "rgb segments requires two colours (<LEFT> <RIGHT>), for example \"padlume rgb segments "
          "FF0000 0000FF\""));
    }
    // Not unwrapped with TRY, so that the message can name the side, as in "left colour ... is
    // invalid". The original error is kept as the cause.
    auto left = parseColourArg(colourOperands[0]);
    if (!left) return Fail(Error::WithCause("left " + left.error().Message(), left.error()));
    auto right = parseColourArg(colourOperands[1]);
    if (!right) return Fail(Error::WithCause("right " + right.error().Message(), right.error()));
    colours = {*left, *right};
    return {};
  }
  // Quotes the operand as the user typed it, not the lower-cased mode.
  return Fail(Error::Format("unknown RGB mode {}; use static, segments, breathe, spectrum or off",
                            quote(operands[0])));
}

Status command::parseBrightness(std::span<const std::string> operands) {
  if (operands.size() != 1) {
    return Fail(Error::New(
        "brightness requires a level from 0 to 255, for example \"padlume brightness 128\""));
  }
  auto value = parseUint8(operands[0]);
  // Tests for a missing value, not for zero: level 0 is valid.
  if (!value) {
    return Fail(Error::Format("invalid brightness {}; expected an integer from 0 to 255",
                              quote(operands[0])));
  }
  level = *value;
  return {};
}

// The class and command take one operand each; all further operands form a single payload, which
// may be empty.
Status command::parseRaw(std::span<const std::string> operands) {
  if (operands.size() < 2) {
    return Fail(Error::New(
        "raw requires <class-hex> <cmd-hex> [arg-hex...], for example \"padlume raw 00 87 "
        "00000000\""));
  }
  auto commandClass = parseHexByte(operands[0]);
  if (!commandClass) {
    return Fail(Error::Format("invalid class {}; expected one hex byte", quote(operands[0])));
  }
  auto commandID = parseHexByte(operands[1]);
  if (!commandID) {
    return Fail(Error::Format("invalid command {}; expected one hex byte", quote(operands[1])));
  }
  std::vector<uint8_t> args;
  // How the payload is split does not matter: "0105ff" and "01 05 ff" give the same three bytes.
  for (const std::string& operand : operands.subspan(2)) {
    if (!appendHexArgument(operand, args)) {
      return Fail(Error::Format("invalid hex argument {}", quote(operand)));
    }
  }
  // The limit applies to the bytes of all operands together, so it can be checked only after the
  // loop.
  if (args.size() > protocol::kMaxArgs) {
    return Fail(Error::Format("raw payload length {} exceeds maximum {} bytes", args.size(),
                              protocol::kMaxArgs));
  }
  // The command's fields are set only after every check has passed, so a failure leaves them
  // untouched.
  rawClass = *commandClass;
  rawCommand = *commandID;
  rawArgs = std::move(args);
  return {};
}

}  // namespace padlume
