#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The end-to-end suite: builds the guest if needed, boots it once and runs
# tests/e2e/busybox/suite.py there against PADLUME_BINARY (default build/default/padlume).
# Exits non-zero on any failure, including a guest that does not boot.
#   tests/e2e/run.sh [PADLUME_BINARY] [-k NAME_PART]...
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
binary=$repo/build/default/padlume
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  binary=$1
  shift
fi
binary=$(realpath -m "$binary")
[ -x "$binary" ] || { echo "e2e: padlume binary $binary not found; build it first" >&2; exit 1; }
case "$binary" in
  /run/* | /dev/* | /proc/* | /sys/*)
    echo "e2e: $binary lies where the guest mounts its own file systems; build it elsewhere" >&2
    exit 1 ;;
esac

results=${PADLUME_E2E_RESULTS:-$repo/build/e2e-results}
start=$(date +%s.%N)
status=0
bash "$here/in-guest.sh" --suite "$results" "${PADLUME_E2E_TIME_LIMIT:-900}" \
  /usr/bin/python3 tests/e2e/busybox/suite.py "$binary" /run/e2e "$@" || status=$?
end=$(date +%s.%N)
boot=$(cat "$results/boot-seconds" 2>/dev/null || echo "?")
printf 'e2e: guest reached its runner after %ss of guest time; %.1fs wall time in all\n' \
  "$boot" "$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')"
if [ "$status" -eq 125 ]; then
  echo "e2e: FAILED: the guest did not boot or did not finish" >&2
fi
exit "$status"
