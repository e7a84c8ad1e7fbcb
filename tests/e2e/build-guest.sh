#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the guest into a cache folder (first argument): Debian's 6.1 kernel,
# unpacked from its package (never installed here), and a busybox initramfs
# holding the modules the guest needs and tests/e2e/init. Work already done is
# kept: the kernel is fetched once, the initramfs is rebuilt when init changes.
#   tests/e2e/build-guest.sh CACHE_DIR
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail

cache=${1:?usage: build-guest.sh CACHE_DIR}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

# Modules in load order are resolved by modprobe from these names.
wanted=(virtio_pci 9pnet_virtio 9p vhci-hcd xpad evdev)

if [ ! -s "$cache/vmlinuz" ] || [ ! -s "$cache/modules/order" ]; then
  pkg=$(bash "$here/kernel-package.sh") || { echo "build-guest: cannot choose a kernel" >&2; exit 1; }
  kver=${pkg#linux-image-}
  echo "build-guest: fetching Debian's kernel package $pkg (once; kept in $cache)"
  rm -rf "$cache/dl" "$cache/modules"
  mkdir -p "$cache/dl" "$cache/modules"
  bash "$here/fetch-kernel.sh" build-guest "$pkg" "$cache/dl"
  deb=$(ls "$cache/dl"/*.deb)
  dpkg-deb -x "$deb" "$cache/dl/root"
  depmod -b "$cache/dl/root" "$kver"
  : >"$cache/modules/order.tmp"
  for m in "${wanted[@]}"; do
    modprobe -d "$cache/dl/root" -S "$kver" --show-depends "$m" | awk '$1 == "insmod" {print $2}'
  done | awk '!seen[$0]++' | while read -r ko; do
    cp "$ko" "$cache/modules/"
    basename "$ko" >>"$cache/modules/order.tmp"
  done
  echo "build-guest: kernel $kver unpacked, $(wc -l <"$cache/modules/order.tmp") modules taken"
  cp "$cache/dl/root/boot/vmlinuz-$kver" "$cache/vmlinuz.tmp"
  rm -rf "$cache/dl"
  echo "$kver" >"$cache/kernel-version"
  mv "$cache/vmlinuz.tmp" "$cache/vmlinuz"
  mv "$cache/modules/order.tmp" "$cache/modules/order"
  rm -f "$cache/initramfs"
fi

if [ ! -s "$cache/initramfs" ] || [ "$here/init" -nt "$cache/initramfs" ]; then
  stage=$(mktemp -d "$cache/stage.XXXXXX")
  trap 'rm -rf "$stage"' EXIT
  mkdir -p "$stage"/{bin,dev,proc,sys,host,lib/modules}
  cp /bin/busybox "$stage/bin/busybox"
  cp "$here/init" "$stage/init"
  chmod 755 "$stage/init"
  cp "$cache"/modules/*.ko "$cache/modules/order" "$stage/lib/modules/"
  (cd "$stage" && find . -mindepth 1 | busybox cpio -o -H newc -R 0:0 2>/dev/null) >"$cache/initramfs.tmp"
  mv "$cache/initramfs.tmp" "$cache/initramfs"
  echo "build-guest: initramfs ready for $(cat "$cache/kernel-version")"
fi
