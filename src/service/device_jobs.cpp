// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/device_jobs.h"

#include <cerrno>
#include <string>
#include <vector>

#include "cli/profile.h"
#include "core/bus_names.h"
#include "flows/apply_flow.h"
#include "flows/inspect_flow.h"
#include "service/refused_commands.h"

namespace padlume::service {

namespace {

// Runs the flow on the controller at usbPath, if it is still connected. The
// flow chooses it from the same reading of sysfs: one reading a call.
template <typename Flow>
BusResult<CollectedResults> runOn(const DeviceAccess& access, std::string_view usbPath,
                                  Flow&& flow) {
  auto devices = access.listDevices();
  if (!devices) return BusFail(bus::kErrorFailed, devices.error().Message());
  // Checked before the flow runs, so that an unplugged controller gets its own error name and not
  // the flow's general failure.
  bool connected = false;
  for (const usb::DeviceInfo& info : *devices)
    connected = connected || info.PhysicalPath == usbPath;
  if (!connected) {
    return BusFail(bus::kErrorNoSuchController,
                   fmt::format("no compatible controller at USB path {}", usbPath));
  }
  // The flow gets a copy of the access whose listing returns the devices just read. It still sees
  // all of them and picks by the USB path in its ControllerChoice.
  DeviceAccess read = access;
  read.listDevices = [list = std::move(*devices)] {
    return Result<std::vector<usb::DeviceInfo>>(list);
  };
  CollectedResults results;
  Status ran = flow(results, read);
  // Whatever the flow had reported up to its failure is dropped; the caller gets only the error.
  if (!ran) return std::unexpected(deviceFailure(ran.error()));
  return results;
}

}  // namespace

BusResult<Profile> checkProfileText(std::string_view text) {
  // The size is tested before parsing, so an oversized text costs no parse. A text of exactly
  // kMaxProfileBytes still passes.
  if (text.size() > kMaxProfileBytes) {
    return BusFail(
        bus::kErrorInvalidProfile,
        fmt::format("{} is larger than {} KiB", bus::kBusProfileName, kMaxProfileBytes / 1024));
  }
  auto parsed = parseProfile(bus::kBusProfileName, text);
  if (!parsed) return BusFail(bus::kErrorInvalidProfile, parsed.error().Message());
  Profile profile{std::string(bus::kBusProfileName), std::move(*parsed)};
  // Runs on the parsed lines, so a text that does not parse is reported as such before any refused
  // command is.
  if (auto refused = refusedCommand(profile)) return std::unexpected(std::move(*refused));
  return profile;
}

BusResult<ProfileOutcome> runProfile(const DeviceAccess& access, std::string_view usbPath,
                                     const Profile& profile, bool dryRun, Writer& log) {
  ControllerChoice choice;
  choice.usbPath = usbPath;
  RunOptions options;
  options.dryRun = dryRun;
  if (dryRun) {
    // Nothing is sent, so no controller is needed but the one named.
    CollectedResults results;
    // A dry run bypasses runOn: usbPath is not looked up here, so an absent controller does not
    // give NoSuchController, and any failure counts as the profile's.
    if (Status ran = runApply(profile, choice, options, results, log, access); !ran) {
      return BusFail(bus::kErrorInvalidProfile, ran.error().Message());
    }
    return ProfileOutcome{std::move(results.lines), std::move(results.frames)};
  }
  // The profile, the choice and the options are captured by reference, which holds because runOn
  // calls the flow before it returns.
  auto results = runOn(access, usbPath, [&](CollectedResults& r, const DeviceAccess& read) {
    return runApply(profile, choice, options, r, log, read);
  });
  if (!results) return std::unexpected(results.error());
  // Frames are handed on for a dry run only; here the list stays empty.
  return ProfileOutcome{std::move(results->lines), {}};
}

BusResult<InspectionFacts> runInspection(const DeviceAccess& access, std::string_view usbPath,
                                         Writer& log) {
  ControllerChoice choice;
  choice.usbPath = usbPath;
  auto results = runOn(access, usbPath, [&](CollectedResults& r, const DeviceAccess& read) {
    return runInspect(choice, RunOptions{}, r, log, read);
  });
  if (!results) return std::unexpected(results.error());
  // A flow can succeed without ever calling inspected(), which leaves the optional empty; it must
  // not be dereferenced then.
  if (!results->inspection) return BusFail(bus::kErrorFailed, "the inspection reported nothing");
  return std::move(*results->inspection);
}

}  // namespace padlume::service
