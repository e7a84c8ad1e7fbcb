#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every shell script of the tree answers --help and -h with its usage and
# starts nothing: run by its own "#!" line (so it needs its run bit), with
# nothing on PATH but bash and awk, each prints its header with a line that
# names it, writes nothing to standard error and exits 0. As root the
# scripts run as nobody, so that one which does start something cannot
# touch the machine. dpkg's maintainer scripts take dpkg's arguments and are
# left out.
#   tests/scripts/scripts_help_test.sh [ROOT]   ROOT: the tree (default: this one)
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
cd "$root"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$(command -v bash)" "$work/bin/bash"
ln -s "$(command -v awk)" "$work/bin/awk"
chmod 755 "$work" "$work/bin"
as_user=()
if [ "$(id -u)" -eq 0 ]; then as_user=("$(command -v setpriv)" --reuid=nobody --regid=nogroup --clear-groups); fi
limit=("$(command -v timeout)" 20)

failures=0
scripts=0
fail() {
  echo "FAIL: $script $option: $*"
  failures=$((failures + 1))
}
while IFS= read -r -d '' script; do
  case $script in debian/*.postinst | debian/*.postrm | debian/*.preinst | debian/*.prerm) continue ;; esac
  [ -f "$script" ] || continue
  read -r shebang <"$script" || continue
  case $shebang in '#!'*[/\ ]sh | '#!'*[/\ ]sh\ * | '#!'*bash*) ;; *) continue ;; esac
  interpreter=${shebang#'#!'}
  interpreter=${interpreter%% *}
  if [ ! -x "$interpreter" ]; then
    echo "skip: $script (its interpreter $interpreter is not installed)"
    continue
  fi
  scripts=$((scripts + 1))
  option=""
  [ -x "$script" ] || { fail "no run bit (git update-index --chmod=+x $script)"; continue; }
  for option in --help -h; do
    status=0
    "${as_user[@]}" /usr/bin/env -i PATH="$work/bin" HOME=/nonexistent "${limit[@]}" "./$script" \
      "$option" </dev/null >"$work/out" 2>"$work/err" || status=$?
    if [ "$status" -ne 0 ]; then
      fail "exited with status $status: $(head -c 300 "$work/err")"
    elif [ -s "$work/err" ]; then
      fail "wrote to standard error: $(head -c 300 "$work/err")"
    # A synopsis: a line that begins with the script's path or name.
    elif ! grep -qE "^ *([Uu]sage: +)?(bash +)?($script|${script##*/})( |$)" "$work/out"; then
      fail "its help names no usage of $script: $(head -c 300 "$work/out")"
    fi
  done
done < <(bash scripts/tree-files.sh -z)

[ "$scripts" -gt 0 ] || { echo "FAIL: no shell script found under $root"; exit 1; }
echo "$scripts shell scripts asked for --help and -h, $failures failures"
[ "$failures" -eq 0 ]
