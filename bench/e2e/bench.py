#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""In-guest benchmark: wall time of one padlume inspection and of one
`rgb static FF00FF`, each against the floor (floor.c) measured in the same
run with the same request frames, and the gamepad's outage in each: the time
from xpad's input node going away (detach) to its coming back (reattach).

    bench.py PADLUME FLOOR [RESULTS_DIR] [--reps N]

Both binaries are copied into the guest's tmpfs first: run from the 9p share,
a binary pays for its page faults over 9p. Runs alternate between the four
kinds so that drift hits them alike; each figure is the median. xpad's event
node is held open before every run, so every detach takes a busy driver away,
as on a desktop.
"""

import argparse
import ctypes
import json
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

import e2elib as L  # noqa: E402

IN_CREATE = 0x100
IN_DELETE = 0x200


class InputWatch:
    """Time stamps of xpad's event nodes appearing in and leaving /dev/input."""

    def __init__(self):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, b"/dev/input", IN_CREATE | IN_DELETE) < 0:
            raise OSError(ctypes.get_errno(), "inotify on /dev/input")
        self.lock = threading.Lock()
        self.events = []  # (monotonic seconds, "gone" or "back")
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            data = os.read(self.fd, 4096)
            now = time.monotonic()
            offset = 0
            while offset < len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0")
                offset += 16 + length
                if name.startswith(b"event"):
                    with self.lock:
                        self.events.append((now, "gone" if mask & IN_DELETE else "back"))

    def outage_since(self, start, timeout=5.0):
        """Seconds from the first node going after `start` to the next coming back."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                later = [e for e in self.events if e[0] >= start]
            gone = next((t for t, kind in later if kind == "gone"), None)
            if gone is not None:
                back = next((t for t, kind in later if kind == "back" and t >= gone), None)
                if back is not None:
                    return back - gone
            time.sleep(0.005)
        return None


def frames(padlume, args):
    """The request frames padlume's dry run shows for these arguments."""
    r = subprocess.run([padlume] + args + ["--dry-run"], capture_output=True, text=True,
                       env=L.padlume_env(), check=True)
    found = re.findall(r"\b[0-9a-f]{128}\b", r.stdout)
    if not found:
        raise SystemExit("bench: no frames in the dry run of %r" % args)
    return found


def main():
    p = argparse.ArgumentParser()
    p.add_argument("padlume")
    p.add_argument("floor")
    p.add_argument("results", nargs="?")
    p.add_argument("--reps", type=int, default=21)
    args = p.parse_args()

    tmp = tempfile.mkdtemp(prefix="bench-")  # TMPDIR is the guest's tmpfs
    padlume = shutil.copy(args.padlume, os.path.join(tmp, "padlume"))
    floor = shutil.copy(args.floor, os.path.join(tmp, "floor"))

    emu = L.Emulator(0)
    plug = L.Plug(emu, 0).attach()
    node = plug.node()
    watch = InputWatch()
    kinds = {
        "inspect": [padlume],
        "rgb_static": [padlume, "rgb", "static", "FF00FF"],
        "floor_inspect": [floor, node] + frames(padlume, []),
        "floor_rgb_static": [floor, node] + frames(padlume, ["rgb", "static", "FF00FF"]),
    }
    wall = {k: [] for k in kinds}
    outage = {k: [] for k in kinds}
    for rep in range(args.reps + 2):
        for kind, cmd in kinds.items():
            plug.hold_if_needed()
            emu.reset()
            start = time.monotonic()
            r = subprocess.run(cmd, capture_output=True, text=True, env=L.padlume_env())
            seconds = time.monotonic() - start
            if r.returncode != 0:
                print("bench: %s failed (%d): %s" % (kind, r.returncode, r.stderr), file=sys.stderr)
                return 1
            gap = watch.outage_since(start)
            if gap is None or plug.driver() != "xpad":
                print("bench: %s left the controller without xpad" % kind, file=sys.stderr)
                return 1
            if rep < 2:
                continue  # warm-up: page cache, first exec
            wall[kind].append(seconds)
            outage[kind].append(gap)

    med = {k: statistics.median(v) * 1000 for k, v in wall.items()}
    gap = {k: statistics.median(v) * 1000 for k, v in outage.items()}
    rows = [
        ("inspection (5 exchanges)", med["inspect"], med["floor_inspect"], 1.2),
        ("`rgb static FF00FF`", med["rgb_static"], med["floor_rgb_static"], 1.2),
        ("gamepad outage during `rgb static`", gap["rgb_static"], gap["floor_rgb_static"], 1.05),
        ("gamepad outage during the inspection", gap["inspect"], gap["floor_inspect"], 1.05),
    ]
    print("bench: measured in the guest (under TCG where there is no KVM), %d runs of each "
          "kind, alternating, medians: the wall time of each whole run, and the gamepad's "
          "outage, from xpad's input node going away to its coming back; the floor makes only "
          "the system calls the job needs, with the same frames" % args.reps)
    print("| run | padlume | floor | ratio | goal | verdict |")
    print("|---|---|---|---|---|---|")
    missed = []
    for name, ours, base, goal in rows:
        ratio = ours / base
        holds = ratio <= goal
        if not holds:
            missed.append(name)
        print("| %s | %.1f ms | %.1f ms | %.2fx | <= %.2fx | %s |"
              % (name, ours, base, ratio, goal, "holds" if holds else "missed"))
    if missed:
        print("bench: %d of %d goals hold; missed: %s" % (len(rows) - len(missed), len(rows),
                                                          "; ".join(missed)))
    else:
        print("bench: all %d goals hold" % len(rows))
    if args.results:
        result = {
            "reps": args.reps,
            "median_ms": med,
            "outage_ms": gap,
            "ratios": {name: ours / base for name, ours, base, _ in rows},
            "goals_missed": missed,
        }
        with open(os.path.join(args.results, "bench.json"), "w") as f:
            json.dump(result, f, indent=2)
    plug.release()
    emu.stop()
    shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
