# SPDX-License-Identifier: GPL-3.0-or-later
"""The system's apply after a resume: a real S3 with the controllers
enumerating again, a resume they do not notice (a stand-in), a suspend that
fails, and the optional probe of what survives a sleep."""

import os
import time

import syslib as S
from e2elib import eq
from fixture import COMMON, JOURNAL_SECONDS, MAGENTA, PROFILE
from runner import test
from syslib import L, Failure


def kernel_slept(journal):
    """The kernel's own word that it went to S3 and came back."""
    lines = journal.lines("-k")
    entered = any("PM: suspend entry (deep)" in line for line in lines)
    woke = any("Waking up from system sleep state S3" in line for line in lines)
    return entered and woke


def two_plugged(s):
    S.write_profile(PROFILE)
    plugs = [s.plug(0), s.plug(1)]
    s.wait_applies({p: (MAGENTA, 1) for p in plugs})
    for p in plugs:
        p.emu.reset(lighting=True)
    s.begin()
    return plugs


@test
def resume_with_controllers_enumerating_again(s):
    """Real S3: the sleep hook unplugs the controllers (vhci-hcd refuses to
    suspend with a device attached) and plugs them again on wake."""
    plugs = two_plugged(s)
    S.install_sleep_hook()
    S.note_plugged(plugs)
    eq(S.suspend(), "success", "result of systemd-suspend.service")
    try:
        L.wait_for("the kernel's word that it went to S3 and back",
                   lambda: kernel_slept(s.journal), JOURNAL_SECONDS, 0.2)
    except Failure as e:
        raise Failure("%s:\n%s" % (e, "\n".join(s.journal.lines("-k")[-20:]))) from None
    s.wait_applies({p: (MAGENTA, 1) for p in plugs})
    s.no_failed_units()
    s.applied_lines([S.applied_line(COMMON, p.physical) for p in plugs])


@test
def resume_without_enumeration_stand_in(s):
    """Stand-in: /sys/power/pm_test=freezer freezes and thaws every task
    without suspending a device, as a resume that the controllers do not
    notice (a real S3 cannot keep a USB/IP device attached)."""
    plugs = two_plugged(s)
    eq(S.suspend(stand_in="freezer"), "success", "result of systemd-suspend.service")
    s.wait_applies({p: (MAGENTA, 1) for p in plugs})
    s.no_failed_units()
    s.applied_lines([S.applied_line(COMMON, p.physical) for p in plugs])


@test
def failed_suspend_applies_nothing(s):
    """A controller left attached makes vhci-hcd refuse the suspend."""
    S.write_profile(PROFILE)
    plug = s.plug(0)
    s.wait_applies({plug: (MAGENTA, 1)})
    plug.emu.reset(lighting=True)
    s.begin()
    result = S.suspend()
    if result == "success":
        raise Failure("the suspend succeeded with a controller attached")
    S.settle()
    eq(S.applies(plug.emu, MAGENTA), 0, "applies after the failed suspend")
    eq(s.journal.applied(), [], "apply lines")
    s.no_failed_units(allowed=("systemd-suspend.service",))
    # vhci-hcd says why it refused the suspend.
    s.journal_lines("vhci-hcd's word why it refused the suspend",
                    lambda line: "Do not suspend" in line, "-k")


@test(optional=True)
def probe_what_survives_suspend(s):
    """Not a check of padlume: which ways out of the guest still work after a
    real S3 (the exchange disk, an idle 9p mount, the serial console). Each
    write runs in its own process with a time limit, since a 9p transport
    that did not survive blocks its writer."""
    def attempt(what, command):
        t0 = time.monotonic()
        r = S.sh("timeout", "-s", "KILL", "20", "sh", "-c", command, check=False, timeout=60)
        print("probe: %s: status %d after %.2fs" % (what, r.returncode, time.monotonic() - t0),
              flush=True)

    os.makedirs("/run/e2e9p", exist_ok=True)
    attempt("mounting 9p", "mount -t 9p -o trans=virtio,version=9p2000.L e2e9p /run/e2e9p")
    attempt("writing to 9p before the sleep", "echo before >/run/e2e9p/before")
    started = time.monotonic()
    result = S.suspend()
    print("probe: suspend %s, back after %.1fs; slept: %s" % (
        result, time.monotonic() - started, kernel_slept(s.journal)), flush=True)
    attempt("writing to the exchange disk after the sleep",
            "echo after >/run/e2e/after-resume && sync /run/e2e/after-resume")
    attempt("writing to 9p after the sleep", "echo after >/run/e2e9p/after-resume")
    print("probe: this line went out on the serial console after the sleep", flush=True)
