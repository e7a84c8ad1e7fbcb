// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/write_flow.h"

namespace padlume {

namespace {

Status sendPlan(const Command& cmd, Presentation& p, Writer& errOut, const DeviceAccess& access,
                const SelectedDevice& device, const Plan& plan) {
  p.writeTarget(device.number, device.info);
  p.changes(plan.changes, plan.facts);
  // Nothing is sent to a controller when nobody can read what happened.
  if (auto failed = p.failure()) return Fail(*failed);
  std::unique_ptr<Exchanger> ex = TRY(openDevice(cmd, errOut, access, device.info));
  CloseOnExit closer(*ex);
  protocol::Response last;
  for (const FrameStep& step : plan.steps) {
    auto reply = ex->Exchange(step.req);
    if (!reply) return Fail(Wrap(reply.error(), "{}", step.label));
    if (!reply->OK()) {
      return Fail(Error::Format("{} failed with status {}", step.label,
                                protocol::StatusName(reply->Status)));
    }
    last = std::move(*reply);
  }
  if (plan.showReply) p.reply(last);
  p.written(plan.successMessage);
  if (auto failed = p.failure()) return Fail(*failed);
  return {};
}

}  // namespace

Status runWrite(const Command& cmd, Presentation& p, Writer& errOut, const DeviceAccess& access,
                const SelectedDevice& device, const Plan& plan) {
  Status sent = sendPlan(cmd, p, errOut, access, device, plan);
  if (!sent) p.writeFailed(sent.error());
  return sent;
}

Status runWriteAll(const Command& cmd, Presentation& p, Writer& errOut, const DeviceAccess& access,
                   const Plan& plan) {
  std::vector<usb::DeviceInfo> devices = TRY(access.listDevices());
  if (devices.empty()) return Fail(noCompatibleController());
  std::optional<Error> failure;
  for (size_t i = 0; i < devices.size(); ++i) {
    if (i > 0) p.separator();
    // Nobody reads what happens to the next controllers: none is changed.
    if (p.failure()) break;
    SelectedDevice device{static_cast<int64_t>(i + 1), std::move(devices[i])};
    Status written = runWrite(cmd, p, errOut, access, device, plan);
    // The write failure is reported once, at the end.
    auto outputFailure = p.failure();
    if (!written && !(outputFailure && written.error().Message() == outputFailure->Message())) {
      failure = JoinOptional(std::move(failure), written.error());
    }
  }
  failure = JoinOptional(std::move(failure), p.failure());
  if (failure) return Fail(*failure);
  return {};
}

}  // namespace padlume
