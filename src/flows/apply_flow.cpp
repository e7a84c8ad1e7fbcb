// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/apply_flow.h"

#include <string>
#include <vector>

#include "base/text.h"
#include "flows/device_heading.h"
#include "flows/device_selection.h"
#include "flows/dry_run.h"
#include "flows/plan.h"
#include "flows/write_flow.h"

namespace padlume {

namespace {

// How the profile is named in messages.
std::string profileTitle(const Command& cmd) {
  return cmd.profileName == "-" ? std::string("standard input") : cmd.profileName;
}

Status dryRunProfile(const Command& cmd, const Human& h, const std::vector<Plan>& plans) {
  h.heading("Dry run (no USB access)");
  size_t next = 1;
  for (size_t i = 0; i < plans.size(); ++i) {
    const ProfileLine& line = cmd.profile[i];
    h.line("", fmt::format("Line {}: {}", line.number, line.text));
    h.changes(plans[i].changes);
    // Numbered on across the lines, as the controller's one opening numbers them.
    TRY(printFrames(h, plans[i].steps, next));
    next += plans[i].steps.size();
  }
  h.line("", "No USB frames sent.");
  if (h.err()) return Fail(*h.err());
  return {};
}

Status applyTo(const Command& cmd, const Human& h, Writer& errOut, const DeviceAccess& access,
               const SelectedDevice& device, const std::vector<Plan>& plans) {
  renderDeviceHeading(h, device.number, "", device.info);
  std::vector<ChangeView> changes;
  for (const Plan& p : plans) changes.insert(changes.end(), p.changes.begin(), p.changes.end());
  h.changes(changes);
  // Nothing is sent to a controller when nobody can read what happened.
  if (h.err()) return Fail(*h.err());
  std::unique_ptr<Exchanger> ex = TRY(openDevice(cmd, errOut, access, device.info));
  CloseOnExit closer(*ex);
  for (size_t i = 0; i < plans.size(); ++i) {
    auto last = sendSteps(*ex, plans[i].steps);
    // A failing line ends the profile on this controller, as a failing step
    // ends a write.
    if (!last) return Fail(Wrap(last.error(), "{}:{}", profileTitle(cmd), cmd.profile[i].number));
    if (plans[i].showReply) {
      h.field("Status", protocol::StatusName(last->Status));
      h.field("Reply", hexBytes(last->Args));
    }
  }
  h.line(kColourSuccess, "Profile applied.");
  return h.err() ? Status(Fail(*h.err())) : Status();
}

}  // namespace

Status runApply(const Command& cmd, const Human& h, Writer& errOut, const DeviceAccess& access) {
  std::vector<Plan> plans;
  plans.reserve(cmd.profile.size());
  for (const ProfileLine& line : cmd.profile) {
    auto p = buildPlan(line.command);
    if (!p) return Fail(Wrap(p.error(), "{}:{}", profileTitle(cmd), line.number));
    plans.push_back(std::move(*p));
  }
  if (cmd.dryRun) return dryRunProfile(cmd, h, plans);
  SelectedDevice device = TRY(selectDevice(cmd, access));
  return applyTo(cmd, h, errOut, access, device, plans);
}

}  // namespace padlume
