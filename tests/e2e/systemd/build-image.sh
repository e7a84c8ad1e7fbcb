#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the systemd guest into a cache folder (first argument): a Debian 12
# root made by debootstrap from the archive, with systemd as PID 1, udev,
# dbus, polkit and the tools the suite runs, plus the modules of Debian's 6.1
# kernel that the guest needs under /lib/modules/KVER (so that udev and
# modprobe load them as on an installed system); written into an ext4 file
# system (base.qcow2, booted only through copy-on-write overlays), the kernel
# (vmlinuz) and a small busybox initramfs that loads the virtio block and
# ext4 modules, mounts the root and hands over to systemd.
# The work is kept while its recipe (this script, image/ and the kernel
# package's name) stays the same; the build's time goes to build-seconds.
#   tests/e2e/systemd/build-image.sh CACHE_DIR
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail

cache=${1:?usage: build-image.sh CACHE_DIR}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../../scripts/progress.sh
. "$here/../../../scripts/progress.sh"
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

pkg=$(bash "$here/../kernel-package.sh") || { echo "build-image: cannot choose a kernel" >&2; exit 1; }
kver=${pkg#linux-image-}
recipe=$( { echo "$pkg"; cat "$here/build-image.sh"; find "$here/image" -type f | sort | xargs cat; } | sha256sum | cut -d' ' -f1)
if [ -s "$cache/base.qcow2" ] && [ "$(cat "$cache/recipe" 2>/dev/null)" = "$recipe" ]; then
  exit 0
fi

mirror=${PADLUME_E2E_MIRROR:-http://deb.debian.org/debian}
# What the guest runs: the init and the services the package works with,
# the suite's interpreter and validator, GLib's Gio for the suite's bus
# client (python3-gi), Debian's usbip and the tools the tests read the
# system with. apt installs the packages under test; the guest has no
# network, so what the desktop app's package needs is here already (GTK,
# libadwaita, the icons and fonts it draws with, and the user's session bus
# that GNOME's settings service needs, named because debootstrap does not
# pick a virtual package's provider), with the desktop's test bench: an X
# server (Xvfb) and a Wayland compositor (weston, whose headless backend
# draws with pixman, without a GPU), the accessibility bus and its registry
# (at-spi2-core), AT-SPI for the suite's driver (gir1.2-atspi-2.0) and
# netpbm to cut the screenshots and write them as PNG.
packages=(systemd systemd-sysv libpam-systemd udev dbus polkitd pkexec python3 python3-jsonschema
  python3-gi gir1.2-glib-2.0 usbip kmod strace util-linux procps apt
  libgtk-4-1 libadwaita-1-0 adwaita-icon-theme librsvg2-common fonts-cantarell
  dbus-user-session xvfb weston at-spi2-core gir1.2-atspi-2.0 netpbm)
# Modules the system loads (by udev, or modprobe in the suite) and those the
# initramfs loads to reach the root.
system_modules=(virtio_pci virtio_blk ext4 vhci-hcd usbip-core xpad evdev 9pnet_virtio 9p)
initramfs_modules=(virtio_pci virtio_blk ext4)

start=$(date +%s.%N)
rm -rf "$cache/stage" "$cache/base.qcow2" "$cache/recipe"
stage=$cache/stage
mkdir -p "$stage/dl"
trap 'rm -rf "$stage"' EXIT

echo "build-image: fetching Debian's kernel package $pkg"
bash "$here/../fetch-kernel.sh" build-image "$pkg" "$stage/dl"
dpkg-deb -x "$stage"/dl/*.deb "$stage/kernel"
depmod -b "$stage/kernel" "$kver"

echo "build-image: debootstrap of Debian 12 (bookworm) from $mirror (a few minutes, once)"
root=$stage/root
include=$(IFS=,; echo "${packages[*]}")
if ! with_progress build-image "running debootstrap" "$stage/debootstrap.log" \
  debootstrap --variant=minbase --include="$include" bookworm "$root" "$mirror"; then
  tail -n 30 "$stage/debootstrap.log" >&2
  [ -f "$root/debootstrap/debootstrap.log" ] && tail -n 30 "$root/debootstrap/debootstrap.log" >&2
  echo "build-image: debootstrap failed" >&2
  exit 1
fi

# The modules with everything they depend on, where the kernel package puts them.
modules_of() {
  local m
  for m in "$@"; do
    modprobe -d "$stage/kernel" -S "$kver" --show-depends "$m" | awk '$1 == "insmod" {print $2}'
  done | awk '!seen[$0]++'
}
mkdir -p "$root/lib/modules/$kver"
modules_of "${system_modules[@]}" | while read -r ko; do
  rel=${ko#"$stage/kernel/lib/modules/$kver/"}
  mkdir -p "$(dirname "$root/lib/modules/$kver/$rel")"
  cp "$ko" "$root/lib/modules/$kver/$rel"
done
cp "$stage/kernel/lib/modules/$kver"/modules.{builtin,builtin.modinfo,order} "$root/lib/modules/$kver/"
depmod -b "$root" "$kver"

# The initramfs: busybox, the modules to reach the root, and its init.
ird=$stage/initramfs
mkdir -p "$ird"/{bin,dev,proc,sys,root,lib/modules}
cp /bin/busybox "$ird/bin/busybox"
cp "$here/image/initramfs-init.sh" "$ird/init"
chmod 755 "$ird/init"
modules_of "${initramfs_modules[@]}" | while read -r ko; do
  cp "$ko" "$ird/lib/modules/"
  basename "$ko" >>"$ird/lib/modules/order"
done
(cd "$ird" && find . -mindepth 1 | busybox cpio -o -H newc -R 0:0 2>/dev/null) >"$cache/initramfs"
cp "$stage/kernel/boot/vmlinuz-$kver" "$cache/vmlinuz"

# The system's configuration: names, the root's mount, a fixed machine ID
# (the journal of every boot of a run in one place), no login prompts on
# the serial ports the runner and the kernel write to, no timers of their
# own during a run, and the runner that starts the suite once booted.
echo padlume-e2e >"$root/etc/hostname"
printf '127.0.0.1 localhost\n127.0.1.1 padlume-e2e\n' >"$root/etc/hosts"
printf 'LABEL=e2e-root / ext4 defaults 0 1\n' >"$root/etc/fstab"
systemd-machine-id-setup --root="$root" >/dev/null
mkdir -p "$root/var/log/journal" "$root/usr/local/lib/e2e"
cp "$here/image/usbcore.conf" "$root/etc/modprobe.d/e2e-usbcore.conf"
cp "$here/image/runner.sh" "$root/usr/local/lib/e2e/runner.sh"
chmod 755 "$root/usr/local/lib/e2e/runner.sh"
cp "$here/image/e2e-runner.service" "$root/etc/systemd/system/"
systemctl --root="$root" enable e2e-runner.service >/dev/null 2>&1
systemctl --root="$root" mask getty.target console-getty.service serial-getty@.service \
  apt-daily.timer apt-daily-upgrade.timer e2scrub_all.timer fstrim.timer dpkg-db-backup.timer \
  >/dev/null 2>&1
rm -rf "$root"/var/cache/apt/archives/*.deb "$root"/var/lib/apt/lists/* "$root/debootstrap"

echo "build-image: writing the root file system"
size=$(( $(du -sm "$root" | cut -f1) + 768 ))
mkfs.ext4 -q -L e2e-root -E root_owner=0:0 -d "$root" "$stage/base.raw" "${size}M" >/dev/null
qemu-img convert -O qcow2 "$stage/base.raw" "$cache/base.qcow2"
echo "$kver" >"$cache/kernel-version"
awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.0f\n", e - s }' >"$cache/build-seconds"
echo "$recipe" >"$cache/recipe"
echo "build-image: guest image ready for $kver in $(cat "$cache/build-seconds")s ($(du -h "$cache/base.qcow2" | cut -f1))"
