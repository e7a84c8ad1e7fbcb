#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up cost of padlume's device-free roads against /bin/true: the median
# wall time of each over many runs, taken in alternating rounds of hyperfine
# so that a machine's drift hits both alike, their ratio, the peak resident
# memory (/usr/bin/time) and the instructions executed (valgrind's callgrind,
# the same on every run).
# Usage: bench/startup.sh [path/to/padlume] [--runs N]
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh hyperfine time valgrind >/dev/null
bin=
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  bin=$1
  shift
fi
runs=1000
if [ "${1:-}" = --runs ]; then runs=$2; fi
if [ -z "$bin" ]; then
  bash scripts/build.sh release >/dev/null
  bin=build/release/padlume
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The extensions' roads: a JSON document, and a profile of twenty lines.
profile=$out/twenty.profile
for i in $(seq 10); do
  printf 'rgb static %02X00FF\nbrightness %d\n' "$i" "$((i * 20))"
done >"$profile"
declare -A runs_of=(
  [segments]="$bin rgb segments FF0000 0000FF --dry-run"
  [brightness]="$bin brightness 128 --dry-run"
  [inspection]="$bin --dry-run"
  [json]="$bin --dry-run --json"
  [apply]="$bin apply $profile --dry-run"
  [apply-json]="$bin apply $profile --dry-run --json"
)
roads=(true segments brightness inspection json apply apply-json)
runs_of[true]=/bin/true

for _ in $(seq 10); do
  for road in "${roads[@]}"; do
    hyperfine -N --warmup 5 --runs $((runs / 10)) --export-json "$out/run.json" "${runs_of[$road]}" \
      >/dev/null 2>&1
    python3 -c 'import json,sys; print("\n".join(str(x) for x in json.load(open(sys.argv[1]))["results"][0]["times"]))' \
      "$out/run.json" >>"$out/$road.times"
  done
done
median() { sort -g "$out/$1.times" | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
# shellcheck disable=SC2086 # the command is split into its words on purpose
peak() { /usr/bin/time -f %M $1 2>&1 >/dev/null | tail -n 1; }
# shellcheck disable=SC2086
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null $1 2>&1 >/dev/null |
    awk '/Collected/ {print $NF}'
}

base=$(median true)
printf '%-12s %12s %8s %12s %14s\n' road "median (us)" ratio "peak RSS" instructions
for road in "${roads[@]}"; do
  m=$(median "$road")
  printf '%-12s %12.1f %8.2f %8s KiB %14s\n' "$road" "$(awk "BEGIN {print $m * 1e6}")" \
    "$(awk "BEGIN {print $m / $base}")" "$(peak "${runs_of[$road]}")" "$(instructions "${runs_of[$road]}")"
done
