// Process entry and dispatch.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/writer.h"

namespace padlume {

Status run(const std::vector<std::string>& args, Writer& out, Writer& errOut);

}  // namespace padlume
