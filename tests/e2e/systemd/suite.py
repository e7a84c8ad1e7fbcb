#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end suite on the systemd guest: the padlume packages installed with
apt on Debian 12 with systemd as PID 1; the profile the system applies on
plug, at boot and after resume, and the system service on the system bus
(activated by dbus-daemon through systemd, its callers checked by polkitd),
checked against what the emulated controllers received.

    suite.py --boot N DEB... [-k SUBSTRING]...

Only real events: controllers attached after boot (hot-plug), attached
before systemd-udevd starts (boot), and suspends woken by the RTC. udev,
systemd and apt do the work; the suite plugs, writes profiles, runs padlume
as a user would, and reads the emulators' records, systemd's units and the
journal. A test that needs another boot runs its first half, the guest
reboots, and its second half runs on the next boot of the same disk.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import busclient  # noqa: E402
import buslib as B  # noqa: E402
import desktoplib as D  # noqa: E402
import syslib as S  # noqa: E402
from syslib import L, Failure  # noqa: E402


class Test:
    def __init__(self, fn, boots=False, optional=False):
        self.fn, self.name, self.boots, self.optional = fn, fn.__name__, boots, optional


TESTS = []


def test(fn=None, **kw):
    def add(f):
        TESTS.append(Test(f, **kw))
        return f
    return add(fn) if fn else add


def eq(actual, expected, what):
    if actual != expected:
        raise Failure("%s:\n  got      %r\n  expected %r" % (what, actual, expected))


MAGENTA = "FF00FF"
GREEN = "00FF00"
PROFILE = '# evening\nrgb static "#FF00FF"\n'
COMMON = "/etc/padlume/profile"
SECOND = {"serial": "PM0A2E000456"}


class Suite:
    def __init__(self, debs):
        # The packages by name; the tests of the system's apply install
        # padlume only, those of the service padlume-service with it.
        self.debs = {S.sh("dpkg-deb", "-f", d, "Package").stdout.strip(): d for d in debs}
        self.deb = self.debs["padlume"]
        self.plugs = []
        self.journal = None
        # As before any usbip attach: the host controller's module by name.
        S.sh("modprobe", "vhci-hcd")

    # -- controllers ----------------------------------------------------------

    def emulator(self, index, rules=None, identity=None):
        return L.Emulator(index, identity or (SECOND if index else None), rules)

    def plug(self, index, rules=None, identity=None):
        """A controller plugged in at vhci port INDEX (USB path 1-(INDEX+1))
        after boot; returns once xpad is bound to it."""
        plug = L.Plug(self.emulator(index, rules, identity), index)
        self.plugs.append(plug)
        return plug.attach(hold=False, timeout=60)

    def replug(self, plug, reset=True):
        """Unplugs and plugs again; reset clears the emulator's record, its
        lighting and its fault rules in between."""
        plug.detach()
        if reset:
            plug.emu.reset(lighting=True)
        return plug.attach(hold=False, timeout=60)

    def adopt(self, index):
        """A controller that the early boot unit attached."""
        plug = L.Plug(S.AdoptedEmulator(index), index)
        self.plugs.append(plug)
        L.wait_for("%s bound to xpad" % plug.physical, lambda: plug.driver() == "xpad", 60)
        return plug

    # -- what the system did --------------------------------------------------

    def wait_applies(self, expected, timeout=60, fail_fast=True):
        """Waits until every controller got its applies ({plug: (colour, n)}),
        lets udev and systemd go idle, and checks that no more came and that
        xpad is bound again. A failed unit ends the wait at once, unless
        fail_fast is off."""
        def arrived(plug, colour, n):
            failed = S.failed_units() if fail_fast else []
            if failed:
                raise Failure("waiting for %d applies of %s at %s, these units failed: %s"
                              % (n, colour, plug.physical, " ".join(failed)))
            return S.applies(plug.emu, colour) >= n

        for plug, (colour, n) in expected.items():
            if n:
                L.wait_for("%d applies of %s at %s" % (n, colour, plug.physical),
                           lambda: arrived(plug, colour, n), timeout, 0.1)
        S.settle()
        for plug, (colour, n) in expected.items():
            eq(S.applies(plug.emu, colour), n, "applies of %s at %s" % (colour, plug.physical))
            L.wait_for("xpad bound to %s again" % plug.physical, lambda: plug.driver() == "xpad",
                       30)

    def no_failed_units(self, allowed=()):
        eq([u for u in S.failed_units() if u not in allowed], [], "failed units")

    def applied_lines(self, expected):
        """One journal line per apply, saying what was applied where."""
        eq(sorted(self.journal.applied()), sorted(expected), "the journal's apply lines")

    def apply_lines(self, unit, priority=None):
        """What an apply unit's own processes wrote to the journal (not
        systemd's lines about the unit), of the given priority if any; none
        may carry padlume's title or the terminal's hint."""
        said = [e["MESSAGE"] for e in self.journal.entries()
                if e.get("_SYSTEMD_UNIT") == unit and e.get("_TRANSPORT") == "stdout"
                and priority in (None, e.get("PRIORITY"))]
        for line in said:
            if "\U0001F3AE" in line or "padlume --help" in line:
                raise Failure("the terminal's title or hint in the journal: %r" % said)
        return said

    def user_run(self, *args, codes=(0,)):
        r = L.run_padlume(S.PADLUME, args)
        if r.code not in codes:
            raise Failure("padlume exited with %s, expected one of %s\n%r" % (r.code, codes, r))
        return r

    # -- per test -------------------------------------------------------------

    def begin(self):
        self.journal = S.Journal()

    def teardown(self):
        problems = []
        for plug in self.plugs:
            malformed = plug.emu.state()["malformed"]
            if malformed:
                problems.append("emulator %d received malformed frames: %r" % (plug.emu.index,
                                                                             malformed))
            if plug.present():
                plug.detach()
            plug.emu.stop()
        self.plugs = []
        if os.path.exists(S.PLUG_LIST):
            os.unlink(S.PLUG_LIST)
        S.remove_sleep_hook()
        S.remove_profiles()
        S.settle()
        S.reset_failed()
        if problems:
            raise Failure("\n".join(problems))


# -- installing ----------------------------------------------------------------


@test
def install_with_controller_plugged_applies_once(s):
    """Always runs first: the package installed with apt while a controller
    is plugged in and a profile is written; the maintainer scripts apply it
    once, and the resume unit is enabled but not started."""
    S.write_profile(PROFILE)
    plug = s.plug(0)
    S.settle()
    eq(S.applies(plug.emu, MAGENTA), 0, "applies before the package is installed")
    S.install_package(s.deb)
    s.wait_applies({plug: (MAGENTA, 1)})
    s.applied_lines([S.applied_line(COMMON, "1-1")])
    s.no_failed_units()
    eq(S.sh("systemctl", "is-enabled", "padlume-resume.service", check=False).stdout.strip(),
       "enabled", "padlume-resume.service enabled by the installation")
    eq(S.show("padlume-resume.service", "ActiveEnterTimestampMonotonic",
              "ExecMainStartTimestampMonotonic"),
       {"ActiveEnterTimestampMonotonic": "0", "ExecMainStartTimestampMonotonic": "0"},
       "padlume-resume.service never started by the installation")


# -- plugs ---------------------------------------------------------------------


@test
def each_plug_applies_once(s):
    S.write_profile(PROFILE)
    plug = s.plug(0)
    s.wait_applies({plug: (MAGENTA, 1)})
    eq(L.driver_of("1-1"), "xpad", "driver after the apply")
    unit = S.apply_unit(plug)
    eq(S.show(unit, "Result")["Result"], "success", "result of " + unit)
    s.replug(plug)
    s.wait_applies({plug: (MAGENTA, 1)})
    eq(S.colours(plug.emu), [MAGENTA], "lighting after the replug")
    s.applied_lines([S.applied_line(COMMON, "1-1")] * 2)
    s.no_failed_units()


