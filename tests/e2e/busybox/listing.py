# SPDX-License-Identifier: GPL-3.0-or-later
"""list: the controllers it lists (none, one, three), in text and JSON,
without touching any of them."""

import e2elib as L
from e2elib import HEADER, PRODUCT, Failure, eq
from fixture import counts, node, three, untouched
from runner import test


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
