#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end suite, run inside the guest: the real padlume binary against
emulated controllers attached through vhci-hcd, with xpad bound to them.

    suite.py PADLUME_BINARY [RESULTS_DIR] [-k SUBSTRING]...

Every run is checked for its exit status, its exact output where the texts
are fixed, the driver bound to interface 0 before and after, and the
emulator's record of what it received and of the lighting it holds.
"""

import argparse
import fcntl
import os
import signal
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tools", "emulator"))

import e2elib as L  # noqa: E402
import frames  # noqa: E402
from e2elib import HEADER, PRODUCT, Failure  # noqa: E402

TESTS = []


def test(fn):
    TESTS.append(fn)
    return fn


def eq(actual, expected, what):
    if actual != expected:
        raise Failure("%s:\n  got      %r\n  expected %r" % (what, actual, expected))


def contains(text, part, what):
    if part not in text:
        raise Failure("%s: %r not in %r" % (what, part, text))


SECOND = {"serial": "PM0A2E000456", "firmware": "2.0.1.7", "profile": 3}


class Suite:
    def __init__(self, binary, results):
        self.binary = binary
        self.results = results
        self.emu = L.Emulator(0)
        self.plug = L.Plug(self.emu, 0).attach()
        self.extra = []  # (emulator, plug) attached by the current test
        self.keep_detached = False
        self.runs = []

    # -- running padlume ------------------------------------------------------

    def plugs(self):
        return [self.plug] + [p for _, p in self.extra]

    def plugs_and_emus(self):
        return [(self.emu, self.plug)] + list(self.extra)

    def check_before(self, before="xpad"):
        for p in self.plugs():
            if p.present():
                eq(p.driver(), before, "driver of %s before the run" % p.physical)
                if before == "xpad":
                    p.hold_if_needed()

    def run(self, *args, code=0, out=None, err="", before="xpad", after="xpad", timeout=90):
        self.check_before(before)
        r = L.run_padlume(self.binary, args, timeout)
        self.runs.append(r)
        self.check_run(r, code, out, err, after)
        return r

    def check_run(self, r, code, out, err, after):
        if code is not None and r.code != code:
            raise Failure("exit status %s, expected %s\n%r" % (r.code, code, r))
        if out is not None:
            eq(r.out, out, "stdout of padlume %s" % " ".join(r.args))
        if err is not None:
            eq(r.err, err, "stderr of padlume %s" % " ".join(r.args))
        for p in self.plugs():
            if p.present():
                eq(p.driver(), after, "driver of %s after padlume %s" % (p.physical,
                                                                       " ".join(r.args)))

    def start(self, *args):
        self.check_before()
        return L.start_padlume(self.binary, args)

    def finish(self, proc, args, code=0, out=None, err="", after="xpad"):
        r = L.finish(proc, args)
        self.runs.append(r)
        self.check_run(r, code, out, err, after)
        return r

    # -- controllers ----------------------------------------------------------

    def second(self, identity=None, index=1):
        emu = L.Emulator(index, identity)
        plug = L.Plug(emu, index).attach()
        self.extra.append((emu, plug))
        return emu, plug

    def requests(self, emu=None):
        return [(r["seq"], r["key"], r["args"]) for r in (emu or self.emu).state()["requests"]]

    def wait_request(self, key, emu=None):
        return L.wait_for("request %s at the emulator" % key,
                          lambda: any(r["key"] == key for r in (emu or self.emu)
                                      .state()["requests"]))

    def lighting(self, emu=None):
        return (emu or self.emu).state()["lighting"]

    def unlinked_pending(self, emu=None):
        return sum(1 for u in (emu or self.emu).state()["usbip"]["unlinks"] if u["pending"])

    # -- per test -------------------------------------------------------------

    def teardown(self):
        problems = []
        for emu in [self.emu] + [e for e, _ in self.extra]:
            malformed = emu.state()["malformed"]
            if malformed:
                problems.append("emulator %d received malformed frames: %r" % (emu.index,
                                                                             malformed))
        for emu, plug in self.extra:
            plug.release()
            if plug.present():
                plug.detach()
            emu.stop()
        self.extra = []
        self.emu.configure([])
        self.plug.ensure()
        self.emu.reset(lighting=True)
        self.runs = []
        if problems:
            raise Failure("\n".join(problems))


def node(s):
    return s.plug.node()


def write_out(s, changes, message="Lighting updated.", number=1, title=PRODUCT, plug=None):
    plug = plug or s.plug
    return (HEADER + L.heading(number, title, plug.physical, plug.node()) + L.changes(changes)
            + message + "\n")


def static_frame(seq, colour=b"\xff\x00\xff", varstore=1, led=0):
    return frames.request(seq, 0x0F, 0x02, bytes([varstore, led, 1, 0, 1, 1]) + colour)


MAGENTA = [("mode", "static"), ("colour", "#FF00FF")]

# -- inspection ----------------------------------------------------------------


@test
def inspect_one(s):
    s.run(out=HEADER + L.inspection_block(1, PRODUCT, "1-1", node(s)))
    eq(s.requests(), [(1, "00:87", "00000000"), (2, "00:82", "00" * 22),
                      (3, "00:b4", "00" * 45), (4, "00:b4", "00002800" + "00" * 41),
                      (5, "05:84", "00")], "queries at the controller")
    # xpad's IN URB was pending: the detach had to take a busy driver away.
    if s.unlinked_pending() < 1:
        raise Failure("no pending URB of xpad was unlinked by the detach")


@test
def inspect_info_command_and_verbose(s):
    r = s.run("info", "--verbose", out=HEADER + L.inspection_block(1, PRODUCT, "1-1", node(s)),
              err=None)
    sent = [f["hex"] for f in s.emu.state()["out_frames"] if f["kind"] == "request"]
    replies = [f["hex"] for f in s.emu.state()["in_frames"]][:5]
    expect = ['[usb] detaching kernel driver "xpad" from interface 0']
    keys = [(0x00, 0x87), (0x00, 0x82), (0x00, 0xB4), (0x00, 0xB4), (0x05, 0x84)]
    for i, (cls, cmd) in enumerate(keys):
        expect.append("[usb] TX seq=0x%02x class=0x%02x cmd=0x%02x: %s" % (i + 1, cls, cmd,
                                                                           sent[i]))
        expect.append("[usb] RX len=64: %s" % replies[i])
    expect.append("[usb] reattaching kernel driver on interface 0")
    eq(r.err.splitlines(), expect, "verbose log")


@test
def inspect_two_controllers(s):
    emu2, plug2 = s.second(SECOND)
    s.run(out=HEADER + L.inspection_block(1, PRODUCT, "1-1", node(s)) + "\n"
          + L.inspection_block(2, PRODUCT, "1-2", plug2.node(), firmware="2.0.1.7",
                               serial="PM0A2E000456", profile=3))
    eq(len(s.requests()), 5, "queries at controller 1")
    eq(len(s.requests(emu2)), 5, "queries at controller 2")
    s.run("--device", "2", out=HEADER + L.inspection_block(
        2, PRODUCT, "1-2", plug2.node(), firmware="2.0.1.7", serial="PM0A2E000456", profile=3))
    eq(len(s.requests()), 5, "queries at controller 1 after --device 2")
    s.run("--device", "3", code=1, out=HEADER,
          err=L.error_report("device 3 not found (2 compatible controller(s) connected)"))


@test
def several_controllers_need_device_choice(s):
    # The second one has no product string: listed under the fixed title.
    emu2, plug2 = s.second(dict(SECOND, product=None))
    message = ("multiple compatible controllers connected; specify --device <N>:\n"
               "  --device 1  %s (USB path 1-1)\n  --device 2  %s (USB path 1-2)"
               % (PRODUCT, PRODUCT))
    s.run("rgb", "static", "FF00FF", code=1, out=HEADER, err=L.error_report(message))
    eq(s.requests() + s.requests(emu2), [], "requests while the choice was unclear")
    eq(s.unlinked_pending() + s.unlinked_pending(emu2), 0, "URBs taken from xpad")
    s.run("rgb", "static", "00FF00", "--device", "2",
          out=write_out(s, [("mode", "static"), ("colour", "#00FF00")], number=2, plug=plug2))
    eq(s.lighting(emu2)["effects"]["01:00"]["colours"], ["00FF00"], "lighting of controller 2")
    eq(s.lighting()["effects"], {}, "lighting of controller 1")


@test
def inspect_device_path(s):
    path = node(s)
    s.run("--device", path, out=HEADER + L.heading(1, PRODUCT, None, path)
          + L.field("Firmware", "1.2.3.4") + L.field("Serial", "PM0A2E000123")
          + L.field("Profile", "1") + L.field("Supports", L.SUPPORTS))


@test
def no_controller_connected(s):
    s.plug.detach()
    s.run(code=1, out=HEADER, err=L.error_report("no compatible %s (1532:0a2e) found" % PRODUCT))
    s.run("rgb", "off", code=1, out=HEADER,
          err=L.error_report("no compatible %s (1532:0a2e) found" % PRODUCT))


@test
def inspect_failure_on_first_goes_on_with_second(s):
    emu2, plug2 = s.second(SECOND)
    s.emu.configure([{"match": "00:82", "script": []}])
    s.run("--timeout", "300ms", code=1,
          out=HEADER + "\n" + L.inspection_block(2, PRODUCT, "1-2", plug2.node(),
                                                 firmware="2.0.1.7", serial="PM0A2E000456",
                                                 profile=3),
          err=L.error_report("serial query: interrupt IN 0x81: connection timed out"))
    eq([k for _, k, _ in s.requests()], ["00:87", "00:82"], "queries sent to the failing one")


@test
def inspect_busy_firmware_reply(s):
    s.emu.configure([{"match": "00:87", "script": ["reply:1"]}])
    s.run(code=1, out=HEADER, err=L.error_report("firmware query failed with status busy"))
    eq(len(s.requests()), 5, "queries exchanged before the replies are judged")


@test
def inspect_name_and_strings_fall_back(s):
    # No product string and an empty device name: the fixed title.
    emu2, plug2 = s.second(dict(SECOND, product=None, name=""))
    s.run("--device", "2", out=HEADER + L.inspection_block(
        2, PRODUCT, "1-2", plug2.node(), firmware="2.0.1.7", serial="PM0A2E000456", profile=3))


@test
def hostile_strings_are_escaped(s):
    hostile = {"product": "\x1b[31mEvil\x07Pad", "name": "Bad\x1b]0;pwned\x07\u202eName",
               "serial": "SER\x1b[2J\u009b\udcffX", "usb_serial": "S\x1b[0m"}
    emu2, plug2 = s.second(hostile)
    r = s.run("--device", "2", err="")
    eq(r.out, HEADER + L.heading(2, "Bad\\x1b]0;pwned\\a\\u202eName", "1-2", plug2.node())
       + L.field("Firmware", "1.2.3.4") + "  Serial     SER\\x1b[2J\\u009b\ufffdX\n"
       + L.field("Profile", "1") + L.field("Supports", L.SUPPORTS), "inspection output")
    s.run("rgb", "off", "--device", "2",
          out=HEADER + "[2] \\x1b[31mEvil\\aPad (1532:0a2e)\n" + L.field("USB path", "1-2")
          + L.field("Device", plug2.node()) + L.changes([("mode", "off")])
          + "Lighting updated.\n")
    message = ("multiple compatible controllers connected; specify --device <N>:\n"
               "  --device 1  %s (USB path 1-1)\n  --device 2  \x1b[31mEvil\x07Pad (USB path 1-2)"
               % PRODUCT)
    s.run("brightness", "3", code=1, out=HEADER, err=L.error_report(message))
    if "\x1b" in "".join(r.out + r.err for r in s.runs):
        raise Failure("an escape character reached the output")


# -- writes ----------------------------------------------------------------------

RGB_CASES = [
    (["static", "ff00ff"], [MAGENTA], [("0f:02", "010001000101ff00ff")],
     {"01:00": ("static", ["FF00FF"])}),
    (["breathe", "00FF00"], [[("mode", "breathe"), ("colour", "#00FF00")]],
     [("0f:02", "01000200010100ff00")], {"01:00": ("breathe", ["00FF00"])}),
    (["breathing", "00FF00", "#FF00FF"],
     [[("mode", "breathe"), ("colour 1", "#00FF00"), ("colour 2", "#FF00FF")]],
     [("0f:02", "01000200010200ff00ff00ff")], {"01:00": ("breathe", ["00FF00", "FF00FF"])}),
    (["spectrum"], [[("mode", "spectrum")]], [("0f:02", "010003000100")],
     {"01:00": ("spectrum", [])}),
    (["off"], [[("mode", "off")]], [("0f:02", "010000000100")], {"01:00": ("off", [])}),
    (["static", "0AB00C", "--led", "2", "--varstore", "0x00"],
     [[("mode", "static"), ("colour", "#0AB00C")]], [("0f:02", "000201000101" + "0ab00c")],
     {"00:02": ("static", ["0AB00C"])}),
]


@test
def rgb_modes(s):
    for args, (changes,), sent, effects in RGB_CASES:
        s.emu.reset(lighting=True)
        s.run("rgb", *args, out=write_out(s, changes))
        eq([(k, a) for _, k, a in s.requests()], sent, "requests for rgb %s" % " ".join(args))
        got = {slot: (e["effect"], e["colours"]) for slot, e in s.lighting()["effects"].items()}
        eq(got, effects, "lighting after rgb %s" % " ".join(args))


@test
def rgb_segments(s):
    s.run("rgb", "segments", "FF0000", "0000FF",
          out=write_out(s, [("mode", "segments"), ("left", "#FF0000"), ("right", "#0000FF")]))
    eq([(q, k, a) for q, k, a in s.requests()],
       [(1, "0f:02", "000008" + "00" * 9), (2, "0f:03", "0000000001ff00000000ff")],
       "custom-frame requests")
    light = s.lighting()
    eq(light["last_effect"]["effect"], "custom", "effect")
    eq(light["custom_frame"], {"0": {"start": 0, "stop": 1, "colours": ["FF0000", "0000FF"]}},
       "custom frame")


@test
def brightness_levels(s):
    for level, shown, led in [("128", "128/255 (50%)", "05"), ("0", "0/255 (0%)", "05"),
                              ("255", "255/255 (100%)", "10")]:
        extra = ["--led", "0x10"] if led == "10" else []
        s.run("brightness", level, *extra,
              out=write_out(s, [("brightness", shown)], message="Brightness saved."))
        eq(s.lighting()["brightness"]["01:" + led], int(level), "brightness %s" % level)


@test
def raw_commands(s):
    s.run("raw", "00", "87", "00000000",
          out=write_out(s, [("command", "class=0x00 cmd=0x87 (4 arg bytes)")],
                        message="Command sent.").replace(
              "Command sent.\n", L.field("Status", "success") + L.field("Reply", "01020304")
              + "Command sent.\n"))
    s.run("raw", "0f", "04", "0105ff",
          out=write_out(s, [("command", "class=0x0f cmd=0x04 (3 arg bytes)")],
                        message="Command sent.").replace(
              "Command sent.\n", L.field("Status", "success") + L.field("Reply", "0105ff")
              + "Command sent.\n"))
    eq(s.lighting()["brightness"], {"01:05": 255}, "brightness set through raw")
    s.run("raw", "12", "34", code=1,
          out=HEADER + L.heading(1, PRODUCT, "1-1", node(s))
          + L.changes([("command", "class=0x12 cmd=0x34 (0 arg bytes)")]),
          err=L.error_report("raw 0x12 0x34 failed with status not_supported"))


@test
def dry_run_touches_nothing(s):
    r = s.run("rgb", "static", "FF00FF", "--dry-run", out=None)
    contains(r.out, "TX 1       static #FF00FF: " + static_frame(1).hex(), "dry-run listing")
    s.run("--dry-run", "--device", "7", out=None)
    eq(s.requests(), [], "requests during dry runs")
    eq(s.unlinked_pending(), 0, "URBs taken from xpad during dry runs")


@test
def verbose_write_logs_each_frame(s):
    s.run("rgb", "static", "FF00FF", "--verbose", out=write_out(s, MAGENTA),
          err='[usb] detaching kernel driver "xpad" from interface 0\n'
              "[usb] TX seq=0x01 class=0x0f cmd=0x02: %s\n"
              "[usb] RX len=64: %s\n"
              "[usb] reattaching kernel driver on interface 0\n"
          % (static_frame(1).hex(),
             frames.reply(1, 0x0F, 0x02, bytes.fromhex("010001000101ff00ff")).hex()))


@test
def keep_detached(s):
    s.run("rgb", "off", "--keep-detached", out=write_out(s, [("mode", "off")]), after=None)
    eq(s.emu.state()["usbip"]["in_pending"], 0, "URBs left pending with xpad detached")
    # Nothing to detach now: no detaching line, and no driver afterwards, with
    # or without --keep-detached (only a detached driver is given back).
    r = s.run("brightness", "9", "--verbose",
              out=write_out(s, [("brightness", "9/255 (3%)")], message="Brightness saved."),
              err=None, before=None, after=None)
    contains(r.err, "[usb] TX seq=0x01", "verbose log")
    for word in ("detaching", "reattaching"):
        if word in r.err:
            raise Failure("%s with no driver bound: %r" % (word, r.err))
    s.emu.configure([{"script": []}])
    s.run("rgb", "off", "--keep-detached", "--timeout", "200ms", code=1, out=None,
          err=L.error_report("off: interrupt IN 0x81: connection timed out"), before=None,
          after=None)
    # A failed run with --keep-detached leaves a detached xpad detached too.
    s.emu.configure([])
    s.plug.ensure()
    s.emu.configure([{"script": []}])
    s.run("rgb", "off", "--keep-detached", "--timeout", "200ms", code=1, out=None,
          err=L.error_report("off: interrupt IN 0x81: connection timed out"), after=None)


# -- the exchange under faults -------------------------------------------------

TIMEOUT = L.error_report("static #FF00FF: interrupt IN 0x81: connection timed out")

FAULTS = [
    # name, rule script, extra args, exit status, stderr (None: not compared), verbose parts
    ("no reply", [], ["--timeout", "300ms"], 1, TIMEOUT, []),
    ("late reply within time", ["delay:400", "reply"], [], 0, "", []),
    ("late reply past time", ["delay:900", "reply"], ["--timeout", "300ms"], 1, TIMEOUT, []),
    ("stale then real", ["stale", "reply"], ["--verbose"], 0, None,
     ["[usb] RX stale seq=0xff class=0x0f cmd=0x02 (want seq=0x01 class=0x0f cmd=0x02)"]),
    ("other command then real", ["stale-cmd", "reply"], ["--verbose"], 0, None,
     ["[usb] RX stale seq=0x01 class=0x0f cmd=0x03 (want seq=0x01 class=0x0f cmd=0x02)"]),
    ("input reports first", ["input", "input64", "echo", "zero", "short", "reply"],
     ["--verbose"], 0, None,
     ["[usb] RX skip len=18 msg=0x20", "[usb] RX skip len=64 msg=0x20",
      "[usb] RX skip len=64 msg=0x0f", "[usb] RX skip len=32 msg=0x10"]),
    ("short frame only", ["short"], ["--timeout", "300ms"], 1, TIMEOUT, []),
    ("bad checksum", ["badsum"], [], 1,
     L.error_report("static #FF00FF: checksum mismatch: got 0x5e, want 0x04"), []),
    ("stall on IN", ["stall"], [], 1,
     L.error_report("static #FF00FF: interrupt IN 0x81: URB completed with status -32 "
                    "(broken pipe)"), []),
    ("busy", ["reply:1"], [], 1, L.error_report("static #FF00FF failed with status busy"), []),
    ("failure", ["reply:3"], [], 1,
     L.error_report("static #FF00FF failed with status failure"), []),
    ("not supported", ["reply:5"], [], 1,
     L.error_report("static #FF00FF failed with status not_supported"), []),
    ("unknown status", ["reply:0x07"], [], 1,
     L.error_report("static #FF00FF failed with status unknown(0x07)"), []),
]


@test
def exchange_faults(s):
    for name, script, extra, code, err, verbose in FAULTS:
        s.emu.reset(lighting=True)
        s.emu.configure([{"match": "0f:02", "script": script}])
        r = s.run("rgb", "static", "FF00FF", *extra, code=code,
                  out=write_out(s, MAGENTA) if code == 0 else None, err=err)
        lines = r.err.splitlines()
        for part in verbose:
            if part not in lines:
                raise Failure("%s: %r missing from the verbose log\n%r" % (name, part, r))
        # The controller applies what it answers with success, even too late.
        applied = "01:00" in s.lighting()["effects"]
        eq(applied, "reply" in script, "%s: lighting applied" % name)
        if code != 0:
            eq(r.out, HEADER + L.heading(1, PRODUCT, "1-1", node(s)) + L.changes(MAGENTA),
               "%s: stdout" % name)
        s.emu.configure([])


@test
def stale_reply_then_retry(s):
    s.emu.configure([{"match": "0f:02", "times": 1, "script": ["stale"]}])
    r = s.run("rgb", "static", "FF00FF", "--verbose", out=write_out(s, MAGENTA), err=None)
    eq([(q, k) for q, k, _ in s.requests()], [(1, "0f:02"), (2, "0f:02")],
       "the request and its retry")
    lines = r.err.splitlines()
    eq(lines[2:6], [
        "[usb] RX len=64: %s" % frames.reply(255, 0x0F, 0x02,
                                             bytes.fromhex("010001000101ff00ff")).hex(),
        "[usb] RX stale seq=0xff class=0x0f cmd=0x02 (want seq=0x01 class=0x0f cmd=0x02)",
        "[usb] retrying class=0x0f cmd=0x02 after stale reply",
        "[usb] TX seq=0x02 class=0x0f cmd=0x02: %s" % static_frame(2).hex()], "retry log")
    # A stale reply in the retry too: no third attempt.
    s.emu.configure([{"match": "0f:02", "script": ["stale"]}])
    s.emu.reset()
    s.emu.configure([{"match": "0f:02", "script": ["stale"]}])
    s.run("rgb", "static", "FF00FF", "--timeout", "600ms", code=1, out=None,
          err=L.error_report("static #FF00FF: interrupt IN 0x81: connection timed out"))
    eq([q for q, _, _ in s.requests()], [1, 2], "attempts")


@test
def inspection_numbers_across_retry(s):
    s.emu.configure([{"match": "00:87", "times": 1, "script": ["stale"]}])
    s.run(out=HEADER + L.inspection_block(1, PRODUCT, "1-1", node(s)))
    eq([(q, k) for q, k, _ in s.requests()],
       [(1, "00:87"), (2, "00:87"), (3, "00:82"), (4, "00:b4"), (5, "00:b4"), (6, "05:84")],
       "sequence numbers")


@test
def stall_on_out(s):
    s.emu.configure([{"match": "0f:04", "out": "stall"}])
    s.run("brightness", "77", code=1, out=None,
          err=L.error_report("brightness 77: interrupt OUT 0x01: URB completed with status -32 "
                             "(broken pipe)"))
    eq(s.lighting()["brightness"], {}, "brightness after a stalled request")


@test
def second_step_times_out(s):
    s.emu.configure([{"match": "0f:03", "script": []}])
    s.run("rgb", "segments", "FF0000", "0000FF", "--timeout", "250ms", code=1,
          out=HEADER + L.heading(1, PRODUCT, "1-1", node(s))
          + L.changes([("mode", "segments"), ("left", "#FF0000"), ("right", "#0000FF")]),
          err=L.error_report("segments #FF0000 #0000FF: interrupt IN 0x81: connection timed out"))
    eq(s.lighting()["last_effect"]["effect"], "custom", "first step kept")


@test
def disconnect_mid_exchange(s):
    s.emu.configure([{"match": "0f:02", "script": ["delay:100", "disconnect"]}])
    s.check_before()
    node = s.plug.node()
    r = L.run_padlume(s.binary, ["rgb", "static", "FF00FF"])
    s.runs.append(r)
    eq(r.code, 1, "exit status after the unplug")
    eq(r.out, HEADER + L.heading(1, PRODUCT, "1-1", node) + L.changes(MAGENTA), "stdout")
    # The USB core completes the pending URB with ESHUTDOWN when the port goes.
    if not r.err.endswith(L.error_report(
            "static #FF00FF: interrupt IN 0x81: URB completed with status -108 "
            "(cannot send after transport endpoint shutdown)")):
        raise Failure("stderr after the unplug: %r" % r.err)
    L.wait_for("the unplugged controller gone", lambda: not s.plug.present())
    # Plugged in again, it gets xpad back.
    s.emu.configure([])
    s.plug.ensure()
    eq(s.plug.driver(), "xpad", "driver after replugging")
    s.run("rgb", "static", "FF00FF", out=write_out(s, MAGENTA))


# -- several controllers: list, --usb-path, --all, --json --------------------------

THIRD = {"serial": "PM0A2E000789", "firmware": "3.1.0.2", "profile": 2}


def three(s):
    """Controllers at 1-1, 1-2 and 1-3, each with xpad bound and held."""
    emu2, plug2 = s.second(SECOND, index=1)
    emu3, plug3 = s.second(THIRD, index=2)
    return [(s.emu, s.plug), (emu2, plug2), (emu3, plug3)]


def untouched(s, before, what):
    """No vendor frame (well-formed or not) and no URB taken from xpad since
    counts() gave before; xpad's own frames do not count."""
    for (emu, plug), unlinks_before in zip(s.plugs_and_emus(), before):
        state = emu.state()
        eq(state["requests"], [], "%s: requests at %s" % (what, plug.physical))
        eq([f for f in state["out_frames"] if f["kind"] != "other"], [],
           "%s: frames at %s" % (what, plug.physical))
        eq(len(state["usbip"]["unlinks"]), unlinks_before, "%s: URBs unlinked at %s"
           % (what, plug.physical))