@test
def user_runs_never_apply_nor_get_overwritten(s):
    S.write_profile(PROFILE)
    plug = s.plug(0)
    s.wait_applies({plug: (MAGENTA, 1)})
    s.begin()
    for _ in range(20):
        s.user_run("rgb", "static", GREEN)
    # Ten at once: each finishes or fails busy while another holds the controller.
    procs = [L.start_padlume(S.PADLUME, ["rgb", "static", GREEN]) for _ in range(10)]
    runs = [L.finish(p, ["rgb", "static", GREEN]) for p in procs]
    for r in runs:
        if r.code != 0 and (r.code, "busy" in r.err) != (1, True):
            raise Failure("a run of the ten neither succeeded nor failed busy: %r" % r)
    if not any(r.code == 0 for r in runs):
        raise Failure("none of the ten runs at once succeeded: %r" % runs[0])
    S.settle()
    eq(S.applies(plug.emu, MAGENTA), 1, "applies after the user's runs")
    eq(S.colours(plug.emu), [GREEN], "the user's colour stays")
    eq(s.journal.lines("-u", "padlume-apply@*"), [], "the apply unit's journal during user runs")
    s.no_failed_units()
    # The runs used up no start limit: a real replug is applied.
    s.replug(plug)
    s.wait_applies({plug: (MAGENTA, 1)})
    s.applied_lines([S.applied_line(COMMON, "1-1")])
    s.no_failed_units()


@test
def profile_written_after_plug_leaves_user_runs_alone(s):
    plug = s.plug(0)
    S.settle()
    S.write_profile(PROFILE)
    s.user_run("rgb", "static", GREEN)
    s.user_run("rgb", "static", GREEN)
    S.settle()
    eq(S.applies(plug.emu, MAGENTA), 0, "applies after the user's runs")
    eq(S.colours(plug.emu), [GREEN], "the user's colour stays")
    eq(s.journal.applied(), [], "apply lines")
    s.no_failed_units()


@test
def no_profile_sends_nothing(s):
    plug = s.plug(0)
    S.settle()
    s.replug(plug)
    S.settle()
    eq(plug.emu.state()["requests"], [], "requests at the controller")
    s.no_failed_units()
    eq(s.journal.mentioning("padlume"), [], "journal lines about padlume")


@test
def port_profile_alone_applies_at_its_port(s):
    """A port's own profile with no common one: applied at that port only."""
    S.write_profile("rgb static 00FF00\n", "1-2.profile")
    first, second = s.plug(0), s.plug(1)
    s.wait_applies({first: (GREEN, 0), second: (GREEN, 1)})
    eq(first.emu.state()["requests"], [], "requests at 1-1, which has no profile")
    s.applied_lines([S.applied_line("/etc/padlume/1-2.profile", "1-2")])
    s.no_failed_units()


@test
def bad_profile_fails_once_with_its_line(s):
    S.write_profile('rgb static "#FF00FF"\nrgb sparkle 12\n')
    plug = s.plug(0)
    unit = S.apply_unit(plug)
    L.wait_for(unit + " failed", lambda: unit in S.failed_units(), 60, 0.1)
    S.settle()
    eq(plug.emu.state()["requests"], [], "requests at the controller")
    eq(plug.driver(), "xpad", "driver after the failed apply")
    eq(S.failed_units(), [unit], "failed units")
    # One line from the apply, padlume's error whole, of error priority: no
    # title, no wrapped rest, no hint (systemd's own lines aside).
    said = s.apply_lines(unit)
    eq(len(said), 1, "the apply's journal lines %r" % said)
    if not said[0].startswith(COMMON + ":2: "):
        raise Failure("the apply's journal line %r does not begin with FILE:LINE:" % said[0])
    eq(s.apply_lines(unit, priority="3"), said, "the apply's lines of error priority")
    eq(s.journal.applied(), [], "apply lines")


@test
def failed_apply_stays_failed_until_next_plug(s):
    S.write_profile(PROFILE)
    # The controller takes the lighting request and never answers it.
    plug = s.plug(0, rules=[{"match": "0f:02", "script": []}])
    unit = S.apply_unit(plug)
    L.wait_for(unit + " failed", lambda: unit in S.failed_units(), 90, 0.1)
    S.settle()
    eq(plug.driver(), "xpad", "driver after the failed apply")
    eq(S.failed_units(), [unit], "failed units once udev and systemd are idle")
    eq(S.show(unit, "ActiveState")["ActiveState"], "failed", "state of " + unit)
    eq(s.journal.applied(), [], "apply lines")
    # Three tries, one line: the last try's error.
    said = s.apply_lines(unit)
    eq(len(said), 1, "the failed apply's journal lines %r" % said)
    eq(s.apply_lines(unit, priority="3"), said, "the failed apply's lines of error priority")
    s.replug(plug)
    s.wait_applies({plug: (MAGENTA, 1)})
    s.no_failed_units()
    s.applied_lines([S.applied_line(COMMON, "1-1")])


@test
def replug_while_apply_runs(s):
    S.write_profile(PROFILE)
    slow = [{"match": "0f:02", "script": ["delay:4000", "reply"], "times": 1}]
    plug = s.plug(0, rules=slow)
    unit = S.apply_unit(plug)
    L.wait_for("the slow apply's request", lambda: S.applies(plug.emu, MAGENTA) == 1, 60, 0.05)
    eq(S.show(unit, "ActiveState")["ActiveState"], "activating", "state of the slow apply")
    s.replug(plug)
    # The apply cut short by the unplug may show failed until the new one starts.
    s.wait_applies({plug: (MAGENTA, 1)}, fail_fast=False)
    eq(S.colours(plug.emu), [MAGENTA], "lighting after the replug")
    s.no_failed_units()
    s.applied_lines([S.applied_line(COMMON, "1-1")])


@test
def two_controllers_plugged_together(s):
    S.write_profile(PROFILE)
    S.write_profile("rgb static 00FF00\n", "1-2.profile")
    first, second = L.Plug(s.emulator(0), 0), L.Plug(s.emulator(1), 1)
    s.plugs += [first, second]
    L.vhci_attach(first.emu, 0)
    L.vhci_attach(second.emu, 1)
    s.wait_applies({first: (MAGENTA, 1), second: (GREEN, 1)})
    eq(S.applies(second.emu, MAGENTA), 0, "the common profile at 1-2")
    s.applied_lines([S.applied_line(COMMON, "1-1"), S.applied_line("/etc/padlume/1-2.profile",
                                                                   "1-2")])
    s.no_failed_units()


# -- resume --------------------------------------------------------------------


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
    if not kernel_slept(s.journal):
        raise Failure("the kernel did not go to S3 and back:\n%s"
                      % "\n".join(s.journal.lines("-k")[-20:]))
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
    if not any("Do not suspend" in line for line in s.journal.lines("-k")):
        raise Failure("vhci-hcd did not say why it refused the suspend")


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


# -- the package's life cycle --------------------------------------------------


RESUME = "padlume-resume.service"
PACKAGE_FILES = ("/lib/systemd/system/padlume-apply@.service", "/lib/systemd/system/" + RESUME,
                 "/usr/lib/udev/rules.d/70-padlume.rules",
                 "/usr/lib/udev/rules.d/71-padlume-apply.rules",
                 "/usr/libexec/padlume/apply-profile", S.PADLUME)


def resume_enabled():
    return S.sh("systemctl", "is-enabled", RESUME, check=False).stdout.strip()


