#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the systemd guest needs on the host from Debian's packages,
# only those that are missing: QEMU and its image tool, debootstrap for the
# guest's root, e2fsprogs to write and read its disks, busybox for its
# initramfs, kmod to pick the kernel's modules.
set -euo pipefail

packages=(qemu-system-x86 qemu-utils debootstrap e2fsprogs busybox-static kmod systemd)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# apt-get download needs package lists even when nothing is missing.
lists_empty=false
compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null || lists_empty=true
[ ${#missing[@]} -eq 0 ] && ! $lists_empty && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install these packages as root: ${missing[*]}" >&2; exit 1; }
  sudo=sudo
fi
echo "e2e setup: updating the package lists"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
  echo "e2e setup: installing what the systemd guest needs: ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
