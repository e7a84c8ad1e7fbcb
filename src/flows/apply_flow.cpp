// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/apply_flow.h"

#include <optional>
#include <string>
#include <vector>

#include "flows/device_selection.h"
#include "flows/every_controller.h"
#include "flows/plan.h"

namespace padlume {

namespace {

// How the profile is named in messages.
std::string profileTitle(const Command& cmd) {
  return cmd.profileName == "-" ? std::string("standard input") : cmd.profileName;
}

Status dryRunProfile(const Command& cmd, Presentation& p, const std::vector<Plan>& plans) {
  p.dryRun();
  size_t next = 1;
  for (size_t i = 0; i < plans.size(); ++i) {
    p.profileLine(cmd.profile[i].number, cmd.profile[i].text);
    p.changes(plans[i].changes, plans[i].facts);
    // Numbered on across the lines, as the controller's one opening numbers them.
    for (const FrameStep& step : plans[i].steps) {
      auto seq = static_cast<uint8_t>((next - 1) % 255 + 1);
      protocol::Frame frame = TRY(protocol::EncodeRequest(seq, step.req));
      p.frame(next++, step.label, frame);
    }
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
  for (size_t i = 0; i < plans.size(); ++i) {
    // A failing line ends the profile on this controller, as a failing step
    // ends a write.
    auto lineError = [&](Error err) {
      return Fail(Wrap(std::move(err), "{}:{}", profileTitle(cmd), cmd.profile[i].number));
    };
    protocol::Response last;
    for (const FrameStep& step : plans[i].steps) {
      auto reply = ex->Exchange(step.req);
      if (!reply) return lineError(Wrap(reply.error(), "{}", step.label));
      if (!reply->OK()) {
        return lineError(Error::Format("{} failed with status {}", step.label,
                                       protocol::StatusName(reply->Status)));
      }
      last = std::move(*reply);
    }
    if (plans[i].showReply) p.reply(last);
  }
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
    if (!built) return Fail(Wrap(built.error(), "{}:{}", profileTitle(cmd), line.number));
    plans.push_back(std::move(*built));
  }
  if (cmd.dryRun) return dryRunProfile(cmd, p, plans);
  if (cmd.all) return applyToAll(cmd, p, errOut, access, plans);
  SelectedDevice device = TRY(selectDevice(cmd, access));
  return applyTo(cmd, p, errOut, access, device, plans);
}

}  // namespace padlume