@test
def package_life_cycle_with_controller_plugged(s):
    """With a controller plugged in and its profile applied, all through apt:
    reinstalling the package, then upgrading it to a newer version, start no
    padlume unit and send the controller nothing; removing it, then purging
    it, take the units and rules out of udev and systemd and leave the
    profile and xpad alone; installing it again applies the profile once.
    One plug for all the steps: each apt run costs seconds under TCG. The
    life cycle is padlume's own: padlume-service, which an earlier test may
    have installed and which needs padlume of the same version, is purged
    first."""
    if S.package_state(package="padlume-service"):
        S.apt_get("purge", "padlume-service")
    S.write_profile(PROFILE)
    plug = s.plug(0)
    s.wait_applies({plug: (MAGENTA, 1)})
    plug.emu.reset(lighting=True)
    unit = S.apply_unit(plug)
    started = S.show(unit, "ExecMainStartTimestampMonotonic")
    scratch = os.path.join(L.WORK, "newer-package")
    os.makedirs(scratch, exist_ok=True)
    try:
        newer = S.with_version(s.deb, "0.1.1", scratch)
        for what, step in (("reinstall", lambda: S.reinstall_package(s.deb)),
                           ("upgrade", lambda: S.install_package(newer))):
            s.begin()
            step()
            S.settle()
            eq(plug.emu.state()["requests"], [], "requests at the controller after the " + what)
            eq(s.journal.lines("-u", "padlume-*"), [], "padlume units' journal in the " + what)
            eq(S.show(unit, "ExecMainStartTimestampMonotonic"), started,
               "start of %s after the %s" % (unit, what))
            eq(plug.driver(), "xpad", "driver after the " + what)
            eq(resume_enabled(), "enabled", RESUME + " after the " + what)
            s.no_failed_units()
        eq(S.package_state("Version"), "0.1.1", "the package after the upgrade")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    for what, state in (("remove", "deinstall ok config-files"), ("purge", None)):
        s.begin()
        S.apt_get(what, "padlume")
        S.settle()
        eq(S.package_state(), state, "the package's state after the " + what)
        s.no_failed_units()
        eq([f for f in PACKAGE_FILES if os.path.lexists(f)], [], "files left by the " + what)
        # systemd reloaded: it no longer has the units, nor any file of them.
        eq(S.unit_files(), [], "padlume unit files after the " + what)
        for name in (RESUME, unit):
            eq(S.show(name, "LoadState", "NeedDaemonReload"),
               {"LoadState": "not-found", "NeedDaemonReload": "no"},
               "%s after the %s" % (name, what))
        with open(COMMON) as f:
            eq(f.read(), PROFILE, "the administrator's profile after the " + what)
        eq(plug.driver(), "xpad", "driver after the " + what)
        eq(plug.emu.state()["requests"], [], "requests at the controller after the " + what)
    eq(S.links_under("/etc/systemd/system", RESUME), [], "links to %s after the purge" % RESUME)

    s.begin()
    S.install_package(s.deb)
    s.wait_applies({plug: (MAGENTA, 1)})
    s.applied_lines([S.applied_line(COMMON, "1-1")])
    eq(resume_enabled(), "enabled", RESUME + " after installing again")
    s.no_failed_units()


# -- boot ----------------------------------------------------------------------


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


# -- the system service --------------------------------------------------------
#
# padlume-service on the system bus: activated by dbus-daemon through systemd,
# its callers checked by polkitd, the controllers' objects following udev.
# busctl is the client where it does; buslib's Gio client where the error's
# name, a string longer than a program's argument may be, or many calls in
# flight matter.

BLUE = "0000FF"
RED = "FF0000"
VERSION_GET = (B.ROOT, "org.freedesktop.DBus.Properties", "Get", "ss", B.MANAGER, "Version")


def with_service(s):
    """padlume-service installed (with padlume, together, as a user
    installs it) and not running, so that the next call activates it."""
    if not S.package_state(package="padlume-service"):
        if "padlume-service" not in s.debs:
            raise Failure("no padlume-service package given to the suite")
        S.install_packages([s.deb, s.debs["padlume-service"]])
        S.settle()
    B.stop_service()


def cli_error(profile_text):
    """The words padlume apply reports for a profile, with the profile's name
    as the service names it ("profile")."""
    path = os.path.join(L.WORK, "cli-profile")
    with open(path, "w") as f:
        f.write(profile_text)
    r = L.run_padlume(S.PADLUME, ["apply", path, "--dry-run", "--json"])
    errors = L.json_document(r)["errors"]
    eq(len(errors), 1, "errors of padlume apply --dry-run %r" % profile_text)
    return errors[0].replace(path + ":", "profile:", 1)


def static_colour(request):
    """The colour of a static lighting request in the emulator's record."""
    return request["args"][-6:].upper() if request["key"] == "0f:02" else None


@test
def service_activated_by_first_call_and_exits_when_idle(s):
    """Inactive until a call: dbus-daemon asks systemd to start the unit,
    whose process is the service's executable; once nothing is asked for
    some 30 s it exits, successfully, and the unit is inactive again."""
    with_service(s)
    s.plug(0)
    s.begin()
    eq(B.state(), "inactive", "the service before any call")
    version = L.run_padlume(S.PADLUME, ["--version"]).out.split()[-1]
    eq(B.call(*VERSION_GET), [{"type": "s", "data": version}], "the Version property")
    eq(B.state(), "active", "the service after the first call")
    eq(os.readlink("/proc/%d/exe" % B.main_pid()), B.EXECUTABLE, "the service's process")
    # dbus-daemon's word (its syslog lines are not always credited to
    # dbus.service in the journal).
    activations = [line for line in s.journal.mentioning("Activating via systemd")
                   if B.NAME in line]
    eq(len(activations), 1, "dbus-daemon's activations through systemd %s" % activations)
    if "unit='%s'" % B.UNIT not in activations[0]:
        raise Failure("dbus-daemon activated another unit: " + activations[0])
    # Calls keep it running; the idle time counts from the last.
    B.controllers()
    idle = B.wait_seconds("the idle service to exit", lambda: B.state() == "inactive", 60, 0.2)
    print("service: exited %.1fs after the last call" % idle, flush=True)
    if idle < 25:
        raise Failure("the service exited %.1fs after the last call, not some 30s" % idle)
    eq(S.show(B.UNIT, "Result")["Result"], "success", "result of the idle exit")
    eq(s.plugs[0].driver(), "xpad", "driver after the idle exit")
    s.no_failed_units()


@test
def service_objects_follow_hotplug(s):
    """GetManagedObjects lists the plugged controller with its sysfs facts;
    a second one plugged and unplugged is announced with InterfacesAdded
    and InterfacesRemoved."""
    with_service(s)
    first = s.plug(0)
    path, second_path = B.controller_path("1-1"), B.controller_path("1-2")
    eq(B.controllers(), {path: {"UsbPath": "1-1", "Node": first.node(), "Manufacturer": "Razer",
                                "Product": L.PRODUCT, "Serial": "PM0A2E000123",
                                "Driver": "xpad", "Access": "granted"}},
       "the controllers' objects")
    monitor = B.Monitor()
    try:
        second = s.plug(1)
        objects = L.wait_for("the object of 1-2", lambda: B.controllers().get(second_path), 30,
                             0.2)
        eq((objects["UsbPath"], objects["Serial"], objects["Node"]),
           ("1-2", SECOND["serial"], second.node()), "the object of 1-2")
        added = L.wait_for("InterfacesAdded for 1-2", lambda: [
            d for d in monitor.signals("InterfacesAdded") if d[0] == second_path], 30, 0.1)
        eq(added[0][1][B.CONTROLLER]["UsbPath"], {"type": "s", "data": "1-2"},
           "UsbPath in InterfacesAdded")
        second.detach()
        L.wait_for("the object of 1-2 gone", lambda: second_path not in B.controllers(), 30,
                   0.2)
        removed = L.wait_for("InterfacesRemoved for 1-2", lambda: [
            d for d in monitor.signals("InterfacesRemoved") if d[0] == second_path], 30, 0.1)
        if B.CONTROLLER not in removed[0][1]:
            raise Failure("InterfacesRemoved for 1-2 without the controller's interface: %r"
                          % removed)
        eq(len(monitor.signals("InterfacesAdded")), 1, "InterfacesAdded signals in all")
    finally:
        monitor.stop()
    eq(list(B.controllers()), [path], "the controllers' objects after the unplug")
    s.no_failed_units()


