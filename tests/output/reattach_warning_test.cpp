// SPDX-License-Identifier: GPL-3.0-or-later
#include "output/reattach_warning.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace padlume {
namespace {

TEST(ReattachWarningTest, SaysWhatToDoOrWhoHoldsTheInterface) {
  EXPECT_EQ(reattachWarning({"xpad", Error::Errno(EIO), false}),
            "padlume: warning: the controller was left without its kernel driver (reattach "
            "failed: input/output error); unplug and replug it to restore it\n");
  // Replugging would take the controller from the program that holds it.
  EXPECT_EQ(reattachWarning({"xpad", Error::Errno(EBUSY), true}),
            "padlume: warning: \"xpad\" was not reattached: another program holds the "
            "controller's interface 0 through usbfs\n");
  // No driver took the interface: its module is missing, and replugging
  // alone would bind nothing either.
  EXPECT_EQ(
      reattachWarning(
          {"xpad", Error::New("no kernel driver took the controller's interface 0"), false, true}),
      "padlume: warning: the controller was left without its kernel driver (reattach "
      "failed: no kernel driver took the controller's interface 0); make sure the \"xpad\" "
      "module can be loaded, then unplug and replug the controller or bind the driver by "
      "hand as padlume(1) shows under KERNEL DRIVER\n");
  EXPECT_EQ(reattachWarning({"x\x1b[2J", Error::Errno(EBUSY), true}),
            "padlume: warning: \"x\\x1b[2J\" was not reattached: another program holds the "
            "controller's interface 0 through usbfs\n");
}

}  // namespace
}  // namespace padlume
