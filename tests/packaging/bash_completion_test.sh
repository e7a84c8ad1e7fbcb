#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the bash completion the way bash-completion does: COMP_WORDS split as
# bash splits them, _padlume called, COMPREPLY compared. The commands, modes
# and options it offers must be those of the program's help texts.
# Usage: bash_completion_test.sh PADLUME_BINARY COMPLETION_FILE TABLE_EXPORT
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -uo pipefail
binary=$1
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

bash_completion=/usr/share/bash-completion/bash_completion
[ -r "$bash_completion" ] || { echo "SKIP: bash-completion is not installed" >&2; exit 77; }
# shellcheck disable=SC1090
source "$bash_completion"
# shellcheck disable=SC1090
source "$2"
[ "$(complete -p padlume 2>/dev/null)" = "complete -F _padlume padlume" ] ||
  fail "padlume is not bound to _padlume"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
make_sysfs "$scratch/two"
mkdir -p "$scratch/none/bus/usb/devices"
_padlume_sysfs=$scratch/two

# complete LINE: the sorted candidates for the last word of LINE (which may be
# empty when LINE ends in a space).
complete_line() {
  local line=$1 word
  local -a typed=() split=()
  read -ra typed <<<"$line"
  [[ $line == *" " ]] && typed+=("")
  for word in "${typed[@]}"; do
    # "=" is in COMP_WORDBREAKS: --device=2 reaches the function as three words.
    if [[ $word == --*=* ]]; then
      split+=("${word%%=*}" "=")
      [ -z "${word#*=}" ] || split+=("${word#*=}")
    else
      split+=("$word")
    fi
  done
  COMP_WORDS=("${split[@]}")
  COMP_CWORD=$((${#split[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _padlume padlume "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  echo "${COMPREPLY[*]}"
}

table=$3
commands=$(table_terms "$table" commands)
modes=$(table_terms "$table" modes)
expect "help commands" "$commands" "$(help_terms "$binary" "" Commands)"
expect "help modes" "$modes" "$(help_terms "$binary" rgb Modes)"

# The options of each command: its help text lists every option the command
# table gives it, and so does the completion; the general text, before any
# command word, every option.
for command in "" $commands; do
  expect "help options of '${command:-general}'" "$(table_terms "$table" options "${command:-general}")" \
    "$(help_terms "$binary" "$command" Options)"
  expect "options of '${command:-general}'" "$(table_terms "$table" options "${command:-general}")" \
    "$(complete_line "padlume ${command:+$command }-")"
done

while IFS='|' read -r line want; do
  expect "'$line'" "$want" "$(complete_line "$line")"
done < <(completion_cases "$commands" "$modes" "$(table_terms "$table" colours)")

_padlume_sysfs=$scratch/none
expect "no controller connected" "" "$(complete_line "padlume --device ")"

finish
