// SPDX-License-Identifier: GPL-3.0-or-later
// Process entry: parse, header, help, version, dispatch and the error report.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/writer.h"
#include "cli/command.h"
#include "core/report.h"
#include "flows/device_access.h"

namespace padlume {

// The whole program with the live device access.
Status run(const std::vector<std::string>& args, Writer& out, Writer& errOut);
// Every failure but a failed help write comes back as a CLI error.
Status runWithAccess(const std::vector<std::string>& args, Writer& out, Writer& errOut,
                     const DeviceAccess& access);
Status execute(const Command& cmd, Report& p, Writer& errOut, const DeviceAccess& access);
// Prints the error report; write failures are ignored.
void writeCLIError(Writer& errOut, const Error& err);

}  // namespace padlume
