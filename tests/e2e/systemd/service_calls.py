# SPDX-License-Identifier: GPL-3.0-or-later
"""padlume-service on the system bus: activated by dbus-daemon through
systemd on the first call and gone when idle, its objects following
hot-plug, root's DryRun, Apply and Inspect, and malformed calls refused
while it keeps serving. busctl is the client where it does; buslib's Gio
client where the error's name, a string longer than a program's argument
may be, or many calls in flight matter."""

import json
import os
import re
import subprocess

import busclient
import buslib as B
import syslib as S
from e2elib import eq
from fixture import GREEN, RED, SECOND, VERSION_GET, with_service
from runner import test
from syslib import L, Failure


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
    # The reply may come before systemd has seen the service take its name.
    B.wait_state("active", 30)
    eq(os.readlink("/proc/%d/exe" % B.main_pid()), B.EXECUTABLE, "the service's process")
    # dbus-daemon's word (its syslog lines are not always credited to
    # dbus.service in the journal).
    activations = s.journal_lines("dbus-daemon's activation of the service", lambda line:
                                  "Activating via systemd" in line and B.NAME in line)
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
def service_unit_is_exposed_at_most_2(s):
    """systemd-analyze security rates the installed unit, as the running
    systemd loaded it, at an exposure of 2.0 or below."""
    with_service(s)
    B.call(*VERSION_GET)
    B.wait_state("active", 30)
    report = S.sh("systemd-analyze", "security", "--no-pager", B.UNIT).stdout
    level = re.search(r"Overall exposure level for \S+: (\d+\.\d+)", report)
    if level is None:
        raise Failure("systemd-analyze security gave no overall level:\n" + report)
    print("service: systemd-analyze security: " + level.group(0), flush=True)
    if float(level.group(1)) > 2.0:
        raise Failure("the unit is exposed above 2.0:\n" + "\n".join(
            line for line in report.splitlines() if line.startswith("\u2717")))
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
    # Values, each with its type as busctl shows a variant's.
    changes = {"Mode": {"type": "s", "data": "static"},
               "Colours": {"type": "as", "data": ["#00FF00"]},
               "Led": {"type": "y", "data": 0}, "Varstore": {"type": "y", "data": 1}}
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
    # A colour by name is its digits, on the bus as at the controller.
    eq(B.call(path, B.CONTROLLER, "Apply", "s", "rgb static Red\n"),
       [[[1, "rgb static Red", dict(changes, Colours={"type": "as", "data": ["#" + RED]})]]],
       "Apply's lines of a colour by name")
    eq(S.colours(plug.emu), [RED], "lighting after Apply of a colour by name")
    facts = B.call(path, B.CONTROLLER, "Inspect")[0]
    eq({k: v["data"] for k, v in facts.items()},
       {"Firmware": "1.2.3.4", "Serial": "PM0A2E000123", "Name": L.PRODUCT, "Profile": 1},
       "Inspect's facts")
    eq(facts["Profile"]["type"], "y", "the type of Inspect's Profile")
    eq(plug.driver(), "xpad", "driver after Inspect")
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
             B.ERROR + "NoSuchController"),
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
