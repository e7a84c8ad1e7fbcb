# SPDX-License-Identifier: GPL-3.0-or-later
"""The system's apply on plug: each plug applied once, the user's own runs
neither applying nor overwritten, profiles common, per port, with an error
or missing, an apply that fails or is cut short by a replug, and two
controllers plugged together."""

import syslib as S
from e2elib import eq
from fixture import COMMON, GREEN, MAGENTA, PROFILE
from runner import test
from syslib import L, Failure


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
    # The first apply's reply waits until the replug: it is cut short.
    slow = [{"match": "0f:02", "script": ["hold", "reply"], "times": 1}]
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
