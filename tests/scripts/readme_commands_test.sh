#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every script that README.md writes as a command (the first word of a code
# span, or of a command in a code block, that is a path in the tree) is
# there and has its run bit, so that it runs as written; a script the README
# names that is not in the tree fails too.
#   tests/scripts/readme_commands_test.sh [ROOT]   ROOT: the tree (default: this one)
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
root=${1:-$(dirname "$0")/../..}
cd "$root"

# The first words: of each code span outside the code blocks, and of each
# command in a code block (after a sudo, and after &&, ; or |).
first_words() {
  awk '/^```/ { block = !block; next }
       block { n = split($0, parts, /&&|;|\|/)
               for (i = 1; i <= n; i++) { split(parts[i], w, " "); print (w[1] == "sudo" ? w[2] : w[1]) }
               next }
       { line = $0
         while (match(line, /`[^`]+`/)) {
           split(substr(line, RSTART + 1, RLENGTH - 2), w, " "); print w[1]
           line = substr(line, RSTART + RLENGTH) } }' README.md
}

failures=0
checked=0
while read -r word; do
  case $word in /* | ../* | *[!A-Za-z0-9_./-]* | "") continue ;; */*) ;; *) continue ;; esac
  if [ ! -f "$word" ]; then
    case $word in
      *.sh) echo "FAIL: README.md writes $word, which is not in the tree"; failures=$((failures + 1)) ;;
    esac
    continue
  fi
  head -c 2 "$word" | grep -q '^#!' || continue
  checked=$((checked + 1))
  if [ ! -x "$word" ]; then
    echo "FAIL: README.md writes $word as a command, but it has no run bit (git update-index --chmod=+x $word)"
    failures=$((failures + 1))
  fi
done < <(first_words | sort -u)

[ "$checked" -gt 0 ] || { echo "FAIL: no command of README.md names a script of the tree"; exit 1; }
echo "$checked scripts that README.md writes as commands, $failures without their run bit or missing"
[ "$failures" -eq 0 ]