def counts(s):
    """The URBs unlinked so far at each controller, once xpad holds each one."""
    s.check_before()
    return [len(e.state()["usbip"]["unlinks"]) for e, _ in s.plugs_and_emus()]


@test
def list_three_controllers_touches_none(s):
    ctl = three(s)
    before = counts(s)
    serials = ["PM0A2E000123", "PM0A2E000456", "PM0A2E000789"]
    s.run("list", out=HEADER + "\n".join(
        L.list_block(i + 1, p.physical, p.node(), serial=serials[i])
        for i, (_, p) in enumerate(ctl)))
    doc = L.json_document(s.run("list", "--json", out=None))
    eq([(c["number"], c["usb_path"], c["device"], c["serial"], c["driver"], c["may_open"])
        for c in doc["controllers"]],
       [(i + 1, p.physical, p.node(), serials[i], "xpad", True) for i, (_, p) in enumerate(ctl)],
       "listed controllers")
    untouched(s, before, "list")
    for emu, p in ctl:
        if emu.state()["usbip"]["in_pending"] < 1:
            raise Failure("xpad lost its IN URB at %s during list" % p.physical)


@test
def list_with_none_and_one(s):
    s.run("list", out=HEADER + L.list_block(1, "1-1", node(s)))
    one = L.json_document(s.run("list", "--json", out=None))
    eq(len(one["controllers"]), 1, "listed controllers")
    s.plug.detach()
    s.run("list", out=HEADER + "No compatible %s (1532:0a2e) connected.\n" % PRODUCT)
    none = L.json_document(s.run("list", "--json", out=None))
    eq((none["status"], none["controllers"]), ("success", []), "list with none")


