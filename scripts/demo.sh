#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds padlume and runs its main job on an emulated controller: a QEMU
# guest with Debian's kernel, the controller attached over USB/IP, then
# `padlume` (inspection) and `padlume rgb static FF00FF` there, printing
# padlume's own output. Installs what is missing first.
# Any other command lines can be given, each one argument, as in
#   scripts/demo.sh 'padlume rgb segments FF0000 0000FF' 'padlume brightness 64'
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh release
exec bash tests/e2e/try.sh --binary build/release/padlume "$@"
