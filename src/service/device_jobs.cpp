// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/device_jobs.h"

#include <cerrno>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/profile.h"
#include "flows/apply_flow.h"
#include "flows/inspect_flow.h"
#include "service/bus_names.h"

namespace padlume::service {

namespace {

// The command line that does the same: its words go through padlume's own
// parser, so that the defaults are the command line's.
BusResult<Command> commandFor(const std::vector<std::string>& words) {
  auto parsed = parseArgs(words);
  if (!parsed) return BusFail(kErrorInvalidArgument, parsed.error().Message());
  return std::move(*parsed);
}

// Runs the flow on the controller at usbPath, if it is still connected. The
// flow chooses it from the same reading of sysfs: one reading a call.
template <typename Flow>
BusResult<CollectedResults> runOn(const DeviceAccess& access, std::string_view usbPath,
                                  Flow&& flow) {
  auto devices = access.listDevices();
  if (!devices) return BusFail(kErrorFailed, devices.error().Message());
  bool connected = false;
  for (const usb::DeviceInfo& info : *devices)
    connected = connected || info.PhysicalPath == usbPath;
  if (!connected) {
    return BusFail(kErrorNoSuchController,
                   fmt::format("no compatible controller at USB path {}", usbPath));
  }
  DeviceAccess read = access;
  read.listDevices = [list = std::move(*devices)] {
    return Result<std::vector<usb::DeviceInfo>>(list);
  };
  CollectedResults results;
  Status ran = flow(results, read);
  if (!ran) return std::unexpected(deviceFailure(ran.error()));
  return results;
}

}  // namespace

BusResult<std::vector<ProfileLine>> checkProfileText(std::string_view text) {
  if (text.size() > kMaxProfileBytes) {
    return BusFail(kErrorInvalidProfile, fmt::format("{} is larger than {} KiB", kBusProfileName,
                                                     kMaxProfileBytes / 1024));
  }
  auto parsed = parseProfile(kBusProfileName, text);
  if (!parsed) return BusFail(kErrorInvalidProfile, parsed.error().Message());
  return std::move(*parsed);
}

BusResult<ProfileOutcome> runProfile(const DeviceAccess& access, std::string_view usbPath,
                                     const std::vector<ProfileLine>& profile, bool dryRun,
                                     Writer& log) {
  std::vector<std::string> words{"apply", "--usb-path", std::string(usbPath)};
  if (dryRun) words.emplace_back("--dry-run");
  words.emplace_back(kBusProfileName);
  auto cmd = commandFor(words);
  if (!cmd) return std::unexpected(cmd.error());
  // What the command's own parseProfileText would make of the text: the
  // lines were parsed under the same name.
  cmd->profile = profile;
  if (dryRun) {
    // Nothing is sent, so no controller is needed but the one named.
    CollectedResults results;
    if (Status ran = runApply(*cmd, results, log, access); !ran) {
      return BusFail(kErrorInvalidProfile, ran.error().Message());
    }
    return ProfileOutcome{std::move(results.lines), std::move(results.frames)};
  }
  auto results = runOn(access, usbPath, [&](CollectedResults& r, const DeviceAccess& read) {
    return runApply(*cmd, r, log, read);
  });
  if (!results) return std::unexpected(results.error());
  return ProfileOutcome{std::move(results->lines), {}};
}

BusResult<InspectionFacts> runInspection(const DeviceAccess& access, std::string_view usbPath,
                                         Writer& log) {
  auto cmd = commandFor({"--usb-path", std::string(usbPath)});
  if (!cmd) return std::unexpected(cmd.error());
  auto results = runOn(access, usbPath, [&](CollectedResults& r, const DeviceAccess& read) {
    return runInspect(*cmd, r, log, read);
  });
  if (!results) return std::unexpected(results.error());
  if (!results->inspection) return BusFail(kErrorFailed, "the inspection reported nothing");
  return std::move(*results->inspection);
}

}  // namespace padlume::service
