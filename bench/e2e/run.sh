#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The in-guest benchmark: padlume's inspection and `rgb static` against the
# bare usbfs floor (roundtrip.cpp), both on the emulated controller.
#   bench/e2e/run.sh [PADLUME_BINARY] [--reps N]
# Prints the figures; bench.json lands in build/e2e-bench/out.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
binary=$repo/build/default/padlume
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  binary=$1
  shift
fi
binary=$(realpath -m "$binary")
[ -x "$binary" ] || { echo "bench: padlume binary $binary not found; build it first" >&2; exit 1; }

work=$repo/build/e2e-bench
mkdir -p "$work"
# Linked like padlume (static C++ runtime), so both start alike.
g++ -std=c++20 -O2 -Wall -Wextra -static-libstdc++ -static-libgcc -o "$work/roundtrip" "$here/roundtrip.cpp"
exec bash "$repo/tests/e2e/in-guest.sh" "$work/out" 900 \
  /usr/bin/python3 bench/e2e/bench.py "$binary" "$work/roundtrip" /run/e2e "$@"
