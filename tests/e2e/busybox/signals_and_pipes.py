# SPDX-License-Identifier: GPL-3.0-or-later
"""Signals and pipes: a reader gone, an output that blocks, every signal that
ends a run, and a stop while the interface is held: the driver is back
each time."""

import fcntl
import os
import select
import signal
import subprocess
import time

import e2elib as L
from e2elib import HEADER, PRODUCT, Failure, contains, eq
from fixture import MAGENTA, node, write_out
from runner import test


@test
def broken_pipe_while_open(s):
    s.emu.configure([{"match": "00:87", "script": ["delay:300", "reply"]}])
    s.check_before()
    script = '"$0" --verbose 2>&1 | head -n 1; echo "${PIPESTATUS[0]}" >&2'
    p = subprocess.run(["bash", "-c", script, s.binary], capture_output=True,
                       env=L.padlume_env(), timeout=30)
    eq(p.stdout.decode(), HEADER.split("\n")[0] + "\n", "head's line")
    # The write failure is reported (to the closed pipe) as status 1.
    eq(p.stderr.decode().strip().splitlines()[-1], "1", "padlume's exit status")
    eq(s.plug.driver(), "xpad", "driver after the broken pipe")


def read_to_the_end(fd, what, timeout):
    """What a pipe holds until its writer closes it, within TIMEOUT seconds."""
    deadline = time.monotonic() + timeout
    got = b""
    while True:
        ready, _, _ = select.select([fd], [], [], max(deadline - time.monotonic(), 0))
        if not ready:
            raise Failure("timed out after %gs reading %s to its end (%d bytes read)"
                          % (timeout, what, len(got)))
        chunk = os.read(fd, 65536)
        if not chunk:
            return got
        got += chunk


@test
def inspection_blocked_on_output_has_given_the_driver_back(s):
    # A pipe of one page that takes the header and nothing more: the block's
    # write blocks until the pipe is read, and by then xpad is back.
    r, w = os.pipe()
    p = None
    try:
        fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, 4096)
        filler = b"x" * (4096 - len(HEADER.encode()))
        os.write(w, filler)
        s.check_before()
        p = subprocess.Popen([s.binary], stdout=w, stderr=subprocess.PIPE, env=L.padlume_env())
        os.close(w)
        w = None
        L.wait_for("the five queries", lambda: len(s.requests()) == 5)
        L.wait_for("xpad bound while padlume waits to write",
                   lambda: s.plug.driver() == "xpad" and p.poll() is None)
        got = read_to_the_end(r, "padlume's output", 90)
        eq(p.wait(timeout=90), 0, "exit status")
        eq(p.stderr.read(), b"", "stderr")
        p.stderr.close()
        want = HEADER + L.heading(1, PRODUCT, "1-1", node(s))
        contains(got.decode(), want, "the block after the pipe was read")
        eq(got[:len(filler)], filler, "the filler first")
    finally:
        os.close(r)
        if w is not None:
            os.close(w)
        if p is not None and p.poll() is None:
            p.kill()
            p.wait()


@test
def interrupted_runs_reattach(s):
    # Every signal a user, a shell, a timer or a service manager (its watchdog's
    # SIGABRT included) may send.
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGQUIT, signal.SIGHUP, signal.SIGUSR1,
                signal.SIGUSR2, signal.SIGALRM, signal.SIGPWR, signal.SIGRTMIN + 2,
                signal.SIGABRT, signal.SIGSYS, signal.SIGTRAP):
        s.emu.reset()
        s.emu.configure([{"match": "0f:02", "script": []}])
        args = ["rgb", "static", "FF00FF", "--timeout", "120s"]
        p = s.start(*args)
        s.wait_request("0f:02")
        # The request is at the controller before padlume's IN URB is: a
        # signal sent in between ends the run before it submits the read,
        # and there is then nothing to discard.
        L.wait_for("padlume's IN URB at the emulator",
                   lambda: s.emu.state()["usbip"]["in_pending"] > 0)
        start = time.monotonic()
        p.send_signal(sig)
        # The run ends by the same signal, once the controller is given back.
        s.finish(p, args, code=-sig,
                 out=HEADER + L.heading(1, PRODUCT, "1-1", node(s)) + L.changes(MAGENTA),
                 err=L.error_report("static #FF00FF: interrupt IN 0x81: interrupted system call"))
        name = signal.Signals(sig).name if sig in signal.Signals.__members__.values() else sig
        # Ended by the signal, not by the exchange's time limit: half of it
        # leaves a slow machine room for the reattach.
        if time.monotonic() - start > 60:
            raise Failure("%s took %.1fs to end the run" % (name, time.monotonic() - start))
        # xpad's URB, unlinked by the detach, and padlume's own.
        L.wait_for("%s: padlume's IN URB discarded (2 pending URBs unlinked)" % name,
                   lambda: s.unlinked_pending() >= 2)


def process_state(pid):
    with open("/proc/%d/stat" % pid) as f:
        return f.read().rsplit(")", 1)[1].split()[0]


@test
def a_stop_waits_until_the_driver_is_back(s):
    # Ctrl-Z while the interface is held: the run goes on, gives xpad back,
    # and only then stops; continued, it ends as usual. The run has a process
    # group of its own, as a shell's job has: in an orphaned one the kernel
    # would discard the stop.
    s.emu.configure([{"match": "0f:02", "script": ["hold", "reply"]}])
    args = ["rgb", "static", "FF00FF", "--timeout", "120s"]
    s.check_before()
    p = subprocess.Popen([s.binary] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=L.padlume_env(), process_group=0)
    try:
        s.wait_request("0f:02")
        p.send_signal(signal.SIGTSTP)
        # The stop came while the reply was outstanding.
        s.emu.release()
        L.wait_for("padlume stopped with xpad bound again",
                   lambda: process_state(p.pid) == "T" and s.plug.driver() == "xpad")
        p.send_signal(signal.SIGCONT)
        s.finish(p, args, out=write_out(s, MAGENTA))
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    s.emu.configure([])
