# SPDX-License-Identifier: GPL-3.0-or-later
"""The package's life cycle through apt: installed while a controller is
plugged and a profile written (the suite's first test), reinstalled,
upgraded, removed, purged and installed again."""

import os
import shutil

import syslib as S
from e2elib import eq
from fixture import COMMON, MAGENTA, PROFILE
from runner import test
from syslib import L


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
