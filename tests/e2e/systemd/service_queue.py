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

# Where root's records of detached drivers are (padlume(1), KERNEL DRIVER).
DRIVER_RECORDS = "/run/padlume"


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


@test
def service_serves_everything_while_a_slow_controller_works(s):
    """A 55-line Apply on a controller that answers each frame after 0.6 s
    (some 33 s in all, past the 30 s idle time): listing, properties and a
    second controller's Apply are answered while it runs; an Apply of the
    same controller sent near its end waits its turn and is applied, not
    refused; the service leaves only some 30 s after the last answer."""
    with_service(s)
    slow = [{"match": "0f:02", "script": ["delay:600", "reply"]}]
    first = s.plug(0, rules=slow)
    second = s.plug(1)
    path, second_path = B.controller_path("1-1"), B.controller_path("1-2")
    B.call(*VERSION_GET)
    lines = 55
    started = time.monotonic()
    long_apply = B.start_busctl(path, B.CONTROLLER, "Apply", "s", "rgb static 0000FF\n" * lines,
                                timeout=300)
    try:
        L.wait_for("the long Apply under way", lambda: S.applies(first.emu, BLUE) >= 3, 60, 0.05)
        t0 = time.monotonic()
        listed = sorted(B.controllers())
        listing = time.monotonic() - t0
        eq(listed, sorted([path, second_path]), "the controllers listed during the long Apply")
        t0 = time.monotonic()
        eq(B.call(second_path, B.CONTROLLER, "Apply", "s", "rgb static 00FF00")[0][0][0], 1,
           "the second controller's Apply during the long one")
        other = time.monotonic() - t0
        eq(S.colours(second.emu), [GREEN], "the second controller's lighting")
        if long_apply.poll() is not None:
            raise Failure("the long Apply had ended before the other calls were answered: they "
                          "waited for it")
        # The moment the idle timer would have fired, had the work not counted.
        L.wait_for("the long Apply near its end",
                   lambda: S.applies(first.emu, BLUE) >= lines - 3, 120, 0.1)
        queued = B.start_busctl(path, B.CONTROLLER, "Apply", "s", "rgb static FF0000")
        out, err = long_apply.communicate(timeout=240)
        if long_apply.returncode != 0:
            raise Failure("the long Apply failed (%d): %s%s" % (long_apply.returncode, out, err))
        long_took = time.monotonic() - started
        out, err = queued.communicate(timeout=120)
        if queued.returncode != 0:
            raise Failure("the Apply queued behind the long one failed (%d): %s%s"
                          % (queued.returncode, out, err))
        eq(S.colours(first.emu), [RED], "the lighting after the queued Apply")
    finally:
        for p in (long_apply,):
            if p.poll() is None:
                p.kill()
                p.wait()
    idle = B.wait_seconds("the idle service to exit", lambda: B.state() == "inactive", 120, 0.2)
    print("service: during a %d-line Apply of %.1fs the controllers were listed in %.2fs and "
          "another controller applied in %.2fs; the Apply queued near its end was applied; the "
          "service left %.1fs after the last answer" % (lines, long_took, listing, other, idle),
          flush=True)
    if idle < 25:
        raise Failure("the service left %.1fs after its last answer, not some 30s" % idle)
    eq(first.driver(), "xpad", "the slow controller's driver at the end")
    s.no_failed_units()


def record_of(plug):
    """The root record of the controller's detached driver, if any."""
    node = plug.node()
    name = "%s-%s" % (node.split("/")[-2], node.split("/")[-1])
    path = os.path.join(DRIVER_RECORDS, name)
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return f.read()


def kill_mid_apply(plug, cmd, kill):
    """Starts CMD, waits until its first lighting request is at the controller
    (which answers it late), then KILL()s it; the driver is then off."""
    before = S.applies(plug.emu, BLUE)
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    L.wait_for("the request at the controller", lambda: S.applies(plug.emu, BLUE) > before, 60,
               0.02)
    kill(proc)
    proc.communicate(timeout=30)
    return proc


@test
def service_killed_mid_apply_gives_the_driver_back(s):
    """kill -9 of the service while its Apply has xpad off: the unit's
    ExecStopPost= gives xpad back at once, from the record the service kept
    in /run/padlume, which is then gone; the next call starts the service
    again and is applied."""
    with_service(s)
    plug = s.plug(0, rules=[{"match": "0f:02", "script": ["delay:2000", "reply"]}])
    path = B.controller_path("1-1")
    B.call(*VERSION_GET)
    pid = B.main_pid()

    def kill_service(client):
        eq(record_of(plug), "xpad\n", "the record while the Apply runs")
        eq(plug.driver(), "usbfs", "the driver while the Apply runs")
        os.kill(pid, signal.SIGKILL)

    t0 = time.monotonic()
    client = kill_mid_apply(plug, ["busctl", "--system", "call", B.NAME, path, B.CONTROLLER,
                                   "Apply", "s", "rgb static 0000FF\nrgb static 0000FF"],
                            kill_service)
    L.wait_for("xpad given back after the kill", lambda: plug.driver() == "xpad", 60, 0.05)
    back = time.monotonic() - t0
    if client.returncode == 0:
        raise Failure("the Apply of a killed service succeeded")
    L.wait_for("the killed service's unit ended", lambda: B.state() in ("failed", "inactive"), 30,
               0.1)
    eq(record_of(plug), None, "the record once xpad is back")
    give_back = s.journal_lines("the stop's give-back in the journal", lambda line:
                                "gave the kernel driver back to the controller at 1-1" in line,
                                "-u", B.UNIT)
    print("service: killed with xpad off; xpad bound again %.1fs later (%s)" % (back, give_back[0]),
          flush=True)
    S.reset_failed()
    plug.emu.configure([])
    eq(B.call(path, B.CONTROLLER, "Apply", "s", "rgb static 00FF00")[0][0][0], 1,
       "the next Apply, the service started again")
    eq(S.colours(plug.emu), [GREEN], "lighting after the next Apply")
    eq(plug.driver(), "xpad", "driver after the next Apply")
    s.no_failed_units()


