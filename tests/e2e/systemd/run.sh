#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The end-to-end suite on the systemd guest: builds the guest image if its
# recipe changed, makes a fresh copy-on-write overlay of it for this run and
# an exchange disk holding the package, the suite and the emulator, boots
# the guest (again, for as many boots as the suite asks, on the same
# overlay) and copies the exchange disk's results, logs and journals to
# the results folder. The suite installs the packages in the guest with apt.
# The packages are .deb files or folders of them (a folder's -dbgsym
# packages are left out), as scripts/build-deb.sh leaves them.
# Exits with the suite's status; 125 when the guest did not boot or finish.
#   tests/e2e/systemd/run.sh DEB_OR_FOLDER... [-k NAME_PART]...
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
usage="usage: run.sh DEB_OR_FOLDER... [-k NAME_PART]..."
debs=()
while [ $# -gt 0 ] && [ "$1" != -k ]; do
  given=$(realpath -m "$1")
  shift
  if [ -d "$given" ]; then
    for deb in "$given"/*.deb; do
      [ -f "$deb" ] || continue
      case $(basename "$deb") in *-dbgsym_*) continue ;; esac
      debs+=("$deb")
    done
  elif [ -f "$given" ]; then
    debs+=("$given")
  else
    echo "e2e-systemd: package $given not found; build it first" >&2
    exit 1
  fi
done
[ ${#debs[@]} -gt 0 ] || { echo "e2e-systemd: no package given or found; $usage" >&2; exit 1; }

# shellcheck source=../qemu-watch.sh
. "$here/../qemu-watch.sh"
start=$(date +%s.%N)
bash "$here/setup.sh"
cache=${PADLUME_E2E_SYSTEMD_CACHE:-$repo/build/e2e-systemd-guest}
bash "$here/build-image.sh" "$cache"
results=${PADLUME_E2E_SYSTEMD_RESULTS:-$repo/build/e2e-systemd-results}
rm -rf "$results"
mkdir -p "$results/logs"
results=$(cd "$results" && pwd)

# Copy-on-write: the cached base stays as built; every boot of this run
# shares this overlay.
qemu-img create -q -f qcow2 -b "$cache/base.qcow2" -F qcow2 "$results/overlay.qcow2"

stage=$results/exchange-stage
mkdir -p "$stage/repo/tests" "$stage/repo/tools" "$stage/repo/packaging"
cp -r "$repo/tests/e2e" "$stage/repo/tests/"
cp -r "$repo/tools/emulator" "$stage/repo/tools/"
cp "$repo/packaging/padlume.schema.json" "$stage/repo/packaging/"
find "$stage" -name __pycache__ -prune -exec rm -rf {} +
cp "${debs[@]}" "$stage/"
{
  printf 'exec /usr/bin/python3 /run/e2e/repo/tests/e2e/systemd/suite.py --boot "$1"'
  for deb in "${debs[@]}"; do printf ' /run/e2e/%q' "$(basename "$deb")"; done
  [ $# -eq 0 ] || printf ' %q' "$@"
  printf '\n'
} >"$stage/cmd.sh"
mkfs.ext4 -q -L e2e-exchange -E root_owner=0:0 -d "$stage" "$results/exchange.img" 256M >/dev/null
rm -rf "$stage"

asked() { debugfs -R "stat /$1" "$results/exchange.img" 2>/dev/null | grep -q '^Inode:'; }
limit=${PADLUME_E2E_TIME_LIMIT:-900}
max_boots=8
boot=1
while :; do
  bash "$here/boot.sh" "$cache" "$results/overlay.qcow2" "$results/exchange.img" \
    "$results/logs" "$boot" "$limit" || echo "e2e-systemd: boot $boot ended as the lines above say" >&2
  asked reboot || break
  boot=$((boot + 1))
  if [ "$boot" -gt "$max_boots" ]; then
    echo "e2e-systemd: the suite asked for more than $max_boots boots" >&2
    break
  fi
done

# The exchange disk's files (results.txt, journals, kernel logs, the
# emulators' records) land in the results folder.
debugfs -R "rdump / $results/logs" "$results/exchange.img" >/dev/null 2>&1 || true
rm -f "$results/logs"/*.deb
rm -rf "$results/logs/repo" "$results/logs/lost+found"
end=$(date +%s.%N)
reached=$(cat "$results"/logs/boot-seconds-* 2>/dev/null | paste -sd' ' || true)
printf 'e2e-systemd: image built in %ss (cached unless its recipe changed); boots reached the runner after %s s of guest time; %.1fs wall time in all\n' \
  "$(cat "$cache/build-seconds" 2>/dev/null || echo '?')" "${reached:-?}" \
  "$(awk -v s="$start" -v e="$end" 'BEGIN { print e - s }')"
if [ ! -s "$results/logs/status" ]; then
  echo "e2e-systemd: FAILED: the guest did not boot or did not finish (boot $boot)." >&2
  report_kernel_console e2e-systemd "$results/logs/kernel-console-boot$boot.log"
  echo "e2e-systemd: what the runner printed is in $results/logs/runner-boot$boot.log," \
    "the journals of the boots that finished beside it." >&2
  exit 125
fi
exit "$(cat "$results/logs/status")"
