#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The systemd guest's suite as CTest runs it (test e2e.systemd): on the
# packages given, or, with none, on those that scripts/build-deb.sh builds
# from this tree into OUT_DIR.
#   tests/e2e/systemd/run-with-packages.sh OUT_DIR [DEB_OR_FOLDER...]
set -euo pipefail
usage="usage: run-with-packages.sh OUT_DIR [DEB_OR_FOLDER...]"
case ${1:-} in
  -h | --help) echo "$usage"; exit 0 ;;
  "") echo "$usage" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
out=$1
shift
if [ $# -eq 0 ]; then
  echo "e2e-systemd: building the packages into $out (scripts/build-deb.sh)"
  mapfile -t debs < <(bash "$repo/scripts/build-deb.sh" "$out" | grep '\.deb$')
  [ ${#debs[@]} -gt 0 ] || { echo "e2e-systemd: scripts/build-deb.sh built no package" >&2; exit 1; }
  set -- "${debs[@]}"
fi
exec bash "$here/run.sh" "$@"
