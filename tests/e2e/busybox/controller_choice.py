# SPDX-License-Identifier: GPL-3.0-or-later
"""Choosing the controller: --device when several are connected, --usb-path
across a replug, --all with one of them failing, USB paths and device
paths that choose nothing, each refused before anything is opened."""

import e2elib as L
from e2elib import HEADER, PRODUCT, contains, eq
from fixture import MAGENTA, SECOND, counts, three, untouched, write_out
from runner import test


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
    usage = ("expected the bus number, \"-\" and the port numbers joined by \".\", such as 1-2 "
             "or 3-1.4")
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
def device_path_not_the_controller(s):
    hub = "/dev/bus/usb/001/001"
    r = s.run("rgb", "off", "--device", hub, code=1, out=None, err=None)
    contains(" ".join(r.err.split()), "not a Razer Wolverine V2 Chroma (1532:0a2e)", "stderr")
    eq(L.driver_of("1-0"), "hub", "driver of the root hub")
    r = s.run("--device", "/dev/null", code=1, out=None, err=None)
    contains(r.err, "/dev/null", "stderr")
    eq(s.requests(), [], "requests at the controller")
    eq(s.unlinked_pending(), 0, "URBs taken from xpad")
