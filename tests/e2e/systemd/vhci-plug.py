#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Attaches or detaches emulated controllers at vhci-hcd's ports, for the
test image's early boot unit and sleep hook.

    vhci-plug.py attach|detach LIST

Each line of LIST is "VHCI_PORT EMULATOR_TCP_PORT BUSID". An attach waits
for its emulator to accept the import (it may still be starting)."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

import e2elib as L  # noqa: E402


class Endpoint:
    def __init__(self, port, busid):
        self.port, self.busid = port, busid


def attach(vhci_port, emu):
    deadline = time.monotonic() + 60
    while True:
        try:
            return L.vhci_attach(emu, vhci_port)
        except (OSError, L.Failure):
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def main():
    action, path = sys.argv[1], sys.argv[2]
    with open(path) as f:
        entries = [line.split() for line in f if line.strip()]
    if not os.path.exists(L.VHCI):
        os.system("/usr/sbin/modprobe vhci-hcd")
    for vhci_port, tcp_port, busid in entries:
        if action == "attach":
            attach(int(vhci_port), Endpoint(int(tcp_port), busid))
        else:
            L.vhci_detach(int(vhci_port))
    if action == "detach":
        for vhci_port, _, _ in entries:
            physical = "1-%d" % (int(vhci_port) + 1)
            L.wait_for(physical + " gone", lambda: not os.path.exists(L.device_dir(physical)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
