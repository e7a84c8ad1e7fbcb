#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""In-guest benchmark: wall time of one padlume inspection and of one
`rgb static`, each against the bare floor measured in the same run by
roundtrip (open, detach, claim, N round trips, release, reattach: 5 trips for
the inspection's five queries, 1 for the single lighting request).

    bench.py PADLUME ROUNDTRIP [RESULTS_DIR] [--reps N]

Runs alternate between the four kinds so that drift hits them alike; each
figure is the median. xpad's event node is held open before every run, so
every detach takes a busy driver away, as on a desktop.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

import e2elib as L  # noqa: E402


def main():
    p = argparse.ArgumentParser()
    p.add_argument("padlume")
    p.add_argument("roundtrip")
    p.add_argument("results", nargs="?")
    p.add_argument("--reps", type=int, default=21)
    args = p.parse_args()

    emu = L.Emulator(0)
    plug = L.Plug(emu, 0).attach()
    node = plug.node()
    kinds = {
        "inspect": [args.padlume],
        "rgb_static": [args.padlume, "rgb", "static", "FF00FF"],
        "bare_5": [args.roundtrip, node, "5"],
        "bare_1": [args.roundtrip, node, "1"],
        "version": [args.padlume, "--version"],
    }
    wall = {k: [] for k in kinds}
    parts = {"open_us": [], "trips_us": [], "close_us": []}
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
            if plug.driver() != "xpad":
                print("bench: %s left the controller without xpad" % kind, file=sys.stderr)
                return 1
            if rep < 2:
                continue  # warm-up: page cache, first exec
            wall[kind].append(seconds)
            if kind == "bare_5":
                for field in r.stdout.split():
                    name, value = field.split("=")
                    parts[name].append(int(value))

    med = {k: statistics.median(v) * 1000 for k, v in wall.items()}
    part = {k: statistics.median(v) / 1000 for k, v in parts.items()}
    result = {
        "reps": args.reps,
        "median_ms": med,
        "inspect_ratio": med["inspect"] / med["bare_5"],
        "rgb_static_ratio": med["rgb_static"] / med["bare_1"],
        "bare_open_detach_claim_ms": part["open_us"],
        "bare_round_trip_ms": part["trips_us"] / 5,
        "bare_release_reattach_ms": part["close_us"],
    }
    print("bench: %d runs of each, medians, wall time in the guest (TCG)" % args.reps)
    print("  padlume inspection        %7.1f ms" % med["inspect"])
    print("  bare: 5 round trips       %7.1f ms   ratio %.2f (goal <= 1.20)"
          % (med["bare_5"], result["inspect_ratio"]))
    print("  padlume rgb static        %7.1f ms" % med["rgb_static"])
    print("  bare: 1 round trip        %7.1f ms   ratio %.2f"
          % (med["bare_1"], result["rgb_static_ratio"]))
    print("  padlume --version         %7.1f ms   (process start, no device)" % med["version"])
    print("  bare open+detach+claim    %7.1f ms" % part["open_us"])
    print("  bare one round trip       %7.1f ms" % (part["trips_us"] / 5))
    print("  bare release+reattach     %7.1f ms" % part["close_us"])
    if args.results:
        with open(os.path.join(args.results, "bench.json"), "w") as f:
            json.dump(result, f, indent=2)
    plug.release()
    emu.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
