#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs _padlume in zsh's own completion system (an interactive zsh in a
# pseudo-terminal, see zsh_complete.zsh) and compares its candidates with the
# help texts and with the table shared with the bash test.
# Usage: zsh_completion_test.sh PADLUME_BINARY COMPLETION_FILE TABLE_EXPORT
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -uo pipefail
# $1, the program, is not run here: the candidates come from the command table.
completion_dir=$(cd "$(dirname "$2")" && pwd)
[ "$(basename "$2")" = _padlume ] || { echo "FAIL: zsh needs the file named _padlume" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
source "$here/lib.sh"
command -v zsh >/dev/null || { echo "SKIP: zsh is not installed" >&2; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
make_sysfs "$scratch/two"
mkdir -p "$scratch/none/bus/usb/devices"
sysfs=$scratch/two

# Every line is completed in one zsh session; prints one result line per line.
complete_lines() {
  timeout 120 zsh -f "$here/zsh_complete.zsh" "$completion_dir" "$sysfs" "$@"
}

table=$3
commands=$(table_terms "$table" commands)
modes=$(table_terms "$table" modes)
names=() wants=() lines=()
for command in "" $commands; do
  names+=("options of '${command:-general}'")
  wants+=("$(table_terms "$table" options "${command:-general}")")
  lines+=("padlume ${command:+$command }-")
done
while IFS='|' read -r line want; do
  names+=("'$line'") wants+=("$want") lines+=("$line")
done < <(completion_cases "$commands" "$modes" "$(table_terms "$table" colours)")

mapfile -t results < <(complete_lines "${lines[@]}")
[ "${#results[@]}" -eq "${#lines[@]}" ] ||
  fail "zsh answered ${#results[@]} of ${#lines[@]} lines (hung or failed)"
for i in "${!lines[@]}"; do
  expect "${names[i]}" "${wants[i]}" "${results[i]:-}"
done

sysfs=$scratch/none
expect "no controller connected" "" "$(complete_lines "padlume --device ")"

finish
