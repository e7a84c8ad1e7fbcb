// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/write_flow.h"

#include "base/text.h"
#include "flows/device_heading.h"

namespace padlume {

Result<protocol::Response> sendSteps(Exchanger& ex, std::span<const FrameStep> steps) {
  protocol::Response last;
  for (const FrameStep& step : steps) {
    auto reply = ex.Exchange(step.req);
    if (!reply) return Fail(Wrap(reply.error(), "{}", step.label));
    if (!reply->OK()) {
      return Fail(Error::Format("{} failed with status {}", step.label,
                                protocol::StatusName(reply->Status)));
    }
    last = std::move(*reply);
  }
  return last;
}

Status runWrite(const Command& cmd, const Human& h, Writer& errOut, const DeviceAccess& access,
                const SelectedDevice& device, const Plan& p) {
  renderDeviceHeading(h, device.number, "", device.info);
  h.changes(p.changes);
  // Nothing is sent to a controller when nobody can read what happened.
  if (h.err()) return Fail(*h.err());
  std::unique_ptr<Exchanger> ex = TRY(openDevice(cmd, errOut, access, device.info));
  CloseOnExit closer(*ex);
  protocol::Response last = TRY(sendSteps(*ex, p.steps));
  if (p.showReply) {
    h.field("Status", protocol::StatusName(last.Status));
    h.field("Reply", hexBytes(last.Args));
  }
  h.line(kColourSuccess, p.successMessage);
  return h.err() ? Status(Fail(*h.err())) : Status();
}

}  // namespace padlume
