#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Test image only (e2e-runner.service): mounts the exchange disk (the block
# device with serial e2e-exchange) at /run/e2e, runs its cmd.sh and leaves
# there this boot's journal, kernel log and boot times. When cmd.sh asks for
# another boot (it creates /run/e2e/reboot) the guest reboots, which ends
# QEMU (it runs with -no-reboot) so that the host boots the same overlay
# again; otherwise cmd.sh's status goes to /run/e2e/status and the guest
# powers off.
#   runner.sh   (e2e-runner.service runs it in the guest)
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -u
disk=/dev/disk/by-id/virtio-e2e-exchange
mkdir -p /run/e2e
if ! mount -t ext4 "$disk" /run/e2e; then
  echo "runner: cannot mount the exchange disk $disk"
  systemctl poweroff --no-block
  exit 1
fi
boot=$(( $(cat /run/e2e/boots 2>/dev/null || echo 0) + 1 ))
echo "$boot" >/run/e2e/boots
cut -d' ' -f1 /proc/uptime >"/run/e2e/boot-seconds-$boot"
systemd-analyze time >"/run/e2e/systemd-analyze-$boot.txt" 2>&1
rm -f /run/e2e/reboot
echo "runner: boot $boot reached the runner after $(cat "/run/e2e/boot-seconds-$boot")s"
sh /run/e2e/cmd.sh "$boot" </dev/null
status=$?
journalctl -b --no-pager -o short-monotonic >"/run/e2e/journal-boot$boot.txt" 2>&1
dmesg >"/run/e2e/dmesg-boot$boot.txt"
if [ -e /run/e2e/reboot ]; then
  action=reboot
else
  echo "$status" >/run/e2e/status
  action=poweroff
fi
sync
umount /run/e2e
systemctl "$action" --no-block
