#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the end-to-end guest needs from Debian's packages, only those
# that are missing: the emulator, Debian's kernel image (downloaded, never
# installed), a busybox initramfs and the tools the suite runs inside it,
# with the JSON Schema validator for the --json documents.
set -euo pipefail

packages=(qemu-system-x86 busybox-static usbip python3 python3-jsonschema kmod strace udev)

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
  echo "e2e setup: installing what the guest needs: ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
