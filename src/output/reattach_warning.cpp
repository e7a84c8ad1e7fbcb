// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/reattach_warning.h"

#include <fmt/format.h>

#include "base/text.h"

namespace padlume {

std::string reattachWarning(const usb::ReattachFailure& failure) {
  if (failure.heldByAnotherProgram) {
    // Replugging would take the controller from that program too: it is the
    // one to give the interface back.
    return fmt::format(
        "padlume: warning: {} was not reattached: another program holds the controller's "
        "interface 0 through usbfs\n",
        failure.driver.empty() ? std::string("the kernel driver") : quote(failure.driver));
  }
  if (failure.noDriverTook && !failure.driver.empty()) {
    // The module is missing or blacklisted: a replug alone binds nothing.
    return fmt::format(
        "padlume: warning: the controller was left without its kernel driver (reattach failed: "
        "{}); make sure the {} module can be loaded, then unplug and replug the controller or "
        "bind the driver by hand as padlume(1) shows under KERNEL DRIVER\n",
        failure.cause.Message(), quote(failure.driver));
  }
  return fmt::format(
      "padlume: warning: the controller was left without its kernel driver (reattach failed: "
      "{}); unplug and replug it to restore it\n",
      failure.cause.Message());
}

}  // namespace padlume
