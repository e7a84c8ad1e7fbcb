// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/operands.h"

#include <string>

#include "base/text.h"
#include "cli/command.h"
#include "cli/command_table.h"
#include "cli/profile.h"
#include "cli/values.h"
#include "protocol/frame.h"

namespace padlume {

Result<protocol::RGB> parseColourArg(const std::string& operand) {
  auto colour = protocol::ParseRGB(operand);
  if (!colour) {
    return Fail(Error::WithCause(
        fmt::format("colour {} is invalid; expected six hexadecimal digits (RRGGBB)",
                    quote(operand)),
        colour.error()));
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
  if (digits.starts_with("0x")) digits.remove_prefix(2);
  auto bytes = decodeHex(digits);
  if (!bytes) {
    return Fail(
        Error::WithCause(fmt::format("invalid hex argument {}", quote(operand)), bytes.error()));
  }
  return bytes;
}

}  // namespace

Status Command::parseRGB(std::span<const std::string> operands) {
  if (operands.empty()) {
    return Fail(Error::New(
        "rgb requires a lighting mode, for example \"padlume rgb static FF00FF\" or \"padlume rgb "
        "segments FF0000 0000FF\"; run \"padlume rgb --help\" for modes"));
  }
  const ModeEntry* modeEntry = findRGBMode(operands[0]);
  if (modeEntry == nullptr) {
    return Fail(Error::Format("unknown RGB mode {}; use static, segments, breathe, spectrum or off",
                              quote(operands[0])));
  }
  mode = modeEntry->word;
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
    std::vector<protocol::RGB> parsed;
    for (const std::string& operand : colourOperands)
      parsed.push_back(TRY(parseColourArg(operand)));
    colours = std::move(parsed);
    return {};
  }
  // segments
  if (ledSet || varstoreSet)
    return Fail(Error::New("rgb segments does not accept --led or --varstore"));
  if (colourOperands.size() != 2) {
    return Fail(Error::New(
        "rgb segments requires two colours (<LEFT> <RIGHT>), for example \"padlume rgb segments "
        "FF0000 0000FF\""));
  }
  auto left = parseColourArg(colourOperands[0]);
  if (!left) return Fail(Error::WithCause("left " + left.error().Message(), left.error()));
  auto right = parseColourArg(colourOperands[1]);
  if (!right) return Fail(Error::WithCause("right " + right.error().Message(), right.error()));
  colours = {*left, *right};
  return {};
}

Status Command::parseBrightness(std::span<const std::string> operands) {
  if (operands.size() != 1) {
    return Fail(Error::New(
        "brightness requires a level from 0 to 255, for example \"padlume brightness 128\""));
  }
  auto value = parseUint8(operands[0]);
  if (!value) {
    return Fail(Error::WithCause(
        fmt::format("invalid brightness {}; expected an integer from 0 to 255", quote(operands[0])),
        value.error()));
  }
  level = *value;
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
  for (const std::string& operand : operands.subspan(2)) {
    std::vector<uint8_t> bytes = TRY(parseHexArgument(operand));
    args.insert(args.end(), bytes.begin(), bytes.end());
  }
  if (args.size() > protocol::kMaxArgs) {
    return Fail(Error::Format("raw payload length {} exceeds maximum {} bytes", args.size(),
                              protocol::kMaxArgs));
  }
  rawClass = commandClass;
  rawCommand = commandID;
  rawArgs = std::move(args);
  return {};
}

Status Command::parseApply(std::span<const std::string> operands) {
  if (operands.size() != 1) {
    return Fail(Error::New(
        "apply requires one profile file, for example \"padlume apply /etc/padlume/profile\""));
  }
  profileName = operands[0];
  return {};
}

Status Command::parseProfileText(std::string_view text) {
  profile = TRY(parseProfile(profileTitle(profileName), text));
  return {};
}

}  // namespace padlume
