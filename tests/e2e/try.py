#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""In the guest: attaches one emulated controller (xpad bound, its event node
held open) and runs each command line given, in order, with `padlume` naming
the binary under test. Ends with the lighting state the controller holds.

    try.py PADLUME_BINARY RULES_JSON COMMAND_LINE...
"""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2elib as L  # noqa: E402


def main():
    binary, rules, lines = sys.argv[1], json.loads(sys.argv[2]), sys.argv[3:]
    bindir = "/run/e2e-bin"
    os.makedirs(bindir, exist_ok=True)
    link = os.path.join(bindir, "padlume")
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(binary, link)
    print("try: guest up; attaching the emulated controller over USB/IP", flush=True)
    emu = L.Emulator(0, rules=rules)
    plug = L.Plug(emu, 0).attach()
    print("try: controller attached, xpad bound", flush=True)
    env = dict(L.padlume_env(), PATH=bindir + ":" + L.padlume_env()["PATH"])
    status = 0
    for line in lines:
        if plug.driver() == "xpad":
            plug.hold_if_needed()  # as a desktop would, after every rebind
        print("$ " + line, flush=True)
        code = subprocess.run(["sh", "-c", line], env=env).returncode
        print("(exit status %d; interface 0 driver: %s)" % (code, plug.driver() or "none"),
              flush=True)
        status = status or code
    light = emu.state()["lighting"]
    print("emulated controller now holds: effects %s, custom frame %s, brightness %s"
          % (json.dumps(light["effects"]), json.dumps(light["custom_frame"]),
             json.dumps(light["brightness"])))
    plug.release()
    emu.stop()
    return status


if __name__ == "__main__":
    sys.exit(main())
