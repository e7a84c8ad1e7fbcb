// SPDX-License-Identifier: GPL-3.0-or-later
// The human presentation of the report: every report printed at once
// through the output context, so the text interleaves with device access as
// the run goes.
#pragma once

#include "core/report.h"
#include "output/human.h"

namespace padlume {

class HumanPresentation final : public Report {
 public:
  explicit HumanPresentation(Human h) : h_(std::move(h)) {}

  std::optional<Error> failure() const override { return h_.err(); }
  void separator() override;
  void changes(const ChangeFacts& facts) override;
  void dryRun() override;
  void frame(size_t number, std::string_view label, const protocol::Frame& frame) override;
  void dryRunEnd() override;
  void writeTarget(const ControllerIdentity& controller) override;
  void reply(const protocol::Response& reply) override;
  void written(std::string_view message) override;
  void writeFailed(const Error& err) override;
  void profileLine(int number, std::string_view text) override;
  void inspected(const ControllerIdentity& controller, const InspectionFacts& facts,
                 const std::optional<Error>& failed) override;
  void listed(const ControllerIdentity& controller, const ListedFacts& facts) override;
  void noneListed() override;

 private:
  Human h_;
};

}  // namespace padlume
