# SPDX-License-Identifier: GPL-3.0-or-later
"""The systemd suite's fixture: the packages given to the suite, the
controllers a test plugs, waits on what udev and systemd apply, the journal
since the test began, and the return to a guest without controllers,
profiles or failed units after every test. Beside it the profiles, colours
and the service's set-up that the parts share."""

import os

import buslib as B
import syslib as S
from syslib import L, Failure
from e2elib import eq

MAGENTA = "FF00FF"
GREEN = "00FF00"
PROFILE = '# evening\nrgb static "#FF00FF"\n'
COMMON = "/etc/padlume/profile"
SECOND = {"serial": "PM0A2E000456"}

BLUE = "0000FF"
RED = "FF0000"
VERSION_GET = (B.ROOT, "org.freedesktop.DBus.Properties", "Get", "ss", B.MANAGER, "Version")
# How long the journal may take to receive a line that a finished unit or
# the kernel wrote.
JOURNAL_SECONDS = 60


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
        """One journal line per apply, saying what was applied where (the
        journal receives them a little after the apply unit ends)."""
        L.wait_eq("the journal's apply lines", lambda: sorted(self.journal.applied()),
                  sorted(expected), JOURNAL_SECONDS)

    def journal_lines(self, what, select, *match, count=1):
        """The journal's lines since the test began (of MATCH, journalctl's
        arguments) that select() picks, once there are COUNT of them: the
        journal receives a line a little after it is written."""
        def picked():
            lines = [line for line in self.journal.lines(*match) if select(line)]
            return lines if len(lines) >= count else None

        return L.wait_for("%s in the journal" % what, picked, JOURNAL_SECONDS, 0.2)

    def apply_lines(self, unit, priority=None):
        """What an apply unit's own processes wrote to the journal (not
        systemd's lines about the unit), of the given priority if any, once
        there is one; none may carry padlume's title or the terminal's hint."""
        def said():
            return [e["MESSAGE"] for e in self.journal.entries()
                    if e.get("_SYSTEMD_UNIT") == unit and e.get("_TRANSPORT") == "stdout"
                    and priority in (None, e.get("PRIORITY"))]

        lines = L.wait_for("%s's own lines in the journal" % unit, said, JOURNAL_SECONDS, 0.2)
        for line in lines:
            if "\U0001F3AE" in line or "padlume --help" in line:
                raise Failure("the terminal's title or hint in the journal: %r" % lines)
        return lines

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
                problems.append("emulator %d received malformed frames: %r"
                                % (plug.emu.index, malformed))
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

    def failure_report(self):
        """The journal since the test began."""
        if not self.journal:
            return ""
        return "journal since the test began:\n" + "\n".join(self.journal.lines()[-60:])


def with_service(s):
    """padlume-service installed (with padlume, together, as a user
    installs it) and not running, so that the next call activates it."""
    if not S.package_state(package="padlume-service"):
        if "padlume-service" not in s.debs:
            raise Failure("no padlume-service package given to the suite")
        S.install_packages([s.deb, s.debs["padlume-service"]])
        S.settle()
    B.stop_service()
