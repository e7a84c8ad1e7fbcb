# SPDX-License-Identifier: GPL-3.0-or-later
"""What the emulated controller does with the frames written to OUT 0x01.

Each well-formed request is answered on IN 0x81 with a reply of the same
sequence number, class and command, and the lighting requests change the state
it holds. Fault rules, set per test, replace the plain answer by a script of
steps (stale replies, delays, stalls, input reports, a disconnect, ...).
"""

import time

import frames

# Information queries and lighting requests; anything else is not supported.
KNOWN_COMMANDS = {"00:87", "00:82", "00:b4", "05:84", "0f:02", "0f:03", "0f:04"}

EFFECT_NAMES = {0x00: "off", 0x01: "static", 0x02: "breathe", 0x03: "spectrum", 0x08: "custom"}

# A wired GIP input report as the pad sends it many times a second: message
# 0x20, a sequence number, 14 bytes of buttons and sticks.
INPUT_REPORT = bytes([0x20, 0x00, 0x01, 0x0E]) + bytes(14)


def _hex(data):
    return bytes(data).hex()


def _colours(data):
    return ["%02X%02X%02X" % tuple(data[i:i + 3]) for i in range(0, len(data) - len(data) % 3, 3)]


class Rule:
    """One fault rule: which requests it takes, what happens to them."""

    STEP_WORDS = {"reply", "stale", "stale-cmd", "input", "input64", "short", "badsum", "echo",
                  "zero", "stall", "disconnect", "delay", "hold"}

    def __init__(self, rule):
        self.match = rule.get("match", "*").lower()
        self.skip = int(rule.get("skip", 0))
        times = rule.get("times")
        self.times = None if times is None else int(times)
        self.out = rule.get("out", "ok")
        self.script = list(rule.get("script", ["reply"]))
        if self.out not in ("ok", "stall", "hold"):
            raise ValueError("unknown out action %r" % self.out)
        for step in self.script:
            if step.split(":", 1)[0] not in self.STEP_WORDS:
                raise ValueError("unknown script step %r" % step)
        self.seen = 0
        self.used = 0

    def takes(self, key):
        if self.match != "*" and self.match != key:
            return False
        self.seen += 1
        if self.seen <= self.skip:
            return False
        if self.times is not None and self.used >= self.times:
            return False
        self.used += 1
        return True


