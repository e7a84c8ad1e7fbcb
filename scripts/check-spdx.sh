#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source, script or build file of the tree lacks the licence
# line in its first five lines. Files that cannot hold a comment (JSON, the
# Debian changelog and copyright, test data, pictures) and the documents are
# not looked at; a file with a "#!" line always is, whatever its name.
#   scripts/check-spdx.sh [ROOT]   ROOT: the tree to check (default: this one)
case ${1-} in -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 && !/SPDX|^# shellcheck/ { sub(/^# ?/, ""); print }' "$0"; exit 0 ;; esac
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "${1:-$here/..}"
line='SPDX-License-Identifier: GPL-3.0-or-later'

# The tree's files as a clone has them, with git or without (an unpacked
# source package, a copy without .git).
mapfile -d '' files < <(bash "$here/tree-files.sh" -z .)

covered() {
  case $1 in
    fuzz/corpus/* | tests/fixtures/* | debian/changelog | debian/copyright | debian/source/*) return 1 ;;
    *.cpp | *.h | *.c | *.py | *.sh | *.bash | *.zsh | *.fish | *.cmake | *.rules | *.1 | *.8) return 0 ;;
    CMakeLists.txt | */CMakeLists.txt | .clang-tidy | debian/rules | debian/control | debian/*.postinst | \
      debian/*.postrm | packaging/completions/*) return 0 ;;
  esac
  [ "$(head -c 2 "$1")" = '#!' ]
}

checked=0
missing=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue  # listed by git but deleted in the work tree
  covered "$f" || continue
  checked=$((checked + 1))
  head -n 5 "$f" | grep -qF "$line" || missing+=("$f")
done
if [ ${#missing[@]} -gt 0 ]; then
  printf 'check-spdx: no "%s" in the first five lines of:\n' "$line" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
fi
echo "check-spdx: $checked files carry the licence line"
