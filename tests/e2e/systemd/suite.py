#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end suite on the systemd guest: the padlume packages installed with
apt on Debian 12 with systemd as PID 1; the profile the system applies on
plug, at boot and after resume, the system service on the system bus
(activated by dbus-daemon through systemd, its callers checked by polkitd)
and the desktop app, checked against what the emulated controllers
received; and a seeded random soak that mixes all of it (PADLUME_SOAK_SEED,
PADLUME_SOAK_STEPS).

    suite.py --boot N DEB... [-k NAME_PART]...

Only real events: controllers attached after boot (hot-plug), attached
before systemd-udevd starts (boot), and suspends woken by the RTC. udev,
systemd and apt do the work; the suite plugs, writes profiles, runs padlume
as a user would, and reads the emulators' records, systemd's units and the
journal. A test that needs another boot runs its first half, the guest
reboots, and its second half runs on the next boot of the same disk. The
tests live in this folder's parts, run in the order imported here; the
package's installation always comes first.
"""

import argparse
import importlib
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]

import runner  # noqa: E402
import syslib as S  # noqa: E402
from fixture import Suite  # noqa: E402

PARTS = ["apply_on_plug", "apply_on_resume", "package_life_cycle", "apply_at_boot",
         "service_calls", "service_polkit", "service_queue", "service_profiles", "desktop_app",
         "soak", "service_benchmark"]
FIRST = "install_with_controller_plugged_applies_once"
PLAN = os.path.join(S.EXCHANGE, "suite-state.json")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--boot", type=int, default=1)
    p.add_argument("debs", nargs="+")
    p.add_argument("-k", action="append", default=[])
    args = p.parse_args()
    for part in PARTS:
        importlib.import_module(part)
    plan = runner.Plan.load(PLAN)
    if plan is None:
        plan = runner.Plan(runner.chosen(args.k, first=FIRST), PLAN)
        if not plan.pending:
            print("suite: no test matches %s" % args.k)
            return 1
    s = Suite([os.path.abspath(d) for d in args.debs])
    status = runner.run(s, plan, reboot=S.ask_for_reboot)
    if status is None:
        return 0
    print("suite: %.1fs since the first boot's suite began" % (time.time() - plan.started))
    runner.finish(plan, os.path.join(S.EXCHANGE, "results.txt"))
    return status


if __name__ == "__main__":
    sys.exit(main())
