#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds padlume with the given preset (default: "default").
#   scripts/build.sh [PRESET]
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
echo "build: configuring and building padlume (preset $preset)"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
