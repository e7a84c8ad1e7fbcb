# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced by the scripts whose steps run for minutes with their output in a
# log (debootstrap, the package build): while such a step runs, one line
# every 30 seconds says that it still runs, for how long, and the last line
# of its log.

# with_progress LABEL WHAT LOG COMMAND...: runs COMMAND with its output
# appended to LOG, and prints "LABEL: still WHAT after N s (its log: LINE)"
# on standard error every 30 s until it ends. Returns COMMAND's status.
with_progress() {
  local label=$1 what=$2 log=$3 start=$SECONDS status=0 ticker
  shift 3
  (
    # The sleep ends with the loop, so that it holds neither the caller's
    # output nor the root it runs in; the loop ends by itself once the
    # script that started it is gone.
    trap 'kill "$nap" 2>/dev/null; exit 0' TERM
    while :; do
      sleep 30 &
      nap=$!
      wait "$nap"
      kill -0 $$ 2>/dev/null || exit 0
      echo "$label: still $what after $((SECONDS - start)) s (its log: $(tail -n 1 "$log" 2>/dev/null |
        tr -d '\r' | cut -c 1-120))" >&2
    done
  ) &
  ticker=$!
  "$@" >>"$log" 2>&1 || status=$?
  kill "$ticker" 2>/dev/null || true
  wait "$ticker" 2>/dev/null || true
  return "$status"
}
