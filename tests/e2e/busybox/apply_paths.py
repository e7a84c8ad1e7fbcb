# SPDX-License-Identifier: GPL-3.0-or-later
"""What apply opens: a profile that is not a regular file is looked at and
refused, never opened for reading."""

import os
import shutil
import subprocess

import e2elib as L
from e2elib import HEADER, contains, eq
from runner import test


def under_strace(cmd):
    """A run under strace, in a process group of its own so that a hang ends
    the tracer and padlume together."""
    return subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=L.padlume_env(), start_new_session=True)


@test
def apply_looks_before_it_opens(s):
    # Opening is itself an action: a FIFO waits for a writer, a serial port
    # may wait for its carrier. What is not a regular file is only looked at
    # (O_PATH) and refused, on the kernel's own file systems.
    work = os.path.join(L.WORK, "apply-paths")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    paths = [(fifo, "a FIFO"), ("/dev/zero", "a character device")]
    paths += [(p, "a character device") for p in ["/dev/ttyS2"] if os.path.exists(p)]
    log = os.path.join(work, "strace.log")
    for path, kind in paths:
        for dry_run in (["--dry-run"], []):
            args = ["apply", path] + dry_run
            cmd = ["strace", "-f", "-qq", "-o", log, "-e", "trace=open,openat", s.binary] + args
            s.check_before()
            r = L.finish(under_strace(cmd), args)
            s.runs.append(r)
            s.check_run(r, 2, "", HEADER + L.error_report(
                "profile %s is %s, not a regular file" % (path, kind)), "xpad")
            with open(log) as f:
                opens = [line for line in f.read().split("\n") if '"%s"' % path in line]
            eq(len(opens), 1, "opens of %s\n%s" % (path, "\n".join(opens)))
            contains(opens[0], "O_PATH", "the one open of %s" % path)
    eq(s.requests(), [], "requests")
