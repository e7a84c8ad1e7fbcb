// SPDX-License-Identifier: GPL-3.0-or-later
// Profile text of any bytes: parsed lines or an error naming the line, never
// a crash; every accepted line is a write command with none of the apply
// command line's options.
#include "cli/profile.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace padlume;
  using namespace padlume::fuzz;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lines = parseProfile("p", text);
  if (!lines) {
    check(lines.error().Message().starts_with("p:"), "error without the profile's name: {}",
          show(lines.error().Message()));
    return 0;
  }
  check(!lines->empty() && lines->size() <= kMaxProfileCommands, "{} lines", lines->size());
  for (const ProfileLine& line : *lines) {
    // A line is an operation and nothing else; the options of the apply
    // command line have no place in one to be stored in.
    const Operation& op = line.operation;
    check(op.kind == OperationKind::Lighting || op.kind == OperationKind::Brightness ||
              op.kind == OperationKind::Raw,
          "line {} is no operation", line.number);
  }
  return 0;
}
