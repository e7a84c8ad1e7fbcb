// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/inspect_flow.h"

#include <array>

#include "flows/device_selection.h"
#include "flows/dry_run.h"
#include "flows/every_controller.h"
#include "protocol/info.h"

namespace padlume {

namespace {

using protocol::Response;

// One query of the inspection, and the context of its failed exchange.
struct InspectionQuery {
  std::string_view label;
  protocol::Request (*request)();
  std::string_view wrap;
};

constexpr std::array<InspectionQuery, 5> kQueries = {{
    {"firmware", protocol::GetFirmwareVersion, "firmware query"},
    {"serial", protocol::GetSerial, "serial query"},
    {"name chunk 0", [] { return protocol::GetDeviceNameChunk(0); }, "device name chunk 0"},
    {"name chunk 1", [] { return protocol::GetDeviceNameChunk(protocol::kNameChunk1Offset); },
     "device name chunk 1"},
    {"active profile", protocol::GetActiveProfile, "active profile query"},
}};

// Keeps a parsed answer, or the first refusal of a parser.
template <typename T>
void keep(Result<T> parsed, std::optional<T>& slot, std::optional<Error>& refused) {
  if (parsed) {
    slot = std::move(*parsed);
  } else if (!refused) {
    refused = std::move(parsed).error();
  }
}

// The answers of the replies that arrived, in the order of the queries. A
// reply is judged only once every query is answered, so a refusal is the
// failure only when no exchange failed; the answers read before are kept.
std::optional<Error> parseReplies(std::span<const Response> replies, InspectionFacts& facts) {
  std::optional<Error> refused;
  if (!replies.empty()) keep(protocol::ParseFirmwareVersion(replies[0]), facts.firmware, refused);
  if (replies.size() > 1) keep(protocol::ParseSerial(replies[1]), facts.serial, refused);
  if (replies.size() > 3) {
    keep(protocol::AssembleDeviceName(replies[2], replies[3]), facts.name, refused);
  }
  if (replies.size() > 4) keep(protocol::ParseActiveProfile(replies[4]), facts.profile, refused);
  return refused;
}

}  // namespace

std::vector<FrameStep> inspectionSteps() {
  std::vector<FrameStep> steps;
  steps.reserve(kQueries.size());
  for (const InspectionQuery& query : kQueries) {
    steps.push_back({std::string(query.label), query.request()});
  }
  return steps;
}

Status runInspect(const ControllerChoice& choice, const RunOptions& options, Report& p,
                  Writer& errOut, const DeviceAccess& access) {
  if (options.dryRun) return runDryRun(p, inspectionSteps(), std::nullopt);
  std::vector<SelectedDevice> targets;
  if (choice.selectsOne()) {
    targets.push_back(TRY(selectDevice(choice, access)));
  } else {
    targets = TRY(everyController(access));
  }
  return forEachController(p, targets, [&](const SelectedDevice& target) {
    return inspectOne(options, p, errOut, access, target.info, target.number);
  });
}

Status inspectOne(const RunOptions& options, Report& p, Writer& errOut, const DeviceAccess& access,
                  const usb::DeviceInfo& info, int64_t number) {
  InspectionFacts facts;
  auto opened = openDevice(options, errOut, access, info);
  if (!opened) {
    p.inspected(identityOf(number, info), facts, opened.error());
    return Fail(opened.error());
  }
  facts.opened = true;
  Exchanger& ex = **opened;
  CloseOnExit closer(ex);
  std::vector<Response> replies;
  replies.reserve(kQueries.size());
  std::optional<Error> failed;
  for (const InspectionQuery& query : kQueries) {
    auto reply = ex.Exchange(query.request());
    if (!reply) {
      failed = Wrap(reply.error(), "{}", query.wrap);
      break;
    }
    replies.push_back(std::move(*reply));
  }
  // The block is printed once the driver is back: output that blocks (a
  // paused terminal, a stopped reader) must not keep the gamepad detached.
  closer.closeNow();
  std::optional<Error> refused = parseReplies(replies, facts);
  if (!failed) failed = std::move(refused);
  p.inspected(identityOf(number, info), facts, failed);
  if (failed) return Fail(*failed);
  if (auto outputFailure = p.failure()) return Fail(*outputFailure);
  return {};
}

}  // namespace padlume
