// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/dry_run.h"

#include "protocol/frame.h"

namespace padlume {

Status presentFrames(Report& p, std::span<const FrameStep> steps, size_t& next) {
  for (const FrameStep& step : steps) {
    // Sequence numbers run from 1 to 255 and round again, as an opening's do.
    auto seq = static_cast<uint8_t>((next - 1) % 255 + 1);
    protocol::Frame frame = TRY(protocol::EncodeRequest(seq, step.req));
    p.frame(next++, step.label, frame);
  }
  return {};
}

Status runDryRun(Report& p, std::span<const FrameStep> steps,
                 const std::optional<ChangeFacts>& changes) {
  p.dryRun();
  if (changes) p.changes(*changes);
  // A dry run numbers its own frames from 1; no device is involved.
  size_t next = 1;
  TRY(presentFrames(p, steps, next));
  p.dryRunEnd();
  if (auto failed = p.failure()) return Fail(*failed);
  return {};
}

}  // namespace padlume
