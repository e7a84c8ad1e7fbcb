# SPDX-License-Identifier: GPL-3.0-or-later
"""Helpers for the end-to-end suite, run inside the guest: emulated controllers,
attaching them through vhci-hcd, the drivers bound to them, running padlume,
and the texts padlume prints."""

import contextlib
import glob
import json
import os
import select
import signal
import socket
import struct
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
EMULATOR = os.path.join(REPO, "tools", "emulator", "emulator.py")
PYTHON = "/usr/bin/python3"
VHCI = "/sys/devices/platform/vhci_hcd.0"
USB_DEVICES = "/sys/bus/usb/devices"
WORK = "/run/e2e-work"

PRODUCT = "Razer Wolverine V2 Chroma"
SUPPORTS = "rgb (static, segments, breathe, spectrum, off), brightness, raw"
HEADER = "\U0001F3AE padlume\n\n"
CLOSING = 'Run "padlume --help" for commands.\n'


class Failure(AssertionError):
    pass


# A bound catches a hang; it sets the program no deadline, so it leaves a
# slow, shared machine plenty of room.
def wait_for(what, predicate, timeout=60.0, interval=0.02):
    """The first true value of predicate(), asked every INTERVAL seconds for
    at most TIMEOUT; past that a Failure that says what was waited for."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out after %gs waiting for %s" % (timeout, what))
        time.sleep(interval)


def eq(actual, expected, what):
    if actual != expected:
        raise Failure("%s:\n  got      %r\n  expected %r" % (what, actual, expected))


def contains(text, part, what):
    if part not in text:
        raise Failure("%s: %r not in %r" % (what, part, text))


def wait_eq(what, read, expected, timeout=60.0, interval=0.1):
    """Waits until read() gives EXPECTED, for a record that fills in on its
    own schedule (the journal, say); past TIMEOUT fails as eq() does, with
    the last value read."""
    deadline = time.monotonic() + timeout
    while True:
        actual = read()
        if actual == expected:
            return actual
        if time.monotonic() > deadline:
            eq(actual, expected, "%s (waited %gs)" % (what, timeout))
        time.sleep(interval)


# -- the emulator -------------------------------------------------------------

# Bounds that catch a hung emulator; a slow machine takes a fraction of them.
START_SECONDS = 60
ANSWER_SECONDS = 60


class Emulator:
    """One emulated controller process, controlled over its UNIX socket."""

    def __init__(self, index, identity=None, rules=None):
        os.makedirs(WORK, exist_ok=True)
        self.index = index
        self.port = 3240 + index
        self.busid = "1-%d" % (index + 1)
        self.control_path = os.path.join(WORK, "emu%d.sock" % index)
        self.state_path = os.path.join(WORK, "emu%d.json" % index)
        self.log_path = os.path.join(WORK, "emu%d.log" % index)
        config = os.path.join(WORK, "emu%d-config.json" % index)
        with open(config, "w") as f:
            json.dump(identity or {}, f)
        cmd = [PYTHON, EMULATOR, "--port", str(self.port), "--busid", self.busid,
               "--control", self.control_path, "--state", self.state_path, "--config", config]
        if rules:
            cmd += ["--rules", json.dumps(rules)]
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=self.log, text=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], START_SECONDS)
        line = self.proc.stdout.readline() if ready else "nothing within %ds" % START_SECONDS
        if not line.startswith("ready"):
            raise Failure("emulator %d did not start: %r (see %s)" % (index, line, self.log_path))
        self.connect()

    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(ANSWER_SECONDS)
        self.sock.connect(self.control_path)
        self.reader = self.sock.makefile("r")

    def command(self, **cmd):
        try:
            self.sock.sendall(json.dumps(cmd).encode() + b"\n")
            answer = json.loads(self.reader.readline())
        except TimeoutError:
            raise Failure("emulator %d did not answer %s within %ds"
                          % (self.index, cmd.get("op"), ANSWER_SECONDS)) from None
        if not answer.get("ok"):
            raise Failure("emulator %d refused %r: %s" % (self.index, cmd, answer.get("error")))
        return answer

    def state(self):
        return self.command(op="state")["state"]

    def configure(self, rules):
        self.command(op="configure", rules=rules)

    def reset(self, lighting=False):
        self.command(op="reset", lighting=lighting)

    def release(self):
        """What a "hold" step keeps goes out (its delays from now)."""
        self.command(op="release")

    def unplug(self):
        self.command(op="disconnect")

    def stop(self):
        with contextlib.suppress(Exception):
            self.sock.close()
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


# -- USB/IP import and vhci-hcd -----------------------------------------------

def import_device(port, busid):
    """OP_REQ_IMPORT on a new connection; returns the socket and (busnum, devnum, speed)."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=ANSWER_SECONDS)
    try:
        sock.sendall(struct.pack(">HHI32s", 0x0111, 0x8003, 0, busid.encode()))
        head = _recv_exact(sock, 8)
        _, code, status = struct.unpack(">HHI", head)
        if code != 0x0003 or status != 0:
            raise Failure("import of %s refused: code 0x%04x status %d" % (busid, code, status))
        record = _recv_exact(sock, 312)
    except TimeoutError:
        sock.close()
        raise Failure("the emulator at port %d did not answer the import of %s within %ds"
                      % (port, busid, ANSWER_SECONDS)) from None
    except Failure:
        sock.close()
        raise
    # The kernel reads the connection from here on, blocking as it expects.
    sock.settimeout(None)
    busnum, devnum, speed = struct.unpack(">III", record[288:300])
    return sock, (busnum, devnum, speed)


