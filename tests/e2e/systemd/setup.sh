#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the systemd guest needs on the host from Debian's packages,
# only those that are missing: QEMU and its image tool, debootstrap for the
# guest's root, e2fsprogs to write and read its disks, busybox for its
# initramfs, kmod to pick the kernel's modules.
#   tests/e2e/systemd/setup.sh
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

packages=(qemu-system-x86 qemu-utils debootstrap e2fsprogs busybox-static kmod systemd)
# The guest's kernel is fetched with apt-get download, which needs package lists.
exec bash "$here/../../../scripts/install-missing.sh" --name "e2e setup" --lists --quiet -- \
  "${packages[@]}"