@test
def service_apply_dry_run_and_inspect_as_root(s):
    """DryRun returns padlume's own frames and sends nothing; Apply sets the
    lighting and says what changed, as padlume prints it; Inspect reads the
    controller's facts. xpad is bound after each."""
    with_service(s)
    plug = s.plug(0)
    path = B.controller_path("1-1")
    profile = "rgb static 00FF00\n"
    before = plug.emu.state()["requests"]
    lines, frames = B.call(path, B.CONTROLLER, "DryRun", "s", profile)
    changes = [["mode", "static"], ["colour", "#00FF00"]]
    eq(lines, [[1, "rgb static 00FF00", changes]], "DryRun's lines")
    # padlume's own dry run of the same profile, from standard input.
    args = ["apply", "-", "--dry-run", "--json"]
    proc = subprocess.run([S.PADLUME, *args], input=profile, capture_output=True, text=True,
                          env=L.padlume_env(), timeout=30)
    cli = L.json_document(L.Run(args, proc.returncode, proc.stdout, proc.stderr, 0))
    eq([(n, label, bytes(data).hex()) for n, label, data in frames],
       [(1, f["label"], f["hex"]) for f in cli["frames"]], "DryRun's frames and padlume's")
    eq(plug.emu.state()["requests"], before, "requests at the controller after DryRun")
    eq(B.call(path, B.CONTROLLER, "Apply", "s", profile), [[[1, "rgb static 00FF00", changes]]],
       "Apply's lines")
    eq(S.colours(plug.emu), [GREEN], "lighting after Apply")
    eq(S.applies(plug.emu, GREEN), 1, "requests of Apply")
    eq(plug.driver(), "xpad", "driver after Apply")
    facts = B.call(path, B.CONTROLLER, "Inspect")[0]
    eq({k: v["data"] for k, v in facts.items()},
       {"Firmware": "1.2.3.4", "Serial": "PM0A2E000123", "Name": L.PRODUCT, "Profile": 1},
       "Inspect's facts")
    eq(facts["Profile"]["type"], "y", "the type of Inspect's Profile")
    eq(plug.driver(), "xpad", "driver after Inspect")
    s.no_failed_units()


@test
def service_polkit_by_session(s):
    """polkitd decides: a user in an active local session on the seat may
    Apply without a password (allow_active), and the service's journal
    names the user; SetProfile is refused (auth_admin_keep, no agent, no
    interaction allowed). The same user in an inactive session on the seat,
    or in no session, is refused Apply and the controller gets nothing, while
    DryRun and GetProfile ask for nothing. The session is real: a login
    session made by PAM's login stack (pam_systemd) on the seat's
    foreground console, which logind reports Active."""
    with_service(s)
    plug = s.plug(0)
    path = B.controller_path("1-1")
    facts, result = B.in_session(path, B.CONTROLLER, "Apply", "s", "rgb static 0000FF")
    eq({k: facts.get(k) for k in ("Active", "Remote", "Seat", "Class")},
       {"Active": "yes", "Remote": "no", "Seat": "seat0", "Class": "user"},
       "the login session as logind reports it (%s)" % facts)
    eq(result, {"reply": [[[1, "rgb static 0000FF", [["mode", "static"],
                                                      ["colour", "#0000FF"]]]]]},
       "Apply from the active session")
    eq(S.colours(plug.emu), [BLUE], "lighting after the session's Apply")
    uid = int(S.sh("id", "-u", B.USER).stdout)
    named = [line for line in s.journal.unit(B.UNIT)
             if "applied a profile" in line and " at 1-1 " in line and "(uid %d)" % uid in line]
    eq(len(named), 1, "the service's journal lines of the session's Apply that name the user "
       "(%s)" % s.journal.unit(B.UNIT))
    _, result = B.in_session(B.ROOT, B.MANAGER, "SetProfile", "ss", "",
                                    "rgb static FF0000\n")
    B.expect_error(result, B.REFUSED, "SetProfile from the active session")
    eq(os.path.exists(COMMON), False, "a profile written for the refused SetProfile")
    before = plug.emu.state()["requests"]
    facts, result = B.in_session(path, B.CONTROLLER, "Apply", "s", "rgb static FF0000",
                                 tty="/dev/tty2")
    eq({k: facts.get(k) for k in ("Active", "Seat")}, {"Active": "no", "Seat": "seat0"},
       "the session on tty2 as logind reports it (%s)" % facts)
    B.expect_error(result, B.REFUSED, "Apply from an inactive session")
    for what, call, wanted in (
            ("Apply", (path, B.CONTROLLER, "Apply", "s", "rgb static FF0000"), B.REFUSED),
            ("Inspect", (path, B.CONTROLLER, "Inspect"), B.REFUSED),
            ("RemoveProfile", (B.ROOT, B.MANAGER, "RemoveProfile", "s", ""), B.REFUSED),
            ("GetProfile", (B.ROOT, B.MANAGER, "GetProfile", "s", ""),
             B.ERROR + "NoSuchProfile")):
        B.expect_error(B.as_user_without_session(*call), wanted, what + " from no session")
    result = B.as_user_without_session(path, B.CONTROLLER, "DryRun", "s", "rgb static FF0000")
    eq(len(result.get("reply", [[], []])[1]), 1, "DryRun's frames from no session (%r)" % result)
    eq(plug.emu.state()["requests"], before, "requests at the controller from no session")
    eq(S.colours(plug.emu), [BLUE], "lighting after the refused calls")
    eq(plug.driver(), "xpad", "driver after the refused calls")
    s.no_failed_units()


@test
def service_serves_one_controller_one_call_after_another(s):
    """Five clients apply at once, each a profile of three lines of its own
    colour: all succeed, and the controller receives each client's requests
    together, never interleaved with another's."""
    with_service(s)
    plug = s.plug(0)
    path = B.controller_path("1-1")
    colours = ["FF0000", "00FF00", "0000FF", "FFFF00", "00FFFF"]
    B.call(*VERSION_GET)
    procs = [B.start_busctl(path, B.CONTROLLER, "Apply", "s", ("rgb static %s\n" % c) * 3)
             for c in colours]
    for colour, p in zip(colours, procs):
        out, err = p.communicate(timeout=120)
        if p.returncode != 0:
            raise Failure("the client of %s exited with %d: %s%s" % (colour, p.returncode, out,
                                                                    err))
        eq(len(json.loads(out)["data"][0]), 3, "lines applied for " + colour)
    order = [c for c in map(static_colour, plug.emu.state()["requests"]) if c]
    runs = [c for i, c in enumerate(order) if i == 0 or order[i - 1] != c]
    eq(sorted(runs), sorted(colours), "each client's requests in one run (order %s)" % order)
    eq(sorted(order), sorted(colours * 3), "the requests received")
    eq(plug.driver(), "xpad", "driver after the five clients")
    s.no_failed_units()