@test
def usb_path_picks_its_controller_across_a_replug(s):
    ctl = three(s)
    emu2, plug2 = ctl[1]
    s.run("rgb", "static", "00FF00", "--usb-path", "1-2",
          out=write_out(s, [("mode", "static"), ("colour", "#00FF00")], number=2, plug=plug2))
    eq([e.state()["lighting"]["effects"].get("01:00", {}).get("colours") for e, _ in ctl],
       [None, ["00FF00"], None], "lighting after --usb-path 1-2")
    plug2.detach()
    plug2.attach()
    doc = L.json_document(s.run("--usb-path", "1-2", "--json", out=None))
    eq([(c["number"], c["usb_path"], c["device"], c["serial"], c["firmware"], c["error"])
        for c in doc["controllers"]],
       [(2, "1-2", plug2.node(), "PM0A2E000456", "2.0.1.7", None)], "inspection by USB path")
    emu2.reset(lighting=True)
    s.run("brightness", "40", "--usb-path=1-2",
          out=write_out(s, [("brightness", "40/255 (15%)")], message="Brightness saved.",
                        number=2, plug=plug2))
    eq(emu2.state()["lighting"]["brightness"], {"01:05": 40}, "brightness after the replug")
    eq(s.requests(ctl[2][0]) + s.requests(), [], "requests at the other controllers")
    s.run("--usb-path", "1-4", code=1, out=HEADER, err=L.error_report(
        "no compatible controller at USB path 1-4; connected controllers:\n"
        "  --usb-path 1-1  %s\n  --usb-path 1-2  %s\n  --usb-path 1-3  %s"
        % (PRODUCT, PRODUCT, PRODUCT)))


