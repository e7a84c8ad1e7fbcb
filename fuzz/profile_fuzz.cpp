// SPDX-License-Identifier: GPL-3.0-or-later
// Profile text of any bytes: parsed lines or an error naming the line, never
// a crash; every accepted line is an operation whose text form reads back
// to the same operation.
#include "cli/profile.h"
#include "core/operation_text.h"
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
    // Written back in the core's text form, the line reads as the same
    // operation.
    const std::string written = operationText(line.operation);
    auto again = parseProfile("p", written);
    check(again && again->size() == 1 && (*again)[0].operation == line.operation,
          "line {} written as {} reads back otherwise", line.number, show(written));
  }
  return 0;
}
