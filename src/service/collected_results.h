// SPDX-License-Identifier: GPL-3.0-or-later
// A presentation that keeps what a flow reports as values for a bus reply:
// the profile's lines with their changes, the frames of a dry run, what an
// inspection read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/presentation.h"

namespace padlume::service {

struct LineResult {
  int number = 0;
  std::string text;
  std::vector<std::pair<std::string, std::string>> changes;  // setting, value
};

struct FrameResult {
  int line = 0;  // the profile line it belongs to
  std::string label;
  protocol::Frame bytes{};
};

class CollectedResults final : public Presentation {
 public:
  std::vector<LineResult> lines;
  std::vector<FrameResult> frames;
  std::optional<InspectionFacts> inspection;

  // Nothing is written anywhere, so nothing can fail to be.
  std::optional<Error> failure() const override { return std::nullopt; }
  void separator() override {}
  void changes(const std::vector<ChangeView>& views, const ChangeFacts& facts) override;
  void dryRun() override {}
  void frame(size_t number, std::string_view label, const protocol::Frame& frame) override;
  void dryRunEnd() override {}
  void writeTarget(int64_t number, const usb::DeviceInfo& info) override;
  void reply(const protocol::Response& /*reply*/) override {}
  void written(std::string_view /*message*/) override {}
  void writeFailed(const Error& /*err*/) override {}
  void profileLine(int number, std::string_view text) override;
  void inspected(int64_t number, const usb::DeviceInfo& info, const InspectionFacts& facts,
                 const std::optional<Error>& failed) override;
  void listed(int64_t /*number*/, const usb::DeviceInfo& /*info*/,
              const ListedFacts& /*facts*/) override {}
  void noneListed() override {}
};

}  // namespace padlume::service
