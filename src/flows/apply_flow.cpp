// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/apply_flow.h"

#include <optional>
#include <string>
#include <vector>

#include "flows/device_selection.h"
#include "flows/dry_run.h"
#include "flows/every_controller.h"
#include "flows/plan.h"
#include "flows/write_flow.h"

namespace padlume {

namespace {

Status dryRunProfile(const Profile& profile, Report& p, const std::vector<Plan>& plans) {
  p.dryRun();
  // Numbered on across the lines, as the controller's one opening numbers them.
  size_t next = 1;
  for (size_t i = 0; i < plans.size(); ++i) {
    p.profileLine(profile.lines[i].number, profile.lines[i].text);
    p.changes(plans[i].facts);
    TRY(presentFrames(p, plans[i].steps, next));
  }
  p.dryRunEnd();
  if (auto failed = p.failure()) return Fail(*failed);
  return {};
}

Status sendProfile(const Profile& profile, const RunOptions& options, Report& p, Writer& errOut,
                   const DeviceAccess& access, const SelectedDevice& device,
                   const std::vector<Plan>& plans) {
  p.writeTarget(identityOf(device));
  for (size_t i = 0; i < plans.size(); ++i) {
    p.profileLine(profile.lines[i].number, profile.lines[i].text);
    p.changes(plans[i].facts);
  }
  // Nothing is sent to a controller when nobody can read what happened.
  if (auto failed = p.failure()) return Fail(*failed);
  std::unique_ptr<Exchanger> ex = TRY(openDevice(options, errOut, access, device.info));
  CloseOnExit closer(*ex);
  std::vector<protocol::Response> shown;
  std::optional<Error> lineFailed;
  for (size_t i = 0; i < plans.size(); ++i) {
    auto last = sendSteps(*ex, plans[i]);
    if (!last) {
      // A failing line ends the profile on this controller, as a failing
      // step ends a write.
      lineFailed = Wrap(last.error(), "{}:{}", profile.name, profile.lines[i].number);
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

Status applyTo(const Profile& profile, const RunOptions& options, Report& p, Writer& errOut,
               const DeviceAccess& access, const SelectedDevice& device,
               const std::vector<Plan>& plans) {
  Status sent = sendProfile(profile, options, p, errOut, access, device, plans);
  if (!sent) p.writeFailed(sent.error());
  return sent;
}

// Every connected controller in physical order; a failure on one does not
// stop the others, and the failures come back joined.
Status applyToAll(const Profile& profile, const RunOptions& options, Report& p, Writer& errOut,
                  const DeviceAccess& access, const std::vector<Plan>& plans) {
  std::vector<SelectedDevice> targets = TRY(everyController(access));
  return forEachController(p, targets, [&](const SelectedDevice& device) {
    return applyTo(profile, options, p, errOut, access, device, plans);
  });
}

}  // namespace

Status runApply(const Profile& profile, const ControllerChoice& choice, const RunOptions& options,
                Report& p, Writer& errOut, const DeviceAccess& access) {
  std::vector<Plan> plans;
  plans.reserve(profile.lines.size());
  for (const ProfileLine& line : profile.lines) {
    auto built = buildPlan(line.operation);
    if (!built) return Fail(Wrap(built.error(), "{}:{}", profile.name, line.number));
    plans.push_back(std::move(*built));
  }
  if (options.dryRun) return dryRunProfile(profile, p, plans);
  if (choice.all) return applyToAll(profile, options, p, errOut, access, plans);
  SelectedDevice device = TRY(selectDevice(choice, access));
  return applyTo(profile, options, p, errOut, access, device, plans);
}

}  // namespace padlume
