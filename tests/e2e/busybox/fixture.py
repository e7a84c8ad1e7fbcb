# SPDX-License-Identifier: GPL-3.0-or-later
"""The busybox suite's fixture: the controller at 1-1 with xpad bound and
its event node held, the controllers a test adds, padlume's runs checked
for their exit status, their texts and the driver before and after, and
the return to the starting point after every test. Beside it the texts and
frames the parts share."""

import e2elib as L
import frames
from e2elib import HEADER, PRODUCT, Failure, eq

SECOND = {"serial": "PM0A2E000456", "firmware": "2.0.1.7", "profile": 3}
THIRD = {"serial": "PM0A2E000789", "firmware": "3.1.0.2", "profile": 2}
MAGENTA = [("mode", "static"), ("colour", "#FF00FF")]


class Suite:
    def __init__(self, binary):
        self.binary = binary
        self.emu = L.Emulator(0)
        self.plug = L.Plug(self.emu, 0).attach()
        self.extra = []  # (emulator, plug) attached by the current test
        self.runs = []

    # -- running padlume ------------------------------------------------------

    def plugs(self):
        return [self.plug] + [p for _, p in self.extra]

    def plugs_and_emus(self):
        return [(self.emu, self.plug)] + list(self.extra)

    def check_before(self, before="xpad"):
        for p in self.plugs():
            if p.present():
                eq(p.driver(), before, "driver of %s before the run" % p.physical)
                if before == "xpad":
                    p.hold_if_needed()

    def run(self, *args, code=0, out=None, err="", before="xpad", after="xpad", timeout=90):
        self.check_before(before)
        r = L.run_padlume(self.binary, args, timeout)
        self.runs.append(r)
        self.check_run(r, code, out, err, after)
        return r

    def check_run(self, r, code, out, err, after):
        if code is not None and r.code != code:
            raise Failure("exit status %s, expected %s\n%r" % (r.code, code, r))
        if out is not None:
            eq(r.out, out, "stdout of padlume %s" % " ".join(r.args))
        if err is not None:
            eq(r.err, err, "stderr of padlume %s" % " ".join(r.args))
        for p in self.plugs():
            if p.present():
                eq(p.driver(), after,
                   "driver of %s after padlume %s" % (p.physical, " ".join(r.args)))

    def start(self, *args):
        self.check_before()
        return L.start_padlume(self.binary, args)

    def finish(self, proc, args, code=0, out=None, err="", after="xpad"):
        r = L.finish(proc, args)
        self.runs.append(r)
        self.check_run(r, code, out, err, after)
        return r

    # -- controllers ----------------------------------------------------------

    def second(self, identity=None, index=1):
        emu = L.Emulator(index, identity)
        plug = L.Plug(emu, index).attach()
        self.extra.append((emu, plug))
        return emu, plug

    def requests(self, emu=None):
        return [(r["seq"], r["key"], r["args"]) for r in (emu or self.emu).state()["requests"]]

    def wait_request(self, key, emu=None):
        return L.wait_for("request %s at the emulator" % key,
                          lambda: any(r["key"] == key for r in (emu or self.emu)
                                      .state()["requests"]))

    def lighting(self, emu=None):
        return (emu or self.emu).state()["lighting"]

    def unlinked_pending(self, emu=None):
        return sum(1 for u in (emu or self.emu).state()["usbip"]["unlinks"] if u["pending"])

    # -- per test -------------------------------------------------------------

    # -- per test -------------------------------------------------------------

    def begin(self):
        self.runs = []

    def teardown(self):
        problems = []
        for emu in [self.emu] + [e for e, _ in self.extra]:
            malformed = emu.state()["malformed"]
            if malformed:
                problems.append("emulator %d received malformed frames: %r"
                                % (emu.index, malformed))
        for emu, plug in self.extra:
            plug.release()
            if plug.present():
                plug.detach()
            emu.stop()
        self.extra = []
        self.emu.configure([])
        self.plug.ensure()
        self.emu.reset(lighting=True)
        if problems:
            raise Failure("\n".join(problems))

    def failure_report(self):
        """The test's last runs, whole."""
        return "\n".join(repr(r) for r in self.runs[-3:])


def node(s):
    return s.plug.node()


def write_out(s, changes, message="Lighting updated.", number=1, title=PRODUCT, plug=None):
    plug = plug or s.plug
    return (HEADER + L.heading(number, title, plug.physical, plug.node()) + L.changes(changes)
            + message + "\n")


def static_frame(seq, colour=b"\xff\x00\xff", varstore=1, led=0):
    return frames.request(seq, 0x0F, 0x02, bytes([varstore, led, 1, 0, 1, 1]) + colour)


# -- several controllers --------------------------------------------------------

def three(s):
    """Controllers at 1-1, 1-2 and 1-3, each with xpad bound and held."""
    emu2, plug2 = s.second(SECOND, index=1)
    emu3, plug3 = s.second(THIRD, index=2)
    return [(s.emu, s.plug), (emu2, plug2), (emu3, plug3)]


def untouched(s, before, what):
    """No vendor frame (well-formed or not) and no URB taken from xpad since
    counts() gave before; xpad's own frames do not count."""
    for (emu, plug), unlinks_before in zip(s.plugs_and_emus(), before):
        state = emu.state()
        eq(state["requests"], [], "%s: requests at %s" % (what, plug.physical))
        eq([f for f in state["out_frames"] if f["kind"] != "other"], [],
           "%s: frames at %s" % (what, plug.physical))
        eq(len(state["usbip"]["unlinks"]), unlinks_before, "%s: URBs unlinked at %s"
           % (what, plug.physical))


def counts(s):
    """The URBs unlinked so far at each controller, once xpad holds each one."""
    s.check_before()
    return [len(e.state()["usbip"]["unlinks"]) for e, _ in s.plugs_and_emus()]