@test
def service_waits_a_bounded_time_for_the_controller(s):
    """The controller's lock (flock on its node, which padlume and the
    system's apply take) held by another program: an Apply waits for it
    and succeeds once it is let go; held on, the Apply fails Busy after a
    bounded wait and sends nothing, and the service answers other calls
    meanwhile."""
    with_service(s)
    plug = s.plug(0)
    path = B.controller_path("1-1")
    B.call(*VERSION_GET)

    def hold(seconds):
        # flock's child inherits the locked descriptor: a session of its own,
        # so that ending the group lets the lock go.
        holder = subprocess.Popen(["flock", plug.node(), "sh", "-c",
                                   "echo held; exec sleep %d" % seconds],
                                  stdout=subprocess.PIPE, text=True, start_new_session=True)
        eq(holder.stdout.readline(), "held\n", "flock's word that it holds the lock")
        return holder

    holder = hold(2)
    t0 = time.monotonic()
    eq(B.call(path, B.CONTROLLER, "Apply", "s", "rgb static 00FF00")[0][0][0], 1,
       "Apply while the lock is held for 2 s")
    waited = time.monotonic() - t0
    holder.wait(10)
    eq(S.colours(plug.emu), [GREEN], "lighting after the wait")
    holder = hold(60)
    try:
        before = plug.emu.state()["requests"]
        t0 = time.monotonic()
        busy = subprocess.Popen([sys.executable, B.CLIENT, "call", path, B.CONTROLLER, "Apply",
                                 "s", json.dumps(["rgb static 0000FF"])],
                                stdout=subprocess.PIPE, text=True)
        # Another call while that Apply waits for the controller: once the
        # service's process sleeps between two tries, or after 5 s.
        sleeping = B.wait_until_sleeping(5)
        t1 = time.monotonic()
        other = B.gio(*VERSION_GET)
        meanwhile = time.monotonic() - t1
        # Answered while the Apply still waits: the wait does not stop the service.
        apply_still_waiting = busy.poll() is None
        result = json.loads(busy.communicate(timeout=90)[0])
        bounded = time.monotonic() - t0
    finally:
        os.killpg(holder.pid, signal.SIGKILL)
        holder.wait()
    print("service: Apply waited %.1fs for a lock held 2s; refused after %.1fs for one held on; "
          "a Version call meanwhile (%s) answered in %.1fs (%s)" % (
              waited, bounded, "the service asleep" if sleeping else "the service not seen asleep",
              meanwhile, "reply" if "reply" in other else other), flush=True)
    if not apply_still_waiting:
        raise Failure("the Version call was answered only once the waiting Apply had ended")
    B.expect_error(result, B.ERROR + "Busy", "Apply while the lock is held on")
    if bounded > 45:
        raise Failure("the Apply waited %.1fs for the held lock" % bounded)
    eq(plug.emu.state()["requests"], before, "requests at the controller while the lock is held")
    eq(plug.driver(), "xpad", "driver after the refused Apply")
    eq(B.call(path, B.CONTROLLER, "Apply", "s", "rgb static 0000FF")[0][0][0], 1,
       "Apply once the lock is let go")
    eq(S.colours(plug.emu), [BLUE], "lighting at the end")
    s.no_failed_units()


@test
def service_client_killed_or_service_stopped_mid_apply(s):
    """A client killed while its long Apply runs, then the service stopped
    while another runs: the controller ends with xpad bound, nothing
    malformed reaches it, no unit fails, and the service answers the next
    call (activated again after the stop)."""
    with_service(s)
    # Every lighting request answered after 300 ms: a 20-line profile takes 6 s.
    slow = [{"match": "0f:02", "script": ["delay:300", "reply"]}]
    plug = s.plug(0, rules=slow)
    path = B.controller_path("1-1")
    long_profile = "rgb static 0000FF\n" * 20
    for what in ("the client killed", "the service stopped"):
        before = S.applies(plug.emu, BLUE)
        client = B.start_busctl(path, B.CONTROLLER, "Apply", "s", long_profile)
        L.wait_for("the long Apply under way (%s)" % what,
                   lambda: S.applies(plug.emu, BLUE) >= before + 3, 60, 0.05)
        at = S.applies(plug.emu, BLUE) - before
        t0 = time.monotonic()
        if what == "the client killed":
            client.kill()
            client.wait(10)
            outcome = "killed"
        else:
            # A second Apply waits behind the first: the stop ends it, served
            # or refused, not left without an answer until the client's timeout.
            queued = B.start_busctl(path, B.CONTROLLER, "Apply", "s", "rgb static FF0000")
            pid = B.main_pid()
            S.sh("systemctl", "stop", B.UNIT, timeout=120)
            out, err = client.communicate(timeout=60)
            outcome = "status %d %s" % (client.returncode, (out + err).strip()[:120])
            queued_out, queued_err = queued.communicate(timeout=30)
            outcome += "; the one queued: status %d %s, %d sent" % (
                queued.returncode, (queued_out + queued_err).strip(), S.applies(plug.emu, RED))
            if queued.returncode != 0 and "the service is stopping" not in queued_err:
                raise Failure("the Apply queued at the stop got no answer of the service: %s"
                              % (queued_out + queued_err).strip())
            eq(B.state(), "inactive", "the service after the stop")
            eq(S.show(B.UNIT, "Result")["Result"], "success", "the stop's result")
            eq(os.path.exists("/proc/%d" % pid), False, "the service's process after the stop")
        L.wait_for("xpad bound after " + what, lambda: plug.driver() == "xpad", 30, 0.1)
        print("service: %s after %d of 20 requests; xpad bound %.1fs later, %d sent in all; "
              "the client: %s" % (what, at, time.monotonic() - t0,
                                  S.applies(plug.emu, BLUE) - before, outcome), flush=True)
        eq(plug.emu.state()["malformed"], [], "malformed frames after " + what)
        s.no_failed_units()
        plug.emu.configure([])
        eq(B.call(path, B.CONTROLLER, "Apply", "s", "rgb static 00FF00"),
           [[[1, "rgb static 00FF00", [["mode", "static"], ["colour", "#00FF00"]]]]],
           "the next Apply after " + what)
        eq(S.colours(plug.emu), [GREEN], "lighting after " + what)
        eq(plug.driver(), "xpad", "driver after the next Apply")
        plug.emu.configure(slow)
    eq([line for line in s.journal.unit(B.UNIT) if "Failed" in line or "failed" in line], [],
       "the service's journal lines of failure")


