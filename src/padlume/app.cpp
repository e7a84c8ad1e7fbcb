/*
 * Writes one fixed version line to out and returns that write's outcome.
 */
#include "padlume/app.h"

namespace padlume {

Status run(const std::vector<std::string>& args, Writer& out, Writer& errOut) {
  (void)args;
  (void)errOut;
  return writeAll(out, "padlume 0.1.0\n");
}

}  // namespace padlume
