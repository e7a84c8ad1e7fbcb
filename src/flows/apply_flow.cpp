// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/apply_flow.h"

#include <optional>
#include <string>
#include <vector>

#include "cli/profile.h"
#include "flows/device_selection.h"
#include "flows/dry_run.h"
#include "flows/every_controller.h"
#include "flows/plan.h"
#include "flows/write_flow.h"

namespace padlume {

namespace {

Status dryRunProfile(const Command& cmd, Presentation& p, const std::vector<Plan>& plans) {
  p.dryRun();
  // Numbered on across the lines, as the controller's one opening numbers them.
  size_t next = 1;
  for (size_t i = 0; i < plans.size(); ++i) {
    p.profileLine(cmd.profile[i].number, cmd.profile[i].text);
    p.changes(plans[i].changes, plans[i].facts);
    TRY(presentFrames(p, plans[i].steps, next));
  }
  p.dryRunEnd();
  if (auto failed = p.failure()) return Fail(*failed);
  return {};
}

Status sendProfile(const Command& cmd, Presentation& p, Writer& errOut, const DeviceAccess& access,
                   const SelectedDevice& device, const std::vector<Plan>& plans) {
  p.writeTarget(device.number, device.info);
  for (size_t i = 0; i < plans.size(); ++i) {
    p.profileLine(cmd.profile[i].number, cmd.profile[i].text);
    p.changes(plans[i].changes, plans[i].facts);
  }
  // Nothing is sent to a controller when nobody can read what happened.
  if (auto failed = p.failure()) return Fail(*failed);
  std::unique_ptr<Exchanger> ex = TRY(openDevice(cmd, errOut, access, device.info));
  CloseOnExit closer(*ex);
  std::vector<protocol::Response> shown;
  std::optional<Error> lineFailed;
  for (size_t i = 0; i < plans.size(); ++i) {
    auto last = sendSteps(*ex, plans[i]);
    if (!last) {
      // A failing line ends the profile on this controller, as a failing
      // step ends a write.
      lineFailed =
          Wrap(last.error(), "{}:{}", profileTitle(cmd.profileName), cmd.profile[i].number);
      break;
    }
    if (plans[i].showReply) shown.push_back(std::move(*last));
  }
  // What happened is printed once the driver is back: output that blocks
  // must not keep the gamepad detached.
  closer.closeNow();
  for (const protocol::Response& reply : shown) p.reply(reply);
  if (lineFailed) return Fail(std::move(*lineFailed));
  p.written("Profile applied.");
  if (auto failed = p.failure()) return Fail(*failed);
  return {};
}

Status applyTo(const Command& cmd, Presentation& p, Writer& errOut, const DeviceAccess& access,
               const SelectedDevice& device, const std::vector<Plan>& plans) {
  Status sent = sendProfile(cmd, p, errOut, access, device, plans);
  if (!sent) p.writeFailed(sent.error());
  return sent;
}

// Every connected controller in physical order; a failure on one does not
// stop the others, and the failures come back joined.
Status applyToAll(const Command& cmd, Presentation& p, Writer& errOut, const DeviceAccess& access,
                  const std::vector<Plan>& plans) {
  std::vector<SelectedDevice> targets = TRY(everyController(access));
  return forEachController(p, targets, [&](const SelectedDevice& device) {
    return applyTo(cmd, p, errOut, access, device, plans);
  });
}

}  // namespace

Status runApply(const Command& cmd, Presentation& p, Writer& errOut, const DeviceAccess& access) {
  std::vector<Plan> plans;
  plans.reserve(cmd.profile.size());
  for (const ProfileLine& line : cmd.profile) {
    auto built = buildPlan(line.command);
    if (!built)
      return Fail(Wrap(built.error(), "{}:{}", profileTitle(cmd.profileName), line.number));
    plans.push_back(std::move(*built));
  }
  if (cmd.dryRun) return dryRunProfile(cmd, p, plans);
  if (cmd.all) return applyToAll(cmd, p, errOut, access, plans);
  SelectedDevice device = TRY(selectDevice(cmd, access));
  return applyTo(cmd, p, errOut, access, device, plans);
}

}  // namespace padlume
