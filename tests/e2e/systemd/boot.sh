#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Boots the systemd guest once: the kernel and initramfs of CACHE_DIR, the
# root from OVERLAY (a copy-on-write overlay of the cached base image), the
# exchange disk EXCHANGE (raw ext4, serial e2e-exchange) and a writable 9p
# folder LOG_DIR/9p (tag e2e9p, mounted only by the tests that probe it).
# q35 with ACPI S3 enabled (ICH9-LPC disable_s3=0), so that the guest can
# really suspend; its RTC wakes it. The runner's output (first serial port)
# is this script's standard output, logged to LOG_DIR/runner-bootN.log; the
# kernel's console (second port) goes to LOG_DIR/kernel-console-bootN.log.
# Exits with QEMU's status, and says in words what ended QEMU when it did not
# exit by itself with status 0.
#   boot.sh CACHE_DIR OVERLAY EXCHANGE LOG_DIR BOOT_NUMBER [TIME_LIMIT_SECONDS]
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail

cache=${1:?usage: boot.sh CACHE_DIR OVERLAY EXCHANGE LOG_DIR BOOT_NUMBER [TIME_LIMIT]}
overlay=${2:?}
exchange=${3:?}
logs=${4:?}
boot=${5:?}
limit=${6:-900}

cpus=$(nproc)
[ "$cpus" -gt 4 ] && cpus=4
# shellcheck source=../accel.sh
. "$(dirname "$0")/../accel.sh"
# shellcheck source=../qemu-watch.sh
. "$(dirname "$0")/../qemu-watch.sh"
choose_accel || exit 125
echo "boot: boot $boot of the systemd guest under $how with $cpus vCPUs, kernel $(cat "$cache/kernel-version")"
mkdir -p "$logs/9p"

output=$logs/runner-boot$boot.log
console=$logs/kernel-console-boot$boot.log
watch_guest boot "$output" "$console" &
watcher=$!
trap 'kill "$watcher" 2>/dev/null || true' EXIT
memory=1536
start=$SECONDS
run_qemu "$limit" qemu-system-x86_64 \
  -nodefaults -no-user-config -no-reboot \
  -machine q35 -global ICH9-LPC.disable_s3=0 "${accel_options[@]}" -cpu max -smp "$cpus" -m "$memory" \
  -display none -monitor none \
  -chardev "stdio,id=run,signal=off,logfile=$output" -serial chardev:run -serial "file:$console" \
  -rtc base=utc \
  -kernel "$cache/vmlinuz" -initrd "$cache/initramfs" \
  -append "console=ttyS1 loglevel=4 panic=-1 oops=panic mem_sleep_default=deep systemd.show_status=false" \
  -drive "file=$overlay,if=none,id=root,format=qcow2,cache=unsafe" \
  -device virtio-blk-pci,drive=root,serial=e2e-root \
  -drive "file=$exchange,if=none,id=exchange,format=raw" \
  -device virtio-blk-pci,drive=exchange,serial=e2e-exchange \
  -virtfs "local,path=$logs/9p,mount_tag=e2e9p,security_model=none,multidevs=remap"
finish_qemu "$watcher" "$start" "$limit" "$memory"
exit "$qemu_status"
