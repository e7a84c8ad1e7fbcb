#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The desktop app's screenshots in docs/screenshots (shown by the README and
# the AppStream metainfo) taken again from a real run: the desktop test on
# Wayland (weston) of the systemd guest's suite, with the packages built
# from this tree, the emulated controller and the service; or copied from
# the results folder of such a run when one is given.
#   scripts/update-screenshots.sh [RESULTS_DIR]
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/.."
results=${1:-}
if [ -z "$results" ]; then
  results=build/screenshot-results
  mapfile -t debs < <(bash scripts/build-deb.sh build/deb | grep '\.deb$')
  PADLUME_E2E_SYSTEMD_RESULTS=$results bash tests/e2e/systemd/run.sh "${debs[@]}" \
    -k desktop_app_on_wayland
fi
shots=$results/logs/screenshots
compgen -G "$shots/desktop-*.png" >/dev/null || { echo "no screenshots in $shots" >&2; exit 1; }
mkdir -p docs/screenshots
for shot in "$shots"/desktop-*.png; do
  cp "$shot" docs/screenshots/
  echo "docs/screenshots/$(basename "$shot")"
done