@test
def all_changes_every_controller(s):
    ctl = three(s)
    s.run("--all", "rgb", "static", "FF00FF", out=HEADER + "\n".join(
        L.heading(i + 1, PRODUCT, p.physical, p.node()) + L.changes(MAGENTA)
        + "Lighting updated.\n" for i, (_, p) in enumerate(ctl)))
    for emu, p in ctl:
        eq(emu.state()["lighting"]["effects"]["01:00"]["colours"], ["FF00FF"],
           "lighting at %s" % p.physical)


@test
def all_with_one_failing_changes_the_others(s):
    ctl = three(s)
    ctl[1][0].configure([{"match": "0f:02", "script": []}])
    failed = "static #00FF00: interrupt IN 0x81: connection timed out"
    r = s.run("rgb", "static", "00FF00", "--all", "--timeout", "300ms", code=1, out=None,
              err=L.error_report(failed))
    eq(r.out.count("Lighting updated.\n"), 2, "success messages")
    got = [e.state()["lighting"]["effects"].get("01:00", {}).get("colours") for e, _ in ctl]
    eq(got, [["00FF00"], None, ["00FF00"]], "lighting after --all with one failing")
    for emu, _ in ctl:
        emu.reset(lighting=True)
    ctl[1][0].configure([{"match": "0f:02", "script": []}])
    doc = L.json_document(s.run("rgb", "static", "00FF00", "--all", "--timeout", "300ms",
                                "--json", code=1, out=None, err=L.error_report(failed)))
    eq(doc["status"], "partial", "status")
    eq([(c["usb_path"], c["error"]) for c in doc["controllers"]],
       [("1-1", None), ("1-2", failed), ("1-3", None)], "controllers")
    eq(doc["errors"], [failed], "errors")


