#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The man page against the program's own help texts: every command, mode and
# option term of the help texts is a tagged entry of the man page, the
# defaults the help names are in its entries, the version matches, and man
# renders it without a warning.
# Usage: man_page_test.sh PADLUME_BINARY MAN_PAGE TABLE_EXPORT
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
binary=$1
page=$2
table=$3
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
table_terms() { "$table" | sed -n "s/^$1 //p"; }

warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man --warnings -l reports: $warnings"
warnings=$(groff -ww -z -man "$page" 2>&1)
[ -z "$warnings" ] || fail "groff -ww reports: $warnings"

rendered=$(LC_ALL=C MANWIDTH=80 man -l "$page" 2>/dev/null)
[ -n "$rendered" ] || { echo "FAIL: man rendered nothing" >&2; exit 1; }

version=$("$binary" --version)
[ "$version" = "padlume 0.1.0" ] || fail "unexpected version line: $version"
grep -q "^${version} " <<<"$rendered" || fail "man page footer does not name \"$version\""

# The entry (tag line and its indented paragraph) whose tag is exactly $1;
# a short tag shares its line with the start of the paragraph, after a
# single space when it is just one column narrower than the indent of 7.
entry() {
  awk -v tag="       $1" '
    !inside && ($0 == tag || index($0, tag "  ") == 1 ||
                (length(tag) == 13 && index($0, tag " ") == 1)) { inside = 1; print; next }
    inside && index($0, "              ") == 1 { print; next }
    inside { exit }' <<<"$rendered"
}

# Terms of the Commands:, Modes: and Options: sections: the text of each
# two-space indented line up to the gap before its description.
declare -A seen=()
commands=0 modes=0 options=0
for command in "" $(table_terms commands); do
  help=$("$binary" ${command:+"$command"} --help)
  section=""
  while IFS= read -r line; do
    case $line in
      Commands: | Modes: | Options:) section=${line%:}; continue ;;
      "") section=""; continue ;;
    esac
    [ -n "$section" ] || continue
    [[ $line =~ ^\ \ ([^ ].*[^ ])\ \ +(.*)$ ]] || { fail "cannot read help line: $line"; continue; }
    term=${BASH_REMATCH[1]}
    description=${BASH_REMATCH[2]}
    tag=${term//[<>]/}  # the man page sets placeholders in italics, not in <>
    key="$section:$tag"
    if [ -z "${seen[$key]:-}" ]; then
      seen[$key]=1
      case $section in
        Commands) commands=$((commands + 1)) ;;
        Modes) modes=$((modes + 1)) ;;
        Options) options=$((options + 1)) ;;
      esac
    fi
    text=$(entry "$tag")
    if [ -z "$text" ]; then
      fail "${command:-general} help: no man page entry \"$tag\""
      continue
    fi
    if [[ $description =~ \(default:\ ([^,\)]*) ]]; then
      default=${BASH_REMATCH[1]}
      grep -qF -- "$default" <<<"$text" ||
        fail "${command:-general} help: entry \"$tag\" does not give the default $default"
    fi
    if [[ $description =~ \(alias:\ ([^\)]*)\) ]]; then
      grep -qw -- "${BASH_REMATCH[1]}" <<<"$text" ||
        fail "${command:-general} help: entry \"$tag\" does not name the alias ${BASH_REMATCH[1]}"
    fi
  done <<<"$help"
done

# The tagged entries of one section of the page source: the first word of
# each tag, or for OPTIONS every option word of it ("-h, --help").
tags() {
  awk -v section="$1" '
    /^\.SH / { inside = ($2 == section); next }
    inside && /^\.TP/ { tag = 1; next }
    inside && tag {
      tag = 0
      sub(/^\.[A-Z]+ /, ""); gsub(/\\-/, "-"); gsub(/\\f[A-Z]/, ""); gsub(/"/, " ")
      if (section != "OPTIONS") { if ($1 != "(none)") print $1; next }
      for (i = 1; i <= NF; i++) if ($i ~ /^-/) { sub(/,$/, "", $i); print $i }
    }' "$page" | LC_ALL=C sort -u | paste -sd' ' -
}
sorted() { tr ' ' '\n' | sed '/^$/d' | LC_ALL=C sort -u | paste -sd' ' -; }

# Both ways against the command table: nothing it lacks, nothing it has missing.
want=$(table_terms commands | sorted)
[ "$(tags COMMANDS)" = "$want" ] || fail "man page commands [$(tags COMMANDS)], command table [$want]"
want=$(table_terms modes | sorted)
[ "$(tags MODES)" = "$want" ] || fail "man page modes [$(tags MODES)], command table [$want]"
want=$("$table" | sed -n 's/^options [^ ]* //p' | sorted)
[ "$(tags OPTIONS)" = "$want" ] || fail "man page options [$(tags OPTIONS)], command table [$want]"

# The synopsis: one block (.SY to .YS) per command word and one without;
# each names, as its word or in an .OP entry, the options its command
# accepts. A block that starts with [command] holds those of every command,
# such as --help, and -h is the short form of --help.
synopsis() {
  awk '
    /^\.SH / { inside = ($2 == "SYNOPSIS"); next }
    !inside { next }
    /^\.SY/ { block = 1; first = 1; command = "general"; words = ""; next }
    /^\.YS/ { print command words; block = 0; next }
    !block { next }
    first && /^\.B [a-z]/ { command = $2 }
    first && /^\.RI \[ command \]/ { command = "every" }
    /^\.(OP|B) \\-/ { word = $2; gsub(/\\-/, "-", word); words = words " " word }
    { first = 0 }' "$page"
}
synopsis_options() {
  synopsis | awk -v command="$1" '$1 == command || $1 == "every" { $1 = ""; print }' | sorted
}
want=$( (echo general; table_terms commands | tr ' ' '\n') | sorted)
got=$(synopsis | awk '$1 != "every" { print $1 }' | sorted)
[ "$got" = "$want" ] || fail "man page synopsis commands [$got], command table [$want]"
for command in general $(table_terms commands); do
  want=$(table_terms "accepts $command" | tr ' ' '\n' | grep -vx -- -h | sorted)
  got=$(synopsis_options "$command")
  [ "$got" = "$want" ] || fail "man page synopsis of $command: options [$got], command table [$want]"
done

# Guard against the extraction going blind if the help layout changes.
[ "$commands" -ge 3 ] || fail "found $commands commands in the help texts"
[ "$modes" -ge 5 ] || fail "found $modes modes in the help texts"
[ "$options" -ge 9 ] || fail "found $options option entries in the help texts"

for word in NO_COLOR TERM COLORTERM 70-padlume.rules xpad --keep-detached "EXIT STATUS"; do
  grep -qF -- "$word" <<<"$rendered" || fail "man page does not mention $word"
done

echo "$((commands + modes + options)) help terms checked, $failures failed"
[ "$failures" -eq 0 ]
