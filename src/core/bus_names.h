// SPDX-License-Identifier: GPL-3.0-or-later
// The names on the system bus of padlume's service, as its interface file
// (packaging/dbus/io.github.padlume.Padlume1.xml) documents them: for the
// service that owns them and for the desktop app that calls it.
#pragma once

#include <string_view>

namespace padlume::bus {

inline constexpr const char* kBusName = "io.github.padlume.Padlume1";
inline constexpr const char* kManagerPath = "/io/github/padlume/Padlume1";
// Each controller's object is this prefix and its USB path encoded as an
// object path label.
inline constexpr const char* kControllerPrefix = "/io/github/padlume/Padlume1/controller";
inline constexpr const char* kManagerInterface = "io.github.padlume.Padlume1.Manager";
inline constexpr const char* kControllerInterface = "io.github.padlume.Padlume1.Controller";

inline constexpr const char* kErrorNoSuchController =
    "io.github.padlume.Padlume1.Error.NoSuchController";
inline constexpr const char* kErrorBusy = "io.github.padlume.Padlume1.Error.Busy";
inline constexpr const char* kErrorInvalidProfile =
    "io.github.padlume.Padlume1.Error.InvalidProfile";
inline constexpr const char* kErrorInvalidArgument =
    "io.github.padlume.Padlume1.Error.InvalidArgument";
inline constexpr const char* kErrorNoSuchProfile = "io.github.padlume.Padlume1.Error.NoSuchProfile";
inline constexpr const char* kErrorNotAuthorized = "io.github.padlume.Padlume1.Error.NotAuthorized";
inline constexpr const char* kErrorDeviceFailure = "io.github.padlume.Padlume1.Error.DeviceFailure";
inline constexpr const char* kErrorFailed = "org.freedesktop.DBus.Error.Failed";
inline constexpr const char* kErrorInteractiveAuthorizationRequired =
    "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired";
inline constexpr const char* kErrorLimitsExceeded = "org.freedesktop.DBus.Error.LimitsExceeded";

// polkit's actions.
inline constexpr const char* kActionChangeLighting = "io.github.padlume.Padlume1.change-lighting";
inline constexpr const char* kActionManageProfiles = "io.github.padlume.Padlume1.manage-profiles";
inline constexpr const char* kActionSendRawCommand = "io.github.padlume.Padlume1.send-raw-command";

// The name that a profile sent over the bus has in its messages
// ("profile:2: ...").
inline constexpr std::string_view kBusProfileName = "profile";

}  // namespace padlume::bus
