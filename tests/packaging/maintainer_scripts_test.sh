#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The package's postinst and postrm with stand-ins for udevadm and ischroot,
# each run in its own mount namespace with an empty /run, so udev can be
# shown running (a control socket) or not without touching the machine's.
# Usage: maintainer_scripts_test.sh DEBIAN_DIR
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -uo pipefail
scripts=$1
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"  # fail, expect-style bookkeeping

unshare_cmd=(unshare --mount --propagation private)
[ "$(id -u)" -eq 0 ] || unshare_cmd=(unshare --user --map-root-user --mount --propagation private)
if ! "${unshare_cmd[@]}" true 2>/dev/null; then
  echo "SKIP: no mount namespace for this user"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/no-udevadm"
cat >"$scratch/bin/udevadm" <<'EOF'
#!/bin/sh
echo "udevadm $*" >>"$CALLS"
echo "udevadm says something" >&2
exit "${UDEVADM_RC:-0}"
EOF
printf '#!/bin/sh\nexit "${CHROOT_RC:-1}"\n' >"$scratch/bin/ischroot"
cp "$scratch/bin/ischroot" "$scratch/no-udevadm/ischroot"
chmod +x "$scratch/bin/udevadm" "$scratch/bin/ischroot" "$scratch/no-udevadm/ischroot"

# run SOCKET(yes|no) PATH SCRIPT ARG: runs the maintainer script; sets rc,
# output (everything it printed) and calls (the udevadm command lines).
run() {
  local socket=$1 path=$2
  : >"$scratch/calls"
  output=$(CALLS=$scratch/calls SOCKET=$socket RUN_PATH=$path "${unshare_cmd[@]}" sh -c '
    mount -t tmpfs tmpfs /run || exit 99
    if [ "$SOCKET" = yes ]; then
      mkdir -p /run/udev
      perl -MIO::Socket::UNIX -e "IO::Socket::UNIX->new(Type => SOCK_STREAM(),
        Local => q(/run/udev/control), Listen => 1) or die qq(socket: \$!\n)" || exit 99
    fi
    PATH=$RUN_PATH exec /bin/sh "$0" "$@"' "$scripts/padlume.$3" "$4" 2>&1)
  rc=$?
  calls=$(paste -sd';' "$scratch/calls")
}

reload="udevadm control --reload"
trigger="udevadm trigger --action=change --subsystem-match=usb"
trigger+=" --property-match=PRODUCT=1532/a2e/*"

while IFS='|' read -r name socket path env script arg want; do
  [ -n "$name" ] || continue
  checks=$((checks + 1))
  export UDEVADM_RC=0 CHROOT_RC=1
  [ -z "$env" ] || export "${env?}"
  run "$socket" "$path" "$script" "$arg"
  want=${want//@reload/$reload}
  want=${want//@trigger/$trigger}
  [ "$rc" -eq 0 ] || fail "$name: exit status $rc ($output)"
  [ -z "$output" ] || fail "$name: printed: $output"
  [ "$calls" = "$want" ] || fail "$name: udevadm calls [$calls], want [$want]"
done <<EOF
configure reloads and triggers the controller only|yes|$scratch/bin||postinst|configure|@reload;@trigger
udev not running|no|$scratch/bin||postinst|configure|
inside a chroot|yes|$scratch/bin|CHROOT_RC=0|postinst|configure|
chroot test inconclusive|yes|$scratch/bin|CHROOT_RC=2|postinst|configure|@reload;@trigger
udevadm missing|yes|$scratch/no-udevadm||postinst|configure|
reload refused: no trigger, install goes on|yes|$scratch/bin|UDEVADM_RC=1|postinst|configure|@reload
abort-upgrade does nothing|yes|$scratch/bin||postinst|abort-upgrade|
remove reloads and triggers|yes|$scratch/bin||postrm|remove|@reload;@trigger
purge reloads and triggers|yes|$scratch/bin||postrm|purge|@reload;@trigger
upgrade leaves it to the new postinst|yes|$scratch/bin||postrm|upgrade|
remove without udev|no|$scratch/bin||postrm|remove|
EOF

for script in postinst postrm; do
  checks=$((checks + 1))
  [ -x "$scripts/padlume.$script" ] || fail "$script is not executable"
  head -n1 "$scripts/padlume.$script" | grep -qx '#!/bin/sh' || fail "$script does not start with #!/bin/sh"
done

echo "$checks maintainer script cases checked, $failures failed"
[ "$failures" -eq 0 ]
