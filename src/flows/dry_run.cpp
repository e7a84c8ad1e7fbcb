// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/dry_run.h"

#include "base/text.h"
#include "protocol/frame.h"

namespace padlume {

Status runDryRun(const Human& h, std::span<const FrameStep> steps,
                 const std::vector<ChangeView>& changes) {
  h.heading("Dry run (no USB access)");
  h.changes(changes);
  // A dry run numbers its own frames from 1; no device is involved.
  TRY(printFrames(h, steps, 1));
  h.line("", "No USB frames sent.");
  if (h.err()) return Fail(*h.err());
  return {};
}

Status printFrames(const Human& h, std::span<const FrameStep> steps, size_t first) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const size_t number = first + i;
    // Numbers run 1 to 255 and on from 1, as a device numbers its requests.
    auto seq = static_cast<uint8_t>((number - 1) % 255 + 1);
    protocol::Frame frame = TRY(protocol::EncodeRequest(seq, steps[i].req));
    h.field(fmt::format("TX {}", number), fmt::format("{}: {}", steps[i].label, hexBytes(frame)));
  }
  return {};
}

}  // namespace padlume