@test
def bad_usb_paths_open_nothing(s):
    before = counts(s)
    usage = "expected the bus number, \"-\" and the port numbers joined by \".\", such as 1-2 or 3-1.4"
    for value, message in [
            ("", "invalid --usb-path \"\"; " + usage),
            ("1-", "invalid --usb-path \"1-\"; " + usage),
            ("../1-2", "invalid --usb-path \"../1-2\"; " + usage),
            ("1" * 300, "--usb-path of 300 characters is too long; a USB path such as 1-2 or "
                        "3-1.4 has at most 32"),
            ("1-1\x1b[2J", "invalid --usb-path \"1-1\\x1b[2J\"; " + usage),
            ("1-1\n", "invalid --usb-path \"1-1\\n\"; " + usage)]:
        s.run("rgb", "off", "--usb-path", value, code=2, out="",
              err=HEADER + L.error_report(message))
        doc = L.json_document(s.run("--json", "--usb-path", value, code=2, out=None,
                                    err=HEADER + L.error_report(message)))
        eq((doc["command"], doc["errors"]), (None, [message]), "document of a usage error")
    s.run("--usb-path", "1-1", "--device", "1", code=2, out="", err=HEADER + L.error_report(
        "--device and --usb-path both choose the controller; give one of them"))
    s.run("--all", "--usb-path", "1-1", "rgb", "off", code=2, out="", err=HEADER
          + L.error_report("--all chooses every controller; give no --device or --usb-path"))
    untouched(s, before, "bad --usb-path")


@test
def json_documents_of_every_kind(s):
    emu2, plug2 = s.second(SECOND)
    s.emu.configure([{"match": "00:82", "script": []}])
    failed = "serial query: interrupt IN 0x81: connection timed out"
    doc = L.json_document(s.run("--json", "--timeout", "300ms", code=1, out=None,
                                err=L.error_report(failed)))
    eq(doc["status"], "partial", "inspection status")
    eq([(c["error"], c["firmware"], c["serial"]) for c in doc["controllers"]],
       [(failed, "1.2.3.4", None), (None, "2.0.1.7", "PM0A2E000456")], "inspected controllers")
    s.emu.configure([])
    raw = L.json_document(s.run("raw", "00", "87", "--device", "1", "--json", out=None))
    eq(raw["controllers"][0]["reply"], {"status": 2, "status_name": "success",
                                        "data": "01020304"}, "raw reply")
    for args in (["--dry-run"], ["rgb", "segments", "FF0000", "0000FF", "--dry-run"],
                 ["brightness", "7", "--dry-run"], ["raw", "00", "87", "--dry-run"],
                 ["help", "rgb"], ["--version"]):
        L.json_document(s.run(*args, "--json", out=None))
    several = L.json_document(s.run("rgb", "off", "--json", code=1, out=None, err=None))
    eq((several["status"], several["controllers"]), ("failure", []), "choice unclear")