def _recv_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise Failure("connection closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def vhci_attach(emu, vhci_port):
    """Attaches the emulator's device to a vhci-hcd port; the kernel keeps the socket."""
    sock, (busnum, devnum, speed) = import_device(emu.port, emu.busid)
    try:
        with open(os.path.join(VHCI, "attach"), "w") as f:
            f.write("%d %d %d %d" % (vhci_port, sock.fileno(), busnum << 16 | devnum, speed))
    finally:
        sock.close()


def vhci_detach(vhci_port):
    with contextlib.suppress(OSError):
        with open(os.path.join(VHCI, "detach"), "w") as f:
            f.write(str(vhci_port))


def device_dir(physical):
    return os.path.join(USB_DEVICES, physical)


def interface_dir(physical):
    return os.path.join(USB_DEVICES, physical + ":1.0")


def driver_of(physical):
    """Name of the driver bound to interface 0 of the device, or None."""
    link = os.path.join(interface_dir(physical), "driver")
    try:
        return os.path.basename(os.readlink(link))
    except OSError:
        return None


def device_node(physical):
    d = device_dir(physical)
    with open(os.path.join(d, "busnum")) as f:
        bus = int(f.read())
    with open(os.path.join(d, "devnum")) as f:
        dev = int(f.read())
    return "/dev/bus/usb/%03d/%03d" % (bus, dev)


def event_node(physical):
    """xpad's event node, once devtmpfs has made it (it does so a little after sysfs)."""
    nodes = glob.glob(os.path.join(interface_dir(physical), "input", "input*", "event*"))
    if not nodes:
        return None
    path = "/dev/input/" + os.path.basename(nodes[0])
    return path if os.path.exists(path) else None


class Plug:
    """An emulator attached at one vhci port, with xpad's event node held open
    the way a desktop holds it, so that xpad has an IN URB in flight."""

    def __init__(self, emu, vhci_port):
        self.emu = emu
        self.vhci_port = vhci_port
        self.physical = "1-%d" % (vhci_port + 1)
        self.event_fd = None
        self.held_node = None

    def attach(self, hold=True, timeout=60.0):
        vhci_attach(self.emu, self.vhci_port)
        wait_for("%s bound to xpad" % self.physical,
                 lambda: driver_of(self.physical) == "xpad", timeout)
        wait_for("device node of " + self.physical, lambda: os.path.exists(self.node()))
        if hold:
            self.hold()
        return self

    def detach(self):
        self.release()
        vhci_detach(self.vhci_port)
        wait_for("%s gone" % self.physical, lambda: not os.path.exists(device_dir(self.physical)))

    def present(self):
        return os.path.exists(device_dir(self.physical))

    def node(self):
        return device_node(self.physical)

    def driver(self):
        return driver_of(self.physical)

    def hold(self):
        """Opens xpad's event node (again: a rebind makes a new one) and waits
        until xpad has its IN URB pending at the emulator."""
        self.release()
        node = wait_for("event node of " + self.physical, lambda: event_node(self.physical))
        self.event_fd = os.open(node, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        self.held_node = node
        wait_for("xpad's IN URB at %s" % self.physical,
                 lambda: self.emu.state()["usbip"]["in_pending"] > 0)

    def hold_if_needed(self):
        if (self.event_fd is not None and event_node(self.physical) == self.held_node
                and self.emu.state()["usbip"]["in_pending"] > 0):
            return
        self.hold()

    def release(self):
        if self.event_fd is not None:
            with contextlib.suppress(OSError):
                os.close(self.event_fd)
            self.event_fd = None

    def ensure(self):
        """Back to the starting point: attached, xpad bound and held, no faults."""
        if not self.present() or not self.emu.state()["usbip"]["attached"]:
            self.release()
            if self.present():
                vhci_detach(self.vhci_port)
                wait_for("%s gone" % self.physical, lambda: not self.present())
            self.attach()
            return
        if self.driver() is None:
            # A run left the interface detached on purpose (--keep-detached).
            bind_xpad(self.physical)
        self.hold()


def bind_xpad(physical):
    with open("/sys/bus/usb/drivers/xpad/bind", "w") as f:
        f.write(physical + ":1.0")
    wait_for("xpad bound to " + physical, lambda: driver_of(physical) == "xpad")


# -- padlume ------------------------------------------------------------------

class Run:
    def __init__(self, args, code, out, err, seconds):
        self.args, self.code, self.out, self.err, self.seconds = args, code, out, err, seconds

    def __repr__(self):
        return "padlume %s -> %s\n--- stdout\n%s--- stderr\n%s---" % (
            " ".join(self.args), self.code, self.out, self.err)


def padlume_env():
    return {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8", "TERM": "dumb"}


def run_padlume(binary, args, timeout=90):
    return finish(start_padlume(binary, args), args, timeout)


def start_padlume(binary, args):
    return subprocess.Popen([binary] + list(args), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=padlume_env())


def finish(proc, args, timeout=90):
    """Waits for a padlume run; one that hangs is killed and reported with
    where it was blocked in the kernel. The bound is for a hang: a run takes
    a second or so, many on a slow machine. A run that leads a process group
    of its own (one under strace, say) is killed with its group: the tracer
    killed alone would leave padlume blocked and holding the pipes."""
    start = time.monotonic()
    try:
        out, err = proc.communicate(timeout=timeout)
        code = proc.returncode
    except subprocess.TimeoutExpired:
        where = []
        for name in ("wchan", "stack"):
            with contextlib.suppress(OSError):
                with open("/proc/%d/%s" % (proc.pid, name)) as f:
                    where.append(f.read().strip())
        if os.getpgid(proc.pid) == proc.pid:
            os.killpg(proc.pid, signal.SIGKILL)
        else:
            proc.kill()
        out, err = proc.communicate()
        code = "hung for %ds (blocked in %s)" % (timeout, " / ".join(where) or "?")
    return Run(list(args), code, out.decode("utf-8", "replace"),
               err.decode("utf-8", "replace"), time.monotonic() - start)


# -- expected texts -----------------------------------------------------------

def escape(text):
    """The escaping of outside text: control and format characters as backslash sequences."""
    out = []
    named = {0x07: "\\a", 0x08: "\\b", 0x0C: "\\f", 0x0A: "\\n", 0x0D: "\\r", 0x09: "\\t",
             0x0B: "\\v"}
    import unicodedata
    for ch in text:
        c = ord(ch)
        if c in named:
            out.append(named[c])
        elif c < 0x20 or c == 0x7F:
            out.append("\\x%02x" % c)
        elif 0x80 <= c <= 0x9F or c in (0x2028, 0x2029) or unicodedata.category(ch) == "Cf":
            out.append("\\u%04x" % c if c <= 0xFFFF else "\\U%08x" % c)
        else:
            out.append(ch)
    return "".join(out)


def wrap(text, width=80):
    """Lines as the output context wraps an (already escaped) text."""
    lines = []
    rest = text
    while width > 0 and len(rest) > width:
        cut = rest[:width + 1].rfind(" ")
        if cut <= 0:
            break
        lines.append(rest[:cut])
        rest = rest[cut + 1:]
    lines.append(rest)
    return "".join(line + "\n" for line in lines)


def error_report(message):
    lines = message.split("\n")
    if len(lines) == 1:
        return wrap(escape("Error: " + lines[0] + ".")) + CLOSING
    text = wrap(escape("Error: " + lines[0]))
    for line in lines[1:]:
        text += escape(line) + "\n"
    return text + CLOSING


def field(label, value):
    return "  %-10s %s\n" % (escape(label), escape(value))


def heading(number, title, physical=None, node=None):
    text = wrap(escape("[%d] %s (1532:0a2e)" % (number, title)))
    if physical:
        text += field("USB path", physical)
    if node:
        text += field("Device", node)
    return text


def inspection_block(number, title, physical, node, firmware="1.2.3.4", serial="PM0A2E000123",
                     profile=1):
    return (heading(number, title, physical, node) + field("Firmware", firmware)
            + field("Serial", serial) + field("Profile", str(profile))
            + field("Supports", SUPPORTS))


def list_block(number, physical, node, serial="PM0A2E000123", driver="xpad"):
    return (heading(number, PRODUCT, physical, node) + field("Product", PRODUCT)
            + field("Serial", serial) + field("Driver", driver) + field("Access", "read-write"))


_validator = None


def json_document(r):
    """The one JSON document of a run's standard output, checked against the
    shipped schema; raises Failure when it is not exactly that."""
    global _validator
    import jsonschema
    if _validator is None:
        with open(os.path.join(REPO, "packaging", "padlume.schema.json")) as f:
            _validator = jsonschema.Draft202012Validator(json.load(f))
    if not r.out.endswith("}\n") or r.out.endswith("\n\n"):
        raise Failure("stdout is not one document with one final newline: %r" % r)
    try:
        doc = json.loads(r.out)
    except ValueError as e:
        raise Failure("stdout is not JSON (%s): %r" % (e, r)) from None
    problems = ["%s at %s" % (e.message, list(e.absolute_path))
                for e in _validator.iter_errors(doc)]
    if problems:
        raise Failure("document of padlume %s breaks the schema: %s"
                      % (" ".join(r.args), "; ".join(problems)))
    return doc


def changes(entries):
    text = "Changes:\n"
    for setting, value in entries:
        text += "  %s: %s\n" % (escape(setting), escape(value))
    return text
