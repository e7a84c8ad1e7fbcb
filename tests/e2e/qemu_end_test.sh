#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the guests' boot scripts say when QEMU does not end by itself, with the
# real QEMU and the real guests: QEMU killed by SIGKILL while the busybox
# guest boots, and again once its command runs (the command has put a line
# on the kernel's console by then); a guest silent for a minute, which is
# said while it runs; the time limit passing; and QEMU killed
# while the systemd guest boots, through tests/e2e/systemd/run.sh. Each
# report must say in words what ended QEMU, the likely cause and what to try,
# and show the end of the kernel's console or say that it is empty.
#   tests/e2e/qemu_end_test.sh
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/padlume-qemu-end.XXXXXX")
runner=
# A case cut short leaves no QEMU of its own behind.
cleanup() {
  local qemu
  [ -z "$runner" ] || kill "$runner" 2>/dev/null
  for qemu in $(pgrep -f -- "qemu-system-x86_64 .*$work/"); do kill -KILL "$qemu" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

bash "$here/setup.sh" || exit 1
cache=${PADLUME_E2E_CACHE:-$repo/build/e2e-guest}
bash "$here/build-guest.sh" "$cache" || exit 1

failures=0
fail() {
  echo "FAIL: $case_name: $*"
  failures=$((failures + 1))
}

# wait_for WHAT SECONDS COMMAND...: until COMMAND succeeds, for at most SECONDS.
wait_for() {
  local what=$1 limit=$2 i
  shift 2
  for ((i = 0; i < limit * 10; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  fail "no $what after $limit s"
  return 1
}

# The QEMU process whose command line names this case's folder.
qemu_of() { pgrep -f -- "qemu-system-x86_64 .*$1/" | head -n 1; }
has_qemu() { [ -n "$(qemu_of "$1")" ]; }

# expect_words FILE WORDS...: each of the texts is in the report.
expect_words() {
  local file=$1 words
  shift
  for words in "$@"; do
    grep -qF -- "$words" "$file" || fail "the report lacks \"$words\""
  done
}

# boot_case NAME LIMIT COMMAND: boots the busybox guest running COMMAND in
# the background; its output goes to NAME.out.
boot_case() {
  case_name=$1
  exchange=$work/$1
  mkdir -p "$exchange"
  printf '%s\n' "$3" >"$exchange/cmd.sh"
  echo "== $case_name"
  bash "$here/boot.sh" "$cache" "$exchange" "$2" >"$work/$1.out" 2>&1 &
  runner=$!
}

# finish_case STATUS: the boot script's end, within a bound, and its status.
finish_case() {
  local want=$1 i status
  for ((i = 0; i < 600; i++)); do
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$runner" 2>/dev/null; then
    fail "the boot script had not ended 60 s after QEMU did"
    kill "$runner"
  fi
  wait "$runner"
  status=$?
  runner=
  [ "$status" -eq "$want" ] || fail "exit status $status, not $want"
  sed 's/^/  | /' "$work/$case_name.out"
}

killed_words=("QEMU was killed by signal KILL (SIGKILL)" "this machine ran out of memory"
  "out-of-memory killer" "what to try: free memory")

boot_case killed_while_booting 600 'sleep 600'
if wait_for "QEMU" 30 has_qemu "$exchange"; then
  kill -KILL "$(qemu_of "$exchange")"
  finish_case 125
  expect_words "$work/$case_name.out" "${killed_words[@]}" "the guest did not boot as far as its command"
  grep -qE "its kernel's console \(.*\) is empty|the last lines of its kernel's console" \
    "$work/$case_name.out" || fail "the report says nothing of the kernel's console"
fi

boot_case killed_while_running 600 "echo '<3>qemu_end_test: the command runs' >/dev/kmsg
touch /run/e2e/running
sleep 600"
if wait_for "start of the guest's command" 300 test -e "$exchange/running"; then
  kill -KILL "$(qemu_of "$exchange")"
  finish_case 125
  expect_words "$work/$case_name.out" "${killed_words[@]}" "but its command did not finish" \
    "the last lines of its kernel's console" "qemu_end_test: the command runs"
fi

# A guest that says nothing for a minute is said to, with its kernel's last line.
boot_case silent_for_a_minute 600 "echo '<3>qemu_end_test: about to be silent' >/dev/kmsg
sleep 600"
silence_said() { grep -q "^boot: no word from the guest for [0-9]* s" "$work/$case_name.out"; }
if wait_for "line on the guest's silence" 180 silence_said; then
  kill -KILL "$(qemu_of "$exchange")"
  finish_case 125
  expect_words "$work/$case_name.out" "its kernel's console ends: " "qemu_end_test: about to be silent"
fi

boot_case past_its_time_limit 2 'sleep 600'
finish_case 125
expect_words "$work/$case_name.out" "the guest did not finish within its time limit of 2 s" \
  "what to try:" "the guest did not boot as far as its command"
if grep -qF "killed by signal" "$work/$case_name.out"; then fail "a time limit is told as a signal"; fi

# The systemd guest, through its run script: a package it never gets to
# install, and QEMU killed during the first boot.
case_name=systemd_guest_killed
echo "== $case_name"
results=$work/$case_name
: >"$work/never-installed.deb"
PADLUME_E2E_SYSTEMD_RESULTS=$results bash "$here/systemd/run.sh" "$work/never-installed.deb" \
  >"$work/$case_name.out" 2>&1 &
runner=$!
# The image is built first when its recipe changed, which takes minutes.
if wait_for "QEMU of the systemd guest" 1200 has_qemu "$results"; then
  kill -KILL "$(qemu_of "$results")"
  finish_case 125
  expect_words "$work/$case_name.out" "${killed_words[@]}" \
    "FAILED: the guest did not boot or did not finish (boot 1)" "runner-boot1.log"
  grep -qE "its kernel's console \(.*\) is empty|the last lines of its kernel's console" \
    "$work/$case_name.out" || fail "the report says nothing of the kernel's console"
fi

echo "qemu_end_test: $failures failures"
[ "$failures" -eq 0 ]
