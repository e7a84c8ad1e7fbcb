#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the name of the Debian 6.1 kernel package the guests boot
# (linux-image-6.1.0-N-amd64, the one linux-image-amd64 depends on, else the
# newest apt knows), or fails when apt knows none.
#   tests/e2e/kernel-package.sh
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
pkg=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-6\.1\.0-[0-9]*-amd64\)$/\1/p' | head -n 1)
if [ -z "$pkg" ]; then
  pkg=$(apt-cache search --names-only '^linux-image-6\.1\.0-[0-9]+-amd64$' | cut -d' ' -f1 | sort -V | tail -n 1)
fi
[ -n "$pkg" ] || { echo "no linux-image-6.1.0-*-amd64 package known to apt (run apt-get update)" >&2; exit 1; }
echo "$pkg"
