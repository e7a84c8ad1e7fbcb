// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/collected_results.h"

namespace padlume::service {

void CollectedResults::writeTarget(int64_t /*number*/, const usb::DeviceInfo& /*info*/) {
  // One controller per call: its block restarts the lines it reports.
  lines.clear();
}

void CollectedResults::profileLine(int number, std::string_view text) {
  lines.push_back(LineResult{number, std::string(text), {}});
}

void CollectedResults::changes(const std::vector<ChangeView>& views, const ChangeFacts& /*facts*/) {
  if (lines.empty()) lines.emplace_back();  // a command run without a profile line
  for (const ChangeView& view : views) lines.back().changes.emplace_back(view.Setting, view.Value);
}

void CollectedResults::frame(size_t /*number*/, std::string_view label,
                             const protocol::Frame& frame) {
  frames.push_back(FrameResult{lines.empty() ? 0 : lines.back().number, std::string(label), frame});
}

void CollectedResults::inspected(int64_t /*number*/, const usb::DeviceInfo& /*info*/,
                                 const InspectionFacts& facts,
                                 const std::optional<Error>& /*failed*/) {
  inspection = facts;
}

}  // namespace padlume::service
