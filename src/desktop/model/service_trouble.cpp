// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/model/service_trouble.h"

#include "desktop/model/translate.h"

namespace padlume::desktop {

namespace {

// The bus answers a name that no installed service file provides with
// ServiceUnknown; systemd refuses to start a masked unit with one of its
// own errors, and a service that it started but that failed with another
// of its own or with one of the bus's Spawn errors (the launch helper's).
bool notInstalled(std::string_view name) {
  return name == "org.freedesktop.DBus.Error.ServiceUnknown";
}

bool masked(std::string_view name) {
  return name == "org.freedesktop.systemd1.Masked" || name == "org.freedesktop.systemd1.UnitMasked";
}

bool failedToStart(std::string_view name) {
  return name.starts_with("org.freedesktop.DBus.Error.Spawn.") ||
         name.starts_with("org.freedesktop.systemd1.");
}

}  // namespace

ServiceTrouble serviceTrouble(std::string_view errorName, std::string_view message) {
  ServiceTrouble trouble;
  if (notInstalled(errorName)) {
    trouble.summary = _("The padlume system service is not installed.");
    trouble.advice = _("Install the package padlume-service, then open Padlume again.");
  } else if (masked(errorName)) {
    trouble.summary = _("The padlume system service is switched off: its unit is masked.");
    trouble.advice =
        _("Switch it on again with “sudo systemctl unmask padlume-service”, then open Padlume "
          "again.");
  } else if (failedToStart(errorName)) {
    trouble.summary = _("The padlume system service failed to start.");
    trouble.advice = _("“journalctl -u padlume-service” shows why.");
  } else {
    trouble.summary =
        _("The padlume system service cannot be reached: it is not installed, not running, or "
          "failed to start.");
    trouble.advice =
        _("Install the package padlume-service; if it is installed, “journalctl -u "
          "padlume-service” shows why it failed.");
  }
  trouble.details = errorName.empty() ? translated(N_("Details: {}"), message)
                                      : translated(N_("Details: {} ({})"), message, errorName);
  return trouble;
}

}  // namespace padlume::desktop
