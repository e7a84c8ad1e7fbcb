#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""In the guest: attaches COUNT emulated controllers (xpad bound, each event
node held open), at USB paths 1-1, 1-2, ... with serials of their own, and
runs each command line given, in order, with `padlume` naming the binary
under test. Ends with the lighting state each controller holds.

    try.py PADLUME_BINARY RULES_JSON COUNT COMMAND_LINE...
"""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2elib as L  # noqa: E402


def main():
    binary, rules, count = sys.argv[1], json.loads(sys.argv[2]), int(sys.argv[3])
    lines = sys.argv[4:]
    bindir = "/run/e2e-bin"
    os.makedirs(bindir, exist_ok=True)
    link = os.path.join(bindir, "padlume")
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(binary, link)
    what = "the emulated controller" if count == 1 else "%d emulated controllers" % count
    print("try: guest up; attaching %s over USB/IP" % what, flush=True)
    controllers = []
    for i in range(count):
        emu = L.Emulator(i, identity={"serial": "PM0A2E%06d" % (123 + i)}, rules=rules)
        controllers.append((emu, L.Plug(emu, i).attach()))
    if count == 1:
        print("try: controller attached, xpad bound", flush=True)
    else:
        print("try: controllers attached at %s, xpad bound"
              % ", ".join(plug.physical for _, plug in controllers), flush=True)
    env = dict(L.padlume_env(), PATH=bindir + ":" + L.padlume_env()["PATH"])
    status = 0
    for line in lines:
        for _, plug in controllers:
            if plug.driver() == "xpad":
                plug.hold_if_needed()  # as a desktop would, after every rebind
        print("$ " + line, flush=True)
        code = subprocess.run(["sh", "-c", line], env=env).returncode
        drivers = ["%s at %s" % (plug.driver() or "none", plug.physical) for _, plug in controllers]
        print("(exit status %d; interface 0 driver: %s)"
              % (code, controllers[0][1].driver() or "none" if count == 1 else ", ".join(drivers)),
              flush=True)
        status = status or code
    for emu, plug in controllers:
        light = emu.state()["lighting"]
        who = "emulated controller" if count == 1 else "controller at %s" % plug.physical
        print("%s now holds: effects %s, custom frame %s, brightness %s"
              % (who, json.dumps(light["effects"]), json.dumps(light["custom_frame"]),
                 json.dumps(light["brightness"])))
    for emu, plug in controllers:
        plug.release()
        emu.stop()
    return status


if __name__ == "__main__":
    sys.exit(main())
