#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the binary Debian packages of the source the Debian way
# (dpkg-buildpackage -us -uc -b) from a copy of the tree as a clone has it,
# without the packages' own run of the unit tests (DEB_BUILD_OPTIONS=nocheck
# and the nocheck build profile, so that the test-only build dependencies are
# not needed either: the tests run where this runs), into OUT_DIR (padlume,
# padlume-service and padlume-desktop), and
# prints each package's path, one a line, the padlume package's last (the
# -dbgsym packages are left out). The end-to-end suite on the systemd guest
# installs them there.
#   scripts/build-deb.sh OUT_DIR
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=progress.sh
. scripts/progress.sh
out=${1:?usage: build-deb.sh OUT_DIR}
bash scripts/install-deps.sh --service --desktop build-essential dpkg-dev debhelper >/dev/null
mkdir -p "$out"
out=$(cd "$out" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/padlume"
bash scripts/tree-files.sh -z | xargs -0 cp --parents -t "$scratch/padlume"
echo "build-deb: building the packages with dpkg-buildpackage -b" >&2
if ! with_progress build-deb "building the packages" "$scratch/build.log" \
  env -C "$scratch/padlume" DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" DEB_BUILD_PROFILES=nocheck \
  dpkg-buildpackage -us -uc -b; then
  tail -n 40 "$scratch/build.log" >&2
  echo "build-deb: dpkg-buildpackage failed (the lines above end its log)" >&2
  exit 1
fi
debs=()
for deb in "$scratch"/*.deb; do
  case $(basename "$deb") in *-dbgsym_*|padlume_*) continue ;; esac
  debs+=("$deb")
done
debs+=("$(ls "$scratch"/padlume_*.deb)")
for deb in "${debs[@]}"; do
  # An older build's package of the same name goes; the others stay.
  rm -f "$out/$(basename "$deb" | cut -d_ -f1)"_*.deb
  cp "$deb" "$out/"
  echo "$out/$(basename "$deb")"
done
