#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Test image only, installed by the suite as
# /usr/lib/systemd/system-sleep/e2e-replug:
# Debian's vhci-hcd refuses to suspend while a USB/IP device is attached,
# so the controllers the suite listed in /run/e2e-work/plugged are
# unplugged before the sleep and plugged again after it (they enumerate
# anew on wake). Without that list the hook does nothing, and a suspend
# with a controller attached fails.
#   e2e-replug.sh pre|post suspend|hibernate|...   (systemd-sleep runs it in the guest)
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
list=/run/e2e-work/plugged
[ -s "$list" ] || exit 0
plug=/var/lib/e2e/repo/tests/e2e/systemd/vhci-plug.py
case $1 in
  pre) exec /usr/bin/python3 "$plug" detach "$list" ;;
  post) exec /usr/bin/python3 "$plug" attach "$list" ;;
esac
