// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON presentation of the report: its values kept and written as one
// document at the run's end, also when the run failed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/writer.h"
#include "core/report.h"

namespace padlume {

// Grows only when a key changes its meaning.
inline constexpr int kJSONSchemaVersion = 1;

class JsonPresentation final : public Report {
 public:
  // command: "inspect", "rgb", ... or absent when the command line was wrong.
  JsonPresentation(std::string_view version, std::optional<std::string_view> command, bool dryRun);

  // Nothing is written before the end, so nothing can have failed yet.
  std::optional<Error> failure() const override { return std::nullopt; }
  void separator() override {}
  void changes(const ChangeFacts& facts) override;
  void dryRun() override;
  void frame(size_t number, std::string_view label, const protocol::Frame& frame) override;
  void dryRunEnd() override {}
  void writeTarget(const ControllerIdentity& controller) override;
  void reply(const protocol::Response& reply) override;
  void written(std::string_view /*message*/) override {}
  void writeFailed(const Error& err) override;
  void profileLine(int number, std::string_view text) override;
  void inspected(const ControllerIdentity& controller, const InspectionFacts& facts,
                 const std::optional<Error>& failed) override;
  void listed(const ControllerIdentity& controller, const ListedFacts& facts) override;
  void noneListed() override {}

  void help(std::string_view text) { help_ = std::string(text); }
  // Writes the document for the run's outcome in one write: UTF-8 with one
  // final newline, U+FFFD in place of the bad bytes of outside text.
  Status write(Writer& out, const std::optional<Error>& failure) const;

 private:
  struct Controller {
    ControllerIdentity identity;
    std::optional<std::string> error;
    std::optional<InspectionFacts> inspection;
    std::optional<protocol::Response> reply;
    std::optional<ListedFacts> listed;
  };
  struct FrameRecord {
    std::string label;
    std::string hex;
  };

  std::string version_;
  std::optional<std::string> command_;
  bool dryRun_;
  std::optional<ChangeFacts> changes_;
  // apply: each profile line with its changes (the first controller's report).
  struct LineRecord {
    int number = 0;
    std::string text;
    std::optional<ChangeFacts> changes;
  };
  std::optional<std::vector<LineRecord>> lines_;
  std::optional<std::vector<FrameRecord>> frames_;
  std::vector<Controller> controllers_;
  std::optional<std::string> help_;
  std::string fallback_;  // made up front: building it later could fail too

  // Before the second controller's block begins (writeTarget); a dry run
  // has no block at all.
  bool inFirstBlock() const { return controllers_.size() <= 1; }
};

}  // namespace padlume