@test
def service_profiles_written_and_applied_on_replug(s):
    """SetProfile writes the system's profile root-owned with mode 0644,
    GetProfile reads it, RemoveProfile removes a port's; the system's apply
    picks the profile up at the next plug. A profile with an error or a port
    that is not one is refused and nothing is written."""
    with_service(s)
    plug = s.plug(0)
    text = "# set through the bus\nrgb static 00FF00\n"
    eq(B.call(B.ROOT, B.MANAGER, "SetProfile", "ss", "", text), [], "SetProfile's reply")
    st = os.stat(COMMON)
    eq((st.st_uid, st.st_gid, oct(st.st_mode & 0o7777)), (0, 0, "0o644"),
       "owner and mode of " + COMMON)
    with open(COMMON) as f:
        eq(f.read(), text, "the content of " + COMMON)
    eq(B.call(B.ROOT, B.MANAGER, "GetProfile", "s", ""), [text], "GetProfile")
    port = "/etc/padlume/1-2.profile"
    B.call(B.ROOT, B.MANAGER, "SetProfile", "ss", "1-2", "rgb static 0000FF\n")
    eq(B.call(B.ROOT, B.MANAGER, "GetProfile", "s", "1-2"), ["rgb static 0000FF\n"],
       "GetProfile of 1-2")
    eq(B.call(B.ROOT, B.MANAGER, "RemoveProfile", "s", "1-2"), [], "RemoveProfile of 1-2")
    eq(os.path.exists(port), False, port + " after RemoveProfile")
    for what, call, wanted in (
            ("GetProfile of a removed profile", ("GetProfile", "s", "1-2"), "NoSuchProfile"),
            ("RemoveProfile of a removed profile", ("RemoveProfile", "s", "1-2"),
             "NoSuchProfile"),
            ("SetProfile with an error", ("SetProfile", "ss", "", "rgb sparkle 12\n"),
             "InvalidProfile"),
            ("SetProfile of a path", ("SetProfile", "ss", "../../tmp/x", text),
             "InvalidArgument"),
            ("SetProfile of a port with a slash", ("SetProfile", "ss", "1-1/../x", text),
             "InvalidArgument"),
            ("GetProfile of a path", ("GetProfile", "s", "../profile"), "InvalidArgument")):
        B.expect_error(B.gio(B.ROOT, B.MANAGER, *call), B.ERROR + wanted, what)
    with open(COMMON) as f:
        eq(f.read(), text, "the profile after the refused calls")
    eq(sorted(os.listdir(S.PROFILES)), ["profile"], "files in " + S.PROFILES)
    eq(os.path.exists("/tmp/x"), False, "a file written outside " + S.PROFILES)
    s.replug(plug)
    s.wait_applies({plug: (GREEN, 1)})
    s.applied_lines([S.applied_line(COMMON, "1-1")])
    s.no_failed_units()


@test
def service_refuses_malformed_calls_and_keeps_serving(s):
    """Calls with the wrong signature, on no object, of no method, with a
    profile line padlume rejects or a profile of 1 MiB get errors with
    names and send nothing; a burst of 10,000 calls from one connection,
    all in flight at once, gets its answers or errors; the same process
    serves a last call."""
    with_service(s)
    plug = s.plug(0)
    path = B.controller_path("1-1")
    B.call(*VERSION_GET)
    pid = B.main_pid()
    huge = "x" * (1 << 20)
    # padlume's own limit on a profile: 64 KiB, the last line a command.
    limit = ("#" * 63 + "\n") * 1023 + "rgb static 00FF00 " + "#" * 45 + "\n"
    eq(len(limit), 65536, "the size of the profile at the limit")
    for what, call, wanted in (
            ("Apply with an int", (path, B.CONTROLLER, "Apply", "i", 5),
             "org.freedesktop.DBus.Error.InvalidArgs"),
            ("Apply with two strings", (path, B.CONTROLLER, "Apply", "ss", "a", "b"),
             "org.freedesktop.DBus.Error.InvalidArgs"),
            ("a method that is not one", (path, B.CONTROLLER, "Sparkle"),
             "org.freedesktop.DBus.Error.UnknownMethod"),
            ("Apply on a controller not plugged",
             (B.controller_path("1-2"), B.CONTROLLER, "Apply", "s", "rgb off"),
             ("org.freedesktop.DBus.Error.UnknownObject", B.ERROR + "NoSuchController")),
            ("Apply of 1 MiB on one line", (path, B.CONTROLLER, "Apply", "s", huge),
             B.ERROR + "InvalidProfile"),
            ("DryRun of 1 MiB on one line", (path, B.CONTROLLER, "DryRun", "s", huge),
             B.ERROR + "InvalidProfile"),
            ("DryRun of a byte more than 64 KiB",
             (path, B.CONTROLLER, "DryRun", "s", limit + "#"), B.ERROR + "InvalidProfile")):
        message = B.expect_error(B.gio(*call, timeout=120), wanted, what)
        # padlume's words: "profile FILE is larger than 64 KiB".
        if "iB" in what and "larger than 64 KiB" not in message:
            raise Failure("%s: not padlume's words: %.200r" % (what, message))
    lines, frames = B.reply(B.gio(path, B.CONTROLLER, "DryRun", "s", limit), "DryRun at 64 KiB")
    eq(([n for n, _, _ in lines], [n for n, _, _ in frames]), ([1024], [1024]),
       "the lines and frames of DryRun at 64 KiB")
    for line in ("rgb sparkle 12", "brightness 300", "rgb static", "--all rgb off"):
        message = B.expect_error(B.gio(path, B.CONTROLLER, "Apply", "s", "rgb off\n" + line),
                                 B.ERROR + "InvalidProfile", "Apply of %r" % line)
        eq(message, cli_error("rgb off\n" + line), "InvalidProfile's words for %r" % line)
    # busctl itself refuses to send what the signature does not describe; a
    # well-formed call with the wrong signature through it fails the same.
    r = B.busctl("call", B.NAME, path, B.CONTROLLER, "Apply", "i", "5", check=False)
    if r.returncode == 0 or "Invalid" not in r.stderr and "wrong" not in r.stderr:
        raise Failure("busctl's Apply i 5: %d %s%s" % (r.returncode, r.stdout, r.stderr))
    eq(plug.emu.state()["requests"], [], "requests at the controller from the malformed calls")
    result = busclient.burst(10000, 10000, *VERSION_GET[:3], VERSION_GET[3], VERSION_GET[4:])
    print("service: 10000 calls at once: %s" % json.dumps(result), flush=True)
    if result["answers"] == 0:
        raise Failure("no answer to the burst: %r" % result)
    eq(B.call(*VERSION_GET)[0]["type"], "s", "a call after the burst")
    eq(B.main_pid(), pid, "the service's process after the burst")
    eq(B.call(path, B.CONTROLLER, "Apply", "s", "rgb static 00FF00")[0][0][0], 1,
       "an Apply after the burst")
    eq(S.colours(plug.emu), [GREEN], "lighting after the burst")
    eq(plug.driver(), "xpad", "driver after the burst")
    s.no_failed_units()


@test(optional=True)
def probe_login_session(s):
    """Not a check of padlume: what logind makes of the session that
    service_polkit_by_session uses."""
    facts, result = B.in_session(*VERSION_GET)
    print("probe: session %s; client %s" % (facts, result), flush=True)


# -- the desktop app -------------------------------------------------------------

ORANGE = "FF8000"
PORT_PROFILE = "/etc/padlume/1-1.profile"
COLOUR_ENTRY = "Colour, as hexadecimal RRGGBB"
# A point of the window's own background, left of its groups (libadwaita's
# window colour is FAFAFA in its light style, 242424 in its dark one).
WINDOW_BACKGROUND = (20, 400)


def with_desktop(s):
    """padlume-desktop installed beside the service, as a user installs it."""
    with_service(s)
    if not S.package_state(package="padlume-desktop"):
        if "padlume-desktop" not in s.debs:
            raise Failure("no padlume-desktop package given to the suite")
        S.install_packages([s.deb, s.debs["padlume-service"], s.debs["padlume-desktop"]])
        S.settle()


