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

namespace {

// The report's lines: a joined error gives one or more per member, any other
// error exactly one, whatever its text holds. Text from outside (a device
// path, a product string) is escaped when it is printed, so it can neither
// break a line nor forge one.
void reportLines(const Error& err, std::vector<std::string>& lines) {
  if (err.Members().empty()) {
    lines.push_back(err.Message());
    return;
  }
  for (const Error& member : err.Members()) reportLines(member, lines);
}

}  // namespace

void writeCLIError(Writer& errOut, const Error& err) {
  Human h = newHuman(errOut);
  std::vector<std::string> lines;
  reportLines(err, lines);
  if (lines.size() == 1) {
    h.line(kColourError, "Error: " + lines[0] + ".");
  } else {
    h.line(kColourError, "Error: " + lines[0]);
    for (size_t i = 1; i < lines.size(); ++i) {
      (void)h.writer->Write(escapeHuman(lines[i]) + "\n");
    }
  }
  (void)writeAll(errOut, "Run \"padlume --help\" for commands.\n");
}

}  // namespace padlume