@test
def padlume_killed_mid_apply_is_repaired_by_the_next_start_or_run(s):
    """padlume killed (SIGKILL, as root) while xpad is off leaves its record;
    the service's next start gives xpad back before it lists the controller,
    and so does padlume's next run of the controller. A controller left
    without its driver on purpose (--keep-detached) stays so, and so does one
    for which a user without access to it planted a record."""
    with_service(s)
    slow = [{"match": "0f:02", "script": ["delay:2000", "reply"]}]
    plug = s.plug(0, rules=slow)
    path = B.controller_path("1-1")
    B.stop_service()
    padlume = [S.PADLUME, "rgb", "static", "0000FF", "--timeout", "8s"]

    kill_mid_apply(plug, padlume, lambda p: p.kill())
    eq(plug.driver(), None, "the driver after padlume was killed")
    eq(record_of(plug), "xpad\n", "padlume's record")
    eq(B.controllers()[path]["Driver"], "xpad", "the driver as the started service shows it")
    eq(record_of(plug), None, "the record once the service gave xpad back")
    s.journal_lines("the service's give-back in the journal", lambda line:
                    "gave the kernel driver back to the controller at 1-1" in line, "-u", B.UNIT)

    kill_mid_apply(plug, padlume, lambda p: p.kill())
    eq(plug.driver(), None, "the driver after padlume was killed again")
    plug.emu.configure([])
    s.user_run("rgb", "static", "00FF00")
    eq(plug.driver(), "xpad", "the driver after padlume's next run")
    eq(record_of(plug), None, "the record after padlume's next run")

    s.user_run("rgb", "static", "00FF00", "--keep-detached")
    eq(plug.driver(), None, "the driver kept detached")
    eq(record_of(plug), None, "a record of a driver kept detached")
    B.ensure_user()
    node = plug.node()
    planted = os.path.join(DRIVER_RECORDS, "users", "%s-%s.planted" % tuple(node.split("/")[-2:]))
    S.sh("setpriv", "--reuid=" + B.USER, "--regid=" + B.USER, "--init-groups", "--", "sh", "-c",
         'printf "xpad\\n" > "$1"', "sh", planted)
    B.stop_service()
    eq(B.controllers()[path]["Driver"], "", "the driver kept detached, after the service started")
    eq(plug.driver(), None, "the driver kept detached, a record planted")
    os.unlink(planted)
    s.no_failed_units()


@test
def service_bounds_each_users_calls_and_serves_users_in_turn(s):
    """One client of root sends 100 Applies at once to a slow controller:
    16 at a time are taken (the bound of one user), the others answered
    LimitsExceeded at once, and the service's memory stays small; a user in
    an active session who applies meanwhile is served in its turn, before
    root's queue has drained. The unit bounds the service's memory and
    tasks."""
    with_service(s)
    plug = s.plug(0, rules=[{"match": "0f:02", "script": ["delay:500", "reply"]}])
    path = B.controller_path("1-1")
    B.call(*VERSION_GET)
    eq(S.show(B.UNIT, "MemoryMax", "TasksMax"), {"MemoryMax": str(64 << 20), "TasksMax": "16"},
       "the unit's bounds")
    flood = subprocess.Popen([sys.executable, B.CLIENT, "burst", "100", "100", path, B.CONTROLLER,
                              "Apply", "s", json.dumps(["rgb static 0000FF"])],
                             stdout=subprocess.PIPE, text=True)
    try:
        L.wait_for("root's Applies at the controller", lambda: S.applies(plug.emu, BLUE) >= 1,
                   60, 0.05)
        _, result = B.in_session(path, B.CONTROLLER, "Apply", "s", "rgb static FF0000")
        B.reply(result, "the session user's Apply beside root's queue")
        tally = json.loads(flood.communicate(timeout=180)[0])
    finally:
        if flood.poll() is None:
            flood.kill()
            flood.wait()
    with open("/proc/%d/status" % B.main_pid()) as f:
        peak = int(dict(line.split(":", 1) for line in f if ":" in line)["VmHWM"].split()[0])
    order = [c for c in map(static_colour, plug.emu.state()["requests"]) if c]
    print("service: 100 Applies of one client at once: %s; the session user's Apply was request "
          "%d of %d; the service's peak resident memory %d KiB"
          % (json.dumps(tally), order.index(RED) + 1, len(order), peak), flush=True)
    # 16 at a time: an Apply that ends while the burst is still being read
    # makes room for one more.
    if not 16 <= tally["answers"] <= 20:
        raise Failure("%d Applies of one user were taken, not 16 at a time" % tally["answers"])
    eq(tally["errors"], {"org.freedesktop.DBus.Error.LimitsExceeded": 100 - tally["answers"]},
       "the others' answers")
    if order.index(RED) >= len(order) - 2:
        raise Failure("the session user's Apply waited for all of root's: %s" % order)
    if peak > 16 << 10:
        raise Failure("the service's peak resident memory reached %d KiB" % peak)
    eq(plug.driver(), "xpad", "the driver after the Applies")
    s.no_failed_units()
