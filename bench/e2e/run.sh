#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The in-guest benchmark: padlume's inspection and `rgb static` against the
# usbfs floor (floor.c, a C program making only the system calls the
# job needs), both on the emulated controller, with the gamepad's outage in
# each. Installs what is missing, builds both (padlume with the release
# preset unless a binary is given), boots the guest and prints the table
# with the ratios.
#   bench/e2e/run.sh [PADLUME_BINARY] [--reps N]
# bench.json lands in build/e2e-bench/out.
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
binary=
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  binary=$1
  shift
fi
# The build's packages (gcc among them, for the floor); the guest's come with it.
bash "$repo/scripts/install-deps.sh" >/dev/null
if [ -z "$binary" ]; then
  bash "$repo/scripts/build.sh" release >/dev/null
  binary=$repo/build/release/padlume
fi
binary=$(realpath -m "$binary")
[ -x "$binary" ] || { echo "bench: padlume binary $binary not found; build it first" >&2; exit 1; }

work=$repo/build/e2e-bench
mkdir -p "$work"
# Linked as padlume is, a static position-independent executable loaded at a
# random address: QEMU's software emulation keeps its translations of guest
# code by virtual address, so a binary at a fixed address reuses the previous
# run's translations while a randomised one translates its code afresh on
# every run (about 9 ms for an empty program in the guest). A floor at a fixed
# address would measure that cache, not the work.
gcc -std=c11 -O2 -Wall -Wextra -static-pie -o "$work/floor" "$here/floor.c"
exec bash "$repo/tests/e2e/in-guest.sh" "$work/out" 900 \
  /usr/bin/python3 bench/e2e/bench.py "$binary" "$work/floor" /run/e2e "$@"
