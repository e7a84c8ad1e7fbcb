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
    # sleep's output is not the caller's, so that one still sleeping when
    # this loop is ended holds no pipe open; the loop ends by itself once
    # the script that started it is gone.
    while sleep 30 >/dev/null 2>&1 && kill -0 $$ 2>/dev/null; do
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
