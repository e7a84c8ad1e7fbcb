#!/usr/bin/env bash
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

bash "$repo/tests/e2e/setup.sh"
cache=${PADLUME_E2E_CACHE:-$repo/build/e2e-guest}
bash "$repo/tests/e2e/build-guest.sh" "$cache"

work=$repo/build/e2e-bench
mkdir -p "$work"
# Linked like padlume (static C++ runtime), so both start alike.
g++ -std=c++20 -O2 -Wall -Wextra -static-libstdc++ -static-libgcc -o "$work/roundtrip" "$here/roundtrip.cpp"
out=$work/out
rm -rf "$out"
mkdir -p "$out"
{
  printf 'cd %q\n' "$repo"
  printf 'exec /usr/bin/python3 bench/e2e/bench.py %q %q /run/e2e' "$binary" "$work/roundtrip"
  [ $# -eq 0 ] || printf ' %q' "$@"
  printf '\n'
} >"$out/cmd.sh"
bash "$repo/tests/e2e/boot.sh" "$cache" "$out" 900
