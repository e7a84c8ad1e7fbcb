# SPDX-License-Identifier: GPL-3.0-or-later
"""One controller, many callers: clients applying at once served one after
another, a held lock waited for a bounded time while other calls are
answered, a client killed and the service stopped in the middle of an
Apply."""

import json
import os
import select
import signal
import subprocess
import sys
import time

import buslib as B
import syslib as S
from e2elib import eq
from fixture import BLUE, GREEN, RED, VERSION_GET, with_service
from runner import test
from syslib import L, Failure


def static_colour(request):
    """The colour of a static lighting request in the emulator's record."""
    return request["args"][-6:].upper() if request["key"] == "0f:02" else None


@test
def service_serves_one_controller_one_call_after_another(s):
    """Five clients apply at once, each a profile of three lines of its own
    colour: all succeed, and the controller receives each client's requests
    together, never interleaved with another's."""
    with_service(s)
    plug = s.plug(0)
    path = B.controller_path("1-1")
    colours = ["FF0000", "00FF00", "0000FF", "FFFF00", "00FFFF"]
    B.call(*VERSION_GET)
    procs = [B.start_busctl(path, B.CONTROLLER, "Apply", "s", ("rgb static %s\n" % c) * 3)
             for c in colours]
    for colour, p in zip(colours, procs):
        out, err = p.communicate(timeout=120)
        if p.returncode != 0:
            raise Failure("the client of %s exited with %d: %s%s"
                          % (colour, p.returncode, out, err))
        eq(len(json.loads(out)["data"][0]), 3, "lines applied for " + colour)
    order = [c for c in map(static_colour, plug.emu.state()["requests"]) if c]
    runs = [c for i, c in enumerate(order) if i == 0 or order[i - 1] != c]
    eq(sorted(runs), sorted(colours), "each client's requests in one run (order %s)" % order)
    eq(sorted(order), sorted(colours * 3), "the requests received")
    eq(plug.driver(), "xpad", "driver after the five clients")
    s.no_failed_units()


@test
def service_waits_a_bounded_time_for_the_controller(s):
    """The controller's lock (flock on its node, which padlume and the
    system's apply take) held by another program: an Apply waits for it
    and succeeds once it is let go; held on, the Apply fails Busy after a
    bounded wait and sends nothing, and the service answers other calls
    meanwhile."""
    with_service(s)
    plug = s.plug(0)
    path = B.controller_path("1-1")
    B.call(*VERSION_GET)

    def hold(seconds):
        # flock's child inherits the locked descriptor: a session of its own,
        # so that ending the group lets the lock go.
        holder = subprocess.Popen(["flock", plug.node(), "sh", "-c",
                                   "echo held; exec sleep %d" % seconds],
                                  stdout=subprocess.PIPE, text=True, start_new_session=True)
        L.wait_for("flock's word that it holds the lock",
                   lambda: select.select([holder.stdout], [], [], 0.1)[0], 30)
        eq(holder.stdout.readline(), "held\n", "flock's word that it holds the lock")
        return holder

    holder = hold(2)
    t0 = time.monotonic()
    eq(B.call(path, B.CONTROLLER, "Apply", "s", "rgb static 00FF00")[0][0][0], 1,
       "Apply while the lock is held for 2 s")
    waited = time.monotonic() - t0
    holder.wait(10)
    eq(S.colours(plug.emu), [GREEN], "lighting after the wait")
    # Held far longer than the service's bounded wait, however slow the machine.
    holder = hold(900)
    try:
        before = plug.emu.state()["requests"]
        t0 = time.monotonic()
        busy = subprocess.Popen([sys.executable, B.CLIENT, "call", path, B.CONTROLLER, "Apply",
                                 "s", json.dumps(["rgb static 0000FF"])],
                                stdout=subprocess.PIPE, text=True)
        # Another call while that Apply waits for the controller: once the
        # service's process sleeps between two tries, or after 5 s.
        sleeping = B.wait_until_sleeping(5)
        t1 = time.monotonic()
        other = B.gio(*VERSION_GET)
        meanwhile = time.monotonic() - t1
        # Answered while the Apply still waits: the wait does not stop the service.
        apply_still_waiting = busy.poll() is None
        result = json.loads(busy.communicate(timeout=90)[0])
        bounded = time.monotonic() - t0
    finally:
        os.killpg(holder.pid, signal.SIGKILL)
        holder.wait()
    print("service: Apply waited %.1fs for a lock held 2s; refused after %.1fs for one held on; "
          "a Version call meanwhile (%s) answered in %.1fs (%s)" % (
              waited, bounded, "the service asleep" if sleeping else "the service not seen asleep",
              meanwhile, "reply" if "reply" in other else other), flush=True)
    if not apply_still_waiting:
        raise Failure("the Version call was answered only once the waiting Apply had ended")
    B.expect_error(result, B.ERROR + "Busy", "Apply while the lock is held on")
    if bounded > 300:
        raise Failure("the Apply waited %.1fs for the held lock" % bounded)
    eq(plug.emu.state()["requests"], before, "requests at the controller while the lock is held")
    eq(plug.driver(), "xpad", "driver after the refused Apply")
    eq(B.call(path, B.CONTROLLER, "Apply", "s", "rgb static 0000FF")[0][0][0], 1,
       "Apply once the lock is let go")
    eq(S.colours(plug.emu), [BLUE], "lighting at the end")
    s.no_failed_units()


