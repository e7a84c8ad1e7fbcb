# SPDX-License-Identifier: GPL-3.0-or-later
"""The service's benchmark, run only when asked for (-k bench_service)."""

import statistics
import subprocess
import time

import busclient
import buslib as B
import syslib as S
from e2elib import eq
from fixture import MAGENTA, with_service
from runner import test
from syslib import Failure


def timed(cmd):
    t0 = time.monotonic()
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=60)
    seconds = time.monotonic() - t0
    if r.returncode != 0:
        raise Failure("%s exited with %d\n%s%s"
                      % (" ".join(cmd), r.returncode, r.stdout, r.stderr))
    return seconds


def service_memory(pid):
    """Peak and current resident memory and the proportional share, in KiB."""
    with open("/proc/%d/status" % pid) as f:
        status = dict(line.split(":", 1) for line in f if ":" in line)
    with open("/proc/%d/smaps_rollup" % pid) as f:
        pss = next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
    return int(status["VmHWM"].split()[0]), int(status["VmRSS"].split()[0]), pss


@test(optional=True)
def bench_service(s):
    """Not a check: `rgb static FF00FF` through the service against the
    command line, interleaved, on the same controller: from a client that
    keeps its connection (as the desktop app does), and from one busctl
    process per call, each beside the same client's call that does nothing
    (the Version property), the floor of the bus itself; the first call,
    which starts the service; the service's memory idle and after the
    applies. Prints the figures and whether each goal holds (1.0x the
    command line from a client that keeps its connection, 1.1x from busctl,
    with the service running; 4 MiB peak)."""
    runs, starts_wanted = 21, 7
    with_service(s)
    plug = s.plug(0)
    path = B.controller_path("1-1")
    busctl_apply = ["busctl", "--system", "call", B.NAME, path, B.CONTROLLER, "Apply", "s",
                    "rgb static FF00FF"]
    busctl_version = ["busctl", "--system", "get-property", B.NAME, B.ROOT, B.MANAGER,
                      "Version"]
    starts = []
    for _ in range(starts_wanted):
        B.stop_service()
        starts.append(timed(busctl_apply))
    pid = B.main_pid()
    idle = service_memory(pid)
    bus = busclient._bus()

    def kept(on, interface, method, signature, args):
        t0 = time.monotonic()
        out = busclient.call(on, interface, method, signature, args, bus=bus)
        seconds = time.monotonic() - t0
        if "error" in out:
            raise Failure("%s: %r" % (method, out))
        return seconds

    times = {k: [] for k in ("cli", "kept", "kept_floor", "busctl", "busctl_floor")}
    for _ in range(runs):
        times["cli"].append(timed([S.PADLUME, "rgb", "static", "FF00FF"]))
        times["kept"].append(kept(path, B.CONTROLLER, "Apply", "s", ["rgb static FF00FF"]))
        times["kept_floor"].append(kept(B.ROOT, "org.freedesktop.DBus.Properties", "Get", "ss",
                                        [B.MANAGER, "Version"]))
        times["busctl"].append(timed(busctl_apply))
        times["busctl_floor"].append(timed(busctl_version))
    if B.main_pid() != pid:
        raise Failure("the service started again during the runs")
    busy = service_memory(pid)
    eq(S.applies(plug.emu, MAGENTA), starts_wanted + 3 * runs, "static FF00FF requests")
    med = {k: statistics.median(v) * 1000 for k, v in times.items()}
    med["start"] = statistics.median(starts) * 1000
    # A client that keeps its connection (the desktop app) is to be no slower
    # than the command line; a busctl process per call pays its own start.
    for what, key, goal in (("a client that keeps its connection", "kept", 1.0),
                            ("one busctl process per call", "busctl", 1.1)):
        ratio = med[key] / med["cli"]
        print("bench: rgb static FF00FF, %d runs each, interleaved; the command line %.1f ms; "
              "through the service from %s %.1f ms (%.2fx, goal %.1fx: %s), of which the "
              "same client's call that does nothing takes %.1f ms"
              % (runs, med["cli"], what, med[key], ratio, goal,
                 "holds" if ratio <= goal else "missed", med[key + "_floor"]), flush=True)
    print("bench: the first call, which starts the service (busctl): median %.1f ms of %d "
          "(%.1f to %.1f ms)" % (med["start"], starts_wanted, min(starts) * 1000,
                                 max(starts) * 1000), flush=True)
    for what, (peak, rss, pss) in (("idle after its first call", idle),
                                   ("after %d applies" % (2 * runs + 1), busy)):
        print("bench: the service's memory %s: peak resident %d KiB, resident %d KiB, "
              "proportional %d KiB (goal 4096 KiB peak: %s)"
              % (what, peak, rss, pss, "holds" if peak <= 4096 else "missed"), flush=True)
