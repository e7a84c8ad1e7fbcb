#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The suites' runner on the host, with a fixture that records what it is
asked: the choice of tests, the lines scripts read, and a test carried
over a reboot through the saved plan."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import runner  # noqa: E402


class Recorder:
    def __init__(self, failing_teardown=()):
        self.calls, self.failing_teardown, self.current = [], failing_teardown, None

    def begin(self):
        self.calls.append("begin")

    def teardown(self):
        self.calls.append("teardown")
        if self.current in self.failing_teardown:
            raise AssertionError("left a mess")

    def failure_report(self):
        return "report of " + self.current


def register(fixture, name, boots=False, optional=False, fails_in=()):
    def fn(s, phase=None):
        s.current = name
        s.calls.append(name + (":" + phase if phase else ""))
        if phase in fails_in or (not boots and fails_in):
            raise AssertionError(name + " failed")
    fn.__name__ = name
    runner.test(fn, boots=boots, optional=optional)


def run(fixture, plan, reboot=None):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        status = runner.run(fixture, plan, reboot)
    return status, out.getvalue()


class RunnerTest(unittest.TestCase):
    def setUp(self):
        runner.TESTS.clear()
        self.s = Recorder(failing_teardown=("messy",))

    def test_choice_by_name_part_optional_and_first(self):
        for name, optional in (("install", False), ("plug_once", False), ("probe_plug", True),
                               ("resume", False)):
            register(self.s, name, optional=optional)
        for parts, want in (([], ["install", "plug_once", "resume"]),
                            (["plug"], ["install", "plug_once", "probe_plug"]),
                            (["probe", "resume"], ["install", "probe_plug", "resume"]),
                            (["nothing"], [])):
            with self.subTest(parts=parts):
                self.assertEqual(runner.chosen(parts, first="install"), want)
        with self.assertRaises(ValueError):
            register(self.s, "resume")

    def test_lines_and_summary_of_one_boot(self):
        register(self.s, "passes")
        register(self.s, "fails", fails_in=("always",))
        register(self.s, "messy")
        register(self.s, "reboots", boots=True)
        plan = runner.Plan(runner.chosen([]))
        status, out = run(self.s, plan)
        self.assertEqual(status, 1)
        lines = out.splitlines()
        self.assertRegex(lines[0], r"^ok   passes \(\d+\.\ds\)$")
        self.assertRegex(lines[1], r"^FAIL fails \(\d+\.\ds\)$")
        self.assertIn("report of fails", out)
        self.assertIn("teardown: Traceback", out)
        self.assertIn("FAIL reboots (0.0s)\nthis suite cannot reboot its guest", out)
        self.assertEqual(plan.results, ["ok passes", "FAIL fails", "FAIL messy", "FAIL reboots"])
        self.assertEqual(plan.summary(), "1 passed, 3 failed")

    def test_a_test_carried_over_a_reboot(self):
        register(self.s, "first")
        register(self.s, "boot_half", boots=True)
        register(self.s, "boot_fails_before", boots=True, fails_in=("before",))
        register(self.s, "last")
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "plan.json")
            reboots = []

            def reboot():
                reboots.append(path)

            status, out = run(self.s, runner.Plan(runner.chosen([]), path), reboot)
            self.assertEqual((status, len(reboots)), (None, 1))
            self.assertIn("suite: rebooting for boot_half", out)
            # Nothing tears down between the halves: the state carries over.
            self.assertEqual(self.s.calls, ["begin", "first", "teardown", "begin",
                                            "boot_half:before"])
            # The next boot: a new process with a new fixture and the saved plan.
            after = Recorder()
            plan = runner.Plan.load(path)
            status, out = run(after, plan, reboot)
            self.assertEqual(status, 1)
            self.assertEqual(len(reboots), 1, "a half that fails asks for no reboot")
            self.assertEqual(after.calls, ["begin", "boot_half:after", "teardown", "begin",
                                           "boot_fails_before:before", "teardown", "begin",
                                           "last", "teardown"])
            self.assertRegex(out, r"^ok   boot_half \(after the reboot\) ")
            self.assertEqual(plan.results, ["ok first", "ok boot_half", "FAIL boot_fails_before",
                                            "ok last"])
            self.assertEqual(runner.Plan.load(path).pending, [])


if __name__ == "__main__":
    unittest.main()
