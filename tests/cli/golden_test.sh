#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The built program's help texts, dry runs and usage errors, byte for byte
# against the recorded ones: once with stdout and stderr as pipes, once under
# a pseudo-terminal with true colour. No line reaches a controller.
# Usage: golden_test.sh [--record] PADLUME_BINARY GOLDEN_DIR
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -uo pipefail
record=false
if [ "${1:-}" = --record ]; then record=true; shift; fi
binary=$(readlink -f "$1")
dir=$2
command -v script >/dev/null || { echo "SKIP: script is not installed"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# run MODE: every line of commands.txt, its streams and its exit status.
run() {
  local line q rc
  local -a words
  while IFS= read -r line; do
    eval "words=($line)"
    printf '### %s\n' "$line"
    if [ "$1" = pipe ]; then
      env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 "$binary" "${words[@]}" </dev/null \
        >"$scratch/out" 2>"$scratch/err"
      rc=$?
      printf -- '--- stdout\n'; cat "$scratch/out"
      printf -- '--- stderr\n'; cat "$scratch/err"
      printf -- '--- exit %s\n' "$rc"
    else
      q=$(printf '%q ' "$binary" "${words[@]}")
      env -i PATH=/usr/bin:/bin LC_ALL=C.UTF-8 TERM=xterm COLORTERM=truecolor \
        script -qec "stty cols 80 rows 24; $q 2>$scratch/err; echo \"--- exit \$?\"" /dev/null \
        </dev/null >"$scratch/out"
      printf -- '--- stdout\n'; cat "$scratch/out"
      printf -- '--- stderr\n'; cat "$scratch/err"
    fi
  done <"$dir/commands.txt"
}

failures=0
for mode in pipe pty; do
  run "$mode" >"$scratch/$mode.txt"
  if $record; then
    cp "$scratch/$mode.txt" "$dir/$mode.txt"
  elif ! diff -u "$dir/$mode.txt" "$scratch/$mode.txt"; then
    echo "FAIL: $mode output differs from $dir/$mode.txt" >&2
    failures=$((failures + 1))
  fi
done
$record && echo "recorded $(wc -l <"$dir/commands.txt") command lines"
[ "$failures" -eq 0 ]
