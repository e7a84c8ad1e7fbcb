#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Boots the guest built by build-guest.sh, under KVM where /dev/kvm can be
# opened and plain TCG elsewhere (PADLUME_E2E_ACCEL=tcg or kvm chooses), with the host's root
# shared read-only and the exchange folder (second argument) writable; the
# guest runs that folder's cmd.sh and powers off. cmd.sh's output (first serial
# port) is this script's standard output; the kernel's console (second serial
# port) goes to kernel-console.log in that folder. Exits with cmd.sh's status, or 125 when the guest
# never got to report one (it did not boot, or it hung past the time limit).
#   tests/e2e/boot.sh CACHE_DIR EXCHANGE_DIR [TIME_LIMIT_SECONDS]
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail

cache=${1:?usage: boot.sh CACHE_DIR EXCHANGE_DIR [TIME_LIMIT_SECONDS]}
exchange=$(cd "${2:?usage: boot.sh CACHE_DIR EXCHANGE_DIR}" && pwd)
limit=${3:-600}
[ -s "$exchange/cmd.sh" ] || { echo "boot: $exchange/cmd.sh missing" >&2; exit 125; }
rm -f "$exchange/status" "$exchange/boot-seconds" "$exchange/dmesg.txt" "$exchange/guest-output.log"

cpus=$(nproc)
[ "$cpus" -gt 4 ] && cpus=4

# shellcheck source=accel.sh
. "$(dirname "$0")/accel.sh"
# shellcheck source=qemu-watch.sh
. "$(dirname "$0")/qemu-watch.sh"
choose_accel || exit 125
echo "boot: booting the guest under $how with $cpus vCPUs, kernel $(cat "$cache/kernel-version" 2>/dev/null || echo '?')"

# What the guest prints is this script's standard output and is logged
# too, so that a silent guest can be told from a busy one.
watch_guest boot "$exchange/guest-output.log" "$exchange/kernel-console.log" &
watcher=$!
trap 'kill "$watcher" 2>/dev/null || true' EXIT
memory=1024
start=$SECONDS
run_qemu "$limit" qemu-system-x86_64 \
  -nodefaults -no-user-config -no-reboot \
  -machine q35 "${accel_options[@]}" -cpu max -smp "$cpus" -m "$memory" \
  -display none -monitor none \
  -chardev "stdio,id=run,signal=off,logfile=$exchange/guest-output.log" -serial chardev:run \
  -serial "file:$exchange/kernel-console.log" \
  -kernel "$cache/vmlinuz" -initrd "$cache/initramfs" \
  -append "console=ttyS1 loglevel=4 panic=-1 oops=panic" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  -virtfs "local,path=$exchange,mount_tag=e2eout,security_model=none,multidevs=remap"
finish_qemu "$watcher" "$start" "$limit" "$memory"
if [ ! -s "$exchange/status" ]; then
  if [ -s "$exchange/boot-seconds" ]; then
    echo "boot: the guest booted (after $(cat "$exchange/boot-seconds") s of its time) but its command did not finish." >&2
  else
    echo "boot: the guest did not boot as far as its command." >&2
  fi
  report_kernel_console boot "$exchange/kernel-console.log"
  echo "boot: the guest's own output is in $exchange/guest-output.log." >&2
  exit 125
fi
exit "$(cat "$exchange/status")"