# -- processes, pipes and signals --------------------------------------------------


@test
def two_runs_at_once(s):
    s.emu.configure([{"match": "0f:02", "script": ["delay:2500", "reply"]}])
    first = ["rgb", "static", "FF00FF", "--timeout", "8s"]
    p = s.start(*first)
    s.wait_request("0f:02")
    r2 = L.run_padlume(s.binary, ["brightness", "10"])
    s.runs.append(r2)
    eq(r2.code, 1, "exit status of the second run")
    eq(r2.err, L.error_report("claim interface 0: device or resource busy"), "second run's error")
    eq(s.plug.driver(), "usbfs", "driver while the first run holds the interface")
    s.finish(p, first, out=write_out(s, MAGENTA))
    eq([k for _, k, _ in s.requests()], ["0f:02"], "requests: the second sent none")


# -- runs racing for one controller ----------------------------------------------

BUSY = L.error_report("claim interface 0: device or resource busy")


def traced(s, args, log, pause_at=None, pause_us=0):
    """padlume under strace, logging its ioctls; with pause_at, the ioctl of
    that number (from 1) is held for pause_us before it runs. strace writes a
    call's line as it enters, so the log shows where the run is held."""
    cmd = ["strace", "-qq", "-o", log, "-e", "trace=ioctl"]
    if pause_at:
        cmd += ["-e", "inject=ioctl:delay_enter=%d:when=%d" % (pause_us, pause_at)]
    return subprocess.Popen(cmd + [s.binary] + list(args), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=L.padlume_env())


def ioctl_lines(log):
    try:
        with open(log) as f:
            return [line for line in f.read().split("\n") if line.startswith("ioctl(")]
    except OSError:
        return []


def check_whole_or_busy(s, r, changes, key, emu=None):
    """A run did its whole job, or failed busy before sending anything."""
    sent = [k for _, k, _ in s.requests(emu)].count(key)
    if r.code == 0:
        eq(r.out, write_out(s, changes, message=MESSAGES[key]), "stdout of a run that succeeded")
        eq(r.err, "", "stderr of a run that succeeded")
        eq(sent, 1, "requests %s of a run that succeeded" % key)
    else:
        eq((r.code, r.err), (1, BUSY), "a run that did not succeed must fail busy\n%r" % r)
        eq(r.out, HEADER + L.heading(1, PRODUCT, "1-1", node(s)) + L.changes(changes),
           "stdout of a busy run")
        eq(sent, 0, "requests %s of a run that failed busy" % key)


MESSAGES = {"0f:02": "Lighting updated.", "0f:04": "Brightness saved."}
BRIGHTNESS = [("brightness", "10/255 (3%)")]


def call_name(line):
    """ioctl(3, USBDEVFS_GETDRIVER, ...) -> ioctl(3, USBDEVFS_GETDRIVER"""
    return ",".join(line.split(",")[:2])


def nth_call(lines, name, occurrence):
    """The number (from 1) of the occurrence-th call of that name, or None."""
    seen = 0
    for i, line in enumerate(lines):
        if call_name(line) == name:
            seen += 1
            if seen == occurrence:
                return i + 1
    return None


def hold_first_run(s, args, log, name, occurrence, guess):
    """Starts padlume held just before the occurrence-th ioctl of that name.
    How many URB reaps come before it varies from run to run, so a run held
    elsewhere is let go and the next one held where that one made the call."""
    for _ in range(8):
        s.emu.reset()
        s.check_before()
        proc = traced(s, args, log, pause_at=guess, pause_us=1000000)
        L.wait_for("the first run at its ioctl %d" % guess,
                   lambda: len(ioctl_lines(log)) >= guess or proc.poll() is not None)
        lines = ioctl_lines(log)
        if len(lines) >= guess and call_name(lines[guess - 1]) == name \
                and nth_call(lines, name, occurrence) == guess:
            return proc
        r = L.finish(proc, args)
        s.runs.append(r)
        eq(r.code, 0, "a run let go\n%r" % r)
        guess = nth_call(ioctl_lines(log), name, occurrence) or guess
    raise Failure("could not hold the first run before %s" % name)


@test
def runs_racing_at_every_driver_step(s):
    # Where the first run stops to take or give back the driver and the
    # interface: every ioctl that moves no URB.
    work = os.path.join(L.WORK, "race")
    os.makedirs(work, exist_ok=True)
    first = ["rgb", "static", "FF00FF", "--timeout", "10s"]
    second = ["brightness", "10", "--timeout", "10s"]
    s.check_before()
    calibration = os.path.join(work, "calibration.log")
    r = L.finish(traced(s, first, calibration), first)
    eq(r.code, 0, "calibration run\n%r" % r)
    lines = ioctl_lines(calibration)
    steps = []
    for i, line in enumerate(lines):
        if "URB" not in line:
            name = call_name(line)
            steps.append((name, sum(1 for l in lines[:i + 1] if call_name(l) == name), i + 1))
    s.check_before()
    calibration_b = os.path.join(work, "calibration-b.log")
    r = L.finish(traced(s, second, calibration_b), second)
    eq(r.code, 0, "calibration run\n%r" % r)
    second_urb = [i + 1 for i, line in enumerate(ioctl_lines(calibration_b))
                  if "SUBMITURB" in line][0]
    for name, occurrence, guess in steps:
        log_a = os.path.join(work, "a%d.log" % guess)
        log_b = os.path.join(work, "b%d.log" % guess)
        a = hold_first_run(s, first, log_a, name, occurrence, guess)
        # The second run, held at its first URB, keeps what it has taken
        # while the first one goes on.
        b = traced(s, second, log_b, pause_at=second_urb, pause_us=1500000)
        ra = L.finish(a, first)
        rb = L.finish(b, second)
        s.runs += [ra, rb]
        where = "while the first run was held before %s (#%d)" % (name, occurrence)
        try:
            check_whole_or_busy(s, ra, MAGENTA, "0f:02")
            check_whole_or_busy(s, rb, BRIGHTNESS, "0f:04")
            eq(s.plug.driver(), "xpad", "driver after both runs")
        except Failure as e:
            raise Failure("%s: %s" % (where, e)) from None