@test
def desktop_app_lists_applies_and_saves_through_the_service(s):
    """The app in a user's graphical session (an active login session on the
    seat, Xvfb, the session's accessibility bus), driven through its
    accessibility tree as a screen reader user would: it lists the plugged
    controller; static is chosen, a colour typed and Apply pressed (after
    the one-time note about the reconnect), and the controller holds the
    colour, the window saying so; the desktop's dark style is followed at
    once; the controller's firmware, serial and profile are shown when
    asked for; with no polkit agent, Save for All Ports is refused and the
    window shows the service's words; Save for This Port asks polkit, whose
    agent (pkttyagent for the app's process, answered with an
    administrator's password) lets the service write the port's profile;
    an unplug empties the list, and the replug applies the saved profile
    through the system's apply and lists the controller again; closing the
    window with a change not sent asks first."""
    with_desktop(s)
    D.ensure_admin()
    plug = s.plug(0)
    t0 = time.monotonic()

    def stage(what):
        print("desktop: %s after %.1fs" % (what, time.monotonic() - t0), flush=True)

    desktop = D.Desktop()
    try:
        row = desktop.wait("the controller listed", lambda: desktop.rows(), 60)[0]
        stage("the session started and the controller listed")
        eq(row["name"], L.PRODUCT, "the controller's row")
        for fact in ("Port 1-1", "serial PM0A2E000123", "xpad holds it"):
            if fact not in row["description"]:
                raise Failure("%r not in the row's description %r" % (fact, row["description"]))
        eq(desktop.ask("enabled", "Apply"), False, "Apply before any change")
        desktop.ask("choose_mode", "Segments")
        eq(sorted(desktop.ask("entries")), ["Left colour, as hexadecimal RRGGBB",
                                           "Right colour, as hexadecimal RRGGBB"],
           "the colour entries of segments")
        desktop.ask("choose_mode", "Static")
        eq(sorted(desktop.ask("entries")), [COLOUR_ENTRY], "the colour entries of static")
        # The colour button's name is on the inner button, which takes the focus.
        eq(desktop.ask("enabled", "Colour, pick"), True, "the colour button, by its name")
        desktop.ask("type_into", COLOUR_ENTRY, ORANGE)
        eq(desktop.ask("enabled", "Apply"), True, "Apply with a change not sent")
        eq(S.applies(plug.emu, ORANGE), 0, "requests of the colour before Apply")
        desktop.ask("press", "Apply")
        note = desktop.wait("the note about the reconnect", lambda: desktop.ask("dialogs"))[0]
        if "The Controller Reconnects" not in note["labels"]:
            raise Failure("the dialog before the first Apply: %r" % note)
        eq(S.applies(plug.emu, ORANGE), 0, "requests of the colour while the note shows")
        desktop.ask("answer", "Apply")
        L.wait_for("the colour at the controller", lambda: S.colours(plug.emu) == [ORANGE], 60,
                   0.2)
        applied = desktop.wait("the window saying what was applied", lambda: [
            t for t in desktop.ask("labels") if t.startswith("Last applied from here")])
        eq(applied, ["Last applied from here to port 1-1: rgb static FF8000; brightness 255"],
           "what the window says was applied")
        eq(desktop.ask("enabled", "Apply"), False, "Apply with nothing left to send")
        eq(S.applies(plug.emu, ORANGE), 1, "requests of the app's Apply")
        L.wait_for("xpad bound again", lambda: plug.driver() == "xpad", 30)
        stage("applied")
        desktop.screenshot("desktop-applied")
        # The desktop's dark style, set where GNOME sets it, followed at once.
        eq(desktop.ask("pixel", *WINDOW_BACKGROUND), "FAFAFA", "the window's background")
        desktop.ask("colour_scheme", "prefer-dark")
        desktop.wait("the window dark", lambda: desktop.ask("pixel", *WINDOW_BACKGROUND)
                     == "242424", 10)
        desktop.screenshot("desktop-dark")
        desktop.ask("colour_scheme", "default")

        stage("the dark style followed")
        desktop.ask("press", "Show Firmware, Serial and Profile")
        facts = desktop.wait("the controller's facts", lambda: desktop.ask("dialogs"), 60)[0]
        for said in ("Controller at Port 1-1", "Firmware: 1.2.3.4\nSerial: PM0A2E000123\n"
                     "Name: %s\nProfile: 0x01" % L.PRODUCT):
            if said not in facts["labels"]:
                raise Failure("%r not in the dialog of the controller's facts %r" % (said, facts))
        desktop.ask("answer", "Close")
        desktop.wait("the facts closed", lambda: not desktop.ask("dialogs"))
        L.wait_for("xpad bound after the inspection", lambda: plug.driver() == "xpad", 30)
        stage("inspected")
        # No polkit agent yet: the service's refusal, in its own words.
        desktop.ask("press", "Save for All Ports")
        refusal = desktop.wait("the refusal shown", lambda: [
            t for t in desktop.ask("labels") if t.startswith("Could not save")])
        eq(refusal, ["Could not save the profile for all ports: not authorised by polkit: no "
                     "authentication agent asked for a password"], "the error the window shows")
        eq(os.path.exists(COMMON), False, COMMON + " after the refusal")
        desktop.ask("press", "Dismiss")
        desktop.wait("the error dismissed", lambda: not [
            t for t in desktop.ask("labels") if t.startswith("Could not save")])
        stage("the refusal shown and dismissed")
        desktop.ask("agent", D.ADMIN_PASSWORD)
        desktop.ask("press", "Save for This Port")
        L.wait_for(PORT_PROFILE, lambda: os.path.exists(PORT_PROFILE), 60, 0.2)
        with open(PORT_PROFILE) as f:
            saved = f.read()
        eq(saved, "rgb static FF8000\nbrightness 255\n", "the profile saved for port 1-1")
        transcript = desktop.ask("agent_transcript")
        for said in ("io.github.padlume.Padlume1.manage-profiles", D.ADMIN,
                     "AUTHENTICATION COMPLETE"):
            if said not in transcript:
                raise Failure("%r not in the polkit agent's transcript:\n%s" % (said, transcript))
        desktop.wait("the port's profile shown", lambda: [
            t for t in desktop.ask("labels") if t == "rgb static FF8000; brightness 255"])

        stage("the profile saved through polkit's agent")
        plug.detach()
        listing = desktop.wait("the list empty", lambda: (
            lambda c: c if not c["rows"] and c["empty_page"] else None)(
                desktop.ask("controllers")))
        eq(listing, {"rows": [], "empty_page": True}, "the window after the unplug")
        desktop.screenshot("desktop-empty")
        plug.emu.reset(lighting=True)
        plug.attach(hold=False, timeout=60)
        s.wait_applies({plug: (ORANGE, 1)})
        s.applied_lines([S.applied_line(PORT_PROFILE, "1-1")])
        desktop.wait("the controller listed again", lambda: desktop.rows(), 60)
        stage("the replug applied and listed")
        # Closing with a change not sent asks first; Cancel keeps the window.
        desktop.ask("type_into", COLOUR_ENTRY, "0000FF")
        desktop.ask("press", "Close")
        question = desktop.wait("the question before closing", lambda: desktop.ask("dialogs"))[0]
        if "Close Without Applying?" not in question["labels"]:
            raise Failure("the dialog on closing with a change not sent: %r" % question)
        desktop.ask("answer", "Cancel")
        desktop.wait("the question gone", lambda: not desktop.ask("dialogs"))
        eq(desktop.ask("entries"), {COLOUR_ENTRY: "0000FF"}, "the window kept, with its change")
        eq(S.applies(plug.emu, "0000FF"), 0, "requests of the colour never applied")
        stage("the question before closing")
    except Exception:
        print("desktop session's logs:\n" + desktop.logs(), flush=True)
        raise
    finally:
        desktop.close()
    s.no_failed_units()


