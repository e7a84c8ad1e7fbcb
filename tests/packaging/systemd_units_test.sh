#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# systemd-analyze verify of every shipped unit, with its ExecStart pointed at
# the script in this tree and at the built service (verify wants the command
# to exist); any complaint fails. Each unit's exposure, as systemd-analyze
# security rates it, stays at 2.0 or below. A tree without the service's
# executable gives its unit a stand-in that only exists.
#   systemd_units_test.sh PACKAGING_DIR [SERVICE_BINARY]
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
packaging=$(cd "$1" && pwd)
command -v systemd-analyze >/dev/null || { echo "SKIP: systemd-analyze is not installed" >&2; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
service=${2:-}
if [ -z "$service" ]; then
  service=$scratch/padlume-service-stand-in
  printf '#!/bin/sh\nexit 1\n' >"$service"
  chmod +x "$service"
fi
units=()
for unit in "$packaging"/systemd/*.service; do
  sed -e "s|/usr/libexec/padlume/apply-profile|$packaging/apply-profile|" \
    -e "s|/usr/libexec/padlume/padlume-service|$service|" "$unit" >"$scratch/${unit##*/}"
  units+=("$scratch/${unit##*/}")
done
[ ${#units[@]} -gt 0 ] || { echo "FAIL: no units in $packaging/systemd" >&2; exit 1; }
if ! output=$(systemd-analyze verify --man=no "${units[@]}" 2>&1) || [ -n "$output" ]; then
  echo "FAIL: systemd-analyze verify:" >&2
  echo "$output" >&2
  exit 1
fi
echo "systemd-analyze verify: ${#units[@]} units clean"
for unit in "${units[@]}"; do
  if ! report=$(systemd-analyze security --offline=true --threshold=20 "$unit" 2>&1); then
    echo "FAIL: ${unit##*/} is exposed above 2.0:" >&2
    grep -e '^✗' -e 'Overall' <<<"$report" >&2
    exit 1
  fi
  echo "${unit##*/}: $(grep -o 'Overall exposure level.*' <<<"$report")"
done
