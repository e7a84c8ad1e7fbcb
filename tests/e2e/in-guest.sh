#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one command in the guest against the emulated controllers: installs
# what the guest needs, builds the guest if needed, then boots it with
# WORKDIR shared writable at /run/e2e and COMMAND run from the repository.
# --suite installs the tools of the suite too (tests/e2e/setup.sh --suite).
#   tests/e2e/in-guest.sh [--suite] WORKDIR TIME_LIMIT_SECONDS COMMAND [ARG...]
# Exits with the command's status; 125 when the guest does not boot or finish.
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
setup=()
if [ "${1-}" = --suite ]; then
  setup=(--suite)
  shift
fi
work=$1
limit=$2
shift 2

bash "$here/setup.sh" "${setup[@]}"
cache=${PADLUME_E2E_CACHE:-$repo/build/e2e-guest}
bash "$here/build-guest.sh" "$cache"
rm -rf "$work"
mkdir -p "$work"
{
  printf 'cd %q\nexec' "$repo"
  printf ' %q' "$@"
  printf '\n'
} >"$work/cmd.sh"
exec bash "$here/boot.sh" "$cache" "$work" "$limit"
