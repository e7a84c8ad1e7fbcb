// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/dry_run.h"

#include "protocol/frame.h"

namespace padlume {

Status runDryRun(Presentation& p, std::span<const FrameStep> steps,
                 const std::vector<ChangeView>& changes, const ChangeFacts& facts) {
  p.dryRun();
  p.changes(changes, facts);
  for (size_t i = 0; i < steps.size(); ++i) {
    // A dry run numbers its own frames from 1; no device is involved.
    auto seq = static_cast<uint8_t>(i + 1);
    protocol::Frame frame = TRY(protocol::EncodeRequest(seq, steps[i].req));
    p.frame(i + 1, steps[i].label, frame);
  }
  p.dryRunEnd();
  if (auto failed = p.failure()) return Fail(*failed);
  return {};
}

}  // namespace padlume
