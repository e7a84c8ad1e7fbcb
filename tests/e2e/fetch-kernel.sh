#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Downloads Debian's kernel package PACKAGE (as kernel-package.sh names it)
# into the folder DIR with apt-get, saying every 30 s that it still runs;
# lines begin with LABEL. The package is the only .deb in DIR afterwards.
#   tests/e2e/fetch-kernel.sh LABEL PACKAGE DIR
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
label=${1:?usage: fetch-kernel.sh LABEL PACKAGE DIR}
pkg=${2:?usage: fetch-kernel.sh LABEL PACKAGE DIR}
dir=${3:?usage: fetch-kernel.sh LABEL PACKAGE DIR}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/progress.sh
. "$here/../../scripts/progress.sh"
log=$dir/apt-download.log
: >"$log"
if ! with_progress "$label" "fetching $pkg" "$log" env -C "$dir" apt-get download -q "$pkg"; then
  cat "$log" >&2
  echo "$label: apt-get download $pkg failed" >&2
  exit 1
fi
grep -v '^W: Download is performed unsandboxed' "$log" || true
rm -f "$log"