@test
def swarm_of_runs(s):
    for wave in range(6):
        s.emu.reset()
        s.check_before()
        args = [["rgb", "static", "FF00FF"] if i % 2 == 0 else ["brightness", "10"]
                for i in range(6)]
        procs = [L.start_padlume(s.binary, a) for a in args]
        runs = [L.finish(p, a) for p, a in zip(procs, args)]
        s.runs += runs
        done = {"0f:02": 0, "0f:04": 0}
        for r in runs:
            key = "0f:02" if r.args[0] == "rgb" else "0f:04"
            changes = MAGENTA if key == "0f:02" else BRIGHTNESS
            if r.code == 0:
                eq(r.out, write_out(s, changes, message=MESSAGES[key]), "stdout, wave %d" % wave)
                eq(r.err, "", "stderr, wave %d" % wave)
                done[key] += 1
            else:
                eq((r.code, r.err), (1, BUSY), "wave %d: %r" % (wave, r))
        sent = [k for _, k, _ in s.requests()]
        eq({k: sent.count(k) for k in done}, done, "wave %d: requests against successes" % wave)
        eq(s.plug.driver(), "xpad", "driver after wave %d" % wave)


@test
def broken_pipe_while_open(s):
    s.emu.configure([{"match": "00:87", "script": ["delay:300", "reply"]}])
    s.check_before()
    p = subprocess.run(["bash", "-c", '"$0" --verbose 2>&1 | head -n 1; echo "${PIPESTATUS[0]}" >&2',
                        s.binary], capture_output=True, env=L.padlume_env(), timeout=30)
    eq(p.stdout.decode(), HEADER.split("\n")[0] + "\n", "head's line")
    # The write failure is reported (to the closed pipe) as status 1.
    eq(p.stderr.decode().strip().splitlines()[-1], "1", "padlume's exit status")
    eq(s.plug.driver(), "xpad", "driver after the broken pipe")


@test
def inspection_blocked_on_output_has_given_the_driver_back(s):
    # A pipe of one page that takes the header and nothing more: the block's
    # write blocks until the pipe is read, and by then xpad is back.
    r, w = os.pipe()
    p = None
    try:
        fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, 4096)
        filler = b"x" * (4096 - len(HEADER.encode()))
        os.write(w, filler)
        s.check_before()
        p = subprocess.Popen([s.binary], stdout=w, stderr=subprocess.PIPE, env=L.padlume_env())
        os.close(w)
        w = None
        L.wait_for("the five queries", lambda: len(s.requests()) == 5)
        L.wait_for("xpad bound while padlume waits to write",
                   lambda: s.plug.driver() == "xpad" and p.poll() is None)
        got = b""
        while True:
            chunk = os.read(r, 65536)
            if not chunk:
                break
            got += chunk
        eq(p.wait(timeout=90), 0, "exit status")
        eq(p.stderr.read(), b"", "stderr")
        p.stderr.close()
        want = HEADER + L.heading(1, PRODUCT, "1-1", node(s))
        contains(got.decode(), want, "the block after the pipe was read")
        eq(got[:len(filler)], filler, "the filler first")
    finally:
        os.close(r)
        if w is not None:
            os.close(w)
        if p is not None and p.poll() is None:
            p.kill()
            p.wait()


@test
def interrupted_runs_reattach(s):
    # Every signal a user, a shell, a timer or a service manager (its watchdog's
    # SIGABRT included) may send.
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGQUIT, signal.SIGHUP, signal.SIGUSR1,
                signal.SIGUSR2, signal.SIGALRM, signal.SIGPWR, signal.SIGRTMIN + 2,
                signal.SIGABRT, signal.SIGSYS, signal.SIGTRAP):
        s.emu.reset()
        s.emu.configure([{"match": "0f:02", "script": []}])
        args = ["rgb", "static", "FF00FF", "--timeout", "120s"]
        p = s.start(*args)
        s.wait_request("0f:02")
        # The request is at the controller before padlume's IN URB is: a
        # signal sent in between ends the run before it submits the read,
        # and there is then nothing to discard.
        L.wait_for("padlume's IN URB at the emulator",
                   lambda: s.emu.state()["usbip"]["in_pending"] > 0)
        start = time.monotonic()
        p.send_signal(sig)
        # The run ends by the same signal, once the controller is given back.
        s.finish(p, args, code=-sig,
                 out=HEADER + L.heading(1, PRODUCT, "1-1", node(s)) + L.changes(MAGENTA),
                 err=L.error_report("static #FF00FF: interrupt IN 0x81: interrupted system call"))
        name = signal.Signals(sig).name if sig in signal.Signals.__members__.values() else sig
        # Ended by the signal, not by the exchange's time limit: half of it
        # leaves a slow machine room for the reattach.
        if time.monotonic() - start > 60:
            raise Failure("%s took %.1fs to end the run" % (name, time.monotonic() - start))
        # xpad's URB, unlinked by the detach, and padlume's own.
        L.wait_for("%s: padlume's IN URB discarded (2 pending URBs unlinked)" % name,
                   lambda: s.unlinked_pending() >= 2)


@test
def driver_module_removed_while_held(s):
    # xpad's module goes while padlume holds the interface: the reattach binds
    # nothing, and the run says the controller was left without its driver.
    s.emu.configure([{"match": "0f:02", "script": ["delay:1500", "reply"]}])
    args = ["rgb", "static", "FF00FF", "--timeout", "8s"]
    p = s.start(*args)
    try:
        s.wait_request("0f:02")
        eq(s.plug.driver(), "usbfs", "driver while padlume holds the interface")
        s.plug.release()
        subprocess.run(["rmmod", "xpad"], check=True, timeout=10)
        s.finish(p, args, out=write_out(s, MAGENTA), after=None,
                 err="padlume: warning: the controller was left without its kernel driver "
                     "(reattach failed: no kernel driver took the controller's interface 0); "
                     "make sure the \"xpad\" module can be loaded, then unplug and replug the "
                     "controller or bind the driver by hand as padlume(1) shows under KERNEL "
                     "DRIVER\n")
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
        if not os.path.exists("/sys/module/xpad"):
            subprocess.run(["insmod", "/run/modules/xpad.ko"], check=True, timeout=10)
    # Loading the module binds it to the controller that has no driver.
    L.wait_for("xpad bound again", lambda: s.plug.driver() == "xpad")


@test
def deadline_passed_before_sending_sends_nothing(s):
    s.emu.reset(lighting=True)
    s.run("rgb", "off", "--timeout", "1ns", code=1,
          out=HEADER + L.heading(1, PRODUCT, "1-1", node(s)) + L.changes([("mode", "off")]),
          err=L.error_report("off: timed out before TX seq=0x01"))
    eq(s.requests(), [], "requests the controller received")
    eq(s.lighting()["effects"], {}, "lighting")


