// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/model/service_trouble.h"

#include "desktop/model/translate.h"

namespace padlume::desktop {

namespace {

// The bus answers a name that no installed service file provides with
// ServiceUnknown; systemd refuses to start a masked unit with one of its
// own errors, and one it started that failed with another of its own or
// with one of the bus's Spawn errors.
bool notInstalled(std::string_view name) {
  return name == "org.freedesktop.DBus.Error.ServiceUnknown";
}

bool masked(std::string_view name) {
  return name == "org.freedesktop.systemd1.Masked" || name == "org.freedesktop.systemd1.UnitMasked";
}

bool failedToStart(std::string_view name) {
  // The systemd prefix also matches both names that masked() knows, so masked() has to be tested
  // first where the two need different words.
  return name.starts_with("org.freedesktop.DBus.Error.Spawn.") ||
         name.starts_with("org.freedesktop.systemd1.");
}

bool unreachable(std::string_view name) {
  // An empty name means the connection itself failed. Masked units need no test of their own here,
  // since failedToStart() covers their names.
  return name.empty() || notInstalled(name) || failedToStart(name) ||
         name == "org.freedesktop.DBus.Error.NoReply" ||
         name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
         name == "org.freedesktop.DBus.Error.Disconnected";
}

std::string detailsOf(std::string_view errorName, std::string_view message) {
  // A string_view need not end in a null, which the %s in the format relies on, so both views are
  // copied into strings first.
  std::string text(message);
  // With no error name the brackets are left out, instead of showing an empty "()" after the
  // message.
  if (errorName.empty()) return printed(_("Details: %s"), text.c_str());
  std::string name(errorName);
  // Translators: the first %s is the system's own message, the second the
  // D-Bus name of the error.
  return printed(_("Details: %s (%s)"), text.c_str(), name.c_str());
}

}  // namespace

ServiceTrouble serviceTrouble(std::string_view errorName, std::string_view message) {
  ServiceTrouble trouble;
  // Set ahead of the branches, so each kind of failure below offers another try, a masked unit
  // included.
  trouble.retry = true;
  if (notInstalled(errorName)) {
    trouble.summary = _("The lighting service is not installed.");
    trouble.advice = _("Install the package padlume-service, then try again.");
  } else if (masked(errorName)) {
    trouble.summary = _("The lighting service is disabled on this system.");
    trouble.advice =
        _("An administrator can enable it with “systemctl unmask padlume-service”, then try "
          "again.");
  } else if (failedToStart(errorName)) {
    trouble.summary = _("The lighting service failed to start.");
    trouble.advice = _("An administrator can see why with “journalctl -u padlume-service”.");
  } else {
    // What is left lands here, such as an empty name, NoReply or Disconnected.
    trouble.summary = _("The lighting service cannot be reached.");
    trouble.advice = _("Check that the package padlume-service is installed, then try again.");
  }
  trouble.details = detailsOf(errorName, message);
  return trouble;
}

ServiceTrouble callTrouble(std::string failed, std::string_view errorName,
                           std::string_view message) {
  if (unreachable(errorName)) {
    ServiceTrouble trouble = serviceTrouble(errorName, message);
    // The failed action comes first, then the cause: "Could not save the profile for all ports.
    // The lighting service is not installed." Advice, details and retry stay as serviceTrouble()
    // set them.
    trouble.summary = failed + " " + trouble.summary;
    return trouble;
  }
  // From here on the name is not one of those that mean the service is out of reach, so retry
  // keeps its default of false, even for Busy, where the advice itself says to try again.
  ServiceTrouble trouble;
  trouble.summary = std::move(failed);
  if (errorName == "io.github.padlume.Padlume1.Error.NotAuthorized" ||
      errorName == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired" ||
      errorName == "org.freedesktop.DBus.Error.AccessDenied") {
    trouble.advice = _("The system did not allow it.");
  } else if (errorName == "io.github.padlume.Padlume1.Error.NoSuchController") {
    trouble.advice = _("The controller was unplugged.");
  } else if (errorName == "io.github.padlume.Padlume1.Error.Busy") {
    trouble.advice = _("Another program is using the controller. Try again in a moment.");
  } else if (errorName == "io.github.padlume.Padlume1.Error.DeviceFailure") {
    trouble.advice = _("The controller did not answer. Plug it in again, then try again.");
  } else {
    // Any other name ends here, so an error name newly added to the service gets this general
    // wording until it has a branch above; its own name still shows in the details.
    trouble.advice = _("The lighting service refused it.");
  }
  trouble.details = detailsOf(errorName, message);
  return trouble;
}

}  // namespace padlume::desktop
