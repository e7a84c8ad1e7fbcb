#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds padlume and runs its main job on an emulated controller: a QEMU
# guest with Debian's kernel, the controller attached over USB/IP, then
# `padlume` (inspection) and `padlume rgb static FF00FF` there, printing
# padlume's own output. Installs what is missing first.
# Any other command lines can be given, each one argument, as in
#   scripts/demo.sh 'padlume rgb segments FF0000 0000FF' 'padlume brightness 64'
# and --controllers N first attaches N controllers, as in
#   scripts/demo.sh --controllers 2 'padlume list' 'padlume --all rgb static 00FF00'
for arg; do
  # Anywhere: a command line to run starts with padlume, never with this.
  case $arg in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
done
set -euo pipefail
cd "$(dirname "$0")/.."
exec bash tests/e2e/try.sh "$@"
