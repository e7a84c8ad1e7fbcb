#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The desktop app's launch: from just before padlume-desktop is spawned to
# the frame that first shows the listed controller, painted (the app's debug
# line), with the service running. Installs what is missing, builds the app
# and the service on scripted controllers (the default preset) and the floor
# (floor.c: a libadwaita window with one row, no service), and starts, all of
# its own and none as root: a bus standing for the system bus, the service
# on it, Xvfb on a free display, weston's headless backend (pixman) as the
# Wayland compositor and one session bus (dbus-run-session) as a desktop
# session has. bench.py launches the app and the floor in that session on
# each display, with the accessibility bus and without, and prints the
# medians, their ratio to the floor's and the first launches apart.
# GSK_RENDERER, when set, is passed on.
# Everything started is stopped on exit, also on Ctrl-C or a failure.
#   bench/desktop/run.sh [--runs N]
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
runs=21
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=${2:?--runs wants a number}; shift 2 ;;
    *) echo "usage: bench/desktop/run.sh [--runs N]" >&2; exit 2 ;;
  esac
done

# The default preset builds the tests, the scripted service among them:
# GoogleTest is needed to configure it.
bash scripts/install-deps.sh --service --desktop libgtest-dev python3 xvfb weston dbus-daemon \
  dbus-bin at-spi2-core >/dev/null
echo "bench: building the app and the scripted service (preset default)"
cmake --preset default >/dev/null
cmake --build --preset default --target padlume-desktop padlume-scripted-service >/dev/null
app=$repo/build/default/src/desktop/padlume-desktop
service=$repo/build/default/tests/desktop/padlume-scripted-service

work=$(mktemp -d "${TMPDIR:-/tmp}/padlume-desktop-bench.XXXXXX")
# Each process started here leads a process group of its own, so that what
# it starts in turn (the session bus's activated services) is stopped with it.
groups=()
cleanup() {
  local status=$? group left
  trap - EXIT INT TERM
  for group in "${groups[@]}"; do kill -TERM -- "-$group" 2>/dev/null || true; done
  for _ in $(seq 50); do
    left=0
    for group in "${groups[@]}"; do
      if kill -0 -- "-$group" 2>/dev/null; then left=1; fi
    done
    [ $left -eq 0 ] && break
    sleep 0.1
  done
  for group in "${groups[@]}"; do
    if kill -0 -- "-$group" 2>/dev/null; then
      echo "bench: process group $group did not stop on SIGTERM; killing it" >&2
      kill -KILL -- "-$group" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# shellcheck disable=SC2046 # pkg-config's flags are separate words
gcc -std=c11 -O2 -Wall -Wextra -o "$work/floor" "$repo/bench/desktop/floor.c" \
  $(pkg-config --cflags --libs libadwaita-1)

# Waits for the file that a started process writes once it is ready; its
# stderr is in NAME.log.
await() {
  local file=$1 pattern=$2 what=$3 group=$4
  for _ in $(seq 200); do
    grep -q "$pattern" "$work/$file" 2>/dev/null && return 0
    if ! kill -0 "$group" 2>/dev/null; then
      echo "bench: $what exited" >&2
      cat "$work/$file.log" >&2
      exit 1
    fi
    sleep 0.05
  done
  echo "bench: $what not ready after 10 s" >&2
  exit 1
}

# The system bus's stand-in: a private bus of the session bus's configuration.
setsid dbus-daemon --session --nofork --print-address=1 >"$work/bus" 2>"$work/bus.log" &
groups+=($!)
await bus . "the private bus" "${groups[-1]}"
system_bus=$(head -n 1 "$work/bus")

mkdir -p "$work/profiles"
setsid "$service" "$system_bus" "$work/profiles" 1 >"$work/service" 2>"$work/service.log" &
groups+=($!)
await service '^ready$' "the scripted service" "${groups[-1]}"

# -displayfd: Xvfb takes the first free display number and writes it once
# it accepts connections.
setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp \
  3>"$work/display" 2>"$work/display.log" &
groups+=($!)
await display '^[0-9]' Xvfb "${groups[-1]}"
display=:$(head -n 1 "$work/display")

# The session's own folders, so that nothing of the user's is read or written.
mkdir -m 700 "$work/runtime"
mkdir -p "$work/config" "$work/cache" "$work/data"
# weston on a socket of its own in the session's runtime folder.
printf '[core]\nidle-time=0\n[shell]\npanel-position=none\nanimation=none\nstartup-animation=none\n' \
  >"$work/weston.ini"
setsid env XDG_RUNTIME_DIR="$work/runtime" weston --backend=headless-backend.so --use-pixman \
  --width=1024 --height=900 --shell=desktop-shell.so --socket=wayland-bench \
  --config="$work/weston.ini" >"$work/weston.log" 2>&1 &
groups+=($!)
for _ in $(seq 200); do
  [ -S "$work/runtime/wayland-bench" ] && break
  kill -0 "${groups[-1]}" 2>/dev/null || { echo "bench: weston exited" >&2; cat "$work/weston.log" >&2; exit 1; }
  sleep 0.05
done
[ -S "$work/runtime/wayland-bench" ] || { echo "bench: weston not ready after 10 s" >&2; exit 1; }

setsid env -u DBUS_SESSION_BUS_ADDRESS -u AT_SPI_BUS_ADDRESS -u WAYLAND_DISPLAY \
  DBUS_SYSTEM_BUS_ADDRESS="$system_bus" DISPLAY="$display" WAYLAND_SOCKET_NAME=wayland-bench \
  GSETTINGS_SCHEMA_DIR="$repo/build/default/src/desktop/schemas" \
  XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  XDG_DATA_HOME="$work/data" \
  dbus-run-session -- /usr/bin/python3 "$repo/bench/desktop/bench.py" "$app" "$work/floor" \
  --runs "$runs" --report "$work/report" >"$work/session.log" 2>&1 &
groups+=($!)
# The session's own output (its bus's activations, the accessibility
# registry's greeting) is shown only on a failure.
wait "${groups[-1]}" || { status=$?; cat "$work/session.log" >&2; exit "$status"; }
cat "$work/report"
