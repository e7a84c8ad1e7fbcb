#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The system service and the desktop app answer --help and --version as
# systemd's and GNOME's programs do, without the bus or a display: every case
# runs with the bus addresses pointing at no bus and no display set, so a
# program that reached for either would fail instead. A wrong option is
# refused with status 2 (the service) or 1 (GApplication's own).
#   tests/packaging/program_options_test.sh SERVICE_BINARY|"" DESKTOP_BINARY|""
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -uo pipefail
service=${1-}
desktop=${2-}
[ -n "$service$desktop" ] || { echo "SKIP: neither program is built"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
cases=0

# check PROGRAM STATUS STDOUT_LINE STDERR_LINE ARG...: the exit status, a
# line standard output must hold (empty: none) and the line standard error
# must be (empty: nothing at all).
check() {
  local program=$1 want=$2 out_line=$3 err_line=$4 status=0
  shift 4
  cases=$((cases + 1))
  env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C.UTF-8 DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system_bus \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/session_bus XDG_RUNTIME_DIR="$work" \
    "$program" "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
  local what="${program##*/} $*"
  if [ "$status" -ne "$want" ]; then
    echo "FAIL: $what: status $status, not $want; stderr: $(head -c 300 "$work/err")"
    failures=$((failures + 1))
  elif [ -n "$out_line" ] && ! grep -qxF -- "$out_line" "$work/out"; then
    echo "FAIL: $what: standard output lacks the line [$out_line]: $(head -c 300 "$work/out")"
    failures=$((failures + 1))
  elif [ -z "$err_line" ] && [ -s "$work/err" ]; then
    echo "FAIL: $what: wrote to standard error: $(head -c 300 "$work/err")"
    failures=$((failures + 1))
  elif [ -n "$err_line" ] && ! grep -qxF -- "$err_line" "$work/err"; then
    echo "FAIL: $what: standard error lacks the line [$err_line]: $(head -c 300 "$work/err")"
    failures=$((failures + 1))
  fi
}

if [ -n "$service" ]; then
  check "$service" 0 "Usage: padlume-service [--help] [--version] [--give-back-drivers]" "" --help
  check "$service" 0 "Usage: padlume-service [--help] [--version] [--give-back-drivers]" "" -h
  check "$service" 0 "padlume-service 0.1.0" "" --version
  check "$service" 0 "Usage: padlume-service [--help] [--version] [--give-back-drivers]" "" --version --help
  check "$service" 2 "" 'padlume-service: unknown option "--bogus"' --bogus
  check "$service" 2 "" 'padlume-service: takes no arguments, not "serve"' serve
  # Without an option it serves: it reaches for the bus, which is not there.
  check "$service" 1 "" "padlume-service: connect to the system bus: no such file or directory"
fi
if [ -n "$desktop" ]; then
  check "$desktop" 0 "  padlume-desktop [OPTION…]" "" --help
  check "$desktop" 0 "  padlume-desktop [OPTION…]" "" -h
  check "$desktop" 0 "  --version                  Show the version and exit" "" --help
  check "$desktop" 0 "padlume-desktop 0.1.0" "" --version
  check "$desktop" 1 "" "Unknown option --bogus" --bogus
fi

echo "$cases cases, $failures failures"
[ "$failures" -eq 0 ]
