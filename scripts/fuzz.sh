#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the fuzz targets under libFuzzer (clang, ASan and UBSan; the `fuzz`
# preset, or PADLUME_FUZZ_PRESET: CI's `ci-clang` builds them beside the unit
# suite), each for a fixed time, as many at once as there are cores.
#
#   bash scripts/fuzz.sh                 every target for 20 s (what CI runs)
#   bash scripts/fuzz.sh 3600            the longer local run: an hour each
#   bash scripts/fuzz.sh 600 cli values  only some targets
#
# Each target starts from its seeds in fuzz/corpus/<target> and from the
# inputs earlier runs kept in build/fuzz/corpus/<target>. A failing input is
# written to build/fuzz/findings/; once the fault is fixed, copy it to
# fuzz/corpus/<target>/finding-<what-it-found> so that every build replays it.
#   scripts/fuzz.sh [SECONDS [TARGET...]]
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
[ $# -gt 0 ] && shift
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(cli exchange frame human physical_path profile service_request sysfs utf16 values)
fi
jobs=${JOBS:-$(nproc)}

preset=${PADLUME_FUZZ_PRESET:-fuzz}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target "${targets[@]/%/_fuzz}"

build=build/$preset
mkdir -p "$build/findings" "$build/logs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
symbolizer=/usr/lib/llvm-16/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-$symbolizer}

run_one() {
  local t=$1
  mkdir -p "$build/corpus/$t"
  # The working corpus comes first: libFuzzer adds new inputs there only.
  "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/findings/$t-" \
    "$build/corpus/$t" "fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1
}

declare -A pids
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_one "$t" &
  pids[$t]=$!
done

failed=()
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    runs=$(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "$build/logs/$t.log" | tail -1)
    echo "fuzz $t: ${runs:-done}s, no finding"
  else
    failed+=("$t")
    echo "fuzz $t: FAILED (log: $build/logs/$t.log)"
    grep -E -B2 -A30 'ERROR|fuzz check failed|runtime error|deadly signal|timeout' \
      "$build/logs/$t.log" | head -60 || tail -40 "$build/logs/$t.log"
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz targets with findings: ${failed[*]}" >&2; exit 1; }
