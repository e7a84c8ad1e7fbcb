// SPDX-License-Identifier: GPL-3.0-or-later
// Profile text of any bytes: parsed lines or an error naming the line, never
// a crash; every accepted line is a write command with none of the apply
// command line's options.
#include "cli/command.h"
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
    const Command& cmd = line.command;
    check(cmd.name == CommandKind::RGB || cmd.name == CommandKind::Brightness ||
              cmd.name == CommandKind::Raw,
          "line {} is no write command", line.number);
    check(!cmd.deviceSet && !cmd.dryRun && !cmd.timeoutSet && !cmd.verbose && !cmd.keepDetached &&
              !cmd.help && !cmd.version,
          "line {} holds an option of the apply command line", line.number);
  }
  return 0;
}
