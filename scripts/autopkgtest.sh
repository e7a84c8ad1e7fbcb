#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the package's own checks (debian/tests) with autopkgtest on the
# installed package, in a fresh minimal Debian 12 root (the base of
# scripts/debian-root.sh, unpacked anew) through autopkgtest's chroot
# server: it needs neither KVM nor a container manager, only root. The root
# is thrown away afterwards; the packages it downloaded are kept under
# PADLUME_ROOT_CACHE for the next run. It tests the binary packages DEB...
# (padlume, padlume-service and padlume-desktop); without them it builds
# them first (without their unit tests, which have run where this runs).
# autopkgtest's logs land in build/autopkgtest.
#   scripts/autopkgtest.sh [DEB...]
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=progress.sh
. scripts/progress.sh
repo=$PWD
[ "$(id -u)" -eq 0 ] || { echo "autopkgtest: needs root (it makes a chroot)" >&2; exit 1; }
# autopkgtest, and without DEB what the package build needs without its tests.
if [ $# -ge 1 ]; then
  bash scripts/install-missing.sh --name install-deps --quiet autopkgtest
else
  bash scripts/install-deps.sh --service --desktop autopkgtest build-essential dpkg-dev debhelper >/dev/null
fi
base=$(bash scripts/debian-root.sh | tail -n1)
cache=$(dirname "$base")
say() { echo "autopkgtest: $*"; }

scratch=$(mktemp -d /var/tmp/padlume-autopkgtest.XXXXXX)
root=$scratch/root
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" || umount -l "${mounted[i]}" || true; done
  rm -rf --one-file-system "$scratch"
}
trap cleanup EXIT

# copy_tree DIR: the source tree as a clone has it.
copy_tree() { mkdir -p "$1" && bash scripts/tree-files.sh -z | xargs -0 cp --parents -t "$1"; }
debs=()
if [ $# -ge 1 ]; then
  for deb in "$@"; do debs+=("$(realpath "$deb")"); done
else
  say "building the binary packages (dpkg-buildpackage -b, without their unit tests)"
  start=$SECONDS
  copy_tree "$scratch/build/padlume"
  with_progress autopkgtest "building the packages" "$scratch/build.log" \
    env -C "$scratch/build/padlume" DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" \
    DEB_BUILD_PROFILES=nocheck dpkg-buildpackage -us -uc -b ||
    { tail -n 40 "$scratch/build.log" >&2; echo "autopkgtest: the package build failed" >&2; exit 1; }
  debs=("$scratch"/build/padlume_*.deb "$scratch"/build/padlume-service_*.deb
    "$scratch"/build/padlume-desktop_*.deb)
  say "built $(basename -a "${debs[@]}" | paste -sd' ' -) in $((SECONDS - start)) s"
fi
# autopkgtest runs the tests from the source tree.
tree=$scratch/padlume
copy_tree "$tree"
for deb in "${debs[@]}"; do
  [ -f "$deb" ] || { echo "autopkgtest: no package $deb" >&2; exit 1; }
done

mkdir -p "$root" "$cache/archives-autopkgtest"
tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount_in() {
  mkdir -p "$root$2"
  mount "${@:3}" "$1" "$root$2"
  mounted+=("$root$2")
}
mount_in /proc /proc -t proc
mount_in /sys /sys -t sysfs
mount_in /dev /dev --bind
mount_in /dev/pts /dev/pts --bind
mount_in "$cache/archives-autopkgtest" /var/cache/apt/archives --bind

out=$repo/build/autopkgtest
rm -rf "$out"
mkdir -p "$(dirname "$out")"
say "testing $(basename -a "${debs[@]}" | paste -sd' ' -) in a fresh Debian 12 root (autopkgtest-virt-chroot)"
start=$SECONDS
status=0
autopkgtest --output-dir "$out" --no-built-binaries --setup-commands 'apt-get update -qq' \
  "${debs[@]}" "$tree/" -- chroot "$root" || status=$?
passed=$(grep -c ' PASS' "$out/summary" 2>/dev/null || true)
say "${passed:-0} tests passed in $((SECONDS - start)) s (logs: $out)"
# 0: every test passed; 2: one was skipped, which a test here never should be.
[ "$status" -eq 0 ] || { echo "autopkgtest: FAILED (exit status $status)" >&2; exit 1; }
