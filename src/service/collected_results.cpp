// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/collected_results.h"

namespace padlume::service {

void CollectedResults::writeTarget(const ControllerIdentity& /*controller*/) {
  // One controller per call: its block restarts the lines it reports.
  lines.clear();
}

void CollectedResults::profileLine(int number, std::string_view text) {
  lines.push_back(LineResult{number, std::string(text), std::nullopt});
}

void CollectedResults::changes(const ChangeFacts& facts) {
  if (lines.empty()) lines.emplace_back();  // an operation run without a profile line
  lines.back().changes = facts;
}

void CollectedResults::frame(size_t /*number*/, std::string_view label,
                             const protocol::Frame& frame) {
  frames.push_back(FrameResult{lines.empty() ? 0 : lines.back().number, std::string(label), frame});
}

void CollectedResults::inspected(const ControllerIdentity& /*controller*/,
                                 const InspectionFacts& facts,
                                 const std::optional<Error>& /*failed*/) {
  inspection = facts;
}

}  // namespace padlume::service
