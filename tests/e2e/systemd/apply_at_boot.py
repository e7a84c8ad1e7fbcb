# SPDX-License-Identifier: GPL-3.0-or-later
"""The system's apply at boot: controllers attached before systemd-udevd
starts, seen by the boot-time coldplug only."""

import syslib as S
from fixture import COMMON, GREEN, MAGENTA, PROFILE, SECOND
from runner import test


@test(boots=True)
def boot_with_controllers_applies_once(s, phase):
    """Two controllers attached before systemd-udevd starts: only the
    boot-time coldplug sees them; each gets its profile once."""
    if phase == "before":
        S.write_profile(PROFILE)
        S.write_profile("rgb static 00FF00\n", "1-2.profile")
        S.install_early_plugs([0, 1], {1: SECOND})
        return
    s.journal = S.Journal(boot=True)
    first, second = s.adopt(0), s.adopt(1)
    s.wait_applies({first: (MAGENTA, 1), second: (GREEN, 1)})
    s.applied_lines([S.applied_line(COMMON, "1-1"), S.applied_line("/etc/padlume/1-2.profile",
                                                                   "1-2")])
    s.no_failed_units()
    S.remove_early_plugs()
