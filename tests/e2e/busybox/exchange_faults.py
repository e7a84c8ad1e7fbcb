# SPDX-License-Identifier: GPL-3.0-or-later
"""The exchange under faults: replies missing, late, stale, short, of another
command, with a bad checksum or a bad status; stalls, a second step that
times out, an unplug mid-exchange and a deadline passed before sending."""

import e2elib as L
import frames
from e2elib import HEADER, PRODUCT, Failure, eq
from fixture import MAGENTA, node, static_frame, write_out
from runner import test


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


@test
def deadline_passed_before_sending_sends_nothing(s):
    s.emu.reset(lighting=True)
    s.run("rgb", "off", "--timeout", "1ns", code=1,
          out=HEADER + L.heading(1, PRODUCT, "1-1", node(s)) + L.changes([("mode", "off")]),
          err=L.error_report("off: timed out before TX seq=0x01"))
    eq(s.requests(), [], "requests the controller received")
    eq(s.lighting()["effects"], {}, "lighting")