class Controller:
    def __init__(self, identity):
        self.firmware = bytes(int(p) for p in identity.get("firmware", "1.2.3.4").split("."))
        serial = identity.get("serial", "PM0A2E000123")
        self.serial = serial.encode("utf-8", "surrogateescape")[:22]
        self.name = identity.get("name", "Razer Wolverine V2 Chroma")
        self.name_bytes = self.name.encode("utf-16-le")
        self.name_length = identity.get("name_length", min(len(self.name_bytes), 255))
        self.profile = int(identity.get("profile", 1))
        self.rules = []
        self.reset(lighting=True)

    # -- control ------------------------------------------------------------

    def configure(self, rules):
        self.rules = [Rule(r) for r in rules]

    def reset(self, lighting=False):
        self.rules = []
        self.out_frames = []
        self.in_frames = []
        self.requests = []
        self.malformed = []
        if lighting:
            self.effects = {}
            self.custom_frame = {}
            self.brightness = {}
            self.last_effect = None

    def state(self):
        return {
            "requests": self.requests,
            "out_frames": self.out_frames,
            "in_frames": self.in_frames,
            "malformed": self.malformed,
            "lighting": {
                "effects": self.effects,
                "last_effect": self.last_effect,
                "custom_frame": self.custom_frame,
                "brightness": self.brightness,
            },
        }

    def note_in(self, data, status=0):
        self.in_frames.append({"t": time.monotonic(), "hex": _hex(data), "status": status})

    # -- frames -------------------------------------------------------------

    def on_out(self, data):
        """Takes one OUT transfer; returns (URB status or None to hold it, IN actions).

        An IN action is (delay in seconds, kind, value): ("data", bytes),
        ("status", negative errno), ("disconnect", None) or ("hold", None),
        after which the actions wait to be released.
        """
        now = time.monotonic()
        if not data or data[0] != frames.REQUEST_ID:
            self.out_frames.append({"t": now, "hex": _hex(data), "kind": "other"})
            return 0, []
        req = frames.Request(data)
        entry = {"t": now, "hex": _hex(data), "kind": "request", "seq": req.seq, "key": req.key()}
        self.out_frames.append(entry)
        if not req.ok:
            entry["kind"] = "malformed"
            self.malformed.append({"hex": _hex(data), "problems": req.problems})
            return 0, []
        self.requests.append({"seq": req.seq, "key": req.key(), "args": _hex(req.args)})

        rule = next((r for r in self.rules if r.takes(req.key())), None)
        script = rule.script if rule else ["reply"]
        out = rule.out if rule else "ok"
        if out == "stall":
            # A stalled request never reached the device's logic.
            return -32, []
        actions = []
        delay = 0.0
        for step in script:
            word, _, arg = step.partition(":")
            if word == "delay":
                delay += int(arg) / 1000.0
            elif word == "hold":
                # What follows waits for the control socket's "release",
                # and its delays count from then.
                actions.append((delay, "hold", None))
                delay = 0.0
            elif word == "reply":
                if arg:
                    status = int(arg, 0)
                elif req.key() in KNOWN_COMMANDS:
                    status = frames.STATUS_SUCCESS
                else:
                    status = frames.STATUS_NOT_SUPPORTED
                args = self.answer(req, status)
                actions.append((delay, "data", frames.reply(req.seq, req.command_class,
                                                            req.command_id, args, status)))
            elif word == "stale":
                stale_seq = req.seq - 1 if req.seq > 1 else 255
                actions.append((delay, "data", frames.reply(stale_seq, req.command_class,
                                                            req.command_id, req.args)))
            elif word == "stale-cmd":
                actions.append((delay, "data", frames.reply(req.seq, req.command_class,
                                                            req.command_id ^ 0x01, req.args)))
            elif word == "input":
                actions.append((delay, "data", INPUT_REPORT))
            elif word == "input64":
                actions.append((delay, "data", INPUT_REPORT.ljust(frames.FRAME_SIZE, b"\0")))
            elif word == "short":
                full = frames.reply(req.seq, req.command_class, req.command_id, req.args)
                actions.append((delay, "data", full[:32]))
            elif word == "badsum":
                bad = bytearray(frames.reply(req.seq, req.command_class, req.command_id, req.args))
                bad[frames.CHECKSUM_OFFSET] ^= 0x5A
                actions.append((delay, "data", bytes(bad)))
            elif word == "echo":
                actions.append((delay, "data", bytes(data)))
            elif word == "zero":
                actions.append((delay, "data", b""))
            elif word == "stall":
                actions.append((delay, "status", -32))
            elif word == "disconnect":
                actions.append((delay, "disconnect", None))
        return (0 if out == "ok" else None), actions

    def answer(self, req, status):
        """The reply's argument bytes; lighting requests change the state on success."""
        key = req.key()
        args = bytes(req.args)
        if key == "00:87":
            return self.firmware.ljust(len(args), b"\0")
        if key == "00:82":
            return self.serial.ljust(22, b"\0")
        if key == "00:b4":
            offset = args[2] | args[3] << 8 if len(args) >= 4 else 0
            chunk = self.name_bytes[offset:offset + 40].ljust(40, b"\0")
            return args[:4].ljust(4, b"\0") + bytes([self.name_length & 0xFF]) + chunk
        if key == "05:84":
            return bytes([self.profile]).ljust(max(len(args), 1), b"\0")
        if status == frames.STATUS_SUCCESS:
            self.apply(key, args)
        return args

    def apply(self, key, args):
        if key == "0f:02" and len(args) >= 6:
            slot = "%02x:%02x" % (args[0], args[1])
            count = args[5]
            effect = {
                "effect": EFFECT_NAMES.get(args[2], "0x%02x" % args[2]),
                "colours": _colours(args[6:6 + 3 * count]),
                "args": _hex(args),
            }
            self.effects[slot] = effect
            self.last_effect = dict(effect, slot=slot)
        elif key == "0f:03" and len(args) >= 5:
            row, start, stop = args[2], args[3], args[4]
            self.custom_frame[str(row)] = {"start": start, "stop": stop,
                                           "colours": _colours(args[5:])}
        elif key == "0f:04" and len(args) >= 3:
            self.brightness["%02x:%02x" % (args[0], args[1])] = args[2]
