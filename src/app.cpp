// SPDX-License-Identifier: GPL-3.0-or-later
#include "app.h"

#include "base/escape.h"
#include "cli/command_table.h"
#include "cli/help.h"
#include "flows/command_runs.h"
#include "flows/device_selection.h"
#include "flows/dry_run.h"
#include "flows/live_access.h"
#include "flows/plan.h"
#include "flows/write_flow.h"

namespace padlume {

namespace {

constexpr int kUsageStatus = 2;
constexpr int kFailureStatus = 1;

}  // namespace

Status run(const std::vector<std::string>& args, Writer& out, Writer& errOut) {
  return runWithAccess(args, out, errOut, liveDeviceAccess(errOut));
}

Status runWithAccess(const std::vector<std::string>& args, Writer& out, Writer& errOut,
                     const DeviceAccess& access) {
  auto parsed = parseArgs(args);
  if (parsed && parsed->version) {
    auto written = writeAll(out, fmt::format("padlume {}\n", kVersion));
    if (!written) return Fail(Error::CLI(written.error(), kFailureStatus));
    return {};
  }
  Human h = newHuman(parsed ? out : errOut);
  int pendingStatus = parsed ? kFailureStatus : kUsageStatus;
  h.header();
  if (h.err()) return Fail(Error::CLI(*h.err(), pendingStatus));
  if (!parsed) {
    writeCLIError(errOut, parsed.error());
    return Fail(Error::CLI(parsed.error(), kUsageStatus));
  }
  if (parsed->help) return printHumanHelp(out, parsed->name);
  auto executed = execute(*parsed, h, errOut, access);
  if (!executed) {
    writeCLIError(errOut, executed.error());
    return Fail(Error::CLI(executed.error(), kFailureStatus));
  }
  return {};
}

Status execute(const Command& cmd, const Human& h, Writer& errOut, const DeviceAccess& access) {
  if (const Flow* flow = std::get_if<Flow>(&commandRun(cmd.name))) {
    return (*flow)(cmd, h, errOut, access);
  }
  Plan p = TRY(buildPlan(cmd));
  if (cmd.dryRun) return runDryRun(h, p.steps, p.changes);
  SelectedDevice device = TRY(selectDevice(cmd, access));
  return runWrite(cmd, h, errOut, access, device, p);
}

void writeCLIError(Writer& errOut, const Error& err) {
  Human h = newHuman(errOut);
  const std::string& text = err.Message();
  size_t newline = text.find('\n');
  if (newline == std::string::npos) {
    h.line(kColourError, "Error: " + text + ".");
  } else {
    h.line(kColourError, "Error: " + text.substr(0, newline));
    std::string_view rest = std::string_view(text).substr(newline + 1);
    while (true) {
      size_t next = rest.find('\n');
      (void)h.writer->Write(escapeHuman(rest.substr(0, next)) + "\n");
      if (next == std::string_view::npos) break;
      rest.remove_prefix(next + 1);
    }
  }
  (void)writeAll(errOut, "Run \"padlume --help\" for commands.\n");
}

}  // namespace padlume
