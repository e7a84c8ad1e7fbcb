// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/operation_text.h"

#include <fmt/format.h>

#include "base/text.h"
#include "core/values.h"

namespace padlume {

namespace {

// The operands follow the kind's word in the order the grammar reads them. Raw class and command
// are two hexadecimal digits without a prefix, so 3 is written "03".
void appendOperands(const Operation& op, std::vector<std::string>& words) {
  switch (op.kind) {
    case OperationKind::Lighting:
      words.emplace_back(lightingMode(op.mode).word);
      for (protocol::RGB colour : op.colours) words.push_back(colourWord(colour));
      return;
    case OperationKind::Brightness: words.push_back(fmt::format("{}", op.level)); return;
    case OperationKind::Raw:
      words.push_back(fmt::format("{:02x}", op.raw.CommandClass));
      words.push_back(fmt::format("{:02x}", op.raw.CommandID));
      // An empty word would leave a stray space in the joined text.
      if (!op.raw.Args.empty()) words.push_back(hexBytes(op.raw.Args));
      return;
  }
}

}  // namespace

// A zone or storage byte that was not given is left out, not written as its default, so that
// reading the words back leaves it absent too: "brightness 128 --led 0x05" names no storage byte.
std::vector<std::string> operationWords(const Operation& op) {
  std::vector<std::string> words{std::string(operationKind(op.kind).word)};
  appendOperands(op, words);
  if (op.led) {
    words.emplace_back("--led");
    words.push_back(fmt::format("0x{:02x}", *op.led));
  }
  if (op.varstore) {
    words.emplace_back("--varstore");
    words.push_back(fmt::format("0x{:02x}", *op.varstore));
  }
  return words;
}

std::string operationText(const Operation& op) {
  std::string text;
  for (const std::string& word : operationWords(op)) {
    if (!text.empty()) text += ' ';
    text += word;
  }
  return text;
}

}  // namespace padlume
