#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs padlume command lines against the emulated controller in the guest, so
# padlume can be tried without the hardware. Each argument is one shell
# command line in which `padlume` is the binary under test; without any, the
# inspection and one `rgb static` change run.
#   tests/e2e/try.sh [--binary PATH] [--rules JSON] ['padlume ...']...
# --rules takes the emulator's fault rules (tools/emulator/controller.py), for
# example '[{"match": "0f:02", "script": ["stale", "reply"]}]'.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
binary=$repo/build/default/padlume
rules='[]'
while [ $# -gt 0 ]; do
  case "$1" in
    --binary) binary=$2; shift 2 ;;
    --rules) rules=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || set -- "padlume" "padlume rgb static FF00FF"
binary=$(realpath -m "$binary")
[ -x "$binary" ] || { echo "try: padlume binary $binary not found; build it first" >&2; exit 1; }

exec bash "$here/in-guest.sh" "$repo/build/e2e-try" 600 \
  /usr/bin/python3 tests/e2e/try.py "$binary" "$rules" "$@"
