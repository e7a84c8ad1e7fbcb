# SPDX-License-Identifier: GPL-3.0-or-later
"""Inspection: the queries padlume sends and the block it prints for each
controller, one or two of them, by number or by device path, with failing
or busy replies, missing strings and strings that carry escapes."""

import e2elib as L
from e2elib import HEADER, PRODUCT, Failure, eq
from fixture import SECOND, node
from runner import test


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
