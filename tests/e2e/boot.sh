#!/usr/bin/env bash
# Boots the guest built by build-guest.sh under plain TCG with the host's root
# shared read-only and the exchange folder (second argument) writable; the
# guest runs that folder's cmd.sh and powers off. The serial console is this
# script's standard output. Exits with cmd.sh's status, or 125 when the guest
# never got to report one (it did not boot, or it hung past the time limit).
set -euo pipefail

cache=${1:?usage: boot.sh CACHE_DIR EXCHANGE_DIR [TIME_LIMIT_SECONDS]}
exchange=$(cd "${2:?usage: boot.sh CACHE_DIR EXCHANGE_DIR}" && pwd)
limit=${3:-600}
[ -s "$exchange/cmd.sh" ] || { echo "boot: $exchange/cmd.sh missing" >&2; exit 125; }
rm -f "$exchange/status" "$exchange/boot-seconds"

cpus=$(nproc)
[ "$cpus" -gt 4 ] && cpus=4

status=0
timeout --kill-after=10 "$limit" qemu-system-x86_64 \
  -nodefaults -no-user-config -no-reboot \
  -machine q35 -accel tcg,thread=multi -cpu max -smp "$cpus" -m 1024 \
  -display none -monitor none -serial stdio \
  -kernel "$cache/vmlinuz" -initrd "$cache/initramfs" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 oops=panic" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  -virtfs "local,path=$exchange,mount_tag=e2eout,security_model=none,multidevs=remap" \
  </dev/null || status=$?
if [ "$status" -ne 0 ]; then
  echo "boot: qemu exited with status $status" >&2
fi
if [ ! -s "$exchange/status" ]; then
  echo "boot: the guest reported no status (it did not boot or did not finish)" >&2
  exit 125
fi
exit "$(cat "$exchange/status")"
