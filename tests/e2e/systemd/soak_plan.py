# SPDX-License-Identifier: GPL-3.0-or-later
"""The soak's schedule: which kind of step comes at each place of a run,
drawn from a seed. Everything a step chooses comes from its own generator,
seeded by the run's seed and the step's place, so that a run of N steps is
the first N steps of any longer run of the same seed, and a failure at
step K replays with the same seed.

The kinds are drawn by weight; a few that are rare but dangerous are placed
besides at a seeded place in every block of steps (1-50, 51-100, ...), so
that every whole block holds them, whatever the draw."""

import random
import time

STEPS = 200

WEIGHTS = {
    "plug_or_unplug": 8,
    "replug": 4,
    "apply": 14,
    "dry_run": 4,
    "inspect": 4,
    "set_profile": 5,
    "remove_profile": 3,
    "command_line": 10,
    "slow_or_quick": 5,
    "served_meanwhile": 3,
    "client_killed": 3,
    "command_line_interrupted": 3,
    "command_line_killed": 2,
    "service_killed": 2,
    "service_killed_idle": 1,
    "service_stopped": 2,
    "service_stopped_idle": 1,
    "unplugged_mid_apply": 2,
    "suspend": 1,
    "suspend_stand_in": 1,
    # Half a minute of quiet each: only where placed.
    "call_at_idle_exit": 0,
    "driver_unbound": 1,
}

# Kind: the length of the block that holds it at least once.
FORCED = {
    "service_killed": 50,
    "command_line_killed": 50,
    "unplugged_mid_apply": 50,
    "suspend": 100,
    "call_at_idle_exit": 100,
}


def seed_and_steps(env):
    """The seed and the length from PADLUME_SOAK_SEED and PADLUME_SOAK_STEPS;
    without a seed, the day's date (20260131): one seed a day, the same on
    every run of that day. Returns (seed, steps, whence)."""
    steps = int(env.get("PADLUME_SOAK_STEPS") or STEPS)
    if env.get("PADLUME_SOAK_SEED"):
        return int(env["PADLUME_SOAK_SEED"]), steps, "given"
    return int(time.strftime("%Y%m%d", time.gmtime())), steps, "the date"


def replay_command(seed, steps):
    """The host's command that runs this soak again, as it ran."""
    return ("bash scripts/build-deb.sh build/deb && PADLUME_SOAK_SEED=%d PADLUME_SOAK_STEPS=%d "
            "bash tests/e2e/systemd/run.sh build/deb -k soak" % (seed, steps))


def step_random(seed, place):
    """The generator of the step at PLACE (1-based)."""
    return random.Random("%d:%d" % (seed, place))


def schedule(seed, steps):
    """The kinds of the steps 1 to STEPS, in order."""
    kinds = sorted(WEIGHTS)
    weights = [WEIGHTS[k] for k in kinds]
    plan = [step_random(seed, place).choices(kinds, weights)[0]
            for place in range(1, steps + 1)]
    taken = set()
    # Whole blocks of the largest size, also past the end, so that a shorter
    # run is the beginning of a longer one.
    largest = max(FORCED.values())
    extent = -(-steps // largest) * largest
    for size in sorted(set(FORCED.values())):
        forced = sorted(k for k, block in FORCED.items() if block == size)
        for start in range(0, extent, size):
            free = [p for p in range(start, start + size) if p not in taken]
            places = random.Random("%d:block:%d:%d" % (seed, size, start)).sample(
                free, len(forced))
            for kind, place in zip(forced, places):
                taken.add(place)
                if place < steps:
                    plan[place] = kind
    return plan
