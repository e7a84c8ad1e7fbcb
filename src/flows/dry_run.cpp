// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/dry_run.h"

#include "base/text.h"
#include "protocol/frame.h"

namespace padlume {

Status runDryRun(const Human& h, std::span<const FrameStep> steps,
                 const std::vector<ChangeView>& changes) {
  h.heading("Dry run (no USB access)");
  h.changes(changes);
  for (size_t i = 0; i < steps.size(); ++i) {
    // A dry run numbers its own frames from 1; no device is involved.
    auto seq = static_cast<uint8_t>(i + 1);
    protocol::Frame frame = TRY(protocol::EncodeRequest(seq, steps[i].req));
    h.field(fmt::format("TX {}", i + 1), fmt::format("{}: {}", steps[i].label, hexBytes(frame)));
  }
  h.line("", "No USB frames sent.");
  if (h.err()) return Fail(*h.err());
  return {};
}

}  // namespace padlume
