#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The soak's schedule on the host: a seed gives the same run every time,
a shorter run is the beginning of a longer one, and every whole block holds
the rare kinds that are placed in it, whatever the seed."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import soak_plan as P  # noqa: E402

SEEDS = range(300)


class ScheduleTest(unittest.TestCase):
    def test_a_seed_gives_the_same_run(self):
        self.assertEqual(P.schedule(20260131, 200), P.schedule(20260131, 200))
        self.assertNotEqual(P.schedule(1, 200), P.schedule(2, 200))

    def test_a_shorter_run_is_the_beginning_of_a_longer_one(self):
        for seed in SEEDS:
            longer = P.schedule(seed, 300)
            for steps in (1, 49, 50, 137, 200):
                self.assertEqual(P.schedule(seed, steps), longer[:steps],
                                 "seed %d, %d steps" % (seed, steps))

    def test_every_whole_block_holds_its_forced_kinds(self):
        for seed in SEEDS:
            plan = P.schedule(seed, 200)
            for kind, size in P.FORCED.items():
                for start in range(0, 200, size):
                    self.assertIn(kind, plan[start:start + size],
                                  "seed %d, steps %d to %d" % (seed, start + 1, start + size))

    def test_the_forced_kinds_are_kinds(self):
        self.assertLessEqual(set(P.FORCED), set(P.WEIGHTS))

    def test_the_seed_and_length_from_the_environment(self):
        self.assertEqual(P.seed_and_steps({"PADLUME_SOAK_SEED": "7", "PADLUME_SOAK_STEPS": "12"}),
                         (7, 12, "given"))
        seed, steps, whence = P.seed_and_steps({})
        self.assertEqual((steps, whence), (P.STEPS, "the date"))
        self.assertEqual(len(str(seed)), 8)


if __name__ == "__main__":
    unittest.main()
