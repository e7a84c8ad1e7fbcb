#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the end-to-end guest needs from Debian's packages, only those
# that are missing: the emulator, Debian's kernel image (downloaded, never
# installed), a busybox initramfs and the emulated controller's interpreter;
# with --suite also the tools the suite runs inside it, with the JSON Schema
# validator for the --json documents.
#   tests/e2e/setup.sh [--suite]
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

packages=(qemu-system-x86 busybox-static python3 kmod)
[ "${1-}" != --suite ] || packages+=(usbip python3-jsonschema strace udev)
# The kernel image is fetched with apt-get download, which needs package lists.
exec bash "$here/../../scripts/install-missing.sh" --name "e2e setup" --lists --quiet -- \
  "${packages[@]}"
