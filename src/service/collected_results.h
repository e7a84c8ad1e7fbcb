// SPDX-License-Identifier: GPL-3.0-or-later
// The report a flow gives the service, kept as values for a bus reply: the
// profile's lines with what each changes, the frames of a dry run, what an
// inspection read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/report.h"

namespace padlume::service {

struct LineResult {
  int number = 0;
  std::string text;
  std::optional<ChangeFacts> changes;
};

struct FrameResult {
  int line = 0;  // the profile line it belongs to
  std::string label;
  protocol::Frame bytes{};
};

class CollectedResults final : public Report {
 public:
  std::vector<LineResult> lines;
  std::vector<FrameResult> frames;
  std::optional<InspectionFacts> inspection;

  // Nothing is written anywhere, so nothing can fail to be.
  std::optional<Error> failure() const override { return std::nullopt; }
  void separator() override {}
  void changes(const ChangeFacts& facts) override;
  void dryRun() override {}
  void frame(size_t number, std::string_view label, const protocol::Frame& frame) override;
  void dryRunEnd() override {}
  void writeTarget(const ControllerIdentity& controller) override;
  void reply(const protocol::Response& /*reply*/) override {}
  void written(std::string_view /*message*/) override {}
  void writeFailed(const Error& /*err*/) override {}
  void profileLine(int number, std::string_view text) override;
  void inspected(const ControllerIdentity& controller, const InspectionFacts& facts,
                 const std::optional<Error>& failed) override;
  void listed(const ControllerIdentity& /*controller*/, const ListedFacts& /*facts*/) override {}
  void noneListed() override {}
};

}  // namespace padlume::service
