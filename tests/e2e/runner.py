# SPDX-License-Identifier: GPL-3.0-or-later
"""The runner of both end-to-end suites, inside their guests. A test is a
function registered with @test; the suite's entry point imports its parts
in order and hands its fixture to run(). Each test reports one line as it
ends, which scripts read as the run goes:

    ok   NAME (1.2s)
    FAIL NAME (1.2s)      followed by what went wrong

and the run ends with "N passed, M failed". -k NAME_PART (repeatable)
chooses the tests whose name holds one of the parts; an optional test runs
only when chosen so.

A test that needs another boot (boots=True) is called with "before", the
guest reboots, and it is called again with "after" on the next boot; the
suite's place is kept in a Plan saved to a file between the boots.

The fixture is the suite's own object, passed to every test: begin() before
each test, teardown() after it (not between the two halves of a test that
reboots), and failure_report(), the text printed below a failure."""

import json
import os
import time
import traceback


class Test:
    def __init__(self, fn, boots=False, optional=False):
        self.fn, self.name, self.boots, self.optional = fn, fn.__name__, boots, optional


TESTS = []


def test(fn=None, *, boots=False, optional=False):
    """Registers a test, in the order the parts define them."""
    def add(f):
        if any(t.name == f.__name__ for t in TESTS):
            raise ValueError("two tests named %s" % f.__name__)
        TESTS.append(Test(f, boots, optional))
        return f
    return add(fn) if fn else add


def chosen(parts, first=None):
    """The names of the tests to run, in order: those whose name holds one of
    PARTS, or every test but the optional ones when none is given; FIRST, a
    test that prepares the guest for the others, always leads."""
    names = [t.name for t in TESTS
             if (not parts and not t.optional) or any(p in t.name for p in parts)]
    if first and names:
        names = [first] + [n for n in names if n != first]
    return names


class Plan:
    """What is left to run and what has run: kept in memory for a suite of
    one boot, in a file (PATH) for one whose tests reboot the guest."""

    def __init__(self, pending, path=None):
        self.pending, self.path = pending, path
        self.results, self.after_reboot, self.started = [], None, time.time()

    @classmethod
    def load(cls, path):
        """The plan a previous boot saved, or None on the first boot."""
        try:
            with open(path) as f:
                saved = json.load(f)
        except FileNotFoundError:
            return None
        plan = cls(saved["pending"], path)
        plan.results, plan.after_reboot = saved["results"], saved["after_reboot"]
        plan.started = saved["started"]
        return plan

    def save(self):
        if not self.path:
            return
        with open(self.path + ".tmp", "w") as f:
            json.dump({"pending": self.pending, "results": self.results,
                       "after_reboot": self.after_reboot, "started": self.started}, f)
        os.rename(self.path + ".tmp", self.path)

    def passed(self):
        return sum(1 for r in self.results if r.startswith("ok "))

    def failed(self):
        return len(self.results) - self.passed()

    def summary(self):
        return "%d passed, %d failed" % (self.passed(), self.failed())


def run_one(fixture, t, phase=None):
    """One test (or one half of a test that reboots) with its line."""
    t0 = time.monotonic()
    error = None
    try:
        fixture.begin()
        if t.boots:
            t.fn(fixture, phase)
        else:
            t.fn(fixture)
    except Exception:
        error = traceback.format_exc()
    if not (t.boots and phase == "before" and not error):
        try:
            fixture.teardown()
        except Exception:
            error = (error or "") + "teardown: " + traceback.format_exc()
    seconds = time.monotonic() - t0
    label = t.name + (" (%s the reboot)" % phase if phase else "")
    if error:
        print("FAIL %s (%.1fs)\n%s" % (label, seconds, error), flush=True)
        try:
            report = fixture.failure_report()
        except Exception:
            report = "the failure report failed: " + traceback.format_exc()
        if report:
            print(report, flush=True)
    else:
        print("ok   %s (%.1fs)" % (label, seconds), flush=True)
    return error is None


def run(fixture, plan, reboot=None):
    """Runs the plan's pending tests on the fixture, saving the plan after
    each. A test that reboots runs its first half and then calls REBOOT
    (which asks for the next boot) and returns None: the next boot's suite
    loads the plan and goes on. Otherwise returns the exit status, 1 when a
    test failed, once the summary line is printed."""
    by_name = {t.name: t for t in TESTS}
    while plan.pending:
        t = by_name[plan.pending[0]]
        if t.boots and plan.after_reboot != t.name:
            if reboot is None:
                print("FAIL %s (0.0s)\nthis suite cannot reboot its guest" % t.name, flush=True)
                plan.results.append("FAIL %s" % t.name)
            elif run_one(fixture, t, "before"):
                plan.after_reboot = t.name
                plan.save()
                reboot()
                print("suite: rebooting for %s" % t.name, flush=True)
                return None
            else:
                plan.results.append("FAIL %s" % t.name)
        else:
            ok = run_one(fixture, t, "after" if t.boots else None)
            plan.results.append(("ok %s" if ok else "FAIL %s") % t.name)
            plan.after_reboot = None
        plan.pending.pop(0)
        plan.save()
    return 1 if plan.failed() else 0


def finish(plan, results_path=None):
    """The summary line, and the results file (a line a test) if asked for."""
    if results_path:
        with open(results_path, "w") as f:
            f.write("\n".join(plan.results) + "\n" + plan.summary() + "\n")
    print(plan.summary(), flush=True)