def process_state(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


@test
def a_stop_waits_until_the_driver_is_back(s):
    # Ctrl-Z while the interface is held: the run goes on, gives xpad back,
    # and only then stops; continued, it ends as usual. The run has a process
    # group of its own, as a shell's job has: in an orphaned one the kernel
    # would discard the stop.
    s.emu.configure([{"match": "0f:02", "script": ["delay:800", "reply"]}])
    args = ["rgb", "static", "FF00FF", "--timeout", "8s"]
    s.check_before()
    p = subprocess.Popen([s.binary] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=L.padlume_env(), process_group=0)
    try:
        s.wait_request("0f:02")
        p.send_signal(signal.SIGTSTP)
        L.wait_for("padlume stopped with xpad bound again",
                   lambda: process_state(p.pid) == "T" and s.plug.driver() == "xpad")
        p.send_signal(signal.SIGCONT)
        s.finish(p, args, out=write_out(s, MAGENTA))
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    s.emu.configure([])


@test
def device_path_not_the_controller(s):
    hub = "/dev/bus/usb/001/001"
    r = s.run("rgb", "off", "--device", hub, code=1, out=None, err=None)
    contains(" ".join(r.err.split()), "not a Razer Wolverine V2 Chroma (1532:0a2e)", "stderr")
    eq(L.driver_of("1-0"), "hub", "driver of the root hub")
    r = s.run("--device", "/dev/null", code=1, out=None, err=None)
    contains(r.err, "/dev/null", "stderr")
    eq(s.requests(), [], "requests at the controller")
    eq(s.unlinked_pending(), 0, "URBs taken from xpad")


@test
def debian_usbip_tool(s):
    s.plug.detach()
    listing = subprocess.run(["usbip", "list", "-r", "127.0.0.1"], capture_output=True,
                             text=True, timeout=30)
    eq(listing.returncode, 0, "usbip list status\n" + listing.stdout + listing.stderr)
    contains(listing.stdout, " - 127.0.0.1\n", "usbip list")
    contains(listing.stdout, "1-1: ", "usbip list")
    contains(listing.stdout, "(1532:0a2e)\n", "usbip list")
    contains(listing.stdout, "(ff/47/d0)\n", "usbip list")
    attach = subprocess.run(["usbip", "attach", "-r", "127.0.0.1", "-b", "1-1"],
                            capture_output=True, text=True, timeout=30)
    eq(attach.returncode, 0, "usbip attach status\n" + attach.stdout + attach.stderr)
    L.wait_for("xpad on the usbip-attached controller", lambda: s.plug.driver() == "xpad")
    s.run(out=HEADER + L.inspection_block(1, PRODUCT, "1-1", node(s)))
    s.run("rgb", "static", "FF00FF", out=write_out(s, MAGENTA))
    eq(s.lighting()["effects"]["01:00"]["colours"], ["FF00FF"], "lighting")
    s.plug.release()
    detach = subprocess.run(["usbip", "detach", "-p", "0"], capture_output=True, text=True,
                            timeout=30)
    eq(detach.returncode, 0, "usbip detach status\n" + detach.stdout + detach.stderr)
    L.wait_for("the controller gone", lambda: not s.plug.present())


# -- what apply opens -------------------------------------------------------------

def traced_to_the_end(cmd, args, timeout=90):
    """A run under strace; one that hangs is killed with its tracer, which
    killed alone would leave padlume blocked and holding the pipes."""
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=L.padlume_env(), start_new_session=True)
    start = time.monotonic()
    try:
        out, err = proc.communicate(timeout=timeout)
        code = proc.returncode
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        code = "hung for %ds" % timeout
    return L.Run(list(args), code, out.decode("utf-8", "replace"), err.decode("utf-8", "replace"),
                 time.monotonic() - start)


@test
def apply_looks_before_it_opens(s):
    # Opening is itself an action: a FIFO waits for a writer, a serial port
    # may wait for its carrier. What is not a regular file is only looked at
    # (O_PATH) and refused, on the kernel's own file systems.
    work = os.path.join(L.WORK, "apply-paths")
    subprocess.run(["rm", "-rf", work])
    os.makedirs(work)
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    paths = [(fifo, "a FIFO"), ("/dev/zero", "a character device")]
    paths += [(p, "a character device") for p in ["/dev/ttyS2"] if os.path.exists(p)]
    log = os.path.join(work, "strace.log")
    for path, kind in paths:
        for dry_run in (["--dry-run"], []):
            args = ["apply", path] + dry_run
            cmd = ["strace", "-f", "-qq", "-o", log, "-e", "trace=open,openat", s.binary] + args
            s.check_before()
            r = traced_to_the_end(cmd, args)
            s.runs.append(r)
            s.check_run(r, 2, "", HEADER + L.error_report(
                "profile %s is %s, not a regular file" % (path, kind)), "xpad")
            with open(log) as f:
                opens = [line for line in f.read().split("\n") if '"%s"' % path in line]
            eq(len(opens), 1, "opens of %s\n%s" % (path, "\n".join(opens)))
            contains(opens[0], "O_PATH", "the one open of %s" % path)
    eq(s.requests(), [], "requests")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("padlume")
    p.add_argument("results", nargs="?")
    p.add_argument("-k", action="append", default=[])
    args = p.parse_args()
    selected = [t for t in TESTS if not args.k or any(k in t.__name__ for k in args.k)]
    if not selected:
        print("suite: no test matches %s" % args.k)
        return 1
    started = time.monotonic()
    print("suite: guest up; attaching the emulated controller over USB/IP", flush=True)
    s = Suite(os.path.abspath(args.padlume), args.results)
    print("suite: controller attached in %.1fs" % (time.monotonic() - started), flush=True)
    passed = failed = 0
    report = []
    for t in selected:
        t0 = time.monotonic()
        error = None
        try:
            t(s)
        except Exception:
            error = traceback.format_exc()
        runs = list(s.runs)
        try:
            s.teardown()
        except Exception:
            error = (error or "") + "teardown: " + traceback.format_exc()
        seconds = time.monotonic() - t0
        if error:
            failed += 1
            print("FAIL %s (%.1fs)\n%s" % (t.__name__, seconds, error), flush=True)
            for r in runs[-3:]:
                print(repr(r), flush=True)
            report.append("FAIL %s" % t.__name__)
        else:
            passed += 1
            print("ok   %s (%.1fs)" % (t.__name__, seconds), flush=True)
            report.append("ok %s" % t.__name__)
    total = time.monotonic() - started
    print("suite: %.1fs in the guest" % total)
    print("%d passed, %d failed" % (passed, failed), flush=True)
    if args.results:
        with open(os.path.join(args.results, "results.txt"), "w") as f:
            f.write("\n".join(report) + "\n%d passed, %d failed\n" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