@test
def service_client_killed_or_service_stopped_mid_apply(s):
    """A client killed while its long Apply runs, then the service stopped
    while another runs: the controller ends with xpad bound, nothing
    malformed reaches it, no unit fails, and the service answers the next
    call (activated again after the stop)."""
    with_service(s)
    # Every lighting request answered after 300 ms: a 20-line profile takes 6 s.
    slow = [{"match": "0f:02", "script": ["delay:300", "reply"]}]
    plug = s.plug(0, rules=slow)
    path = B.controller_path("1-1")
    long_profile = "rgb static 0000FF\n" * 20
    for what in ("the client killed", "the service stopped"):
        before = S.applies(plug.emu, BLUE)
        client = B.start_busctl(path, B.CONTROLLER, "Apply", "s", long_profile)
        L.wait_for("the long Apply under way (%s)" % what,
                   lambda: S.applies(plug.emu, BLUE) >= before + 3, 60, 0.05)
        at = S.applies(plug.emu, BLUE) - before
        t0 = time.monotonic()
        if what == "the client killed":
            client.kill()
            client.wait(10)
            outcome = "killed"
        else:
            # A second Apply waits behind the first: the stop ends it, served
            # or refused, not left without an answer until the client's timeout.
            queued = B.start_busctl(path, B.CONTROLLER, "Apply", "s", "rgb static FF0000")
            pid = B.main_pid()
            S.sh("systemctl", "stop", B.UNIT, timeout=120)
            out, err = client.communicate(timeout=60)
            outcome = "status %d %s" % (client.returncode, (out + err).strip()[:120])
            queued_out, queued_err = queued.communicate(timeout=30)
            outcome += "; the one queued: status %d %s, %d sent" % (
                queued.returncode, (queued_out + queued_err).strip(), S.applies(plug.emu, RED))
            if queued.returncode != 0 and "the service is stopping" not in queued_err:
                raise Failure("the Apply queued at the stop got no answer of the service: %s"
                              % (queued_out + queued_err).strip())
            eq(B.state(), "inactive", "the service after the stop")
            eq(S.show(B.UNIT, "Result")["Result"], "success", "the stop's result")
            eq(os.path.exists("/proc/%d" % pid), False, "the service's process after the stop")
        L.wait_for("xpad bound after " + what, lambda: plug.driver() == "xpad", 30, 0.1)
        print("service: %s after %d of 20 requests; xpad bound %.1fs later, %d sent in all; "
              "the client: %s" % (what, at, time.monotonic() - t0,
                                  S.applies(plug.emu, BLUE) - before, outcome), flush=True)
        eq(plug.emu.state()["malformed"], [], "malformed frames after " + what)
        s.no_failed_units()
        plug.emu.configure([])
        # The changes as values, each with its type as busctl shows a variant's.
        green = {"Mode": {"type": "s", "data": "static"},
                 "Colours": {"type": "as", "data": ["#00FF00"]},
                 "Led": {"type": "y", "data": 0}, "Varstore": {"type": "y", "data": 1}}
        eq(B.call(path, B.CONTROLLER, "Apply", "s", "rgb static 00FF00"),
           [[[1, "rgb static 00FF00", green]]], "the next Apply after " + what)
        eq(S.colours(plug.emu), [GREEN], "lighting after " + what)
        eq(plug.driver(), "xpad", "driver after the next Apply")
        plug.emu.configure(slow)
    eq([line for line in s.journal.unit(B.UNIT) if "Failed" in line or "failed" in line], [],
       "the service's journal lines of failure")
