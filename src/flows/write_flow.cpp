// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/write_flow.h"

#include "flows/dry_run.h"
#include "flows/every_controller.h"

namespace padlume {

namespace {

// Carries an operation from plan to result. runOperation builds the plan before it looks for a
// controller, so a plan that cannot be built touches no device, and a dry run returns before
// selection. Each chosen controller then goes through runWrite, which calls sendPlan and hands its
// failure to the report. sendPlan announces the target, opens it, lets sendSteps exchange the
// frames and closes it again.
Status sendPlan(const RunOptions& options, Report& p, Writer& errOut, const DeviceAccess& access,
                const SelectedDevice& device, const Plan& plan) {
  p.writeTarget(identityOf(device));
  p.changes(plan.facts);
  // Nothing is sent to a controller when nobody can read what happened.
  if (auto failed = p.failure()) return Fail(*failed);
  std::unique_ptr<Exchanger> ex = TRY(openDevice(options, errOut, access, device.info));
  CloseOnExit closer(*ex);
  auto sent = sendSteps(*ex, plan);
  // The outcome is printed once the driver is back: output that blocks must
  // not keep the gamepad detached.
  closer.closeNow();
  // A failed exchange is unwrapped only after the close, so it gives the gamepad back just as a
  // good one does.
  protocol::Response last = TRY(std::move(sent));
  if (plan.showReply) p.reply(last);
  p.written(plan.successMessage);
  // The controller has been changed by now, but a result that could not be printed still fails the
  // run.
  if (auto failed = p.failure()) return Fail(*failed);
  return {};
}

}  // namespace

Result<protocol::Response> sendSteps(Exchanger& ex, const Plan& plan) {
  // A plan without steps returns this default reply.
  protocol::Response last;
  for (const FrameStep& step : plan.steps) {
    auto reply = ex.Exchange(step.req);
    if (!reply) return Fail(Wrap(reply.error(), "{}", step.label));
    // An exchange can succeed and still bring a refusal; later steps are then not sent.
    if (!reply->OK()) {
      return Fail(Error::Format("{} failed with status {}", step.label,
                                protocol::StatusName(reply->Status)));
    }
    last = std::move(*reply);
  }
  return last;
}

Status runWrite(const RunOptions& options, Report& p, Writer& errOut, const DeviceAccess& access,
                const SelectedDevice& device, const Plan& plan) {
  Status sent = sendPlan(options, p, errOut, access, device, plan);
  if (!sent) p.writeFailed(sent.error());
  return sent;
}

Status runWriteAll(const RunOptions& options, Report& p, Writer& errOut, const DeviceAccess& access,
                   const Plan& plan) {
  std::vector<SelectedDevice> targets = TRY(everyController(access));
  return forEachController(p, targets, [&](const SelectedDevice& device) {
    return runWrite(options, p, errOut, access, device, plan);
  });
}

Status runOperation(const Operation& op, const ControllerChoice& choice, const RunOptions& options,
                    Report& p, Writer& errOut, const DeviceAccess& access) {
  Plan plan = TRY(buildPlan(op));
  if (options.dryRun) return runDryRun(p, plan.steps, plan.facts);
  if (choice.all) return runWriteAll(options, p, errOut, access, plan);
  SelectedDevice device = TRY(selectDevice(choice, access));
  return runWrite(options, p, errOut, access, device, plan);
}

}  // namespace padlume
