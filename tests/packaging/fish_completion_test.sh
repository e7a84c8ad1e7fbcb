#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Asks fish itself (complete -C) for the candidates of each line and compares
# them with the help texts and with the table shared with the bash test.
# Usage: fish_completion_test.sh PADLUME_BINARY COMPLETION_FILE TABLE_EXPORT
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -uo pipefail
# $1, the program, is not run here: the candidates come from the command table.
completion=$2
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
command -v fish >/dev/null || { echo "SKIP: fish is not installed" >&2; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
make_sysfs "$scratch/two"
mkdir -p "$scratch/none/bus/usb/devices"
sysfs=$scratch/two

# complete LINE: the candidates fish offers for the last word of LINE, without
# their descriptions and without the "--option=" that fish repeats in front.
complete_line() {
  local last=${1##* }
  local prefix=""
  [[ $last == --*=* ]] && prefix=${last%%=*}=
  fish --no-config -c 'set -g __padlume_sysfs $argv[1]; source $argv[2]; complete -C $argv[3]' \
    "$sysfs" "$completion" "$1" | cut -f1 | sed "s|^$prefix||" | paste -sd' ' -
}

table=$3
commands=$(table_terms "$table" commands)
modes=$(table_terms "$table" modes)
for command in "" $commands; do
  expect "options of '${command:-general}'" "$(table_terms "$table" options "${command:-general}")" \
    "$(complete_line "padlume ${command:+$command }-")"
done
while IFS='|' read -r line want; do
  expect "'$line'" "$want" "$(complete_line "$line")"
done < <(completion_cases "$commands" "$modes" "$(table_terms "$table" colours)")

sysfs=$scratch/none
expect "no controller connected" "" "$(complete_line "padlume --device ")"

finish