@test
def desktop_app_says_why_the_service_cannot_start(s):
    """With the service's unit masked, the app says in a user's words what
    is wrong and what to do, with the bus's own words in the line of details
    below, and lists nothing."""
    with_desktop(s)
    B.stop_service()
    S.sh("systemctl", "mask", B.UNIT)
    try:
        desktop = D.Desktop()
        try:
            said = desktop.wait("the app saying that the service is masked", lambda: [
                t for t in desktop.ask("labels") if t.startswith("The padlume system service")], 90)
            eq(said, ["The padlume system service is switched off: its unit is masked. Switch it on "
                      "again with “sudo systemctl unmask padlume-service”, then open "
                      "Padlume again."], "what the app says")
            details = [t for t in desktop.ask("labels") if t.startswith("Details: ")]
            eq(len(details), 1, "lines of details %r" % details)
            if "padlume-service.service is masked" not in details[0]:
                raise Failure("the details %r do not say that the unit is masked" % details[0])
            eq(desktop.rows(), [], "the controllers listed")
        except Exception:
            print("desktop session's logs:\n" + desktop.logs(), flush=True)
            raise
        finally:
            desktop.close()
    finally:
        S.sh("systemctl", "unmask", B.UNIT)


# -- the service's benchmark (only when asked: -k bench_service) -----------------


def timed(cmd):
    t0 = time.monotonic()
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
    seconds = time.monotonic() - t0
    if r.returncode != 0:
        raise Failure("%s exited with %d\n%s%s" % (" ".join(cmd), r.returncode, r.stdout,
                                                  r.stderr))
    return seconds


def service_memory(pid):
    """Peak and current resident memory and the proportional share, in KiB."""
    with open("/proc/%d/status" % pid) as f:
        status = dict(line.split(":", 1) for line in f if ":" in line)
    with open("/proc/%d/smaps_rollup" % pid) as f:
        pss = next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
    return int(status["VmHWM"].split()[0]), int(status["VmRSS"].split()[0]), pss


@test(optional=True)
def bench_service(s):
    """Not a check: `rgb static FF00FF` through the service against the
    command line, interleaved, on the same controller: from a client that
    keeps its connection (as the desktop app does), and from one busctl
    process per call, each beside the same client's call that does nothing
    (the Version property), the floor of the bus itself; the first call,
    which starts the service; the service's memory idle and after the
    applies. Prints the figures and whether each goal holds (1.1x the
    command line with the service running; 4 MiB peak)."""
    runs, starts_wanted = 21, 7
    with_service(s)
    plug = s.plug(0)
    path = B.controller_path("1-1")
    busctl_apply = ["busctl", "--system", "call", B.NAME, path, B.CONTROLLER, "Apply", "s",
                    "rgb static FF00FF"]
    busctl_version = ["busctl", "--system", "get-property", B.NAME, B.ROOT, B.MANAGER,
                      "Version"]
    starts = []
    for _ in range(starts_wanted):
        B.stop_service()
        starts.append(timed(busctl_apply))
    pid = B.main_pid()
    idle = service_memory(pid)
    bus = busclient._bus()

    def kept(on, interface, method, signature, args):
        t0 = time.monotonic()
        out = busclient.call(on, interface, method, signature, args, bus=bus)
        seconds = time.monotonic() - t0
        if "error" in out:
            raise Failure("%s: %r" % (method, out))
        return seconds

    times = {k: [] for k in ("cli", "kept", "kept_floor", "busctl", "busctl_floor")}
    for _ in range(runs):
        times["cli"].append(timed([S.PADLUME, "rgb", "static", "FF00FF"]))
        times["kept"].append(kept(path, B.CONTROLLER, "Apply", "s", ["rgb static FF00FF"]))
        times["kept_floor"].append(kept(B.ROOT, "org.freedesktop.DBus.Properties", "Get", "ss",
                                        [B.MANAGER, "Version"]))
        times["busctl"].append(timed(busctl_apply))
        times["busctl_floor"].append(timed(busctl_version))
    if B.main_pid() != pid:
        raise Failure("the service started again during the runs")
    busy = service_memory(pid)
    eq(S.applies(plug.emu, MAGENTA), starts_wanted + 3 * runs, "static FF00FF requests")
    med = {k: statistics.median(v) * 1000 for k, v in times.items()}
    med["start"] = statistics.median(starts) * 1000
    for what, key in (("a client that keeps its connection", "kept"),
                      ("one busctl process per call", "busctl")):
        ratio = med[key] / med["cli"]
        print("bench: rgb static FF00FF, %d runs each, interleaved; the command line %.1f ms; "
              "through the service from %s %.1f ms (%.2fx, goal 1.1x: %s), of which the "
              "same client's call that does nothing takes %.1f ms"
              % (runs, med["cli"], what, med[key], ratio, "holds" if ratio <= 1.1 else "missed",
                 med[key + "_floor"]), flush=True)
    print("bench: the first call, which starts the service (busctl): median %.1f ms of %d "
          "(%.1f to %.1f ms)" % (med["start"], starts_wanted, min(starts) * 1000,
                                 max(starts) * 1000), flush=True)
    for what, (peak, rss, pss) in (("idle after its first call", idle),
                                   ("after %d applies" % (2 * runs + 1), busy)):
        print("bench: the service's memory %s: peak resident %d KiB, resident %d KiB, "
              "proportional %d KiB (goal 4096 KiB peak: %s)"
              % (what, peak, rss, pss, "holds" if peak <= 4096 else "missed"), flush=True)


# -- running -------------------------------------------------------------------


def run_one(s, t, phase=None):
    t0 = time.monotonic()
    error = None
    try:
        s.begin()
        if t.boots:
            t.fn(s, phase)
        else:
            t.fn(s)
    except Exception:
        error = traceback.format_exc()
    if not (t.boots and phase == "before" and not error):
        try:
            s.teardown()
        except Exception:
            error = (error or "") + "teardown: " + traceback.format_exc()
    seconds = time.monotonic() - t0
    label = t.name + (" (%s the reboot)" % phase if phase else "")
    if error:
        print("FAIL %s (%.1fs)\n%s" % (label, seconds, error), flush=True)
        if s.journal:
            try:
                print("journal since the test began:\n" + "\n".join(s.journal.lines()[-60:]),
                      flush=True)
            except Exception:
                pass
    else:
        print("ok   %s (%.1fs)" % (label, seconds), flush=True)
    return error is None


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--boot", type=int, default=1)
    p.add_argument("debs", nargs="+")
    p.add_argument("-k", action="append", default=[])
    args = p.parse_args()
    state = S.load_state()
    if state is None:
        chosen = [t.name for t in TESTS
                  if (not args.k and not t.optional) or any(k in t.name for k in args.k)]
        # The installation comes first, whatever was chosen.
        first = TESTS[0].name
        state = {"pending": [first] + [n for n in chosen if n != first], "results": [],
                 "after_reboot": None, "started": time.time()}
    s = Suite([os.path.abspath(d) for d in args.debs])
    by_name = {t.name: t for t in TESTS}
    while state["pending"]:
        t = by_name[state["pending"][0]]
        if t.boots and state["after_reboot"] != t.name:
            if run_one(s, t, "before"):
                state["after_reboot"] = t.name
                S.save_state(state)
                S.ask_for_reboot()
                print("suite: rebooting for %s" % t.name, flush=True)
                return 0
            state["results"].append("FAIL %s" % t.name)
        else:
            ok = run_one(s, t, "after" if t.boots else None)
            state["results"].append(("ok %s" if ok else "FAIL %s") % t.name)
            state["after_reboot"] = None
        state["pending"].pop(0)
        S.save_state(state)
    passed = sum(1 for r in state["results"] if r.startswith("ok "))
    failed = len(state["results"]) - passed
    print("suite: %.1fs since the first boot's suite began" % (time.time() - state["started"]))
    with open(os.path.join(S.EXCHANGE, "results.txt"), "w") as f:
        f.write("\n".join(state["results"]) + "\n%d passed, %d failed\n" % (passed, failed))
    print("%d passed, %d failed" % (passed, failed), flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
