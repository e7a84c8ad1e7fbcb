# SPDX-License-Identifier: GPL-3.0-or-later
"""Who calls the service and runs padlume in the soak, each within a bound:
root, from the suite's own process (each call on a connection of its own,
a caller of its own as another program would be), and the user in an
active login session, through the session's agent (buslib.Session). A
call can be made in a thread of its own, so that a step acts while it is
under way. Every call and run has a bound; past it, it fails as having
waited longer than its bound: the bound catches a hang, it sets the
program no deadline."""

import contextlib
import os
import signal
import subprocess
import threading
import time

import busclient
import buslib as B
from syslib import L, Failure

# A call that does no long work: a bound for a hang on a slow, shared machine.
QUICK_BOUND = 60


def bound_for(lines, delay_ms):
    """The bound of a call or run that sends LINES requests, each answered
    after DELAY_MS: generous, it catches a hang."""
    return QUICK_BOUND + int(lines * (delay_ms / 1000.0 + 1) * 2)


class Process:
    """A program a caller started; waited for within its bound."""

    def __init__(self, what, pid, wait, bound):
        self.what, self.pid, self._wait, self.bound = what, pid, wait, bound

    def signal(self, sig):
        os.kill(self.pid, sig)

    def wait(self):
        """{"code": STATUS, "out": TEXT, "err": TEXT}; a program still
        running at its bound is killed and reported."""
        result = self._wait(self.bound)
        if result is None:
            with contextlib.suppress(OSError):
                os.kill(self.pid, signal.SIGKILL)
            self._wait(30)
            raise Failure("%s ran longer than its bound of %ds" % (self.what, self.bound))
        return result


class Root:
    name = "root"

    def call(self, path, interface, method, signature="", args=(), timeout=QUICK_BOUND):
        bus = busclient.connection()
        try:
            return busclient.call(path, interface, method, signature, args, timeout, bus)
        finally:
            bus.close_sync(None)

    def start(self, what, argv, bound):
        proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, env=L.padlume_env())

        def wait(timeout):
            try:
                out, err = proc.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                return None
            return {"code": proc.returncode, "out": out, "err": err}

        return Process(what, proc.pid, wait, bound)


class User:
    """The user in an active login session on the seat."""

    name = B.USER

    def __init__(self, session):
        self.session = session

    def call(self, path, interface, method, signature="", args=(), timeout=QUICK_BOUND):
        return self.session.call(path, interface, method, signature, args, timeout)

    def start(self, what, argv, bound):
        pid = self.session.start(argv)
        return Process(what, pid, lambda timeout: self.session.wait(pid, timeout), bound)


class InFlight:
    """A call made in a thread of its own, answered later: so that a step
    can do something while it is under way."""

    def __init__(self, caller, what, bound, *call):
        self.what, self.bound = what, bound
        self.result = None
        self.started = time.monotonic()
        self.ended = None
        self.thread = threading.Thread(target=self.run, args=(caller, call), daemon=True)
        self.thread.start()

    def run(self, caller, call):
        try:
            self.result = caller.call(*call, timeout=self.bound)
        except Exception as e:  # reported as the call's answer
            self.result = {"error": "(suite) %s" % type(e).__name__, "message": str(e)}
        self.ended = time.monotonic()

    def wait(self):
        self.thread.join(self.bound + 30)
        if self.thread.is_alive() or self.ended - self.started >= self.bound:
            raise Failure("%s waited longer than its bound of %ds" % (self.what, self.bound))
        return self.result
