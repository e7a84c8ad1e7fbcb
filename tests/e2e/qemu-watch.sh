# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the guests' boot scripts: what they say while QEMU runs and
# after it ended. While the guest is silent for a minute they say so, with
# the last line of its kernel's console; after QEMU ended they say in words
# what ended it (its own exit status, the time limit, or a signal, with the
# likely cause and what to try), and show the end of the kernel's console
# or that it is empty.

# watch_guest LABEL OUTPUT CONSOLE: run in the background while QEMU runs;
# OUTPUT is the log of what the guest prints, CONSOLE its kernel's console.
# It ends by itself once the script that started it is gone.
watch_guest() {
  local label=$1 output=$2 console=$3 start=$SECONDS size=-1 quiet_since=$SECONDS now
  nap_between 5
  while kill -0 $$ 2>/dev/null; do
    now=$(stat -c %s "$output" 2>/dev/null || echo 0)
    if [ "$now" != "$size" ]; then
      size=$now
      quiet_since=$SECONDS
    elif [ $((SECONDS - quiet_since)) -ge 60 ]; then
      echo "$label: no word from the guest for $((SECONDS - quiet_since)) s (QEMU started" \
        "$((SECONDS - start)) s ago); $(console_last_line "$console")" >&2
      quiet_since=$SECONDS
    fi
    nap_between 5
  done
}

# nap_between SECONDS: a sleep that a TERM to the loop that takes it ends
# too, so that no sleep of the loop outlives it, holding the terminal, a
# pipe or the root it runs in.
nap_between() {
  sleep "$1" &
  nap=$!
  trap 'kill "$nap" 2>/dev/null; exit 0' TERM
  wait "$nap"
}

console_last_line() {
  local last
  last=$(tr -d '\r' <"$1" 2>/dev/null | grep -v '^[[:space:]]*$' | tail -n 1 | cut -c 1-160)
  if [ -n "$last" ]; then
    echo "its kernel's console ends: $last"
  else
    echo "its kernel's console is empty so far"
  fi
}

# run_qemu TIME_LIMIT COMMAND...: runs `timeout TIME_LIMIT COMMAND` (QEMU)
# and sets qemu_status to its exit status and qemu_stopped_by to the signal
# (INT, TERM or HUP) that stopped this script meanwhile, if any. timeout
# keeps QEMU out of the terminal's process group, where a Ctrl-C would not
# reach it, so such a signal is passed on to it here.
# shellcheck disable=SC2034 # the caller reads qemu_status and qemu_stopped_by
run_qemu() {
  local limit=$1 job
  shift
  qemu_status=0
  qemu_stopped_by=
  timeout --kill-after=10 "$limit" "$@" </dev/null &
  job=$!
  trap 'qemu_stopped_by=INT; kill -TERM "$job" 2>/dev/null' INT
  trap 'qemu_stopped_by=TERM; kill -TERM "$job" 2>/dev/null' TERM
  trap 'qemu_stopped_by=HUP; kill -TERM "$job" 2>/dev/null' HUP
  # A signal ends the wait early; QEMU then ends on the TERM passed on.
  while :; do
    qemu_status=0
    # Not the shell's own notice of a job killed: the report below says it.
    wait "$job" 2>/dev/null || qemu_status=$?
    kill -0 "$job" 2>/dev/null || break
  done
  trap - INT TERM HUP
}

# stopped_status: the exit status of a script that a signal stopped.
stopped_status() { echo $((128 + $(kill -l "$qemu_stopped_by"))); }

# finish_qemu WATCHER START LIMIT MEMORY_MIB: after run_qemu, ends the
# watcher; a script that a signal stopped exits as stopped, else it says
# what ended QEMU (nothing when it exited with 0).
finish_qemu() {
  kill "$1" 2>/dev/null || true
  if [ -n "$qemu_stopped_by" ]; then
    echo "boot: stopped by SIG$qemu_stopped_by, and QEMU with it" >&2
    exit "$(stopped_status)"
  fi
  report_qemu_end boot "$qemu_status" $((SECONDS - $2)) "$3" "$4"
}

# report_qemu_end LABEL STATUS SECONDS LIMIT MEMORY_MIB: what ended QEMU,
# given the exit status of `timeout LIMIT qemu-system-x86_64 ...`, the
# seconds it ran and the memory it gave the guest. Says nothing for 0.
report_qemu_end() {
  local label=$1 status=$2 seconds=$3 limit=$4 memory=$5 signal available
  [ "$status" -ne 0 ] || return 0
  if [ "$seconds" -ge "$limit" ] && { [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; }; then
    echo "$label: QEMU was stopped after $seconds s: the guest did not finish within its time limit of $limit s." >&2
    echo "$label: what to try: a machine under heavy load may need more time; run it again when" \
      "the machine is quieter, or look at what the guest last said above." >&2
  elif [ "$status" -gt 128 ] && signal=$(kill -l $((status - 128)) 2>/dev/null); then
    echo "$label: QEMU was killed by signal $signal (SIG$signal) after $seconds s; it did not exit by itself." >&2
    case $signal in
      KILL)
        available=$(awk '$1 == "MemAvailable:" { print int($2 / 1024) }' /proc/meminfo 2>/dev/null)
        echo "$label: the likely cause: this machine ran out of memory, and the kernel's" \
          "out-of-memory killer ended QEMU, which asks for $memory MiB for the guest" \
          "(${available:-an unknown amount of} MiB are available now)." >&2
        echo "$label: what to try: free memory (close programs or other virtual machines," \
          "stop other builds) and run it again; 'journalctl -k | grep -i oom' or 'dmesg' tells" \
          "whether the kernel killed it." >&2 ;;
      TERM | INT | HUP)
        echo "$label: something on this machine stopped it (a Ctrl-C, a shutdown, or a job" \
          "runner's time limit); run it again." >&2 ;;
      *)
        echo "$label: what to try: run it again; if QEMU is killed the same way again, its own" \
          "messages above and the kernel's log of this machine tell why." >&2 ;;
    esac
  else
    echo "$label: QEMU exited with status $status after $seconds s: its own error, if it gave one, is above." >&2
  fi
}

# report_kernel_console LABEL FILE: the last 30 lines of the guest kernel's
# console, or that it printed nothing (the guests' kernels print only
# errors there: loglevel=4).
report_kernel_console() {
  local label=$1 file=$2
  if [ -n "$(tr -d '\r\n[:space:]' <"$file" 2>/dev/null | head -c 1)" ]; then
    echo "$label: the last lines of its kernel's console ($file):" >&2
    tr -d '\r' <"$file" | grep -v '^[[:space:]]*$' | tail -n 30 | sed 's/^/  | /' >&2
  else
    echo "$label: its kernel's console ($file) is empty: the kernel reported no error before" \
      "QEMU ended (only errors go there)." >&2
  fi
}
