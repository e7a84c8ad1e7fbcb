#!/bin/busybox sh
# shellcheck shell=dash
# SPDX-License-Identifier: GPL-3.0-or-later
# The systemd guest's initramfs: loads the virtio block and ext4 modules,
# mounts the root (the ext4 file system labelled e2e-root) read-write and
# hands over to systemd as PID 1.
#   initramfs-init.sh   (the guest's kernel runs it as PID 1)
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

fail() {
  echo "initramfs: $*" >/dev/ttyS0
  echo "initramfs: $*" >/dev/ttyS1
  poweroff -f
}

while read -r m; do
  insmod "/lib/modules/$m" || fail "insmod $m failed"
done </lib/modules/order

tries=0
until dev=$(findfs LABEL=e2e-root 2>/dev/null); do
  tries=$((tries + 1))
  [ "$tries" -lt 200 ] || fail "no root file system labelled e2e-root"
  sleep 0.05
done
mount -t ext4 -o rw "$dev" /root || fail "cannot mount $dev"
umount /proc /sys
mount --move /dev /root/dev
exec switch_root /root /sbin/init
