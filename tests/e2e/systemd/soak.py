# SPDX-License-Identifier: GPL-3.0-or-later
"""A seeded random soak of the whole system: plugs, unplugs and replugs of
one and two controllers, suspends and resumes, the service's calls from
root and from a user in an active session, runs of the command line,
clients, runs and the service killed or stopped in the middle of their
work, and slow controllers, mixed as users meet them; the invariants
(soak_world) checked at rest after every step and once more at the end.

One seed a run: PADLUME_SOAK_SEED, else the day's date; PADLUME_SOAK_STEPS
steps (200 by default). The seed is printed first, and every step as it
ends, so that a failure replays with the same seed. A broken invariant is
reported with its step, the state put right, and the run goes on; the test
fails at the end with every failure."""

import os
import time

import soak_plan as P
from fixture import with_service
from runner import test
from soak_steps import STEPS, stopped_service
from soak_world import World
from syslib import Failure

missing = set(P.WEIGHTS) - set(STEPS)
if missing:
    raise ValueError("soak kinds without a step: %s" % " ".join(sorted(missing)))


def run_step(w, place, steps, kind, seed):
    """One step and the invariants after it; what broke, as lines."""
    t0 = time.monotonic()
    broken = []
    try:
        STEPS[kind](w, P.step_random(seed, place))
    except Failure as e:
        broken.append("the step: %s" % e)
    notes = w.take_notes()
    broken += ["at rest: " + problem for problem in w.check()]
    late = w.take_notes()
    if late:
        notes += "; " + late
    print("soak %3d/%d %s (%.1fs): %s" % (place, steps, kind, time.monotonic() - t0, notes),
          flush=True)
    for problem in broken:
        print("soak %3d/%d FAIL %s" % (place, steps, problem.replace("\n", "\n    ")),
              flush=True)
    return broken


def final_check(w):
    """At the end: the service stopped and activated again, which gives back
    every driver a killed run left; then the invariants once more."""
    broken = []
    try:
        stopped_service(w, "the stop at the end")
    except Failure as e:
        broken.append("at the end: %s" % e)
    broken += ["at the end: " + problem for problem in w.check()]
    for problem in broken:
        print("soak end FAIL %s" % problem.replace("\n", "\n    "), flush=True)
    return broken


@test
def soak_of_the_whole_system(s):
    seed, steps, whence = P.seed_and_steps(os.environ)
    print("soak: seed %d (%s), %d steps; replayed on the host by: %s"
          % (seed, whence, steps, P.replay_command(seed, steps)), flush=True)
    with_service(s)
    t0 = time.monotonic()
    w = World(s)
    failures = []
    try:
        for place, kind in enumerate(P.schedule(seed, steps), 1):
            failures += ["step %d (%s): %s" % (place, kind, problem)
                         for problem in run_step(w, place, steps, kind, seed)]
        failures += final_check(w)
    finally:
        w.close()
    print("soak: seed %d, %d steps in %.1fs: %s" % (
        seed, steps, time.monotonic() - t0,
        "%d failures" % len(failures) if failures else "every invariant held"), flush=True)
    if failures:
        raise Failure("the soak of seed %d, %d steps: %d failures (replay: %s):\n%s"
                      % (seed, steps, len(failures), P.replay_command(seed, steps),
                         "\n".join(failures)))
