#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The unit suite under AddressSanitizer and UndefinedBehaviorSanitizer (the
# `asan` preset, fuzz replays included), then valgrind memcheck over the
# dry-run and inspection paths of an unsanitized build: the built program's
# dry runs and its inspection of this machine's sysfs, and the front-end and
# usb tests, which inspect and exchange through the fake device access and
# the fake kernel, the service's tests and the desktop app's.
#
#   bash scripts/sanitize.sh [PRESET [SANITIZED]]
#     PRESET: the unsanitized build for valgrind (default: default)
#     SANITIZED: the sanitized build (default: asan; CI's ci-clang is clang's,
#       with warnings as errors)
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/.."
plain=${1:-default}
sanitized=${2:-asan}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer (preset $sanitized)"
cmake --preset "$sanitized" >/dev/null
cmake --build --preset "$sanitized"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The end-to-end suite runs the program in a virtual machine, and the
# package test builds the packages: neither is a unit test.
ctest --preset "$sanitized" -LE '^(e2e|package)$'

echo "== valgrind memcheck ($plain build)"
cmake --preset "$plain" >/dev/null
cmake --build --preset "$plain"
dir=build/$plain
memcheck() {
  # 99 tells valgrind's findings from the program's own exit statuses.
  local status=0
  valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --track-origins=yes "$@" >/dev/null 2>"$dir/memcheck.log" || status=$?
  if [ "$status" -eq 99 ]; then
    cat "$dir/memcheck.log" >&2
    echo "valgrind memcheck: errors in: $*" >&2
    exit 1
  fi
  echo "memcheck clean: ${*#"$dir"/}"
}
memcheck "$dir/padlume_dynamic" --dry-run
memcheck "$dir/padlume_dynamic" --dry-run rgb static FF00FF
memcheck "$dir/padlume_dynamic" --dry-run rgb segments FF0000 0000FF
memcheck "$dir/padlume_dynamic" --dry-run brightness 128
memcheck "$dir/padlume_dynamic" --dry-run raw 00 87 00000000
memcheck "$dir/padlume_dynamic" --device 9 --timeout 10ms
memcheck "$dir/padlume_dynamic"
memcheck "$dir/tests/flows/flows_test"
memcheck "$dir/tests/app/app_test"
memcheck "$dir/tests/usb/usb_device_test"
memcheck "$dir/tests/usb/usb_discover_test"
[ ! -x "$dir/tests/service/service_test" ] || memcheck "$dir/tests/service/service_test"
# The desktop app's model, and its bus client against the service on a
# private bus (GLib's threads leave blocks "possibly lost"; only blocks
# definitely or indirectly lost count).
[ ! -x "$dir/tests/desktop/desktop_test" ] || memcheck "$dir/tests/desktop/desktop_test"
[ ! -x "$dir/tests/desktop/desktop_client_test" ] ||
  memcheck "$dir/tests/desktop/desktop_client_test"
