// SPDX-License-Identifier: GPL-3.0-or-later
#include "flows/inspect_flow.h"

#include <array>

#include "flows/device_heading.h"
#include "flows/device_selection.h"
#include "flows/dry_run.h"
#include "protocol/info.h"

namespace padlume {

namespace {

constexpr std::string_view kSupports =
    "rgb (static, segments, breathe, spectrum, off), brightness, raw";

using protocol::Response;

// One query of the inspection. A reply is judged only once every query is
// answered, so a parser sees the replies so far; the device name takes two.
struct InspectionQuery {
  std::string_view label;
  protocol::Request (*request)();
  // The answer, from the last reply and those before it; nullptr when a later
  // query's parser reads this reply.
  Result<std::string> (*parse)(std::span<const Response> replies);
  std::string_view wrap;   // the context of a failed exchange
  std::string_view field;  // empty for the device name, which titles the heading
};

constexpr std::array<InspectionQuery, 5> kQueries = {{
    {"firmware", protocol::GetFirmwareVersion,
     [](std::span<const Response> replies) {
       return protocol::ParseFirmwareVersion(replies.back());
     },
     "firmware query", "Firmware"},
    {"serial", protocol::GetSerial,
     [](std::span<const Response> replies) { return protocol::ParseSerial(replies.back()); },
     "serial query", "Serial"},
    {"name chunk 0", [] { return protocol::GetDeviceNameChunk(0); }, nullptr, "device name chunk 0",
     ""},
    {"name chunk 1", [] { return protocol::GetDeviceNameChunk(protocol::kNameChunk1Offset); },
     [](std::span<const Response> replies) {
       return protocol::AssembleDeviceName(replies[replies.size() - 2], replies.back());
     },
     "device name chunk 1", ""},
    {"active profile", protocol::GetActiveProfile,
     [](std::span<const Response> replies) -> Result<std::string> {
       return fmt::format("{}", TRY(protocol::ParseActiveProfile(replies.back())));
     },
     "active profile query", "Profile"},
}};

}  // namespace

std::vector<FrameStep> inspectionSteps() {
  std::vector<FrameStep> steps;
  steps.reserve(kQueries.size());
  for (const InspectionQuery& query : kQueries) {
    steps.push_back({std::string(query.label), query.request()});
  }
  return steps;
}

Status runInspect(const Command& cmd, const Human& h, Writer& errOut, const DeviceAccess& access) {
  if (cmd.dryRun) return runDryRun(h, inspectionSteps(), {});
  std::vector<SelectedDevice> targets;
  if (cmd.deviceSet) {
    targets.push_back(TRY(selectDevice(cmd, access)));
  } else {
    std::vector<usb::DeviceInfo> devices = TRY(access.listDevices());
    if (devices.empty()) return Fail(noCompatibleController());
    for (size_t i = 0; i < devices.size(); ++i) {
      targets.push_back({static_cast<int64_t>(i + 1), std::move(devices[i])});
    }
  }
  std::optional<Error> failure;
  for (size_t p = 0; p < targets.size(); ++p) {
    if (p > 0) (void)h.writer->Write("\n");
    // Nobody reads what happens to the next controllers: none is detached
    // from its driver for nothing.
    if (h.err()) break;
    Status inspected = inspectOne(cmd, h, errOut, access, targets[p].info, targets[p].number);
    // The write failure is reported once, at the end.
    if (!inspected && !(h.err() && inspected.error().Message() == h.err()->Message())) {
      failure = JoinOptional(std::move(failure), inspected.error());
    }
  }
  failure = JoinOptional(std::move(failure), h.err());
  if (failure) return Fail(*failure);
  return {};
}

Status inspectOne(const Command& cmd, const Human& h, Writer& errOut, const DeviceAccess& access,
                  const usb::DeviceInfo& info, int64_t number) {
  auto opened = openDevice(cmd, errOut, access, info);
  if (!opened) {
    renderDeviceHeading(h, number, "", info);
    return Fail(opened.error());
  }
  Exchanger& ex = **opened;
  CloseOnExit closer(ex);
  std::array<Response, kQueries.size()> replies;
  for (size_t i = 0; i < kQueries.size(); ++i) {
    auto reply = ex.Exchange(kQueries[i].request());
    if (!reply) return Fail(Wrap(reply.error(), "{}", kQueries[i].wrap));
    replies[i] = std::move(*reply);
  }
  std::string name;
  std::vector<std::pair<std::string_view, std::string>> fields;
  for (size_t i = 0; i < kQueries.size(); ++i) {
    if (kQueries[i].parse == nullptr) continue;
    std::string answer = TRY(kQueries[i].parse(std::span(replies).first(i + 1)));
    if (kQueries[i].field.empty()) {
      name = std::move(answer);
    } else {
      fields.emplace_back(kQueries[i].field, std::move(answer));
    }
  }
  renderDeviceHeading(h, number, name, info);
  for (const auto& [label, value] : fields) h.field(label, value);
  h.field("Supports", kSupports);
  if (h.err()) return Fail(*h.err());
  return {};
}

}  // namespace padlume
