#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the base of a fresh minimal Debian 12 root (debootstrap
# --variant=minbase bookworm, with Debian 12's usual sources and a
# policy-rc.d that starts no services, as in any chroot) and keeps it as a
# tarball under PADLUME_ROOT_CACHE (default /var/cache/padlume-ci): made once,
# made anew after 30 days or with PADLUME_ROOT_REFRESH=1. Prints the
# tarball's path on its last line. Needs root.
#   scripts/debian-root.sh
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=progress.sh
. scripts/progress.sh

cache=${PADLUME_ROOT_CACHE:-/var/cache/padlume-ci}
mirror=${PADLUME_DEBIAN_MIRROR:-http://deb.debian.org/debian}
security=${PADLUME_DEBIAN_SECURITY:-http://deb.debian.org/debian-security}
base=$cache/bookworm-minbase.tar
[ "$(id -u)" -eq 0 ] || { echo "debian-root: needs root (debootstrap)" >&2; exit 1; }
mkdir -p "$cache"

if [ ! -s "$base" ] || [ "${PADLUME_ROOT_REFRESH:-}" = 1 ] || [ -n "$(find "$base" -mtime +30)" ]; then
  bash scripts/install-missing.sh --name install-deps --quiet debootstrap >&2
  echo "debian-root: making the base root: debootstrap --variant=minbase bookworm (once; kept in $base)" >&2
  start=$SECONDS
  stage=$(mktemp -d "$cache/stage.XXXXXX")
  trap 'rm -rf "$stage"' EXIT
  : >"$cache/debootstrap.log"
  if ! with_progress debian-root "making the base root" "$cache/debootstrap.log" \
    debootstrap --variant=minbase bookworm "$stage" "$mirror"; then
    tail -n 30 "$cache/debootstrap.log" >&2
    echo "debian-root: debootstrap failed (log: $cache/debootstrap.log)" >&2
    exit 1
  fi
  cat >"$stage/etc/apt/sources.list" <<END
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
END
  printf '#!/bin/sh\nexit 101\n' >"$stage/usr/sbin/policy-rc.d"
  chmod 755 "$stage/usr/sbin/policy-rc.d"
  find "$stage/var/cache/apt/archives" "$stage/var/lib/apt/lists" -type f -delete
  chmod 755 "$stage"
  tar -C "$stage" -cf "$base.tmp" .
  mv "$base.tmp" "$base"
  rm -rf "$stage"
  trap - EXIT
  echo "debian-root: base root ready in $((SECONDS - start)) s" >&2
fi
echo "$base"
