#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""padlume's emulated controller: a USB/IP server for one game controller
(1532:0a2e) that a Linux kernel attaches through vhci-hcd, or Debian's
`usbip attach -r 127.0.0.1 -b BUSID`.

    emulator.py [--port 3240] [--busid 1-1] [--control SOCKET] [--state FILE]
                [--config FILE] [--rules JSON]

Once listening it prints "ready PORT" on standard output. The control socket
takes one JSON object per line and answers each with one line:
  {"op": "state"}                       the record (frames, lighting, URBs)
  {"op": "configure", "rules": [...]}   fault rules (see controller.Rule)
  {"op": "reset", "lighting": false}    clears logs, rules and queued replies
  {"op": "disconnect"}                  drops the USB/IP connection (unplug)
--state FILE gets the same record after every change. --config names a JSON
file with the identity: manufacturer, product (null: no string), usb_serial,
serial, name, name_length, firmware, profile.
"""

import argparse
import heapq
import itertools
import json
import os
import selectors
import signal
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import controller  # noqa: E402
import usbip  # noqa: E402


class Link:
    """One TCP connection: first OP_REQ_* records, then URBs once imported."""

    def __init__(self, sock):
        self.sock = sock
        self.buf = bytearray()
        self.imported = False


class Emulator:
    def __init__(self, args, identity):
        self.model = usbip.DeviceModel(identity, args.busid, args.busnum, args.devnum)
        self.ctl = controller.Controller(identity)
        self.state_path = args.state
        self.sel = selectors.DefaultSelector()
        self.link = None
        self.pending_in = []  # (seqnum, buffer length) of IN 0x81 URBs, oldest first
        self.pending_out = {}  # seqnum -> length of OUT URBs held without completion
        self.outbox = []  # heap of (due, n, kind, value): what IN 0x81 will deliver
        self.held = []  # (delay, kind, value) that wait for the control socket's "release"
        self.disconnect_at = None
        self.order = itertools.count()
        self.stats = {"imports": 0, "devlists": 0, "unlinks": [], "submits_in": 0,
                      "submits_out": 0, "disconnects": 0}
        self.dirty = True

        self.listener = socket.create_server(("127.0.0.1", args.port))
        self.sel.register(self.listener, selectors.EVENT_READ, self.accept_usbip)
        self.port = self.listener.getsockname()[1]
        self.control = None
        if args.control:
            if os.path.exists(args.control):
                os.unlink(args.control)
            self.control = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            self.control.bind(args.control)
            self.control.listen(8)
            self.sel.register(self.control, selectors.EVENT_READ, self.accept_control)

    # -- main loop ------------------------------------------------------------

    def run(self):
        while True:
            self.sel_once()

    def sel_once(self):
        for key, _ in self.sel.select(self.next_timeout()):
            key.data(key.fileobj)
        self.pump()
        if self.dirty and self.state_path:
            self.write_state()

    def next_timeout(self):
        now = time.monotonic()
        dues = []
        if self.disconnect_at is not None:
            dues.append(self.disconnect_at)
        if self.outbox and self.pending_in:
            dues.append(self.outbox[0][0])
        if not dues:
            return None
        return max(0.0, min(dues) - now)

    def pump(self):
        now = time.monotonic()
        if self.disconnect_at is not None and self.disconnect_at <= now:
            self.disconnect_at = None
            if self.link:
                self.drop_link(self.link)
        while self.link and self.outbox and self.pending_in and self.outbox[0][0] <= now:
            _, _, kind, value = heapq.heappop(self.outbox)
            seqnum, length = self.pending_in.pop(0)
            if kind == "data":
                data = value[:length]
                self.send(usbip.ret_submit(seqnum, 0, data))
                self.ctl.note_in(data)
            else:
                self.send(usbip.ret_submit(seqnum, value, b"", 0))
                self.ctl.note_in(b"", value)
            self.dirty = True

    def send(self, data):
        if not self.link:
            return
        try:
            self.link.sock.sendall(data)
        except OSError:
            self.drop_link(self.link)

    # -- USB/IP ---------------------------------------------------------------

    def accept_usbip(self, listener):
        sock, _ = listener.accept()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        link = Link(sock)
        self.sel.register(sock, selectors.EVENT_READ, lambda s, link=link: self.read_link(link))

    def read_link(self, link):
        try:
            data = link.sock.recv(65536)
        except OSError:
            data = b""
        if not data:
            self.drop_link(link)
            return
        link.buf += data
        if link.imported:
            self.take_urbs(link)
        else:
            self.take_op(link)

    def drop_link(self, link):
        try:
            self.sel.unregister(link.sock)
        except (KeyError, ValueError):
            pass
        link.sock.close()
        if link is self.link:
            self.link = None
            self.pending_in.clear()
            self.pending_out.clear()
            self.outbox.clear()
            self.held.clear()
            self.disconnect_at = None
            self.stats["disconnects"] += 1
            self.dirty = True

    def take_op(self, link):
        if len(link.buf) < 8:
            return
        version, code, _ = struct.unpack(">HHI", link.buf[:8])
        if code == usbip.OP_REQ_DEVLIST:
            del link.buf[:8]
            self.stats["devlists"] += 1
            reply = usbip.op_common(usbip.OP_REP_DEVLIST) + struct.pack(">I", 1)
            reply += self.model.usbip_record(with_interfaces=True)
            link.sock.sendall(reply)
            self.dirty = True
            return
        if code == usbip.OP_REQ_IMPORT:
            if len(link.buf) < 40:
                return
            busid = bytes(link.buf[8:40]).split(b"\0", 1)[0].decode(errors="replace")
            del link.buf[:40]
            if busid != self.model.busid:
                link.sock.sendall(usbip.op_common(usbip.OP_REP_IMPORT, usbip.ST_NA))
                self.drop_link(link)
                return
            if self.link is not None:
                link.sock.sendall(usbip.op_common(usbip.OP_REP_IMPORT, usbip.ST_DEV_BUSY))
                self.drop_link(link)
                return
            link.sock.sendall(usbip.op_common(usbip.OP_REP_IMPORT)
                              + self.model.usbip_record(with_interfaces=False))
            link.imported = True
            self.link = link
            self.stats["imports"] += 1
            self.dirty = True
            self.take_urbs(link)
            return
        print("emulator: unknown USB/IP request 0x%04x (version 0x%04x)" % (code, version),
              file=sys.stderr)
        self.drop_link(link)

    def take_urbs(self, link):
        while link is self.link and len(link.buf) >= usbip.HEADER_SIZE:
            command, seqnum, _, direction, ep = struct.unpack(">IIIII", link.buf[:20])
            if command == usbip.CMD_SUBMIT:
                _, length, _, _, _ = struct.unpack(">Iiiii", link.buf[20:40])
                setup = bytes(link.buf[40:48])
                need = usbip.HEADER_SIZE + (length if direction == usbip.DIR_OUT else 0)
                if len(link.buf) < need:
                    return
                data = bytes(link.buf[usbip.HEADER_SIZE:need])
                del link.buf[:need]
                self.submit(seqnum, direction, ep, length, setup, data)
            elif command == usbip.CMD_UNLINK:
                (target,) = struct.unpack(">I", link.buf[20:24])
                del link.buf[:usbip.HEADER_SIZE]
                self.unlink(seqnum, target)
            else:
                print("emulator: unknown URB command %d" % command, file=sys.stderr)
                self.drop_link(link)
                return
            self.dirty = True

    def submit(self, seqnum, direction, ep, length, setup, data):
        if ep == 0:
            status, reply = self.model.control(setup, data)
            if direction == usbip.DIR_IN:
                self.send(usbip.ret_submit(seqnum, status, reply))
            else:
                self.send(usbip.ret_submit(seqnum, status, b"", len(data) if status == 0 else 0))
            return
        if ep == 1 and direction == usbip.DIR_OUT:
            self.stats["submits_out"] += 1
            status, actions = self.ctl.on_out(data)
            if status is None:
                self.pending_out[seqnum] = len(data)
            else:
                self.send(usbip.ret_submit(seqnum, status, b"", len(data) if status == 0 else 0))
            self.schedule(actions)
            return
        if ep == 1 and direction == usbip.DIR_IN:
            self.stats["submits_in"] += 1
            self.pending_in.append((seqnum, length))
            return
        self.send(usbip.ret_submit(seqnum, -usbip.EPIPE, b"", 0))

    def unlink(self, seqnum, target):
        found = False
        for i, (pending, _) in enumerate(self.pending_in):
            if pending == target:
                del self.pending_in[i]
                found = True
                break
        if not found and target in self.pending_out:
            del self.pending_out[target]
            found = True
        self.stats["unlinks"].append({"t": time.monotonic(), "seqnum": target, "pending": found})
        self.send(usbip.ret_unlink(seqnum, -usbip.ECONNRESET if found else 0))

    # -- control --------------------------------------------------------------

    def accept_control(self, listener):
        sock, _ = listener.accept()
        buf = bytearray()
        self.sel.register(sock, selectors.EVENT_READ,
                          lambda s, buf=buf: self.read_control(s, buf))

    def read_control(self, sock, buf):
        try:
            data = sock.recv(65536)
        except OSError:
            data = b""
        if not data:
            self.sel.unregister(sock)
            sock.close()
            return
        buf += data
        while b"\n" in buf:
            line, _, rest = bytes(buf).partition(b"\n")
            buf[:] = rest
            try:
                answer = self.command(json.loads(line))
            except Exception as e:  # a bad command must not stop the device
                answer = {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}
            sock.sendall(json.dumps(answer).encode() + b"\n")

    def command(self, cmd):
        op = cmd.get("op")
        if op == "state":
            return {"ok": True, "state": self.state()}
        if op == "configure":
            self.ctl.configure(cmd.get("rules", []))
        elif op == "reset":
            self.ctl.reset(lighting=bool(cmd.get("lighting", False)))
            self.outbox.clear()
            self.held.clear()
            self.model.control_log.clear()
            self.stats["unlinks"] = []
        elif op == "release":
            self.release_held()
        elif op == "disconnect":
            if self.link:
                self.drop_link(self.link)
        elif op != "ping":
            return {"ok": False, "error": "unknown op %r" % op}
        self.dirty = True
        return {"ok": True}

    def schedule(self, actions):
        """Queues IN actions, their delays from now; a hold keeps the rest
        until the next release."""
        now = time.monotonic()
        for i, (delay, kind, value) in enumerate(actions):
            if kind == "hold":
                self.held += actions[i + 1:]
                return
            if kind == "disconnect":
                due = now + delay
                if self.disconnect_at is None or due < self.disconnect_at:
                    self.disconnect_at = due
            else:
                heapq.heappush(self.outbox, (now + delay, next(self.order), kind, value))

    def release_held(self):
        held, self.held = self.held, []
        self.schedule(held)

    def state(self):
        s = self.ctl.state()
        s["usbip"] = dict(self.stats, attached=self.link is not None,
                          in_pending=len(self.pending_in), out_pending=len(self.pending_out),
                          queued=len(self.outbox), held=len(self.held),
                          control=list(self.model.control_log))
        s["now"] = time.monotonic()
        return s

    def write_state(self):
        tmp = self.state_path + ".tmp"
        with open(tmp, "w") as f:
            json.dump(self.state(), f)
        os.replace(tmp, self.state_path)
        self.dirty = False


def main():
    p = argparse.ArgumentParser(description="USB/IP emulated controller (1532:0a2e)")
    p.add_argument("--port", type=int, default=3240)
    p.add_argument("--busid", default="1-1")
    p.add_argument("--busnum", type=int, default=1)
    p.add_argument("--devnum", type=int, default=2)
    p.add_argument("--control", help="UNIX socket for test control")
    p.add_argument("--state", help="file that gets the record after every change")
    p.add_argument("--config", help="JSON file with the identity")
    p.add_argument("--rules", help="fault rules as JSON, as for the configure op")
    args = p.parse_args()
    identity = {}
    if args.config:
        with open(args.config) as f:
            identity = json.load(f)
    emu = Emulator(args, identity)
    if args.rules:
        emu.ctl.configure(json.loads(args.rules))

    def stop(signum, frame):
        if emu.state_path:
            emu.write_state()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("ready %d" % emu.port, flush=True)
    emu.run()


if __name__ == "__main__":
    main()
