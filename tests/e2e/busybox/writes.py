# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes: every lighting mode, segments, brightness and raw commands, and
the requests and lighting state they leave at the controller; dry runs,
the verbose log and --keep-detached."""

import e2elib as L
import frames
from e2elib import HEADER, PRODUCT, Failure, contains, eq
from fixture import MAGENTA, node, static_frame, write_out
from runner import test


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
def colour_names_and_percentages(s):
    """Colours given by name and a level given as a percentage reach the
    controller as the digits and the level they stand for, and are shown as
    those."""
    s.run("rgb", "segments", "red", "Blue",
          out=write_out(s, [("mode", "segments"), ("left", "#FF0000"), ("right", "#0000FF")]))
    eq([(k, a) for _, k, a in s.requests()],
       [("0f:02", "000008" + "00" * 9), ("0f:03", "0000000001ff00000000ff")],
       "requests for rgb segments red Blue")
    eq(s.lighting()["custom_frame"],
       {"0": {"start": 0, "stop": 1, "colours": ["FF0000", "0000FF"]}},
       "custom frame after rgb segments red Blue")
    s.emu.reset(lighting=True)
    s.run("brightness", "50%",
          out=write_out(s, [("brightness", "128/255 (50%)")], message="Brightness saved."))
    eq([(k, a) for _, k, a in s.requests()], [("0f:04", "010580")], "requests for brightness 50%")
    eq(s.lighting()["brightness"], {"01:05": 128}, "brightness after brightness 50%")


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
