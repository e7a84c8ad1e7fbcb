#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end suite, run inside the busybox guest: the real padlume binary
against emulated controllers attached through vhci-hcd, with xpad bound to
them.

    suite.py PADLUME_BINARY [RESULTS_DIR] [-k NAME_PART]...

Every run is checked for its exit status, its exact output where the texts
are fixed, the driver bound to interface 0 before and after, and the
emulator's record of what it received and of the lighting it holds. The
tests live in this folder's parts, run in the order imported here.
"""

import argparse
import importlib
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.dirname(HERE)
sys.path[:0] = [HERE, E2E, os.path.join(E2E, "..", "..", "tools", "emulator")]

import runner  # noqa: E402
from fixture import Suite  # noqa: E402

# The parts, in the order their tests run.
PARTS = ["inspection", "writes", "exchange_faults", "listing", "controller_choice",
         "json_documents", "concurrent_runs", "signals_and_pipes", "driver_handling",
         "apply_paths"]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("padlume")
    p.add_argument("results", nargs="?")
    p.add_argument("-k", action="append", default=[])
    args = p.parse_args()
    for part in PARTS:
        importlib.import_module(part)
    plan = runner.Plan(runner.chosen(args.k))
    if not plan.pending:
        print("suite: no test matches %s" % args.k)
        return 1
    started = time.monotonic()
    print("suite: guest up; attaching the emulated controller over USB/IP", flush=True)
    s = Suite(os.path.abspath(args.padlume))
    print("suite: controller attached in %.1fs" % (time.monotonic() - started), flush=True)
    status = runner.run(s, plan)
    print("suite: %.1fs in the guest" % (time.monotonic() - started))
    runner.finish(plan, os.path.join(args.results, "results.txt") if args.results else None)
    return status


if __name__ == "__main__":
    sys.exit(main())
