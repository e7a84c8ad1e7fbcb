// SPDX-License-Identifier: GPL-3.0-or-later
#include "padlume/inspect_flow.h"

#include <array>

#include "padlume/dry_run.h"
#include "protocol/info.h"

namespace padlume {

namespace {

// Fixed text, not asked of the controller, so a new mode in parseRGB has to be added here by hand.
constexpr std::string_view kSupports = "rgb (static, segments, breathe, spectrum, off), brightness, raw";

// How an exchange failure of each query is wrapped, in step order.
constexpr std::array<std::string_view, 5> kQueryContexts = {
    "firmware query", "serial query", "device name chunk 0", "device name chunk 1",
    "active profile query"};

// Turns a status into the form JoinOptional takes, where an absent error means success.
std::optional<Error> toOptional(const Status& status) {
  if (status) return std::nullopt;
  return status.error();
}

}  // namespace

// The order is a contract: inspectOne uses a step's position to pick its error context and to find
// its reply. A step added or moved here needs the same change in kQueryContexts, in the size of
// replies and in the indexes used for parsing.
std::vector<frameStep> inspectionSteps() {
  return {
      {"firmware", protocol::GetFirmwareVersion()},
      {"serial", protocol::GetSerial()},
      {"name chunk 0", protocol::GetDeviceNameChunk(0)},
      {"name chunk 1", protocol::GetDeviceNameChunk(protocol::kNameChunk1Offset)},
      {"active profile", protocol::GetActiveProfile()},
  };
}

// One controller's failure does not stop the others: errors are joined and returned after the last
// one. A dry run leaves before access is used, so it neither lists nor opens anything.
Status runInspect(const command& cmd, const human& h, Writer& errOut, const deviceAccess& access) {
  if (cmd.dryRun) return runDryRun(h, inspectionSteps(), {});
  std::vector<selectedDevice> targets;
  if (cmd.deviceSet) {
    targets.push_back(TRY(selectDevice(cmd, access)));
  } else {
    std::vector<usb::DeviceInfo> devices = TRY(access.listDevices());
    if (devices.empty()) return Fail(noCompatibleController());
    for (size_t i = 0; i < devices.size(); ++i) {
      // Numbers follow the listing order from 1, so the first device found is shown as [1].
      targets.push_back({static_cast<int64_t>(i + 1), std::move(devices[i])});
    }
  }
  std::optional<Error> failure;
  for (size_t p = 0; p < targets.size(); ++p) {
    if (p > 0) (void)h.writer->Write("\n");
    failure = JoinOptional(std::move(failure),
                           toOptional(inspectOne(cmd, h, errOut, access, targets[p].info,
                                                 targets[p].number)));
  }
  // An output error is joined last, so a run whose queries all succeeded still fails when its
  // report could not be written.
  failure = JoinOptional(std::move(failure), h.err());
  if (failure) return Fail(*failure);
  return {};
}

// The full block is printed only after all replies have parsed. A failed open prints the heading
// alone; a failed query or parse prints nothing and only returns its error.
Status inspectOne(const command& cmd, const human& h, Writer& errOut, const deviceAccess& access,
                  const usb::DeviceInfo& info, int64_t number) {
  auto opened = openDevice(cmd, errOut, access, info);
  if (!opened) {
    renderDeviceHeading(h, number, "", info);
    return Fail(opened.error());
  }
  exchanger& ex = **opened;
  // Declared after opened and therefore destroyed before it, so Close still runs on a living
  // exchanger at every return below.
  closeOnExit closer(ex);
  std::vector<frameStep> steps = inspectionSteps();
  std::array<protocol::Response, 5> replies;
  for (size_t i = 0; i < steps.size(); ++i) {
    auto reply = ex.Exchange(steps[i].req);
    if (!reply) return Fail(Wrap(reply.error(), "{}", kQueryContexts[i]));
    replies[i] = std::move(*reply);
  }
  // Every query is answered before any reply is judged.
  std::string firmware = TRY(protocol::ParseFirmwareVersion(replies[0]));
  std::string serial = TRY(protocol::ParseSerial(replies[1]));
  std::string name = TRY(protocol::AssembleDeviceName(replies[2], replies[3]));
  uint8_t profile = TRY(protocol::ParseActiveProfile(replies[4]));
  renderDeviceHeading(h, number, name, info);
  h.field("Firmware", firmware);
  h.field("Serial", serial);
  h.field("Profile", fmt::format("{}", profile));
  h.field("Supports", kSupports);
  if (h.err()) return Fail(*h.err());
  return {};
}

}  // namespace padlume
