# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs at once on one controller: the second fails busy and sends nothing,
a run held at every step that takes or gives back the driver, and waves
of six runs."""

import os
import subprocess

import e2elib as L
from e2elib import HEADER, PRODUCT, Failure, eq
from fixture import MAGENTA, node, write_out
from runner import test


@test
def two_runs_at_once(s):
    # The first run's reply waits until the second run is done.
    s.emu.configure([{"match": "0f:02", "script": ["hold", "reply"]}])
    first = ["rgb", "static", "FF00FF", "--timeout", "120s"]
    p = s.start(*first)
    s.wait_request("0f:02")
    r2 = L.run_padlume(s.binary, ["brightness", "10"])
    s.runs.append(r2)
    eq(r2.code, 1, "exit status of the second run")
    eq(r2.err, L.error_report("claim interface 0: device or resource busy"), "second run's error")
    eq(s.plug.driver(), "usbfs", "driver while the first run holds the interface")
    s.emu.release()
    s.finish(p, first, out=write_out(s, MAGENTA))
    eq([k for _, k, _ in s.requests()], ["0f:02"], "requests: the second sent none")


# -- runs racing for one controller ----------------------------------------------

BUSY = L.error_report("claim interface 0: device or resource busy")


def traced(s, args, log, pause_at=None, pause_us=0):
    """padlume under strace, logging its ioctls; with pause_at, the ioctl of
    that number (from 1) is held for pause_us before it runs. strace writes a
    call's line as it enters, so the log shows where the run is held. A
    process group of its own, so that a hang ends the tracer and padlume
    together."""
    cmd = ["strace", "-qq", "-o", log, "-e", "trace=ioctl"]
    if pause_at:
        cmd += ["-e", "inject=ioctl:delay_enter=%d:when=%d" % (pause_us, pause_at)]
    return subprocess.Popen(cmd + [s.binary] + list(args), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=L.padlume_env(), start_new_session=True)


def ioctl_lines(log):
    try:
        with open(log) as f:
            return [line for line in f.read().split("\n") if line.startswith("ioctl(")]
    except OSError:
        return []


def check_whole_or_busy(s, r, changes, key, emu=None):
    """A run did its whole job, or failed busy before sending anything."""
    sent = [k for _, k, _ in s.requests(emu)].count(key)
    if r.code == 0:
        eq(r.out, write_out(s, changes, message=MESSAGES[key]), "stdout of a run that succeeded")
        eq(r.err, "", "stderr of a run that succeeded")
        eq(sent, 1, "requests %s of a run that succeeded" % key)
    else:
        eq((r.code, r.err), (1, BUSY), "a run that did not succeed must fail busy\n%r" % r)
        eq(r.out, HEADER + L.heading(1, PRODUCT, "1-1", node(s)) + L.changes(changes),
           "stdout of a busy run")
        eq(sent, 0, "requests %s of a run that failed busy" % key)


MESSAGES = {"0f:02": "Lighting updated.", "0f:04": "Brightness saved."}
BRIGHTNESS = [("brightness", "10/255 (3%)")]


def call_name(line):
    """ioctl(3, USBDEVFS_GETDRIVER, ...) -> ioctl(3, USBDEVFS_GETDRIVER"""
    return ",".join(line.split(",")[:2])


def nth_call(lines, name, occurrence):
    """The number (from 1) of the occurrence-th call of that name, or None."""
    seen = 0
    for i, line in enumerate(lines):
        if call_name(line) == name:
            seen += 1
            if seen == occurrence:
                return i + 1
    return None


def hold_first_run(s, args, log, name, occurrence, guess):
    """Starts padlume held just before the occurrence-th ioctl of that name.
    How many URB reaps come before it varies from run to run, so a run held
    elsewhere is let go and the next one held where that one made the call."""
    for _ in range(8):
        s.emu.reset()
        s.check_before()
        proc = traced(s, args, log, pause_at=guess, pause_us=1000000)
        L.wait_for("the first run at its ioctl %d" % guess,
                   lambda: len(ioctl_lines(log)) >= guess or proc.poll() is not None)
        lines = ioctl_lines(log)
        if len(lines) >= guess and call_name(lines[guess - 1]) == name \
                and nth_call(lines, name, occurrence) == guess:
            return proc
        r = L.finish(proc, args)
        s.runs.append(r)
        eq(r.code, 0, "a run let go\n%r" % r)
        guess = nth_call(ioctl_lines(log), name, occurrence) or guess
    raise Failure("could not hold the first run before %s" % name)


@test
def runs_racing_at_every_driver_step(s):
    # Where the first run stops to take or give back the driver and the
    # interface: every ioctl that moves no URB.
    work = os.path.join(L.WORK, "race")
    os.makedirs(work, exist_ok=True)
    first = ["rgb", "static", "FF00FF", "--timeout", "10s"]
    second = ["brightness", "10", "--timeout", "10s"]
    s.check_before()
    calibration = os.path.join(work, "calibration.log")
    r = L.finish(traced(s, first, calibration), first)
    eq(r.code, 0, "calibration run\n%r" % r)
    lines = ioctl_lines(calibration)
    steps = []
    for i, line in enumerate(lines):
        if "URB" not in line:
            name = call_name(line)
            steps.append((name, sum(1 for seen in lines[:i + 1] if call_name(seen) == name), i + 1))
    s.check_before()
    calibration_b = os.path.join(work, "calibration-b.log")
    r = L.finish(traced(s, second, calibration_b), second)
    eq(r.code, 0, "calibration run\n%r" % r)
    second_urb = [i + 1 for i, line in enumerate(ioctl_lines(calibration_b))
                  if "SUBMITURB" in line][0]
    for name, occurrence, guess in steps:
        log_a = os.path.join(work, "a%d.log" % guess)
        log_b = os.path.join(work, "b%d.log" % guess)
        a = hold_first_run(s, first, log_a, name, occurrence, guess)
        # The second run, held at its first URB, keeps what it has taken
        # while the first one goes on.
        b = traced(s, second, log_b, pause_at=second_urb, pause_us=1500000)
        ra = L.finish(a, first)
        rb = L.finish(b, second)
        s.runs += [ra, rb]
        where = "while the first run was held before %s (#%d)" % (name, occurrence)
        try:
            check_whole_or_busy(s, ra, MAGENTA, "0f:02")
            check_whole_or_busy(s, rb, BRIGHTNESS, "0f:04")
            eq(s.plug.driver(), "xpad", "driver after both runs")
        except Failure as e:
            raise Failure("%s: %s" % (where, e)) from None


@test
def swarm_of_runs(s):
    for wave in range(6):
        s.emu.reset()
        s.check_before()
        args = [["rgb", "static", "FF00FF"] if i % 2 == 0 else ["brightness", "10"]
                for i in range(6)]
        procs = [L.start_padlume(s.binary, a) for a in args]
        runs = [L.finish(p, a) for p, a in zip(procs, args)]
        s.runs += runs
        done = {"0f:02": 0, "0f:04": 0}
        for r in runs:
            key = "0f:02" if r.args[0] == "rgb" else "0f:04"
            changes = MAGENTA if key == "0f:02" else BRIGHTNESS
            if r.code == 0:
                eq(r.out, write_out(s, changes, message=MESSAGES[key]), "stdout, wave %d" % wave)
                eq(r.err, "", "stderr, wave %d" % wave)
                done[key] += 1
            else:
                eq((r.code, r.err), (1, BUSY), "wave %d: %r" % (wave, r))
        sent = [k for _, k, _ in s.requests()]
        eq({k: sent.count(k) for k in done}, done, "wave %d: requests against successes" % wave)
        eq(s.plug.driver(), "xpad", "driver after wave %d" % wave)
