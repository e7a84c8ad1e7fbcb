#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up cost of padlume's device-free roads against /bin/true: median wall
# time ratio (hyperfine) and peak resident memory (/usr/bin/time -v).
# Usage: bench/startup.sh [path/to/padlume]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh hyperfine time
bin=${1:-build/release/padlume}
if [ ! -x "$bin" ]; then
  bash scripts/build.sh release >/dev/null
  bin=build/release/padlume
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

declare -A runs=(
  [segments]="$bin rgb segments FF0000 0000FF --dry-run"
  [brightness]="$bin brightness 128 --dry-run"
  [inspection]="$bin --dry-run"
)

# The median wall time in seconds of one command, from hyperfine's CSV.
median() {
  hyperfine -N --warmup 50 --runs 1000 --export-csv "$out/run.csv" "$1" >/dev/null 2>&1
  awk -F, 'NR == 2 {print $4}' "$out/run.csv"
}
peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}'; }

base=$(median /bin/true)
printf '%-12s %12s %8s %12s\n' road "median (us)" ratio "peak RSS"
printf '%-12s %12.1f %8.2f %8s KiB\n' /bin/true "$(awk "BEGIN {print $base * 1e6}")" 1 "$(peak /bin/true)"
for road in segments brightness inspection; do
  cmd=${runs[$road]}
  m=$(median "$cmd")
  # shellcheck disable=SC2086 # the command is split into its words on purpose
  printf '%-12s %12.1f %8.2f %8s KiB\n' "$road" "$(awk "BEGIN {print $m * 1e6}")" \
    "$(awk "BEGIN {print $m / $base}")" "$(peak $cmd)"
done
