#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs padlume command lines against emulated controllers in the guest, so
# padlume can be tried without the hardware. Each argument is one shell
# command line in which `padlume` is the binary under test; without any, the
# inspection and one `rgb static` change run. Without --binary it installs
# what building the command-line tool needs and builds it first (the release
# preset, the tool alone, as the demo does); the guest's own needs are
# installed in any case.
#   tests/e2e/try.sh [--binary PATH] [--controllers N] [--rules JSON] ['padlume ...']...
# --controllers attaches N controllers (1 to 8, default 1) at USB paths 1-1,
# 1-2, ..., for --all, --usb-path and list. --rules takes the emulator's
# fault rules (tools/emulator/controller.py) for every controller, for
# example '[{"match": "0f:02", "script": ["stale", "reply"]}]'.
for arg; do
  # Anywhere: a command line to run starts with padlume, never with this.
  case $arg in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
done
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
binary=
controllers=1
rules='[]'
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) binary=$2; shift 2 ;;
    --controllers) controllers=$2; shift 2 ;;
    --rules) rules=$2; shift 2 ;;
    -*) echo "try: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) break ;;
  esac
done
case $controllers in
  [1-8]) ;;
  *) echo "try: --controllers takes 1 to 8, not $controllers" >&2; exit 2 ;;
esac
[ $# -gt 0 ] || set -- "padlume" "padlume rgb static FF00FF"
if [ -z "$binary" ]; then
  bash "$repo/scripts/install-deps.sh"
  bash "$repo/scripts/build.sh" release
  binary=$repo/build/release/padlume
fi
binary=$(realpath -m "$binary")
[ -x "$binary" ] || { echo "try: padlume binary $binary not found; build it first" >&2; exit 1; }

exec bash "$here/in-guest.sh" "$repo/build/e2e-try" 600 \
  /usr/bin/python3 tests/e2e/try.py "$binary" "$rules" "$controllers" "$@"
