# SPDX-License-Identifier: GPL-3.0-or-later
"""The kernel's side: xpad's module removed while padlume holds the
interface, and the controller attached with Debian's own usbip tool."""

import os
import subprocess

import e2elib as L
from e2elib import HEADER, PRODUCT, contains, eq
from fixture import MAGENTA, node, write_out
from runner import test


@test
def driver_module_removed_while_held(s):
    # xpad's module goes while padlume holds the interface: the reattach binds
    # nothing, and the run says the controller was left without its driver.
    s.emu.configure([{"match": "0f:02", "script": ["hold", "reply"]}])
    args = ["rgb", "static", "FF00FF", "--timeout", "120s"]
    p = s.start(*args)
    try:
        s.wait_request("0f:02")
        eq(s.plug.driver(), "usbfs", "driver while padlume holds the interface")
        s.plug.release()
        subprocess.run(["rmmod", "xpad"], check=True, timeout=60)
        s.emu.release()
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
